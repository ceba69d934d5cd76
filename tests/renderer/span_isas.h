// Tests that run once with each instruction set MeasureSpan and the span
// kernels can use, so that the shortcuts' equality tests cover each vector
// path: a suite derived from OnEachSpanIsa, its TEST_Ps instantiated with
//   INSTANTIATE_TEST_SUITE_P(SpanIsas, Suite, testing::EachSpanIsa(),
//                            testing::SpanIsaTestName);
// An instruction set the processor lacks is skipped, by name; the
// renderer's own choice is restored after every test.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "renderer/isa/span_functions.h"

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

inline auto EachSpanIsa() {
    return ::testing::Values(SpanIsa::kScalar, SpanIsa::kSse2, SpanIsa::kAvx2, SpanIsa::kAvx512);
}

// Test names may hold letters, digits and underscores only.
inline std::string SpanIsaTestName(const ::testing::TestParamInfo<SpanIsa>& info) {
    std::string name;
    for (const char c : std::string(SpanIsaName(info.param))) {
        if (c != '-') name += c;
    }
    return name;
}

class OnEachSpanIsa : public ::testing::TestWithParam<SpanIsa> {
protected:
    void SetUp() override {
        if (!UseSpanIsa(GetParam())) {
            GTEST_SKIP() << SpanIsaName(GetParam())
                         << " is not available on this processor (or in this build): "
                            "its span paths are not tested here";
        }
    }
    void TearDown() override { UseSpanIsa(BestSpanIsa()); }
};

}  // namespace trellisant::testing

namespace trellisant {

// How test listings show an instruction set (found by argument lookup).
inline void PrintTo(SpanIsa isa, std::ostream* os) { *os << testing::SpanIsaName(isa); }

}  // namespace trellisant
