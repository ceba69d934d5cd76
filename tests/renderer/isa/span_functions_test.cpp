// Coverage measured a span at a time, in every instruction set the machine
// has, against grid.h's scalar rules pixel by pixel, bit for bit.
#include "renderer/isa/span_functions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "renderer/shading/grid.h"
#include "tests/renderer/random_settings.h"
#include "tests/renderer/span_isas.h"

namespace trellisant {
namespace {

class CoverageSpanOnEachIsa : public testing::OnEachSpanIsa {};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Spans of every length up to 20 from random columns and rows, on random
// records, with far-off origins (larger rounding), positions beyond the
// 32-bit lattice range, and NaN and infinite settings.
TEST_P(CoverageSpanOnEachIsa, EveryInstructionSetMatchesTheScalarRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::mt19937 rng(41);
    int mismatches = 0;
    for (int trial = 0; trial < 3000 && mismatches < 5; ++trial) {
        RenderSettings s = testing::RandomSettings(rng, 1 + trial % 4);
        switch (trial % 11) {
            case 1: s.origin_x += 3e8; break;
            case 2: s.origin_y -= 5e9; break;  // beyond the lattice range
            case 3: s.inv_cell_u = 1e-3 * inf; break;
            case 4: s.half_width = nan; break;
            case 5: s.cos_rotation = nan; break;
            case 6: s.family_scale[trial % 3] = 1e30; break;
            default: break;
        }
        const int count = 1 + static_cast<int>(rng() % 20);
        A_long x = static_cast<A_long>(rng() % 6000) - 3000;
        if (trial % 13 == 0) x = std::numeric_limits<A_long>::max() - count + 1;
        if (trial % 17 == 0) x = std::numeric_limits<A_long>::min();
        const A_long y = static_cast<A_long>(rng() % 6000) - 3000;
        std::vector<double> distance(static_cast<std::size_t>(SpanArraySize(count)));
        std::vector<double> weighted(distance.size());
        MeasureSpan(s, x, y, count, distance.data(), weighted.data());
        for (int i = 0; i < count; ++i) {
            const A_long column = static_cast<A_long>(x + i);
            const double w = s.half_width > 0.0 ? GridDistance(s, column, y) : kNoLineDistance;
            const double c = StrokeCoverage(s, column, y);
            if (!SameBits(distance[static_cast<std::size_t>(i)], w) ||
                !SameBits(weighted[static_cast<std::size_t>(i)], c)) {
                ++mismatches;
                ADD_FAILURE() << "trial " << trial << " geometry " << s.geometry << " pixel "
                              << column << "," << y << ": " << distance[i] << " / " << w << ", "
                              << weighted[i] << " / " << c;
            }
        }
    }
}

TEST(CoverageSpan, TheWidestPayingInstructionSetIsChosen) {
    EXPECT_TRUE(SpanIsaAvailable(SpanIsa::kScalar));
    const SpanIsa best = BestSpanIsa();
    EXPECT_TRUE(SpanIsaAvailable(best));
    if (SpanIsaAvailable(SpanIsa::kAvx2)) {
        EXPECT_TRUE(best == SpanIsa::kAvx2 || best == SpanIsa::kAvx512);
    } else {
        EXPECT_EQ(best, SpanIsa::kScalar);
    }
    // AVX-512 needs AVX2 beside it: its proofs and compositing are AVX2's.
    if (SpanIsaAvailable(SpanIsa::kAvx512)) {
        EXPECT_TRUE(SpanIsaAvailable(SpanIsa::kAvx2));
    }
#if defined(__x86_64__) && !defined(TRELLISANT_PORTABLE_ONLY)
    EXPECT_TRUE(SpanIsaAvailable(SpanIsa::kSse2));
#endif
}

INSTANTIATE_TEST_SUITE_P(SpanIsas, CoverageSpanOnEachIsa, testing::EachSpanIsa(),
                         testing::SpanIsaTestName);

}  // namespace
}  // namespace trellisant
