// Skipping pixels proven uncovered along a row: the proven runs really are
// uncovered, and shading in row order (runs used), in any other order (every
// pixel measured), by several threads or a row at a time gives the same
// pixels bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "renderer/access/pixel_access.h"
#include "renderer/isa/span_functions.h"
#include "renderer/shading/composite.h"
#include "renderer/shading/grid.h"
#include "renderer/shading/pixel_traits.h"
#include "tests/renderer/effect_params.h"
#include "tests/renderer/random_settings.h"
#include "tests/renderer/reference_shading.h"
#include "tests/renderer/span_isas.h"

namespace trellisant {
namespace {

class UncoveredRunsOnEachIsa : public testing::OnEachSpanIsa {};
class RowShadingOnEachIsa : public testing::OnEachSpanIsa {};

using testing::EffectValues;
using testing::RandomSettings;
using testing::Resolve;

// The distance rules behind a proven run: every pixel of it measures beyond
// the reach. Near-grazing rows, far-off origins and thin lines included.
TEST(UncoveredRuns, ProvenRunsAreUncovered) {
    std::mt19937 rng(7);
    int64_t proven = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        RenderSettings s = RandomSettings(rng, 1 + trial % 4);
        if (trial % 7 == 0) {  // far from the origin: larger rounding errors
            s.origin_x += (trial % 2 ? 1.0 : -1.0) * 3e8;
            s.origin_y -= 1e7;
        }
        const A_long y = static_cast<A_long>(rng() % 4000) - 2000;
        A_long x = static_cast<A_long>(rng() % 4000) - 2000;
        for (int evaluation = 0; evaluation < 60; ++evaluation) {
            const double w = GridDistance(s, x, y);
            if (StrokeCoverage(s, x, y) != WeightedCoverage(s, 0.0)) {
                ++x;
                continue;
            }
            const int64_t run = UncoveredPixelsAfter(s, x, y, w);
            ASSERT_GE(run, 0);
            for (int64_t j = 1; j <= std::min<int64_t>(run, 3000); ++j) {
                const A_long next = static_cast<A_long>(x + j);
                const double c = StrokeCoverage(s, next, y);
                ASSERT_EQ(c, WeightedCoverage(s, 0.0))
                    << "trial " << trial << " geometry " << s.geometry << " from " << x << "," << y
                    << " run " << run << " pixel " << next << " distance "
                    << GridDistance(s, next, y);
            }
            proven += run;
            x = static_cast<A_long>(x + std::min<int64_t>(run, 3000) + 1);
        }
    }
    EXPECT_GT(proven, 100000);  // the runs do get long
}

// The proof the spans use, in every instruction set, counts what the
// scalar proof counts, pixel for pixel: also where nothing is provable
// (within reach, far-off origins, positions beyond the lattice range, NaN
// and infinite settings) and where a family moves along the row or not.
TEST_P(UncoveredRunsOnEachIsa, EveryInstructionSetProvesWhatTheScalarProofDoes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937 rng(17);
    int64_t proven = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        RenderSettings s = RandomSettings(rng, 1 + trial % 4);
        switch (trial % 9) {
            case 1: s.origin_x += 3e8; break;
            case 2: s.origin_y -= 5e9; break;     // beyond the lattice range
            case 3: s.sin_rotation = 0.0; break;  // a family along the row
            case 4: s.cos_rotation = nan; break;
            case 5: s.half_width = 0.0; break;
            default: break;
        }
        const RunProof proof = MakeRunProof(s);
        const ProveRunFn prove = ProveRunFor(s);
        const A_long y = static_cast<A_long>(rng() % 6000) - 3000;
        for (int pixel = 0; pixel < 20; ++pixel) {
            const A_long x = static_cast<A_long>(rng() % 6000) - 3000;
            const double w = GridDistance(s, x, y);
            const int64_t expected = UncoveredPixelsAfter(s, proof, x, y, w);
            ASSERT_EQ(prove(s, proof, x, y, w), expected)
                << "trial " << trial << " geometry " << s.geometry << " pixel " << x << "," << y;
            proven += expected;
        }
    }
    EXPECT_GT(proven, 100000);  // not only the cases where nothing is proven
}

