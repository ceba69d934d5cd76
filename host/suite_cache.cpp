/*
 * Ties each cache slot to the name and version its suite is requested under, so acquiring and
 * releasing need only the slot number. Get calls Acquire, which fills a slot on success; the
 * destructor treats the non-null slots as its release list.
 */
#include "host/suite_cache.h"

namespace trellisant {

namespace {

struct CachedSuiteName {
    const char* name;
    A_long version;
};

template <typename Suite>
constexpr CachedSuiteName NameOf() {
    return {SuiteName<Suite>::kName, SuiteName<Suite>::kVersion};
}

// Indexed by CachedSuite.
constexpr std::array<CachedSuiteName, static_cast<int>(CachedSuite::kCount)> kCachedSuiteNames = {
    NameOf<PF_ANSICallbacksSuite1>(), NameOf<PF_ParamUtilsSuite3>(), NameOf<PF_Iterate8Suite2>(),
    NameOf<PF_Iterate16Suite2>(), NameOf<PF_iterateFloatSuite1>()};

}  // namespace

SuiteCache::SuiteCache(SPBasicSuite* basic_suite) : basic(basic_suite) {
    // A throw here means the destructor never runs, so it can use basic unchecked.
    if (basic == nullptr || !HasFunctions(*basic)) throw PF_Err{PF_Err_BAD_CALLBACK_PARAM};
}

SuiteCache::~SuiteCache() {
    // Testing before decrementing lets the unsigned index visit 4 down to 0 without wrapping.
    for (std::size_t slot = suites.size(); slot-- > 0;) {
        if (suites[slot] != nullptr) {
            basic->ReleaseSuite(kCachedSuiteNames[slot].name, kCachedSuiteNames[slot].version);
        }
    }
}

const void* SuiteCache::Acquire(CachedSuite which) {
    // kCount would index past both arrays; the static_assert in Get rules it out.
    const auto slot = static_cast<std::size_t>(which);
    if (suites[slot] != nullptr) return suites[slot];
    const void* table = nullptr;
    const SPErr err =
        basic->AcquireSuite(kCachedSuiteNames[slot].name, kCachedSuiteNames[slot].version, &table);
    if (err != 0 || table == nullptr) {
        // Not acquired, so nothing to release; a table handed out with an
        // error code is not trusted.
        throw PF_Err{PF_Err_BAD_CALLBACK_PARAM};
    }
    // Stored only after the check, so a failed request leaves the slot null and a later call asks
    // the host again.
    suites[slot] = table;
    return table;
}

}  // namespace trellisant
