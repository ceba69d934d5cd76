#include "renderer/pixel_access.h"

#include <cstdint>
#include <limits>

#include "renderer/composite.h"
#include "renderer/grid.h"
#include "renderer/pixel_traits.h"
#include "renderer/render_settings.h"
#include "renderer/rgba_bytes.h"
#include "renderer/row_run.h"
#include "renderer/thread_note.h"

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

// What every pixel of a run gets: the same as CompositeAndStore at
// coverage 0 decides per pixel.
template <typename Depth>
TRELLISANT_PIXEL_INLINE RunFill FillOfRun(const RenderSettings& settings) {
    if (WeightedCoverage(settings, 0.0) != 0.0) return RunFill::kComposite;
    const bool from_input = settings.use_input_window == 0;
    switch (UncoveredPixel(settings)) {
        case UncoveredResult::kTransparent: return RunFill::kTransparent;
        case UncoveredResult::kLayer:
            return from_input ? RunFill::kLayerFromInput : RunFill::kLayer;
        default:
            return from_input && Depth::kEveryLayerPixelBlendsToItself ? RunFill::kLayerFromInput
                                                                       : RunFill::kLayerIfInRange;
    }
}

// Starts the run of pixels x + 1 .. x + uncovered_after of row y.
template <typename Depth>
TRELLISANT_PIXEL_INLINE void StartRun(const RenderSettings& settings, A_long x, A_long y,
                                      int64_t uncovered_after, UncoveredRun* run) {
    using Pixel = typename Depth::Pixel;
    const int64_t start = int64_t{x} + 1;
    run->start_x = start;
    run->length = static_cast<uint64_t>(uncovered_after);
    run->window_layer = nullptr;
    if (uncovered_after == 0) return;
    run->fill = FillOfRun<Depth>(settings);
    if (settings.use_input_window == 0 || run->fill == RunFill::kTransparent) return;
    // The same bounds LayerPixelThroughWindow checks per pixel, once for the
    // whole run.
    const int64_t column = start - settings.window_x;
    const int64_t row = int64_t{y} - settings.window_y;
    const PF_EffectWorld* world = settings.input_world;
    if (column >= 0 && column + uncovered_after <= settings.window_width && row >= 0 &&
        row < settings.window_height && world != nullptr && world->data != nullptr) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(world->data);
        run->window_layer =
            bytes + row * world->rowbytes + column * static_cast<int64_t>(sizeof(Pixel));
    }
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

// An empty run for a new row. Proofs within a pixel of the stroke, for
// pixels moving away from it, pay only where the next line is far: on a
// dense grid it is already near.
TRELLISANT_PIXEL_INLINE UncoveredRun RowStart(const RenderSettings& settings) {
    UncoveredRun run;
    run.note_measured = LinesAtLeastApart(settings, 10.0 * StrokeReach(settings));
    return run;
}

// Pixel (x, y) measured in full. With a run, also starts the next one.
template <typename Depth>
TRELLISANT_PIXEL_INLINE void MeasureAndShade(const RenderSettings& settings, UncoveredRun* run,
                                             A_long x, A_long y, const typename Depth::Pixel* in,
                                             typename Depth::Pixel* out) {
    const typename Depth::Pixel layer = LayerPixel(settings, x, y, in);
    double coverage = 0.0;
    double w = kNoLineDistance;
    if (settings.half_width > 0.0) {
        w = GridDistance(settings, x, y);
        coverage = CoverageAtDistance(settings, w);
    }
    if (run != nullptr) {
        // Within a pixel of the stroke, a pixel moving towards a line ends
        // its run within a pixel or two: no proof is tried for it.
        int64_t uncovered_after = 0;
        if (coverage == 0.0) {
            const bool moving_away =
                run->note_measured && int64_t{x} == run->measured_x + 1 && w > run->measured_w;
            if (moving_away || w >= StrokeReach(settings) + 1.0) {
                uncovered_after = UncoveredPixelsAfter(settings, x, y, w);
            }
        }
        if (run->note_measured) {
            run->measured_x = x;
            run->measured_w = w;
        }
        StartRun<Depth>(settings, x, y, uncovered_after, run);
    }
    CompositeAndStore<Depth>(settings, layer, WeightedCoverage(settings, coverage), x, y, out);
}

// Out of line, returning PF_Err_NONE so that callers can end in a jump to it.
template <typename Depth>
TRELLISANT_NOINLINE PF_Err ShadeMeasured(const RenderSettings& settings, UncoveredRun& run,
                                         A_long x, A_long y, const typename Depth::Pixel* in,
                                         typename Depth::Pixel* out) {
    MeasureAndShade<Depth>(settings, &run, x, y, in, out);
    return PF_Err_NONE;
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
    const Pixel layer = run.window_layer != nullptr
                            ? static_cast<const Pixel*>(run.window_layer)[int64_t{x} - run.start_x]
                            : LayerPixel(settings, x, y, in);
    if (run.fill == RunFill::kLayer ||
        (run.fill == RunFill::kLayerIfInRange && Depth::BlendsToItselfUncovered(layer))) {
        Depth::StoreLayer(layer, out);
        return PF_Err_NONE;
    }
    CompositeAndStore<Depth>(settings, layer, WeightedCoverage(settings, 0.0), x, y, out);
    return PF_Err_NONE;
}