// Layer buffers of random pixels; float layers also hold values the blends
// do not give back unchanged (negative zero, out of range, NaN, infinity).
template <typename Pixel>
Pixel RandomPixel(std::mt19937& rng);
template <>
PF_Pixel RandomPixel<PF_Pixel>(std::mt19937& rng) {
    const uint32_t r = static_cast<uint32_t>(rng());
    return {static_cast<A_u_char>(rng() % 4 == 0 ? 0 : r), static_cast<A_u_char>(r >> 8),
            static_cast<A_u_char>(r >> 16), static_cast<A_u_char>(r >> 24)};
}
template <>
PF_Pixel16 RandomPixel<PF_Pixel16>(std::mt19937& rng) {
    auto channel = [&] {
        return static_cast<A_u_short>(rng() % 3 == 0 ? 32768 + rng() % 32768 : rng() % 32769);
    };
    return {static_cast<A_u_short>(rng() % 4 == 0 ? 0 : channel()), channel(), channel(),
            channel()};
}
template <>
PF_PixelFloat RandomPixel<PF_PixelFloat>(std::mt19937& rng) {
    const float specials[] = {-0.0f,
                              0.0f,
                              1.0f,
                              1.5f,
                              -0.25f,
                              1e-40f,
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              3e38f};
    auto channel = [&] {
        return rng() % 8 == 0 ? specials[rng() % std::size(specials)]
                              : std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
    };
    return {channel(), channel(), channel(), channel()};
}

template <typename Pixel>
using PixelFn = PF_Err (*)(void*, A_long, A_long, Pixel*, Pixel*);

template <typename Pixel>
PixelFn<Pixel> PixelFunction();
template <>
PixelFn<PF_Pixel> PixelFunction<PF_Pixel>() {
    return PixelFunc8;
}
template <>
PixelFn<PF_Pixel16> PixelFunction<PF_Pixel16>() {
    return PixelFunc16;
}
template <>
PixelFn<PF_PixelFloat> PixelFunction<PF_PixelFloat>() {
    return PixelFuncFloat;
}

struct Region {
    A_long x0, y0, width, height;
};

// Shades the region into out, visiting each row's columns in `order`.
template <typename Pixel>
void ShadeRegion(PixelFn<Pixel> fn, const RenderSettings& s, const Region& r,
                 std::vector<Pixel>& in, std::vector<Pixel>& out, const std::vector<A_long>& order,
                 A_long first_row = 0, A_long row_step = 1) {
    void* refcon = const_cast<RenderSettings*>(&s);
    for (A_long row = first_row; row < r.height; row += row_step) {
        for (A_long column : order) {
            const std::size_t i = static_cast<std::size_t>(row) * r.width + column;
            fn(refcon, r.x0 + column, r.y0 + row, &in[i], &out[i]);
        }
    }
}

std::vector<A_long> Columns(A_long width) {
    std::vector<A_long> order(static_cast<std::size_t>(width));
    for (A_long i = 0; i < width; ++i) order[static_cast<std::size_t>(i)] = i;
    return order;
}

