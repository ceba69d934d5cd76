/*
 * Estimates the peak bytes of a render from its declared dimensions and holds the estimate against
 * a limit. CheckMemoryLimit asks whether one frame fits and FramesInFlight how many do; both go
 * through EstimateRenderMemory, so they agree. The limit comes from the machine's memory or from a
 * size given as text. The estimate is built with saturating helpers, because a wrapped result
 * would look small and pass the check.
 */
#include "offline_host/program/memory_budget.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace trellisant::offline {

namespace {

// Means "too large to count" in an estimate and "no limit" as a limit: CheckMemoryLimit compares
// with <=, so even a saturated estimate passes under it.
constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t Multiply(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? kSaturated : product;
}

std::uint64_t Add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? kSaturated : sum;
}

// A negative dimension counts as 0; cast directly it would become an enormous unsigned value.
std::uint64_t NonNegative(std::int64_t value) {
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

// A host image as MakeImage allocates it: rows padded to 64 bytes.
std::uint64_t HostImageBytes(PixelDepth depth, std::int64_t width, std::int64_t height) {
    const std::uint64_t row =
        Multiply(NonNegative(width), static_cast<std::uint64_t>(BytesPerPixel(depth)));
    // Rounds up to a multiple of 64: a row of 400 bytes gives 463 / 64 = 7, so 448. The test comes
    // first because row + 63 could wrap.
    const std::uint64_t padded = row > kSaturated - 63 ? kSaturated : (row + 63) / 64 * 64;
    return Multiply(padded, NonNegative(height));
}

// Interleaved file-order pixels of `channels` channels in `depth`.
std::uint64_t FileBufferBytes(PixelDepth depth, std::int64_t width, std::int64_t height,
                              std::int64_t channels) {
    // BytesPerPixel covers four channels, so a quarter of it is one channel.
    const std::uint64_t channel = static_cast<std::uint64_t>(BytesPerPixel(depth) / 4);
    return Multiply(
        Multiply(Multiply(NonNegative(width), NonNegative(height)), NonNegative(channels)),
        channel);
}

#ifndef _WIN32
// The control group's limit (cgroup v2, then v1); nullopt when there is none.
std::optional<std::uint64_t> ControlGroupLimit() {
    // The first file that yields a number decides. An unlimited v2 group reads "max", which fails
    // the digit test and moves on to the next file.
    for (const char* file :
         {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        std::ifstream in(file);
        std::string text;
        if (!(in >> text) || text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
            continue;
        try {
            return std::stoull(text);
        } catch (const std::exception&) {
            continue;
        }
    }
    return std::nullopt;
}
#endif

std::uint64_t PhysicalMemory() {
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    std::uint64_t bytes =
        Multiply(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(page_size));
    // A v1 group without a limit reports a huge number, which the minimum discards. A limit of 0
    // is ignored, since a result of 0 means unknown to DefaultMemoryLimit.
    if (const auto group = ControlGroupLimit(); group && *group > 0)
        bytes = std::min(bytes, *group);
    return bytes;
#endif
}

}  // namespace

namespace {

// The buffers every frame in flight holds at its peak: the frame, a tile,
// and the writer's buffers.
std::uint64_t FrameMemory(const RenderMemoryShape& s) {
    const std::uint64_t frame = HostImageBytes(s.depth, s.output_width, s.output_height);
    const std::int64_t tile_width =
        s.tile[0] > 0 ? std::min<std::int64_t>(s.tile[0], s.output_width) : 0;
    const std::int64_t tile_height =
        s.tile[1] > 0 ? std::min<std::int64_t>(s.tile[1], s.output_height) : 0;
    // One side set is enough for tiling, and the unset side spans the frame: tile {256, 0} on
    // 1920x1080 counts as 256x1080.
    const std::uint64_t tile =
        s.tile[0] > 0 || s.tile[1] > 0
            ? HostImageBytes(s.depth, tile_width > 0 ? tile_width : s.output_width,
                             tile_height > 0 ? tile_height : s.output_height)
            : 0;
    // The writer's RGBA pixels and the encoded bytes, about as many at most
    // (the image library converts to the file's depth a few rows at a time).
    const std::uint64_t writing =
        Multiply(FileBufferBytes(s.depth, s.output_width, s.output_height, 4),
                 static_cast<std::uint64_t>(std::max(s.writer_copies, 0)));
    return Add(Add(frame, tile), writing);
}

}  // namespace

std::uint64_t EstimateRenderMemory(const RenderMemoryShape& s, int frames_in_flight) {
    const std::uint64_t input = HostImageBytes(s.depth, s.input_width, s.input_height);
    const std::uint64_t reading = Add(
        Add(input, FileBufferBytes(s.depth, s.input_width, s.input_height, s.input_file_channels)),
        s.reader_bytes);
    const std::uint64_t layer = HostImageBytes(s.depth, s.output_width, s.output_height);
    const std::uint64_t frames =
        Multiply(FrameMemory(s), static_cast<std::uint64_t>(std::max(frames_in_flight, 1)));
    // input + downsampled layer + the frames in flight
    const std::uint64_t rendering = Add(Add(input, layer), frames);
    // The input image is part of both sums, but the reader's buffers and the frames are counted as
    // separate phases, so the larger phase is the peak.
    return std::max(reading, rendering);
}

// Stops at the first count over the limit: more frames never lower the estimate, so no larger
// count could fit. With `most` below 2 the loop does not run and the result is 1.
int FramesInFlight(const RenderMemoryShape& shape, std::uint64_t limit, int most) {
    int fitting = 1;
    for (int frames = 2; frames <= most; ++frames) {
        if (EstimateRenderMemory(shape, frames) > limit) break;
        fitting = frames;
    }
    return fitting;
}

std::uint64_t DefaultMemoryLimit() {
    const std::uint64_t physical = PhysicalMemory();
    // Dividing first keeps the product from overflowing, at the cost of a few bytes of rounding.
    return physical == 0 ? kSaturated : physical / 4 * 3;
}

void CheckMemoryLimit(const RenderMemoryShape& shape, std::uint64_t limit) {
    const std::uint64_t needed = EstimateRenderMemory(shape);
    if (needed <= limit) return;
    throw MemoryLimitError(
        std::to_string(shape.input_width) + "x" + std::to_string(shape.input_height) + " at " +
        std::to_string(static_cast<int>(shape.depth)) + " bits needs " + FormatBytes(needed) +
        "; the limit is " + FormatBytes(limit) + " (raise it with --memory-limit)");
}

std::string FormatBytes(std::uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    // From 999.95 up a value would print as 1000.0, so it moves to the next unit: 999960 bytes
    // become 999.96 kB, then 0.99996 MB, printed as "1 MB". Values here start at 1000, so the loop
    // runs at least once and unit leaves -1 before it is used as an index.
    while (value >= 999.95 && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string number = text;
    if (number.size() > 2 && number.compare(number.size() - 2, 2, ".0") == 0)
        number.resize(number.size() - 2);
    return number + " " + kUnits[unit];
}

std::optional<std::uint64_t> ParseMemorySize(std::string_view text) {
    std::size_t digits = 0;
    while (digits < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.')) {
        ++digits;
    }
    const std::string number(text.substr(0, digits));
    // Refuses ".5", "5." and "1.2.3", and also a sign or leading space, which leaves the number
    // empty.
    if (number.empty() || number.front() == '.' || number.back() == '.' ||
        std::count(number.begin(), number.end(), '.') > 1) {
        return std::nullopt;
    }
    std::string unit(text.substr(digits));
    std::transform(unit.begin(), unit.end(), unit.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    struct Unit {
        const char* name;
        double scale;
    };
    static constexpr Unit kUnits[] = {
        {"", 1.0},       {"b", 1.0},      {"k", 1e3},      {"kb", 1e3},    {"m", 1e6},
        {"mb", 1e6},     {"g", 1e9},      {"gb", 1e9},     {"t", 1e12},    {"tb", 1e12},
        {"kib", 0x1p10}, {"mib", 0x1p20}, {"gib", 0x1p30}, {"tib", 0x1p40}};
    const Unit* found = std::find_if(std::begin(kUnits), std::end(kUnits),
                                     [&](const Unit& u) { return unit == u.name; });
    // The unit is matched whole, so "12 GB" with its space is refused.
    if (found == std::end(kUnits)) return std::nullopt;
    double bytes = 0.0;
    try {
        bytes = std::stod(number) * found->scale;
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
    // 2^64 is exactly representable; anything at or above it does not fit.
    if (!(bytes >= 1.0) || bytes >= 0x1p64) return std::nullopt;
    // A fraction of a byte is dropped: "0.0015k" is 1.5 and gives 1.
    return static_cast<std::uint64_t>(bytes);
}

}  // namespace trellisant::offline