// Pixel (x, y) of `run`: only the uncovered result is formed, for the
// common fill inline; the rest stays out of line so that the run's path
// needs no stack frame.
template <typename Depth>
TRELLISANT_PIXEL_INLINE PF_Err ShadeRunPixel(const RenderSettings& settings,
                                             const UncoveredRun& run, A_long x, A_long y,
                                             const typename Depth::Pixel* in,
                                             typename Depth::Pixel* out) {
    if (run.fill != RunFill::kLayerFromInput)
        return ShadeInRun<Depth>(settings, run, x, y, in, out);
    Depth::StoreLayer(*in, out);
    return PF_Err_NONE;
}

// Pixel (x, y), with `run` kept for its row and record.
template <typename Depth>
TRELLISANT_PIXEL_INLINE PF_Err ShadeAlongRow(const RenderSettings& settings, UncoveredRun& run,
                                             A_long x, A_long y, const typename Depth::Pixel* in,
                                             typename Depth::Pixel* out) {
    if (!InRun(run, x)) return ShadeMeasured<Depth>(settings, run, x, y, in, out);
    return ShadeRunPixel<Depth>(settings, run, x, y, in, out);
}

#if defined(TRELLISANT_THREAD_NOTES)
// Any pixel outside the thread's run: a new record or row replaces the note
// (and a record without a stamp keeps none: state.settings stays null, so
// no run is ever noted under a null record), then the pixel is measured.
template <typename Depth>
TRELLISANT_NOINLINE PF_Err ShadeOutsideRun(ThreadNote& state, void* refcon, A_long x, A_long y,
                                           const typename Depth::Pixel* in,
                                           typename Depth::Pixel* out) {
    if (refcon == nullptr) return PF_Err_NONE;
    const RenderSettings& settings = *static_cast<const RenderSettings*>(refcon);
    if (&settings != state.settings || y != state.y || settings.render_stamp != state.stamp) {
        state.settings = settings.render_stamp != 0 ? &settings : nullptr;
        state.stamp = settings.render_stamp;
        state.y = y;
        state.run = RowStart(settings);
    }
    // Never in the noted run here: the run's path took those pixels.
    MeasureAndShade<Depth>(settings, state.settings != nullptr ? &state.run : nullptr, x, y, in,
                           out);
    return PF_Err_NONE;
}
#endif

template <typename Depth>
TRELLISANT_PIXEL_INLINE PF_Err ShadeOutputPixel(void* refcon, A_long x, A_long y,
                                                const typename Depth::Pixel* in,
                                                typename Depth::Pixel* out) {
#if defined(TRELLISANT_THREAD_NOTES)
    // The run's path: a noted run exists only under a record with a stamp
    // (state.settings not null), so a pixel in it has a record to read.
    ThreadNote& state = ThisThreadNote();
    if (refcon == state.settings && y == state.y && InRun(state.run, x)) {
        const RenderSettings& settings = *static_cast<const RenderSettings*>(refcon);
        if (settings.render_stamp == state.stamp) {
            return ShadeRunPixel<Depth>(settings, state.run, x, y, in, out);
        }
    }
    return ShadeOutsideRun<Depth>(state, refcon, x, y, in, out);
#else
    if (refcon == nullptr) return PF_Err_NONE;
    MeasureAndShade<Depth>(*static_cast<const RenderSettings*>(refcon), nullptr, x, y, in, out);
    return PF_Err_NONE;
#endif
}

}  // namespace

PF_Err PixelFunc8(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out) {
    return ShadeOutputPixel<Depth8>(refcon, x, y, in, out);
}

PF_Err PixelFunc16(void* refcon, A_long x, A_long y, PF_Pixel16* in, PF_Pixel16* out) {
    return ShadeOutputPixel<Depth16>(refcon, x, y, in, out);
}

PF_Err PixelFuncFloat(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out) {
    return ShadeOutputPixel<DepthFloat>(refcon, x, y, in, out);
}

void ShadeRow8(const RenderSettings& settings, A_long x, A_long y, A_long count, const PF_Pixel* in,
               PF_Pixel* out) {
    UncoveredRun run = RowStart(settings);
    for (A_long i = 0; i < count; ++i) {
        const A_long column = static_cast<A_long>(int64_t{x} + i);
        ShadeAlongRow<Depth8>(settings, run, column, y, in + i, out + i);
    }
}

void ShadeRowRgba8(const RenderSettings& settings, A_long x, A_long y, A_long count,
                   const uint8_t* in, uint8_t* out) {
    UncoveredRun run = RowStart(settings);
    for (A_long i = 0; i < count; ++i) {
        const A_long column = static_cast<A_long>(int64_t{x} + i);
        const PF_Pixel argb = PixelFromRgba(in + 4 * static_cast<std::size_t>(i));
        PF_Pixel shaded;
        ShadeAlongRow<Depth8>(settings, run, column, y, &argb, &shaded);
        StoreRgba(shaded, out + 4 * static_cast<std::size_t>(i));
    }
}

}  // namespace trellisant
