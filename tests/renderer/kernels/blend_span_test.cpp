// CompositeSpan8 against the per-pixel store, byte for byte: every
// composite class and blend operator, every span instruction set, both byte
// orders, spans of every length.
#include "renderer/kernels/blend_span.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "renderer/isa/span_functions.h"
#include "renderer/shading/blend_ops.h"
#include "renderer/shading/composite.h"
#include "renderer/shading/pixel_traits.h"
#include "tests/renderer/reference_shading.h"
#include "tests/renderer/span_isas.h"

namespace trellisant {
namespace {

class CompositeSpan8OnEachIsa : public testing::OnEachSpanIsa {};

// The span code copies these bytes instead of converting them back.
TEST(Depth8Bytes, EveryByteReadIsStoredBackAsItself) {
    for (int v = 0; v < 256; ++v) {
        const auto byte = static_cast<A_u_char>(v);
        ASSERT_EQ(Depth8::Write(Depth8::Read(byte)), byte) << v;
        ASSERT_EQ(Depth8::Read(byte) > 0.0, v > 0) << v;
    }
}

struct Record {
    uint32_t composite_class;
    uint32_t blend_op;
};

// Every class, every operator the spans take (and one past the known ones,
// which blends as Normal).
std::vector<Record> EveryRecord() {
    std::vector<Record> records = {{COMPOSITE_NONE, BLEND_MULTIPLY},
                                   {COMPOSITE_STENCIL, BLEND_HUE},
                                   {COMPOSITE_SILHOUETTE, BLEND_NORMAL},
                                   {COMPOSITE_BLEND, 40}};
    for (const BlendOpEntry& entry : kBlendOps) {
        if (entry.rule != BlendRule::kDither) records.push_back({COMPOSITE_BLEND, entry.op});
    }
    return records;
}

// Line colours at the extremes, greys (equal channels: the whole-colour
// blends' zero saturation and zero divisors), two equal channels, ordinary
// ones in each channel order, and two whose channels span a power of two
// (Hue's spans multiply by its reciprocal).
constexpr std::array<std::array<double, 3>, 12> kLineColours = {{{0.0, 0.0, 0.0},
                                                                 {1.0, 1.0, 1.0},
                                                                 {0.5, 0.5, 0.5},
                                                                 {1.0, 0.0, 0.0},
                                                                 {0.0, 1.0, 1.0},
                                                                 {0.2, 0.7, 0.7},
                                                                 {0.9, 0.9, 0.1},
                                                                 {0.25, 0.8, 0.6},
                                                                 {0.6, 0.1, 0.95},
                                                                 {0.75, 0.45, 0.3},
                                                                 {1.0, 0.6, 0.0},
                                                                 {0.5, 0.3, 0.0}}};

// Layer pixels (alpha, red, green, blue): every combination of 0 and 255,
// then every level in every channel (shuffled against each other), then
// random ones.
std::vector<PF_Pixel> LayerPixels(std::mt19937& rng) {
    std::vector<PF_Pixel> pixels;
    for (int bits = 0; bits < 16; ++bits) {
        auto level = [&](int bit) { return static_cast<A_u_char>(bits >> bit & 1 ? 255 : 0); };
        pixels.push_back({level(0), level(1), level(2), level(3)});
    }
    for (int v = 0; v < 256; ++v) {
        auto shuffled = [v](int k, int add) { return static_cast<A_u_char>((v * k + add) & 255); };
        pixels.push_back(
            {shuffled(53, 3), static_cast<A_u_char>(v), shuffled(37, 11), shuffled(101, 7)});
        pixels.push_back({static_cast<A_u_char>(255 - v), shuffled(13, 200),
                          static_cast<A_u_char>(v), shuffled(29, 1)});
    }
    for (int i = 0; i < 200; ++i) {
        pixels.push_back({static_cast<A_u_char>(rng()), static_cast<A_u_char>(rng()),
                          static_cast<A_u_char>(rng()), static_cast<A_u_char>(rng())});
    }
    return pixels;
}

// Weighted coverages: 0 (pixels left alone), 1, tiny ones, and random
// values in 0..1.
std::vector<double> Coverages(std::mt19937& rng, std::size_t count) {
    const double fixed[] = {0.0, 1.0, 4.9e-324, 1e-300, 1e-9, 0.5, 1.0 - 1e-16, 0.0};
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> coverages(count);
    for (std::size_t i = 0; i < count; ++i) {
        coverages[i] = i % 3 == 2 ? unit(rng) : fixed[(i / 3 + i) % std::size(fixed)];
    }
    return coverages;
}

void PutBytes(const PF_Pixel& p, PixelBytes bytes, uint8_t* target) {
    target[bytes.alpha] = p.alpha;
    target[bytes.red] = p.red;
    target[bytes.green] = p.green;
    target[bytes.blue] = p.blue;
}

PF_Pixel PixelFromRgbaBytes(const uint8_t* source) {
    return {source[kRgbaBytes.alpha], source[kRgbaBytes.red], source[kRgbaBytes.green],
            source[kRgbaBytes.blue]};
}

// The per-pixel path's store of a covered pixel (CompositeAndStore<Depth8>).
PF_Pixel PerPixelStore(const RenderSettings& s, const PF_Pixel& layer, double c) {
    using Rules = testing::PlainRules8;
    const WorkPixel p =
        CompositePixel(Rules::Read(layer.red), Rules::Read(layer.green), Rules::Read(layer.blue),
                       Rules::Read(layer.alpha), c, 0, 0, s);
    if (!(p.alpha > 0.0)) return PF_Pixel{};
    return {Rules::Write(p.alpha), Rules::Write(p.red), Rules::Write(p.green),
            Rules::Write(p.blue)};
}

TEST_P(CompositeSpan8OnEachIsa, MatchesThePerPixelStoreForEveryRecord) {
    std::mt19937 rng(57);
    const std::vector<PF_Pixel> pixels = LayerPixels(rng);
    const std::vector<double> coverages = Coverages(rng, pixels.size());
    const int lengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 13, 31};
    for (const Record& record : EveryRecord()) {
        for (const auto& colour : kLineColours) {
            RenderSettings s{};
            s.composite_class = record.composite_class;
            s.blend_op = record.blend_op;
            s.line_red = colour[0];
            s.line_green = colour[1];
            s.line_blue = colour[2];
            ASSERT_TRUE(CompositesInSpans(s));
            for (const PixelBytes bytes : {kArgbBytes, kRgbaBytes}) {
                for (const int count : lengths) {
                    SCOPED_TRACE("class " + std::to_string(record.composite_class) + " op " +
                                 std::to_string(record.blend_op) + " line " +
                                 std::to_string(colour[0]) + "," + std::to_string(colour[1]) + "," +
                                 std::to_string(colour[2]) + " alpha byte " +
                                 std::to_string(bytes.alpha) + " count " + std::to_string(count));
                    const std::size_t size = static_cast<std::size_t>(SpanArraySize(count));
                    for (std::size_t first = 0; first + size <= pixels.size();
                         first += static_cast<std::size_t>(count)) {
                        std::vector<uint8_t> layer(4 * size);
                        std::vector<uint8_t> out(4 * size);
                        std::vector<uint8_t> expected(4 * size);
                        for (std::size_t i = 0; i < size; ++i) {
                            PutBytes(pixels[first + i], bytes, &layer[4 * i]);
                            const uint32_t garbage = static_cast<uint32_t>(rng());
                            std::memcpy(&out[4 * i], &garbage, 4);
                            std::memcpy(&expected[4 * i], &garbage, 4);
                            const double c = coverages[first + i];
                            if (i < static_cast<std::size_t>(count) && c != 0.0) {
                                PutBytes(PerPixelStore(s, pixels[first + i], c), bytes,
                                         &expected[4 * i]);
                            }
                        }
                        CompositeSpan8(s, layer.data(), coverages.data() + first, count, out.data(),
                                       bytes);
                        ASSERT_EQ(out, expected) << "from pixel " << first;
                    }
                }
            }
        }
    }
}

// Soft Light's square root comes from the processor's estimate, whose
// last bits only show where a product lands near a rounding boundary of
// the store, and the kernels look its value up by level: every level under
// many coverages, against the lighter line colours that take the root.
TEST_P(CompositeSpan8OnEachIsa, SoftLightRootMatchesAtEveryLevelAndManyCoverages) {
    std::mt19937 rng(59);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> coverages(256);
    std::vector<uint8_t> layer(4 * 256);
    for (int v = 0; v < 256; ++v) {
        PutBytes({255, static_cast<A_u_char>(v), static_cast<A_u_char>(255 - v),
                  static_cast<A_u_char>((v * 91 + 17) & 255)},
                 kRgbaBytes, &layer[4 * static_cast<std::size_t>(v)]);
    }
    RenderSettings s{};
    s.composite_class = COMPOSITE_BLEND;
    s.blend_op = BLEND_SOFT_LIGHT;
    for (int trial = 0; trial < 400; ++trial) {
        s.line_red = 0.5 + 0.5 * unit(rng);
        s.line_green = 0.5 + 0.5 * unit(rng);
        s.line_blue = trial % 2 == 0 ? 1.0 : unit(rng);
        for (double& c : coverages) c = trial % 4 == 0 ? 1.0 : unit(rng);
        std::vector<uint8_t> out(layer.size());
        CompositeSpan8(s, layer.data(), coverages.data(), 256, out.data(), kRgbaBytes);
        for (int v = 0; v < 256; ++v) {
            const auto i = static_cast<std::size_t>(v);
            const PF_Pixel pixel = PixelFromRgbaBytes(&layer[4 * i]);
            std::array<uint8_t, 4> want{};
            PutBytes(PerPixelStore(s, pixel, coverages[i]), kRgbaBytes, want.data());
            ASSERT_EQ(std::memcmp(&out[4 * i], want.data(), 4), 0)
                << "trial " << trial << " level " << v;
        }
    }
}

TEST(CompositeSpan8, LeavesDitherAndInputWindowsToThePerPixelPath) {
    RenderSettings s{};
    s.composite_class = COMPOSITE_BLEND;
    for (const uint32_t op : {BLEND_DITHER, BLEND_DITHER_ONLY}) {
        s.blend_op = op;
        EXPECT_FALSE(CompositesInSpans(s)) << op;
    }
    s.composite_class = COMPOSITE_NONE;
    EXPECT_TRUE(CompositesInSpans(s));
    s.use_input_window = 1;
    EXPECT_FALSE(CompositesInSpans(s));
}

INSTANTIATE_TEST_SUITE_P(SpanIsas, CompositeSpan8OnEachIsa, testing::EachSpanIsa(),
                         testing::SpanIsaTestName);

}  // namespace
}  // namespace trellisant
