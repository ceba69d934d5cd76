#include "renderer/shading/blend.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "renderer/shading/blend_ops.h"

namespace trellisant {
namespace {

TEST(BlendChannel, EdgeValues) {
    struct Case {
        const char* name;
        uint32_t op;
        double a, b, c, expected, tolerance;
    };
    const double exact = 0.0;
    const Case cases[] = {
        {"normal full", BLEND_NORMAL, 0.3, 0.8, 1.0, 0.8, exact},
        {"add", BLEND_ADD, 0.9, 1.0, 0.5, 1.0, exact},
        {"linear light", BLEND_LINEAR_LIGHT, 0.9, 1.0, 0.5, 0.95, 1e-15},
        {"negative add", BLEND_NEGATIVE_ADD, 0.6, 0.3, 0.5, 0.25, 1e-15},
        {"overlay", BLEND_OVERLAY, 0.25, 0.75, 1.0, 0.375, exact},
        {"hard light", BLEND_HARD_LIGHT, 0.25, 0.75, 1.0, 0.625, exact},
        {"overlay at 0.5", BLEND_OVERLAY, 0.5, 0.25, 1.0, 0.25, exact},  // second formula
        {"hard light at 0.5", BLEND_HARD_LIGHT, 0.25, 0.5, 1.0, 0.25, exact},
        {"multiply", BLEND_MULTIPLY, 0.5, 0.5, 1.0, 0.25, exact},
        {"screen", BLEND_SCREEN, 0.5, 0.5, 1.0, 0.75, exact},
        {"lighten", BLEND_LIGHTEN, 0.2, 0.7, 0.5, 0.45, 1e-15},
        {"darken", BLEND_DARKEN, 0.2, 0.7, 0.5, 0.2, 1e-15},
        {"difference", BLEND_DIFFERENCE, 0.2, 0.7, 1.0, 0.5, 1e-15},
        {"soft light dark source", BLEND_SOFT_LIGHT, 0.75, 0.25, 1.0, 0.65625, exact},
        {"soft light polynomial", BLEND_SOFT_LIGHT, 0.1, 0.9, 1.0, 0.2568, 1e-15},
        {"soft light threshold", BLEND_SOFT_LIGHT, 0.25, 0.75, 1.0, 0.375, exact},
        {"soft light root", BLEND_SOFT_LIGHT, 0.64, 1.0, 1.0, 0.8, 0.8 * 0x1p-21},
        {"unknown op is normal", 99, 0.3, 0.8, 0.5, 0.55, 1e-15},
        {"dither op is normal here", BLEND_DITHER, 0.3, 0.8, 0.5, 0.55, 1e-15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(BlendChannel(c.a, c.b, c.op, c.c), c.expected, c.tolerance);
    }
}

// No coverage leaves the backdrop as it is, except that Add and Negative Add
// clamp it, float backdrops outside 0..1 included.
TEST(BlendChannel, ZeroCoverageKeepsTheBackdrop) {
    for (const BlendOpEntry& entry : kBlendOps) {
        if (entry.rule != BlendRule::kSeparable) continue;
        const uint32_t op = entry.op;
        for (const double a : {-0.2, 0.0, 0.3, 1.0, 1.7}) {
            SCOPED_TRACE(std::string(entry.name) + " a=" + std::to_string(a));
            const double expected = (op == BLEND_ADD || op == BLEND_NEGATIVE_ADD)
                                        ? std::fmin(1.0, std::fmax(0.0, a))
                                        : a;
            EXPECT_EQ(BlendChannel(a, 0.6, op, 0.0), expected);
        }
    }
}

struct ColorCase {
    const char* name;
    uint32_t op;
    RgbColor expected;
};

void ExpectColorNear(const RgbColor& actual, const RgbColor& expected, double tolerance) {
    EXPECT_NEAR(actual.red, expected.red, tolerance);
    EXPECT_NEAR(actual.green, expected.green, tolerance);
    EXPECT_NEAR(actual.blue, expected.blue, tolerance);
}

TEST(BlendColor, NonSeparableWorkedValues) {
    const RgbColor backdrop{0.2, 0.4, 0.6};
    const RgbColor source{1.0, 0.0, 0.0};
    const ColorCase cases[] = {
        {"hue", BLEND_HUE, {0.6434, 0.2434, 0.2434}},
        {"saturation (lower clip)", BLEND_SATURATION, {0.0, 0.4454, 0.8908}},
        {"color (upper clip)", BLEND_COLOR, {1.0, 0.0913, 0.0913}},
        {"luminosity", BLEND_LUMINOSITY, {0.136, 0.336, 0.536}},
    };
    for (const ColorCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectColorNear(BlendColor(backdrop, source, c.op, 1.0), c.expected, 5e-5);
        const RgbColor half{(backdrop.red + c.expected.red) / 2,
                            (backdrop.green + c.expected.green) / 2,
                            (backdrop.blue + c.expected.blue) / 2};
        ExpectColorNear(BlendColor(backdrop, source, c.op, 0.5), half, 5e-5);
    }
}

TEST(BlendColor, GreySourceAndEqualChannels) {
    const RgbColor backdrop{0.2, 0.4, 0.6};
    const RgbColor grey{0.5, 0.5, 0.5};
    for (const uint32_t op : {BLEND_HUE, BLEND_SATURATION}) {
        SCOPED_TRACE(op);
        const RgbColor result = BlendColor(backdrop, grey, op, 1.0);
        ExpectColorNear(result, {0.363, 0.363, 0.363}, 1e-12);  // the backdrop's luminosity
    }
    // Two equal largest channels both become the saturation.
    const RgbColor result = BlendColor(backdrop, {1.0, 1.0, 0.0}, BLEND_HUE, 1.0);
    EXPECT_NEAR(result.red, result.green, 1e-15);
    EXPECT_LT(result.blue, result.red);
}

// A grey handed to SetLum with a luminosity outside 0..1 (float layers) makes
// the clip's divisor zero; the clip is skipped and the grey kept.
TEST(BlendColor, GreyOutsideTheUnitRangeStaysFinite) {
    auto lum_of_grey = [](double g) { return (0.587 * g + 0.299 * g) + 0.114 * g; };
    int zero_divisors = 0;
    for (const double level : {-0.75, -0.5, -0.25, 1.25, 1.5, 2.0, 3.0, 4.0, 8.0}) {
        const RgbColor grey_backdrop{level, level, level};
        // Hue and Saturation reduce the colour to black and shift it to the
        // backdrop's luminosity l; the clip then divides by Lum(l, l, l) - l.
        const double l = lum_of_grey(level);
        if (lum_of_grey(l) == l) ++zero_divisors;
        for (const uint32_t op : {BLEND_HUE, BLEND_SATURATION, BLEND_COLOR}) {
            for (const RgbColor& source :
                 {RgbColor{0.5, 0.5, 0.5}, RgbColor{1.0, 0.0, 0.0}, RgbColor{0.0, 0.0, 0.0}}) {
                for (const double c : {0.0, 0.5, 1.0}) {
                    SCOPED_TRACE(std::to_string(level) + " op " + std::to_string(op));
                    const RgbColor result = BlendColor(grey_backdrop, source, op, c);
                    EXPECT_TRUE(std::isfinite(result.red) && std::isfinite(result.green) &&
                                std::isfinite(result.blue));
                    if (c == 1.0 && op != BLEND_COLOR) {
                        // The source's hue has no saturation to work with: a grey
                        // at the backdrop's luminosity.
                        EXPECT_EQ(result.red, result.green);
                        EXPECT_EQ(result.green, result.blue);
                    }
                }
            }
        }
    }
    EXPECT_GT(zero_divisors, 0) << "no level reached the zero-divisor case";
}

// BlendColor dispatches once per colour; each channel must still be the
// channel operator's own result.
TEST(BlendColor, SeparableOpsMatchBlendChannel) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-0.5, 1.5);
    // Every operator that is not a whole-colour one, and values past the
    // table, which blend as Normal.
    for (uint32_t op = 0; op <= kBlendOpCount + 2; ++op) {
        if (RuleOf(op) == BlendRule::kWholeColour) continue;
        for (int i = 0; i < 200; ++i) {
            const RgbColor backdrop{value(rng), value(rng), value(rng)};
            const RgbColor source{value(rng), value(rng), value(rng)};
            const double c = value(rng);
            const RgbColor result = BlendColor(backdrop, source, op, c);
            EXPECT_EQ(result.red, BlendChannel(backdrop.red, source.red, op, c));
            EXPECT_EQ(result.green, BlendChannel(backdrop.green, source.green, op, c));
            EXPECT_EQ(result.blue, BlendChannel(backdrop.blue, source.blue, op, c));
        }
    }
}

// The square root of Soft Light: an estimate of 1/sqrt(g) within 1.5 * 2^-12,
// one Newton step, and a result within 2^-21 of sqrt(a). Checked for every
// float in [0.25, 1) (two binades: every mantissa with both exponent
// parities, which is all an estimate table can depend on) and for doubles
// between floats and larger values.
template <typename Root, typename Estimate>
void CheckSoftLightSqrt(Root root, Estimate estimate) {
    double worst_estimate = 0.0;
    double worst_root = 0.0;
    auto check = [&](double a) {
        const double exact = std::sqrt(a);
        worst_root = std::fmax(worst_root, std::fabs(root(a) - exact) / exact);
        const float g = static_cast<float>(a);
        const double h = estimate(g);
        const double exact_h = 1.0 / std::sqrt(static_cast<double>(g));
        worst_estimate = std::fmax(worst_estimate, std::fabs(h - exact_h) / exact_h);
    };
    const uint32_t first = std::bit_cast<uint32_t>(0.25f);
    const uint32_t last = std::bit_cast<uint32_t>(1.0f);
    for (uint32_t bits = first; bits < last; ++bits) check(std::bit_cast<float>(bits));
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> exponent(-2.0, 37.0);
    for (int i = 0; i < 200000; ++i) check(std::pow(2.0, exponent(rng)));
    EXPECT_LE(worst_estimate, 1.5 * 0x1p-12);
    EXPECT_LE(worst_root, 0x1p-21);
}

TEST(SoftLightSqrt, PortablePathMeetsTheBound) {
    CheckSoftLightSqrt(SoftLightSqrtPortable, ReciprocalSqrtEstimatePortable);
}

#if defined(TRELLISANT_HAVE_SSE_RSQRT)
TEST(SoftLightSqrt, ProcessorEstimateMeetsTheBound) {
    CheckSoftLightSqrt(SoftLightSqrtSse,
                       [](float g) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(g))); });
}
#endif

}  // namespace
}  // namespace trellisant