// One depth: row order, reversed order (no run ever continues), shuffled
// order, two threads on alternate rows, and a record without a stamp (every
// pixel shaded in full, nothing noted), over random settings, input windows
// and tile origins.
template <typename Pixel>
void CheckOrdersAgree(PixelFn<Pixel> fn, uint32_t seed) {
    std::mt19937 rng(seed);
    const Region region{0, 0, 700, 6};
    const std::size_t count = static_cast<std::size_t>(region.width) * region.height;
    std::vector<Pixel> layer(count);
    for (Pixel& p : layer) p = RandomPixel<Pixel>(rng);
    PF_EffectWorld world{};
    world.data = reinterpret_cast<PF_PixelPtr>(layer.data());
    world.rowbytes = static_cast<A_long>(region.width * sizeof(Pixel));
    world.width = region.width;
    world.height = region.height;
    const std::vector<A_long> forward = Columns(region.width);
    std::vector<A_long> reversed(forward.rbegin(), forward.rend());
    std::vector<A_long> shuffled = forward;
    for (int trial = 0; trial < 120; ++trial) {
        // Every sixth trial blends Normal, which has short ways of its own.
        const int32_t mode = trial % 6 == 0 ? blend_mode::kNormal : 0;
        RenderSettings s = RandomSettings(rng, 1 + trial % 4, mode);
        Region r = region;
        r.x0 = static_cast<A_long>(rng() % 3000) - 1500;
        r.y0 = static_cast<A_long>(rng() % 3000) - 1500;
        if (trial % 3 == 0) {  // the layer from a window that covers part of the region
            s.use_input_window = 1;
            s.input_world = &world;
            s.window_x = r.x0 + static_cast<int32_t>(rng() % 200);
            s.window_y = r.y0 + static_cast<int32_t>(rng() % 3);
            s.window_width = region.width - 250;
            s.window_height = region.height - 2;
        }
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        std::vector<Pixel> in_order(count), backwards(count), random_order(count), threaded(count),
            unnoted(count);
        ShadeRegion(fn, s, r, layer, in_order, forward);
        RenderSettings without_stamp = s;
        without_stamp.render_stamp = 0;
        ShadeRegion(fn, without_stamp, r, layer, unnoted, forward);
        ShadeRegion(fn, s, r, layer, backwards, reversed);
        ShadeRegion(fn, s, r, layer, random_order, shuffled);
        std::thread even([&] { ShadeRegion(fn, s, r, layer, threaded, forward, 0, 2); });
        std::thread odd([&] { ShadeRegion(fn, s, r, layer, threaded, forward, 1, 2); });
        even.join();
        odd.join();
        SCOPED_TRACE("trial " + std::to_string(trial) + " geometry " + std::to_string(s.geometry));
        const std::size_t bytes = count * sizeof(Pixel);
        ASSERT_EQ(std::memcmp(in_order.data(), backwards.data(), bytes), 0);
        ASSERT_EQ(std::memcmp(in_order.data(), random_order.data(), bytes), 0);
        ASSERT_EQ(std::memcmp(in_order.data(), threaded.data(), bytes), 0);
        ASSERT_EQ(std::memcmp(in_order.data(), unnoted.data(), bytes), 0);
    }
}

TEST_P(UncoveredRunsOnEachIsa, AnyOrderGivesTheSamePixels) {
    CheckOrdersAgree<PF_Pixel>(PixelFunc8, 11);
    CheckOrdersAgree<PF_Pixel16>(PixelFunc16, 12);
    CheckOrdersAgree<PF_PixelFloat>(PixelFuncFloat, 13);
}

// A render's record may land at the address of the previous render's, and
// its first call continue exactly where the previous one stopped (same row,
// next column, next output address). The run proven for the old settings
// must not carry over: here the old one has no stroke at all (one run over
// the whole row), the new one lines every 10 pixels. With and without a
// layer (the run's pixels transparent, or the layer pixel as it is).
TEST(UncoveredRuns, ANewRecordAtTheSameAddressStartsAfresh) {
    for (const int32_t mode : {blend_mode::kNone, blend_mode::kNormal}) {
        EffectValues no_stroke;
        no_stroke.line_width = 0.0;
        no_stroke.blend_mode = mode;
        EffectValues lined = no_stroke;
        lined.line_width = 4.0;
        lined.cell_size = 10.0;
        constexpr A_long kWidth = 64;
        constexpr A_long kRow = 3;
        std::mt19937 rng(5);
        std::vector<PF_Pixel> layer(kWidth);
        for (PF_Pixel& p : layer) p = RandomPixel<PF_Pixel>(rng);
        std::vector<PF_Pixel> out(kWidth), expected(kWidth);

        RenderSettings record = Resolve(no_stroke);
        ASSERT_EQ(PixelFunc8(&record, 0, kRow, &layer[0], &out[0]), PF_Err_NONE);
        record = Resolve(lined);  // same address, the next render
        const RenderSettings plain = record;
        for (A_long x = 1; x < kWidth; ++x) {
            const auto i = static_cast<std::size_t>(x);
            PixelFunc8(&record, x, kRow, &layer[i], &out[i]);
            testing::ReferencePixelFunc8(const_cast<RenderSettings*>(&plain), x, kRow, &layer[i],
                                         &expected[i]);
            EXPECT_EQ(std::memcmp(&out[i], &expected[i], sizeof(PF_Pixel)), 0)
                << "mode " << mode << " column " << x;
        }
        // The fixture does draw lines.
        EXPECT_NE(std::memcmp(&expected[10], &layer[10], sizeof(PF_Pixel)), 0) << "mode " << mode;
    }
}

