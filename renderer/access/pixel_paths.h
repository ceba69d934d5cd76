// What the per-pixel functions and the row functions share: reaching the
// layer pixel (passed in or through the input window), compositing and
// storing one pixel, the fills of runs proven uncovered, starting a run, and
// proving one from a measured span. Private to the access layer's two
// files, which include it once each: internal linkage keeps every copy the
// one its caller's file inlines.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "host_api/host_api.h"
#include "renderer/access/row_run.h"
#include "renderer/isa/coverage_span.h"
#include "renderer/kernels/blend_span.h"
#include "renderer/kernels/layer_pixels.h"
#include "renderer/shading/composite.h"
#include "renderer/shading/grid.h"
#include "renderer/shading/pixel_traits.h"
#include "renderer/shading/render_settings.h"

namespace trellisant {
namespace {

// The layer pixel under output pixel (x, y) when the layer comes from the
// smart render's checked-out buffer; transparent black outside the window.
// Positions are formed in 64 bits: x - window_x may not fit 32.
template <typename Pixel>
Pixel LayerPixelThroughWindow(const RenderSettings& settings, A_long x, A_long y) {
    const int64_t column = int64_t{x} - settings.window_x;
    const int64_t row = int64_t{y} - settings.window_y;
    const PF_EffectWorld* world = settings.input_world;
    if (column < 0 || column >= settings.window_width || row < 0 || row >= settings.window_height ||
        world == nullptr || world->data == nullptr) {
        return Pixel{};
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(world->data);
    const int64_t offset = row * world->rowbytes + column * static_cast<int64_t>(sizeof(Pixel));
    return *reinterpret_cast<const Pixel*>(bytes + offset);
}

template <typename Pixel>
TRELLISANT_PIXEL_INLINE Pixel LayerPixel(const RenderSettings& settings, A_long x, A_long y,
                                         const Pixel* in) {
    return settings.use_input_window != 0 ? LayerPixelThroughWindow<Pixel>(settings, x, y) : *in;
}

// Pixel i of the row of window pixels a run or span noted (its
// window_layer, the layer pixel of its first column).
template <typename Pixel>
TRELLISANT_PIXEL_INLINE const Pixel& WindowPixel(const void* window_layer, int64_t i) {
    return static_cast<const Pixel*>(window_layer)[i];
}

// The layer pixel under pixel (x, y) of a run or span from column start_x:
// from its row of window pixels where it has one.
template <typename Pixel>
TRELLISANT_PIXEL_INLINE Pixel NotedLayerPixel(const RenderSettings& settings,
                                              const void* window_layer, int64_t start_x, A_long x,
                                              A_long y, const Pixel* in) {
    if (window_layer != nullptr) return WindowPixel<Pixel>(window_layer, int64_t{x} - start_x);
    return LayerPixel(settings, x, y, in);
}

template <typename Depth>
TRELLISANT_PIXEL_INLINE void StoreShaded(const WorkPixel& shaded, typename Depth::Pixel* out) {
    if (!(shaded.alpha > 0.0)) {
        *out = typename Depth::Pixel{};
        return;
    }
    Depth::Store(shaded, out);
}

// Compositing with the whole-colour blends, kept out of line: see BlendColor.
template <typename Depth>
TRELLISANT_NOINLINE void CompositeNonSeparableAndStore(const RenderSettings& settings,
                                                       typename Depth::Pixel layer, double c,
                                                       A_long x, A_long y,
                                                       typename Depth::Pixel* out) {
    StoreShaded<Depth>(
        CompositePixel(Depth::Read(layer.red), Depth::Read(layer.green), Depth::Read(layer.blue),
                       Depth::Read(layer.alpha), c, x, y, settings),
        out);
}

// The output pixel from the layer pixel and the weighted coverage c.
template <typename Depth>
TRELLISANT_PIXEL_INLINE void CompositeAndStore(const RenderSettings& settings,
                                               const typename Depth::Pixel& layer, double c,
                                               A_long x, A_long y, typename Depth::Pixel* out) {
    using Pixel = typename Depth::Pixel;
    if (c == 0.0) {
        // Most pixels lie away from the lines; where the result is known to
        // be transparent or the layer itself, skip compositing. The stored
        // pixel is the same as through the full path.
        const UncoveredResult uncovered = UncoveredPixel(settings);
        if (uncovered == UncoveredResult::kTransparent) {
            *out = Pixel{};
            return;
        }
        if (uncovered == UncoveredResult::kLayer || Depth::BlendsToItselfUncovered(layer)) {
            Depth::StoreLayer(layer, out);
            return;
        }
    }
    if (IsNonSeparable(settings.blend_op)) {
        CompositeNonSeparableAndStore<Depth>(settings, layer, c, x, y, out);
        return;
    }
    StoreShaded<Depth>(
        CompositePixel<false>(Depth::Read(layer.red), Depth::Read(layer.green),
                              Depth::Read(layer.blue), Depth::Read(layer.alpha), c, x, y, settings),
        out);
}

// What CompositeAndStore stores for a pixel of coverage exactly 0, where it
// is the same for every pixel of the record: transparent, or the layer pixel
// (for float layers where it is in range), passed in or read through the
// window; kComposite where it depends on the pixel.
template <typename Depth>
TRELLISANT_PIXEL_INLINE RunFill FillAtZeroCoverage(const RenderSettings& settings) {
    const bool from_input = settings.use_input_window == 0;
    switch (UncoveredPixel(settings)) {
        case UncoveredResult::kTransparent: return RunFill::kTransparent;
        case UncoveredResult::kLayer:
            return from_input ? RunFill::kLayerFromInput : RunFill::kLayer;
        default:
            if (Depth::kEveryLayerPixelBlendsToItself)
                return from_input ? RunFill::kLayerFromInput : RunFill::kLayer;
            return from_input ? RunFill::kLayerFromInputIfInRange : RunFill::kLayerIfInRange;
    }
}

// What every pixel of a run gets: the same as CompositeAndStore at
// coverage 0 decides per pixel.
template <typename Depth>
TRELLISANT_PIXEL_INLINE RunFill FillOfRun(const RenderSettings& settings) {
    if (WeightedCoverage(settings, 0.0) != 0.0) return RunFill::kComposite;
    return FillAtZeroCoverage<Depth>(settings);
}

// The window's pixel under output pixel (x, y) when pixels x .. x + count - 1
// of row y all lie inside the window (the bounds LayerPixelThroughWindow
// checks per pixel, once for them all); null otherwise.
template <typename Pixel>
TRELLISANT_PIXEL_INLINE const void* WindowPixelsOf(const RenderSettings& settings, int64_t x,
                                                   A_long y, int64_t count) {
    const int64_t column = x - settings.window_x;
    const int64_t row = int64_t{y} - settings.window_y;
    const PF_EffectWorld* world = settings.input_world;
    if (column >= 0 && column + count <= settings.window_width && row >= 0 &&
        row < settings.window_height && world != nullptr && world->data != nullptr) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(world->data);
        return bytes + row * world->rowbytes + column * static_cast<int64_t>(sizeof(Pixel));
    }
    return nullptr;
}

// Starts the run of pixels x + 1 .. x + uncovered_after of row y; its fill
// is the row's (RowStart), read from the window's pixels in a row where they
// all lie inside it.
template <typename Depth>
TRELLISANT_PIXEL_INLINE void StartRun(const RenderSettings& settings, A_long x, A_long y,
                                      int64_t uncovered_after, UncoveredRun* run) {
    using Pixel = typename Depth::Pixel;
    const int64_t start = int64_t{x} + 1;
    run->start_x = start;
    run->length = static_cast<uint64_t>(uncovered_after);
    run->window_layer = nullptr;
    run->fill = run->row_fill;
    if (uncovered_after == 0) return;
    if (settings.use_input_window == 0 || run->fill == RunFill::kTransparent) return;
    // A run from inside the window ends at its right edge (a shorter run is
    // as true), so that it lies wholly inside: a row's last run reaches past
    // the layer, and its pixels would otherwise each read through the
    // window's bounds checks.
    const int64_t window_end = int64_t{settings.window_x} + settings.window_width;
    int64_t length = uncovered_after;
    if (start >= settings.window_x && start < window_end && length > window_end - start) {
        length = window_end - start;
    }
    run->window_layer = WindowPixelsOf<Pixel>(settings, start, y, length);
    if (run->window_layer != nullptr) {
        run->length = static_cast<uint64_t>(length);
        run->fill = FillInsideWindow(run->row_fill);
    }
}

// Asks for the memory of the layer pixel a transparent run ends at and of
// the next line of it, which the next stroke's pixels read: a run of lines
// alone reads no layer pixel, so nothing streams the layer in, and those
// pixels would otherwise come from memory. Passed in (for pixel x at *in),
// it lies where the host's rows lie left to right in memory: only a hint,
// as a prefetch never faults and a wrong guess costs nothing.
template <typename Pixel>
TRELLISANT_PIXEL_INLINE void PrefetchLayerAfterRun(const RenderSettings& settings,
                                                   const UncoveredRun& run, A_long x, A_long y,
                                                   const Pixel* in) {
#if defined(TRELLISANT_HAVE_SSE2)
    const int64_t end = run.start_x + static_cast<int64_t>(run.length);
    const void* window =
        settings.use_input_window != 0 ? WindowPixelsOf<Pixel>(settings, end, y, 1) : nullptr;
    const uintptr_t address = window != nullptr
                                  ? reinterpret_cast<uintptr_t>(window)
                                  : reinterpret_cast<uintptr_t>(in) +
                                        static_cast<uintptr_t>(end - int64_t{x}) * sizeof(Pixel);
    _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(address + 64), _MM_HINT_T0);
#else
    (void)settings, (void)run, (void)x, (void)y, (void)in;
#endif
}

// Whether the lines of each family lie at least `distance` output pixels
// apart (family_scale is the spacing of whole levels; Square's are the
// cells).
TRELLISANT_PIXEL_INLINE bool LinesAtLeastApart(const RenderSettings& s, double distance) {
    switch (s.geometry) {
        case DIAMOND: return s.family_scale[0] >= distance && s.family_scale[1] >= distance;
        case TRIANGLE:
        case HEX:
            return s.family_scale[0] >= distance && s.family_scale[1] >= distance &&
                   s.family_scale[2] >= distance;
        default: return s.cell_u >= distance && s.cell_v >= distance;
    }
}

// An empty run for a new row, with the fill of every run the row will
// prove. Proofs within a pixel of the stroke, for pixels moving away from
// it, pay only where the next line is far: on a dense grid it is already
// near.
template <typename Depth>
TRELLISANT_PIXEL_INLINE UncoveredRun RowStart(const RenderSettings& settings) {
    UncoveredRun run;
    run.row_fill = FillOfRun<Depth>(settings);
    run.fill = run.row_fill;
    run.note_measured = LinesAtLeastApart(settings, 10.0 * StrokeReach(settings));
    return run;
}

// Pixel (x, y) measured in full, nothing noted: for records without a
// stamp, and where the platform keeps no note.
template <typename Depth>
TRELLISANT_PIXEL_INLINE void MeasureAndShade(const RenderSettings& settings, A_long x, A_long y,
                                             const typename Depth::Pixel* in,
                                             typename Depth::Pixel* out) {
    CompositeAndStore<Depth>(settings, LayerPixel(settings, x, y, in),
                             StrokeCoverage(settings, x, y), x, y, out);
}

TRELLISANT_PIXEL_INLINE bool InRun(const UncoveredRun& run, A_long x) {
    return static_cast<uint64_t>(int64_t{x} - run.start_x) < run.length;
}

// Pixel (x, y) of `run`, for fills other than kLayerFromInput.
template <typename Depth>
TRELLISANT_NOINLINE PF_Err ShadeInRun(const RenderSettings& settings, const UncoveredRun& run,
                                      A_long x, A_long y, const typename Depth::Pixel* in,
                                      typename Depth::Pixel* out) {
    using Pixel = typename Depth::Pixel;
    if (run.fill == RunFill::kTransparent) {
        *out = Pixel{};
        return PF_Err_NONE;
    }
    const Pixel layer = NotedLayerPixel(settings, run.window_layer, run.start_x, x, y, in);
    const bool if_in_range = run.fill == RunFill::kLayerIfInRange ||
                             run.fill == RunFill::kLayerFromInputIfInRange ||
                             run.fill == RunFill::kLayerFromWindowIfInRange;
    const bool layer_as_is = run.fill == RunFill::kLayer || run.fill == RunFill::kLayerFromWindow;
    if (layer_as_is || (if_in_range && Depth::BlendsToItselfUncovered(layer))) {
        Depth::StoreLayer(layer, out);
        return PF_Err_NONE;
    }
    CompositeAndStore<Depth>(settings, layer, WeightedCoverage(settings, 0.0), x, y, out);
    return PF_Err_NONE;
}

TRELLISANT_PIXEL_INLINE bool InSpan(const MeasuredSpan& span, A_long x) {
    return static_cast<uint64_t>(int64_t{x} - span.start_x) < span.length;
}

// A pixel stored inline with a run's or span's fill at coverage 0: the
// layer pixel passed in or pixel i of the window's (window: the run's or
// span's window_layer), transparent, or (float) either layer pixel in range;
// false where it is left to the full path.
template <typename Depth>
TRELLISANT_PIXEL_INLINE bool StoreUncoveredInline(RunFill fill, const typename Depth::Pixel* in,
                                                  const void* window, int64_t i,
                                                  typename Depth::Pixel* out) {
    using Pixel = typename Depth::Pixel;
    switch (fill) {
        case RunFill::kLayerFromInput: Depth::StoreLayer(*in, out); return true;
        case RunFill::kTransparent: *out = Pixel{}; return true;
        case RunFill::kLayerFromWindow:
            Depth::StoreLayer(WindowPixel<Pixel>(window, i), out);
            return true;
        case RunFill::kLayerFromInputIfInRange:
        case RunFill::kLayerFromWindowIfInRange: {
            const Pixel& layer =
                fill == RunFill::kLayerFromInputIfInRange ? *in : WindowPixel<Pixel>(window, i);
            if (!Depth::BlendsToItselfUncovered(layer)) return false;
            Depth::StoreLayerInRange(layer, out);
            return true;
        }
        default: return false;
    }
}

// Whether a record blends Normal: CompositeAndStore then comes down to
// NormalAndStore8 for 8 bits.
TRELLISANT_PIXEL_INLINE bool BlendsNormal(const RenderSettings& settings) {
    return settings.composite_class == COMPOSITE_BLEND && settings.blend_op == BLEND_NORMAL;
}

// CompositeAndStore<Depth8> for such a record, without the class and
// operator dispatch: Normal's one text per colour channel, alpha kept (Write(Read(v)) is v for
// every byte), transparent where alpha is 0.
TRELLISANT_PIXEL_INLINE void NormalAndStore8(const RenderSettings& settings, const PF_Pixel& layer,
                                             double c, PF_Pixel* out) {
    if (layer.alpha == 0) {
        *out = PF_Pixel{};
        return;
    }
    using blend_detail::BlendChannelOp;
    const WorkPixel p{
        BlendChannelOp<BLEND_NORMAL>(Depth8::Read(layer.red), settings.line_red, c),
        BlendChannelOp<BLEND_NORMAL>(Depth8::Read(layer.green), settings.line_green, c),
        BlendChannelOp<BLEND_NORMAL>(Depth8::Read(layer.blue), settings.line_blue, c),
        Depth8::Read(layer.alpha)};
    Depth8::Store(p, out);
}

// Pixel (x, y) of `span`, with its coverage measured ahead.
template <typename Depth>
TRELLISANT_PIXEL_INLINE PF_Err ShadeSpanPixel(const RenderSettings& settings,
                                              const MeasuredSpan& span, A_long x, A_long y,
                                              const typename Depth::Pixel* in,
                                              typename Depth::Pixel* out) {
    const double c = span.weighted[int64_t{x} - span.start_x];
    const typename Depth::Pixel layer =
        NotedLayerPixel(settings, span.window_layer, span.start_x, x, y, in);
    if constexpr (std::is_same_v<Depth, Depth8>) {
        if (span.blend_normal) {
            NormalAndStore8(settings, layer, c, out);
            return PF_Err_NONE;
        }
    }
    CompositeAndStore<Depth>(settings, layer, c, x, y, out);
    return PF_Err_NONE;
}

// The pixel of a measured span (distances w[0 .. count - 1], from column x)
// from which a run is worth proving, and the run's length; uncovered_after
// is 0 where none is proven. It is the first pixel after the span's last
// one within the stroke's reach that lies a pixel beyond the reach, or that
// moves away from the lines (its distance grew, on a grid whose lines lie
// far apart: note_measured). Within a pixel of the stroke, a pixel moving
// towards a line would end its run within a pixel or two.
struct SpanProof {
    int pixel;
    int64_t uncovered_after;
};

TRELLISANT_PIXEL_INLINE SpanProof ProveFromSpan(const RenderSettings& settings,
                                                const RowTools& tools, A_long x, A_long y,
                                                const double* w, int count, bool note_measured) {
    const double reach = tools.proof.reach;
    int first = count;
    while (first > 0 && w[first - 1] > reach) --first;
    for (int j = first; j < count; ++j) {
        const bool moving_away = note_measured && j > 0 && w[j] > w[j - 1];
        if (moving_away || w[j] >= reach + 1.0) {
            const A_long column = static_cast<A_long>(x + j);
            return {j, tools.prove(settings, tools.proof, column, y, w[j])};
        }
    }
    return {count, 0};
}

// Pixels that the span's columns may hold from x on: the columns stay
// within the 32-bit range.
TRELLISANT_PIXEL_INLINE int SpanRoom(A_long x, int64_t wanted) {
    const int64_t room = int64_t{std::numeric_limits<A_long>::max()} - x + 1;
    return static_cast<int>(room < wanted ? room : wanted);
}

}  // namespace
}  // namespace trellisant
