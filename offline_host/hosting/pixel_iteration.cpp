/*
 * Calls an effect's pixel function for each position of a clipped area, with the rows divided into
 * bands that a worker pool can run in parallel. The three public functions pick the pixel type and
 * format and leave the rest to IteratePixels. The bands share a stop flag and a failure record,
 * through which an error in one ends the others early and reaches the caller.
 */
#include "offline_host/hosting/pixel_iteration.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <limits>
#include <mutex>
#include <vector>

namespace trellisant::offline {

namespace {

// The three iterate functions in one, over the pixel type of `format`.
template <typename Pixel, typename PixelFunc>
PF_Err IteratePixels(WorkerPool* pool, PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                     PixelFunc pix_fn, PF_EffectWorld* dst, PF_PixelFormat format) {
    // The formats must match because the rows are reinterpreted as Pixel below. A null source is
    // allowed and reads as transparent.
    if (!dst || !pix_fn || dst->host_pixel_format != format ||
        (src && src->host_pixel_format != format)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    PF_Rect bounds{0, 0, dst->width, dst->height};
    if (area) {
        // An area spanning columns -5 to 20 of a 16-pixel-wide world becomes 0 to 16.
        bounds = PF_Rect{std::max(area->left, 0), std::max(area->top, 0),
                         std::min(area->right, dst->width), std::min(area->bottom, dst->height)};
    }
    if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) return PF_Err_NONE;
    // Tested after the empty case, so a world with no pixels and no buffer still succeeds.
    if (!dst->data) return PF_Err_BAD_CALLBACK_PARAM;

    const std::vector<RowBand> bands =
        SplitRows(bounds.top, bounds.bottom, pool ? pool->Threads() : 1);
    std::atomic<bool> stop{false};
    std::mutex failure_mutex;
    int failed_row = std::numeric_limits<int>::max();
    PF_Err failure = PF_Err_NONE;

    const auto run_band = [&](int band_index) {
        const RowBand& band = bands[static_cast<std::size_t>(band_index)];
        // One per band, so that threads never share it.
        Pixel transparent{};
        for (int y = band.first_row; y < band.end_row; ++y) {
            if (stop.load(std::memory_order_relaxed)) return;
            auto* out_row =
                reinterpret_cast<Pixel*>(reinterpret_cast<std::byte*>(dst->data) +
                                         static_cast<std::ptrdiff_t>(y) * dst->rowbytes);
            const bool src_row = src && src->data && y < src->height;
            auto* in_row =
                src_row ? reinterpret_cast<Pixel*>(reinterpret_cast<std::byte*>(src->data) +
                                                   static_cast<std::ptrdiff_t>(y) * src->rowbytes)
                        : nullptr;
            const int src_width = src_row ? src->width : 0;
            PF_Err error = PF_Err_NONE;
            // The columns over the source, then those beyond it, where the
            // function sees a fresh transparent pixel.
            const int src_end = std::clamp(src_width, bounds.left, bounds.right);
            int x = bounds.left;
            for (; x < src_end && error == PF_Err_NONE; ++x) {
                error = pix_fn(refcon, x, y, in_row + x, out_row + x);
            }
            for (; x < bounds.right && error == PF_Err_NONE; ++x) {
                transparent = Pixel{};
                error = pix_fn(refcon, x, y, &transparent, out_row + x);
            }
            if (error != PF_Err_NONE) {
                std::lock_guard lock(failure_mutex);
                // Several bands may fail before they see the flag; of the failures recorded, the
                // one in the lowest row is returned. Relaxed order is enough for the flag, as the
                // mutex guards the record.
                if (y < failed_row) {
                    failed_row = y;
                    failure = error;
                }
                stop.store(true, std::memory_order_relaxed);
                return;
            }
        }
    };
    // run_band refers to locals of this function, so the pool must finish the bands before this
    // call returns.
    RunOnPool(pool, static_cast<int>(bands.size()), run_band);
    return failure;
}

}  // namespace

PF_Err IterateWorld8(WorkerPool* pool, PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                     PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst) {
    return IteratePixels<PF_Pixel>(pool, src, area, refcon, pix_fn, dst, PF_PixelFormat_ARGB32);
}

PF_Err IterateWorld16(WorkerPool* pool, PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                      PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst) {
    return IteratePixels<PF_Pixel16>(pool, src, area, refcon, pix_fn, dst, PF_PixelFormat_ARGB64);
}

PF_Err IterateWorldFloat(WorkerPool* pool, PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                         PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst) {
    return IteratePixels<PF_PixelFloat>(pool, src, area, refcon, pix_fn, dst,
                                        PF_PixelFormat_ARGB128);
}

}  // namespace trellisant::offline