// A record without a stamp (not filled by ResolveRenderSettings) is shaded
// pixel by pixel and leaves no run behind: an absent record next on the
// same row, at a column such a run would hold, is still left alone.
TEST(UncoveredRuns, ARecordWithoutStampKeepsNoRun) {
    EffectValues no_stroke;
    no_stroke.line_width = 0.0;
    RenderSettings record = Resolve(no_stroke);
    record.render_stamp = 0;
    constexpr A_long kRow = 5;
    std::mt19937 rng(8);
    for (A_long x = 0; x < 32; ++x) {
        const PF_Pixel layer = RandomPixel<PF_Pixel>(rng);
        PF_Pixel out{}, expected{};
        PixelFunc8(&record, x, kRow, const_cast<PF_Pixel*>(&layer), &out);
        testing::ReferencePixelFunc8(&record, x, kRow, const_cast<PF_Pixel*>(&layer), &expected);
        ASSERT_EQ(std::memcmp(&out, &expected, sizeof(PF_Pixel)), 0) << "column " << x;
    }
    PF_Pixel untouched{1, 2, 3, 4};
    EXPECT_EQ(PixelFunc8(nullptr, 32, kRow, nullptr, &untouched), PF_Err_NONE);
    EXPECT_EQ(untouched.alpha, 1);
    EXPECT_EQ(untouched.blue, 4);
}

// Long rows in row order (runs used) against the plainly written rules, in
// every depth: the shortcuts' yardstick.
template <typename Rules>
void CheckRowOrderMatchesThePlainRules(uint32_t seed) {
    using Pixel = typename Rules::Pixel;
    std::mt19937 rng(seed);
    const Region r{-37, 950, 900, 3};
    const std::size_t count = static_cast<std::size_t>(r.width) * r.height;
    std::vector<Pixel> layer(count);
    for (Pixel& p : layer) p = RandomPixel<Pixel>(rng);
    const PixelFn<Pixel> fast_fn = PixelFunction<Pixel>();
    for (int trial = 0; trial < 80; ++trial) {
        RenderSettings s = RandomSettings(rng, 1 + trial % 4);
        if (trial % 3 == 0) {  // Normal, which has a short way of its own
            s.composite_class = COMPOSITE_BLEND;
            s.blend_op = BLEND_NORMAL;
        }
        std::vector<Pixel> fast(count), plain(count);
        ShadeRegion<Pixel>(fast_fn, s, r, layer, fast, Columns(r.width));
        ShadeRegion<Pixel>(testing::ReferencePixelFunc<Rules>, s, r, layer, plain,
                           Columns(r.width));
        ASSERT_EQ(std::memcmp(fast.data(), plain.data(), count * sizeof(Pixel)), 0)
            << "trial " << trial << " geometry " << s.geometry;
    }
}

TEST_P(UncoveredRunsOnEachIsa, RowOrderMatchesThePlainRules) {
    CheckRowOrderMatchesThePlainRules<testing::PlainRules8>(21);
    CheckRowOrderMatchesThePlainRules<testing::PlainRules16>(22);
    CheckRowOrderMatchesThePlainRules<testing::PlainRulesFloat>(23);
}

