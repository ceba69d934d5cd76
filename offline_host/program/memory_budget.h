// How much memory a render needs, and the limit it must stay under, so that
// an image whose header declares a huge size is refused before anything is
// allocated instead of exhausting the machine.
//
// Shared rules:
//  - Sizes are bytes as unsigned 64-bit values; arithmetic saturates at
//    UINT64_MAX instead of wrapping, so absurd declared sizes stay absurd.
//  - Texts use decimal units: 1 kB = 1000 bytes, 1 GB = 10^9 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "offline_host/hosting/image.h"

namespace trellisant::offline {

struct MemoryLimitError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a run holds at its peak. The input is read (or made) in `depth`,
// downsampled to the output size, rendered into a frame of that size (in
// tiles when `tile` is set), and written.
struct RenderMemoryShape {
    PixelDepth depth = PixelDepth::k8;
    std::int64_t input_width = 0;
    std::int64_t input_height = 0;
    // Channels of every input pixel the file reader holds in `depth` beside
    // the image (0 for the built-in test image); `reader_bytes` below are
    // further bytes it holds (DeclaredImage).
    std::int64_t input_file_channels = 0;
    std::int64_t output_width = 0;
    std::int64_t output_height = 0;
    std::array<int, 2> tile{0, 0};  // 0: whole frame
    std::uint64_t reader_bytes = 0;
    // Copies of the output's pixels in the file's layout the writer holds
    // at once: its pixel buffer and the encoded bytes, or the encoded bytes
    // alone (EncodedPixelCopies).
    int writer_copies = 2;
};

// Peak bytes: the larger of reading (the file's pixels in `depth` next to
// the input image) and rendering (input, downsampled layer, and for each of
// `frames_in_flight` frames rendered at once: the frame, a tile, and the
// writer's pixel buffer and encoded bytes).
std::uint64_t EstimateRenderMemory(const RenderMemoryShape& shape, int frames_in_flight = 1);

// The most frames, 1 to `most`, that may be rendered at once under `limit`;
// 1 when even one does not fit (CheckMemoryLimit refuses that case).
int FramesInFlight(const RenderMemoryShape& shape, std::uint64_t limit, int most);

// Three quarters of the machine's physical memory, or of the control group's
// memory limit where that is lower; UINT64_MAX when neither is known.
std::uint64_t DefaultMemoryLimit();

// Throws MemoryLimitError unless the estimate fits under `limit`, e.g.
// "30000x30000 at 16 bits needs 36 GB; the limit is 12 GB (raise it with
// --memory-limit)".
void CheckMemoryLimit(const RenderMemoryShape& shape, std::uint64_t limit);

// "512 bytes", "1.5 MB", "14.4 GB", "12 GB".
std::string FormatBytes(std::uint64_t bytes);

// A size as given on the command line: a whole or decimal number with an
// optional unit, decimal (k, kB, M, MB, G, GB, T, TB) or binary (KiB, MiB,
// GiB, TiB), case-insensitive; no unit means bytes. nullopt when the text is
// not such a size or is 0 or overflows.
std::optional<std::uint64_t> ParseMemorySize(std::string_view text);

}  // namespace trellisant::offline
