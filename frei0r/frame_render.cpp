#include "frei0r/frame_render.h"

#include <algorithm>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "renderer/access/pixel_access.h"
#include "renderer/access/row_functions.h"
#include "renderer/shading/rgba_bytes.h"
#include "threading/row_bands.h"
#include "threading/worker_pool.h"

namespace trellisant::frei0r {

namespace {

// Below this many pixels a frame is shaded on the calling thread: starting
// threads would cost more than it saves.
constexpr unsigned long long kPixelsPerThread = 1u << 16;
constexpr unsigned kMinRowsPerBand = 8;
constexpr int64_t kBandsPerThread = 8;

// The one place where rows meet the renderer: frei0r's RGBA bytes shaded a
// band of rows at a time, the same as the plug-in's 8-bit per-pixel
// function on each. Rows too wide for 32-bit columns, or past the 32-bit
// row numbers (never seen in practice), go pixel by pixel, with the columns
// the per-pixel function has always been given.
void ShadeRowPixelByPixel(const RenderSettings& settings, const uint32_t* in_row, uint32_t* out_row,
                          unsigned width, unsigned y) {
    void* refcon = const_cast<RenderSettings*>(&settings);  // read only by PixelFunc8
    const auto* in_bytes = reinterpret_cast<const uint8_t*>(in_row);
    auto* out_bytes = reinterpret_cast<uint8_t*>(out_row);
    for (unsigned x = 0; x < width; ++x) {
        PF_Pixel in = PixelFromRgba(in_bytes + 4 * std::size_t{x});
        PF_Pixel out{};
        PixelFunc8(refcon, static_cast<A_long>(x), static_cast<A_long>(y), &in, &out);
        StoreRgba(out, out_bytes + 4 * std::size_t{x});
    }
}

void ShadeRows(const RenderSettings& settings, const uint32_t* in, uint32_t* out, unsigned width,
               unsigned first, unsigned last) {
    if (first >= last) return;
    constexpr unsigned kLongestRow = static_cast<unsigned>(std::numeric_limits<A_long>::max());
    const std::size_t first_offset = static_cast<std::size_t>(first) * width;
    if (width <= kLongestRow && last - 1 <= kLongestRow) {
        const int64_t row_bytes = BytesPerPixel(RowLayout::kRgba8) * width;
        trellisant::ShadeRows(settings, RowLayout::kRgba8, 0, static_cast<A_long>(first),
                              static_cast<A_long>(last - first), static_cast<A_long>(width),
                              in + first_offset, row_bytes, out + first_offset, row_bytes);
        return;
    }
    for (unsigned y = first; y < last; ++y) {
        const std::size_t offset = static_cast<std::size_t>(y) * width;
        ShadeRowPixelByPixel(settings, in + offset, out + offset, width, y);
    }
}

}  // namespace

RenderSettings ResolveFrameSettings(const EffectParamDefs& defs) {
    PF_InData in_data{};
    in_data.downsample_x = {1, 1};
    in_data.downsample_y = {1, 1};
    std::array<PF_ParamDef*, PARAM_COUNT> list{};
    for (std::size_t i = 1; i < list.size(); ++i) {
        list[i] = const_cast<PF_ParamDef*>(&defs[i]);  // resolution only reads them
    }
    RenderSettings settings{};
    ResolveRenderSettings(&in_data, list.data(), &settings);
    return settings;
}

unsigned UsableProcessorCount() { return UsableProcessors(); }

unsigned FrameThreadCount(unsigned width, unsigned height) {
    const unsigned long long pixels = static_cast<unsigned long long>(width) * height;
    const unsigned long long by_size = std::max(1ull, pixels / kPixelsPerThread);
    const unsigned by_rows = std::max(1u, height / kMinRowsPerBand);
    return static_cast<unsigned>(
        std::min<unsigned long long>({by_size, by_rows, UsableProcessorCount()}));
}

std::vector<RowBand> FrameBands(unsigned height, unsigned threads) {
    constexpr unsigned kMostRows = static_cast<unsigned>(std::numeric_limits<int>::max());
    if (height > kMostRows) return {};
    // Several bands a thread, so that a thread held up elsewhere (another
    // frame of the host's, another process) delays none for long, and the
    // frame, which ends with its last band, waits on a short one (at 4K on
    // 15 threads, 8 a thread instead of 4 cut the wall time by 8-9 % at
    // the same CPU time).
    return SplitRowsEvenly(0, static_cast<int>(height),
                           std::min<int64_t>(int64_t{std::max(threads, 1u)} * kBandsPerThread,
                                             std::max(1u, height / kMinRowsPerBand)));
}

void RenderFrame(const RenderSettings& settings, const uint32_t* in, uint32_t* out, unsigned width,
                 unsigned height, unsigned threads) {
    // Frames taller than int rows (never seen in practice) take one thread.
    constexpr unsigned kMostRows = static_cast<unsigned>(std::numeric_limits<int>::max());
    if (height > kMostRows || threads <= 1) {
        ShadeRows(settings, in, out, width, 0, height);
        return;
    }
    try {
        const std::vector<RowBand> bands = FrameBands(height, threads);
        SharedWorkerPool().Run(static_cast<int>(bands.size()), [&](int index) {
            const RowBand& band = bands[static_cast<std::size_t>(index)];
            ShadeRows(settings, in, out, width, static_cast<unsigned>(band.first_row),
                      static_cast<unsigned>(band.end_row));
        });
    } catch (const std::bad_alloc&) {
        // Before any band ran (the bands, the pool); ShadeRows does not throw.
        ShadeRows(settings, in, out, width, 0, height);
    }
}

}  // namespace trellisant::frei0r