// One record shaded in two depths on the same row and thread: what was
// noted for 8 bits (runs that store the layer pixel as it is) is not used
// for float layers, which only qualify in 0..1 (Add clamps the others).
TEST(UncoveredRuns, ADepthUsesNothingNotedForAnother) {
    EffectValues values;
    values.blend_mode = blend_mode::kAdd;
    values.cell_size = 200.0;
    const RenderSettings s = Resolve(values);
    void* refcon = const_cast<RenderSettings*>(&s);
    constexpr A_long kRow = 7;
    PF_Pixel in8{255, 1, 2, 3};
    PF_Pixel out8{};
    ASSERT_EQ(PixelFunc8(refcon, 40, kRow, &in8, &out8), PF_Err_NONE);
    for (A_long x = 41; x < 60; ++x) {
        PF_PixelFloat in{1.0f, 1.5f, -0.25f, 0.5f};  // out of range
        PF_PixelFloat out{}, expected{};
        PixelFuncFloat(refcon, x, kRow, &in, &out);
        testing::ReferencePixelFunc<testing::PlainRulesFloat>(refcon, x, kRow, &in, &expected);
        ASSERT_EQ(std::memcmp(&out, &expected, sizeof out), 0) << "column " << x;
    }
}

// Float layers in 0..1 come back unchanged from every blend mode at
// coverage 0; a negative zero does not always.
TEST(UncoveredRuns, FloatLayersInRangeBlendToThemselves) {
    const float values[] = {0.0f, 1.0f, 0.5f, 1e-40f, 0.999999f, 0.25f, 0.2500001f, 1e-7f};
    for (int32_t mode = 1; mode <= kBlendModeCount; ++mode) {
        EffectValues effect;
        effect.blend_mode = mode;
        effect.line_color = {255, 250, 3, 128};
        const RenderSettings s = Resolve(effect);
        if (UncoveredPixel(s) != UncoveredResult::kLayerIfInRange) continue;
        for (float r : values) {
            for (float g : values) {
                for (float b : values) {
                    const PF_PixelFloat layer{0.5f, r, g, b};
                    ASSERT_TRUE(DepthFloat::BlendsToItselfUncovered(layer));
                    const WorkPixel p = CompositePixel(r, g, b, 0.5, 0.0, 3, 4, s);
                    PF_PixelFloat stored{};
                    DepthFloat::Store(p, &stored);
                    ASSERT_EQ(std::memcmp(&stored, &layer, sizeof layer), 0)
                        << "mode " << mode << " " << r << " " << g << " " << b;
                }
            }
        }
    }
    EXPECT_FALSE(DepthFloat::BlendsToItselfUncovered({1.0f, -0.0f, 0.5f, 0.5f}));
    EXPECT_FALSE(DepthFloat::BlendsToItselfUncovered({1.0f, 0.5f, 1.5f, 0.5f}));
    EXPECT_FALSE(DepthFloat::BlendsToItselfUncovered(
        {1.0f, 0.5f, 0.5f, std::numeric_limits<float>::quiet_NaN()}));
}

// The in-range test works on the channels' bits: it agrees with the rule
// on floats of every kind (a sample of every exponent and sign, NaNs of
// both signs, the neighbours of 0 and 1), in each colour channel, and the
// alpha plays no part.
TEST(UncoveredRuns, FloatInRangeTestIsTheRule) {
    auto rule = [](float v) { return v >= 0.0f && v <= 1.0f && !std::signbit(v); };
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 1.0f,
                                 std::nextafter(1.0f, 2.0f),
                                 std::nextafter(0.0f, 1.0f),
                                 -std::nextafter(0.0f, 1.0f),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 -std::numeric_limits<float>::quiet_NaN()};
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 0x00100003u) {
        values.push_back(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    }
    for (float v : values) {
        EXPECT_EQ(DepthFloat::UnitChannel(v), rule(v)) << std::bit_cast<uint32_t>(v);
        for (int channel = 0; channel < 3; ++channel) {
            PF_PixelFloat layer{-1.0f, 0.5f, 0.5f, 0.5f};
            (channel == 0 ? layer.red : channel == 1 ? layer.green : layer.blue) = v;
            EXPECT_EQ(DepthFloat::BlendsToItselfUncovered(layer), rule(v))
                << "channel " << channel << " bits " << std::bit_cast<uint32_t>(v);
        }
    }
}

