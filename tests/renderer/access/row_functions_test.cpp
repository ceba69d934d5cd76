// Row functions in every layout against the plain rules, bit for bit:
// separate buffers with padded rows, in place, and bottom-up rows; the
// padding between rows is never written.
#include "renderer/access/row_functions.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tests/renderer/random_settings.h"
#include "tests/renderer/reference_shading.h"
#include "tests/renderer/span_isas.h"

namespace trellisant {
namespace {

class RowFunctionsOnEachIsa : public testing::OnEachSpanIsa {};

struct LayoutCase {
    RowLayout layout;
    const char* name;
};

constexpr LayoutCase kLayouts[] = {
    {RowLayout::kArgb8, "ARGB 8"},         {RowLayout::kArgb16, "ARGB 16"},
    {RowLayout::kArgbFloat, "ARGB float"}, {RowLayout::kRgba8, "RGBA 8"},
    {RowLayout::kRgba16, "RGBA 16"},       {RowLayout::kRgbaFloat, "RGBA float"},
};

// Channels of every value the layout can hold: any byte, any 16-bit level
// (above 32768 too), floats a little outside 0..1 and exactly 0 and 1.
// Alpha 0 comes often, so that its rule is seen with colour left over.
std::vector<std::byte> RandomPixels(std::mt19937& rng, RowLayout layout, std::size_t pixels) {
    const int64_t bytes = BytesPerPixel(layout);
    std::vector<std::byte> data(pixels * static_cast<std::size_t>(bytes));
    for (std::size_t i = 0; i < pixels; ++i) {
        std::byte* pixel = data.data() + i * static_cast<std::size_t>(bytes);
        if (bytes == 16) {
            float c[4];
            for (float& v : c) {
                const uint32_t pick = rng() % 8;
                v = pick == 0   ? 0.0f
                    : pick == 1 ? 1.0f
                                : std::uniform_real_distribution<float>(-0.2f, 1.2f)(rng);
            }
            std::memcpy(pixel, c, sizeof c);
        } else {
            for (int64_t b = 0; b < bytes; ++b) pixel[b] = static_cast<std::byte>(rng());
        }
        if (rng() % 6 == 0) {  // alpha 0: first channel, or last in RGBA
            const bool rgba = layout >= RowLayout::kRgba8;
            const int64_t channel = bytes / 4;
            std::memset(pixel + (rgba ? 3 * channel : 0), 0, static_cast<std::size_t>(channel));
        }
    }
    return data;
}

// How the rows lie: own buffers with padding, the same memory, or the last
// row first in memory with negative row bytes.
enum class Rows { kPadded, kInPlace, kBottomUp };

TEST_P(RowFunctionsOnEachIsa, EveryLayoutMatchesThePlainRules) {
    std::mt19937 rng(47);
    const A_long count = 301;
    const A_long rows = 5;
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.name);
        const int64_t bytes = BytesPerPixel(c.layout);
        for (int trial = 0; trial < 24; ++trial) {
            const RenderSettings s = testing::RandomSettings(rng, 1 + trial % 4);
            const auto how = static_cast<Rows>(trial % 3);
            const int64_t row_bytes = count * bytes + (how == Rows::kPadded ? 3 * bytes : 0);
            const std::size_t total = static_cast<std::size_t>(row_bytes * rows);
            std::vector<std::byte> layer =
                RandomPixels(rng, c.layout, static_cast<std::size_t>(total / bytes));
            const A_long x = static_cast<A_long>(rng() % 2000) - 1000;
            const A_long y = static_cast<A_long>(rng() % 2000) - 1000;

            // Start and step of row 0 in a buffer of `rows` rows.
            const int64_t first = how == Rows::kBottomUp ? (rows - 1) * row_bytes : 0;
            const int64_t step = how == Rows::kBottomUp ? -row_bytes : row_bytes;
            std::vector<std::byte> expected(total, std::byte{0xEE});
            testing::ReferenceShadeRows(s, c.layout, x, y, rows, count, layer.data() + first, step,
                                        expected.data() + first, step);
            std::vector<std::byte> shaded(total, std::byte{0xEE});
            if (how == Rows::kInPlace) {
                shaded = layer;
                ShadeRows(s, c.layout, x, y, rows, count, shaded.data(), step, shaded.data(), step);
            } else {
                ShadeRows(s, c.layout, x, y, rows, count, layer.data() + first, step,
                          shaded.data() + first, step);
            }
            ASSERT_EQ(std::memcmp(shaded.data(), expected.data(), total), 0)
                << "trial " << trial << " blend " << s.composite_class << "/" << s.blend_op;
        }
    }
}

// The 65535 scale: full scale reads as exactly 1 and every level stores
// back to itself; a result of 1 or more is 65535, half is 32768.
TEST(RowFunctions, SixteenBitRgbaUsesTheWholeRange) {
    EXPECT_EQ(testing::PlainRules16Full::Read(65535), 1.0);
    EXPECT_EQ(testing::PlainRules16Full::Write(1.7), 65535);
    EXPECT_EQ(testing::PlainRules16Full::Write(0.5), 32768);
    for (uint32_t v = 0; v <= 65535; ++v) {
        const auto level = static_cast<A_u_short>(v);
        ASSERT_EQ(testing::PlainRules16Full::Write(testing::PlainRules16Full::Read(level)), level);
    }
    // Stencil over an opaque grey layer far from any line keeps the layer:
    // its levels come back unchanged, none brought down to 32768.
    testing::EffectValues values;
    values.blend_mode = blend_mode::kSilhouetteAlpha;
    values.line_width = 0;
    const RenderSettings s = testing::Resolve(values, testing::RenderContext{});
    const A_u_short pixel[4] = {65535, 40000, 20, 65535};
    A_u_short out[4] = {};
    ShadeRows(s, RowLayout::kRgba16, 3, 4, 1, 1, pixel, 0, out, 0);
    EXPECT_EQ(std::memcmp(pixel, out, sizeof out), 0);
}

INSTANTIATE_TEST_SUITE_P(SpanIsas, RowFunctionsOnEachIsa, testing::EachSpanIsa(),
                         testing::SpanIsaTestName);

}  // namespace
}  // namespace trellisant
