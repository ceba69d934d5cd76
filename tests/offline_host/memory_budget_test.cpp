// Memory estimates against the buffers the host allocates, the refusal
// message, saturation for absurd declared sizes, and the size texts.
#include "offline_host/program/memory_budget.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <limits>

namespace {

using namespace trellisant::offline;

// Largest 64-bit count. The tests use it both as the value a saturated estimate takes and as a
// limit that does not bind.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(MemoryBudget, EstimateCountsEveryBufferOfTheLargerPhase) {
    // 100x10 at 8 bits: a host image is 448-byte rows (400 padded to 64) x 10.
    const std::uint64_t image = 448 * 10;
    // RGBA at one byte a channel, without row padding: 4000 bytes, against 4480 for the padded
    // host image. The first estimate is therefore 3 * 4480 + 2 * 4000 = 21440 bytes.
    const std::uint64_t rgba = 100 * 10 * 4;
    RenderMemoryShape shape{PixelDepth::k8, 100, 10, 4, 100, 10, {0, 0}};
    // Rendering: input, layer, frame; writing: RGBA pixels and encoded bytes.
    EXPECT_EQ(EstimateRenderMemory(shape), 3 * image + 2 * rgba);
    // A tile side of 0 means the full image side, so the tile buffer adds 128 * 10 = 1280 bytes to
    // the estimate.
    shape.tile = {30, 0};  // one 30x10 tile: 120 bytes padded to 128 per row
    EXPECT_EQ(EstimateRenderMemory(shape), 3 * image + 128 * 10 + 2 * rgba);
    // Downsampled to 1x1, reading the big file is the peak.
    shape = RenderMemoryShape{PixelDepth::k32, 100, 10, 3, 1, 1, {0, 0}};
    // A 32-bit RGBA row is 100 * 16 = 1600 bytes, already a multiple of 64. The file's own three
    // float channels add 12000, so reading needs 28000 bytes, more than rendering and writing a
    // 1x1 result beside the same input.
    EXPECT_EQ(EstimateRenderMemory(shape), 1600 * 10 + 100 * 10 * 3 * 4);
}