// The 16-bit layer stores by integer clamping, branching or selecting on
// alpha, are the channel rule: every level in every channel (full scale and
// its neighbours among them), alpha 0 too.
TEST(UncoveredRuns, SixteenBitLayerStore) {
    for (uint32_t v = 0; v <= 65535; ++v) {
        const A_u_short c = static_cast<A_u_short>(v);
        const PF_Pixel16 layer{static_cast<A_u_short>(v % 3 == 0 ? 0 : c), c,
                               static_cast<A_u_short>(65535 - v), static_cast<A_u_short>(v / 2)};
        PF_Pixel16 rule{};
        StoreLayerByChannel<Depth16>(layer, &rule);
        PF_Pixel16 branching{};
        Depth16::StoreLayer(layer, &branching);
        ASSERT_EQ(std::memcmp(&branching, &rule, sizeof rule), 0) << v;
        PF_Pixel16 selecting{};
        Depth16::StoreLayerSelecting(layer, &selecting);
        ASSERT_EQ(std::memcmp(&selecting, &rule, sizeof rule), 0) << v;
    }
}

// Row entry points: the same pixels as the plain rules, ARGB and RGBA byte
// orders, in place too.
TEST_P(RowShadingOnEachIsa, MatchesThePlainRules) {
    std::mt19937 rng(31);
    const A_long width = 1000;
    std::vector<PF_Pixel> layer(static_cast<std::size_t>(width));
    for (PF_Pixel& p : layer) p = RandomPixel<PF_Pixel>(rng);
    std::vector<uint8_t> rgba(layer.size() * 4);
    for (std::size_t i = 0; i < layer.size(); ++i) {
        rgba[4 * i] = layer[i].red;
        rgba[4 * i + 1] = layer[i].green;
        rgba[4 * i + 2] = layer[i].blue;
        rgba[4 * i + 3] = layer[i].alpha;
    }
    std::vector<A_long> reversed = Columns(width);
    std::reverse(reversed.begin(), reversed.end());
    for (int trial = 0; trial < 120; ++trial) {
        RenderSettings s = RandomSettings(rng, 1 + trial % 4);
        if (trial % 3 == 0) {  // Normal, the common blend
            s.composite_class = COMPOSITE_BLEND;
            s.blend_op = BLEND_NORMAL;
        }
        const Region r{static_cast<A_long>(rng() % 2000) - 1000,
                       static_cast<A_long>(rng() % 2000) - 1000, width, 1};
        std::vector<PF_Pixel> expected(layer.size());
        ShadeRegion<PF_Pixel>(testing::ReferencePixelFunc8, s, r, layer, expected, reversed);

        std::vector<PF_Pixel> row(layer.size());
        ShadeRow8(s, r.x0, r.y0, width, layer.data(), row.data());
        ASSERT_EQ(std::memcmp(row.data(), expected.data(), row.size() * sizeof(PF_Pixel)), 0)
            << "trial " << trial;

        std::vector<uint8_t> in_place = rgba;
        ShadeRowRgba8(s, r.x0, r.y0, width, in_place.data(), in_place.data());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const uint8_t want[4] = {expected[i].red, expected[i].green, expected[i].blue,
                                     expected[i].alpha};
            ASSERT_EQ(std::memcmp(&in_place[4 * i], want, 4), 0) << "trial " << trial << " " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SpanIsas, UncoveredRunsOnEachIsa, testing::EachSpanIsa(),
                         testing::SpanIsaTestName);
INSTANTIATE_TEST_SUITE_P(SpanIsas, RowShadingOnEachIsa, testing::EachSpanIsa(),
                         testing::SpanIsaTestName);

}  // namespace
}  // namespace trellisant
