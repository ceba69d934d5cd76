// Runs a test body once with every instruction set MeasureSpan can use on
// this machine, so that the shortcuts' equality tests cover each vector
// path; the renderer's own choice is restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "renderer/isa/coverage_span.h"

namespace trellisant::testing {

inline const char* SpanIsaName(SpanIsa isa) {
    switch (isa) {
        case SpanIsa::kScalar: return "scalar";
        case SpanIsa::kSse2: return "SSE2";
        case SpanIsa::kAvx2: return "AVX2";
        case SpanIsa::kAvx512: return "AVX-512";
    }
    return "?";
}

template <typename Body>
void ForEachSpanIsa(Body body) {
    for (const SpanIsa isa : {SpanIsa::kScalar, SpanIsa::kSse2, SpanIsa::kAvx2, SpanIsa::kAvx512}) {
        if (!UseSpanIsa(isa)) continue;
        SCOPED_TRACE(std::string("span instruction set ") + SpanIsaName(isa));
        body();
    }
    UseSpanIsa(BestSpanIsa());
}

}  // namespace trellisant::testing