TEST(MemoryBudget, FramesInFlightShareTheLimitWithTheInputAndLayer) {
    const std::uint64_t image = 448 * 10;
    const std::uint64_t frame = image + 2 * 100 * 10 * 4;  // frame and writer's buffers
    const RenderMemoryShape shape{PixelDepth::k8, 100, 10, 4, 100, 10, {0, 0}};
    // Input and layer are counted once, while each frame in flight brings its own image and
    // writer's buffers: 2 * 4480 + 3 * 12480 = 46400 bytes.
    EXPECT_EQ(EstimateRenderMemory(shape, 3), 2 * image + 3 * frame);
    // A limit of exactly 46400 admits three frames and one byte less admits two. `most` caps the
    // count however much memory is left, and the result stays at least 1, even for a `most` of 0.
    const struct {
        std::uint64_t limit;
        int most;
        int frames;
    } cases[] = {
        {2 * image + 3 * frame, 8, 3},
        {2 * image + 3 * frame - 1, 8, 2},
        {2 * image + 3 * frame, 2, 2},
        {2 * image + frame - 1, 8, 1},  // not even one: refused elsewhere
        {kMax, 256, 256},
        {kMax, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FramesInFlight(shape, c.limit, c.most), c.frames) << c.limit << " " << c.most;
    // Sizes that saturate leave one frame, never a wrapped count.
    const RenderMemoryShape huge{PixelDepth::k32, INT64_MAX, 2, 4, INT64_MAX, 2, {0, 0}};
    // The limit is one below the saturated value, so the estimate for even a single frame exceeds
    // it.
    EXPECT_EQ(FramesInFlight(huge, kMax - 1, 16), 1);
}

TEST(MemoryBudget, AbsurdDeclaredSizesSaturateInsteadOfWrapping) {
    // The first row overflows through the input alone, the last through the output alone, and the
    // middle one through both.
    const RenderMemoryShape cases[] = {
        {PixelDepth::k32, INT_MAX, INT_MAX, INT_MAX, 1, 1, {0, 0}},
        {PixelDepth::k32, INT64_MAX, INT64_MAX, 4, INT64_MAX, 2, {INT_MAX, INT_MAX}},
        {PixelDepth::k16, 1, 1, 4, INT64_MAX, INT64_MAX, {0, 0}},
    };
    for (const auto& shape : cases) EXPECT_EQ(EstimateRenderMemory(shape), kMax);
    // Negative and zero sides or channels count as nothing; converted straight to unsigned they
    // would become huge sizes.
    EXPECT_EQ(EstimateRenderMemory({PixelDepth::k8, -5, 7, -1, 0, -3, {-1, -1}}), 0u);
}

TEST(MemoryBudget, RefusalGivesTheSizeTheNeedAndTheLimit) {
    // The 74-byte PNG that declares 30000x30000 at 16 bits.
    const RenderMemoryShape bomb{PixelDepth::k16, 30000, 30000, 4, 30000, 30000, {0, 0}};
    try {
        CheckMemoryLimit(bomb, 12'000'000'000);
        FAIL() << "not refused";
    } catch (const MemoryLimitError& e) {
        // Rows are 30000 * 8 = 240000 bytes, a multiple of 64, so each of the three images and two
        // writer's buffers takes 7.2 GB, 36 GB in all.
        EXPECT_STREQ(e.what(),
                     "30000x30000 at 16 bits needs 36 GB; the limit is 12 GB (raise it with "
                     "--memory-limit)");
    }
    // The limit is inclusive: a need equal to it passes, and one byte less is refused.
    EXPECT_NO_THROW(CheckMemoryLimit(bomb, EstimateRenderMemory(bomb)));
    EXPECT_THROW(CheckMemoryLimit(bomb, EstimateRenderMemory(bomb) - 1), MemoryLimitError);
}

TEST(MemoryBudget, DefaultLimitIsAPartOfPhysicalMemory) {
    const std::uint64_t physical = static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) *
                                   static_cast<std::uint64_t>(sysconf(_SC_PAGE_SIZE));
    const std::uint64_t limit = DefaultMemoryLimit();
    EXPECT_GT(limit, 64u << 20);
    EXPECT_LT(limit, physical);
}

TEST(MemoryBudget, SizeTexts) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } formats[] = {{0, "0 bytes"},
                   {1, "1 byte"},
                   {999, "999 bytes"},
                   {1000, "1 kB"},
                   {1550, "1.6 kB"},
                   {999'949, "999.9 kB"},
                   {999'950, "1 MB"},
                   {14'400'000'000, "14.4 GB"},
                   {12'000'000'000, "12 GB"},
                   {kMax, "18.4 EB"}};
    for (const auto& f : formats) EXPECT_EQ(FormatBytes(f.bytes), f.text) << f.bytes;

    // G and gb are powers of 1000, MiB a power of 1024. The whole text must parse, and an amount
    // under one byte, such as 0.4, is refused like 0.
    const struct {
        const char* text;
        std::optional<std::uint64_t> bytes;
    } parses[] = {{"12G", 12'000'000'000},
                  {"1.5gb", 1'500'000'000},
                  {"512MiB", 512u << 20},
                  {"4096", 4096},
                  {"2k", 2000},
                  {"18446744073709551615", std::nullopt},  // rounds to 2^64
                  {"99999999999999999999999999T", std::nullopt},
                  {"0", std::nullopt},
                  {"0.4", std::nullopt},
                  {"", std::nullopt},
                  {"G", std::nullopt},
                  {"-1G", std::nullopt},
                  {"1.2.3", std::nullopt},
                  {".5G", std::nullopt},
                  {"12 G", std::nullopt},
                  {"12X", std::nullopt}};
    for (const auto& p : parses)
        EXPECT_EQ(ParseMemorySize(p.text), p.bytes) << '"' << p.text << '"';
}

}  // namespace
