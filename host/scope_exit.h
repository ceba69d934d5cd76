// Runs a release step when the scope ends, whether by return or by a raised
// error code.
#pragma once

#include <utility>

namespace trellisant {

template <typename Release>
struct ScopeExit {
    explicit ScopeExit(Release release_step) : release(std::move(release_step)) {}
    ~ScopeExit() { release(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

    Release release;
};

}  // namespace trellisant
