// The host's per-pixel functions at every depth, with the per-thread note
// that lets a pixel reuse its span's measurement. One file on purpose: split
// into three (shared parts, per-pixel, rows), the 16-bit and float per-pixel
// functions ran 7-12 % slower (bench_renderer, AMD EPYC Zen 3, alternating
// rounds), and a fourth depth beside them cost the 16-bit ones 5-11 %: where
// their code lands matters, so additions belong in other files.
#include "renderer/access/pixel_access.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "renderer/access/row_run.h"
#include "renderer/access/thread_note.h"
#include "renderer/isa/span_functions.h"
#include "renderer/kernels/blend_span.h"
#include "renderer/kernels/layer_pixels.h"
#include "renderer/shading/blend.h"
#include "renderer/shading/composite.h"
#include "renderer/shading/grid.h"
#include "renderer/shading/pixel_traits.h"
#include "renderer/shading/render_settings.h"
#include "renderer/shading/rgba_bytes.h"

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

// CompositeAndStore<Depth8> for such a record: Normal's blend, alpha kept
// (Write(Read(v)) is v for every byte), transparent where alpha is 0 (the
// store's rule, StoreShaded, asked of the byte: its read is above 0 where
// the byte is).
TRELLISANT_PIXEL_INLINE void NormalAndStore8(const RenderSettings& settings, const PF_Pixel& layer,
                                             double c, PF_Pixel* out) {
    if (layer.alpha == 0) {
        *out = PF_Pixel{};
        return;
    }
    const RgbColor blended = blend_detail::BlendSeparable<BLEND_NORMAL>(
        {Depth8::Read(layer.red), Depth8::Read(layer.green), Depth8::Read(layer.blue)},
        {settings.line_red, settings.line_green, settings.line_blue}, c);
    Depth8::Store({blended.red, blended.green, blended.blue, Depth8::Read(layer.alpha)}, out);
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

#if defined(TRELLISANT_THREAD_NOTES)
// The record's stamp and the depth: what is noted for one depth (the fills
// of runs and spans) is never used for another, should a host shade one
// record in two depths.
template <typename Depth>
TRELLISANT_PIXEL_INLINE uint64_t NoteKey(const RenderSettings& settings) {
    constexpr uint64_t kDepthTag = std::is_same_v<Depth, Depth8>    ? 0
                                   : std::is_same_v<Depth, Depth16> ? 1
                                                                    : 2;
    return settings.render_stamp << 2 | kDepthTag;
}

// The out-of-line paths of the per-pixel functions take the same five
// arguments as they do and find the note themselves: on Windows x64 the
// fifth argument lies on the caller's stack, and a callee with the same
// arguments is reached by a jump, so the short paths need no stack frame.

// The note's key once more for its run's fill, kNoNoteKey for the others
// (see ThreadNote); key kNoNoteKey clears them all.
TRELLISANT_PIXEL_INLINE void NoteRunKeys(uint64_t key, ThreadNote* note) {
    for (uint64_t& run_key : note->run_key) run_key = kNoNoteKey;
    const int keyed = KeyedFillOf(note->run.fill);
    if (keyed >= 0) note->run_key[keyed] = key;
}

// The layer pixel under pixel i of a run or span whose fill stores it: the
// window's where it noted a row of them (window_layer), else the one passed
// in. Chosen as addresses (no branch, no arithmetic on a null pointer).
template <typename Pixel>
TRELLISANT_PIXEL_INLINE const Pixel* NotedLayerAddress(const void* window_layer, int64_t i,
                                                       const Pixel* in) {
    const uintptr_t window = reinterpret_cast<uintptr_t>(window_layer);
    const uintptr_t offset = static_cast<uintptr_t>(i) * sizeof(Pixel);
    const uintptr_t address = window != 0 ? window + offset : reinterpret_cast<uintptr_t>(in);
    return reinterpret_cast<const Pixel*>(address);
}

template <typename Pixel>
TRELLISANT_PIXEL_INLINE const Pixel* RunLayerPixel(const UncoveredRun& run, A_long x,
                                                   const Pixel* in) {
    return NotedLayerAddress(run.window_layer, int64_t{x} - run.start_x, in);
}

// A pixel of the thread's run whose fill is not kLayerFromInput.
template <typename Depth>
TRELLISANT_NOINLINE PF_Err ShadeNotedRunPixel(void* refcon, A_long x, A_long y,
                                              const typename Depth::Pixel* in,
                                              typename Depth::Pixel* out) {
    const RenderSettings& settings = *static_cast<const RenderSettings*>(refcon);
    return ShadeInRun<Depth>(settings, ThisThreadNote().run, x, y, in, out);
}

// A pixel of the thread's span that needs compositing.
template <typename Depth>
TRELLISANT_NOINLINE PF_Err ShadeNotedSpanPixel(void* refcon, A_long x, A_long y,
                                               const typename Depth::Pixel* in,
                                               typename Depth::Pixel* out) {
    const RenderSettings& settings = *static_cast<const RenderSettings*>(refcon);
    return ShadeSpanPixel<Depth>(settings, ThisThreadNote().span, x, y, in, out);
}

// A pixel of the thread's run that stores the layer pixel `layer` where it
// is in range (float layers); shaded in full where it is not.
template <typename Depth>
TRELLISANT_PIXEL_INLINE PF_Err StoreNotedLayerInRange(const typename Depth::Pixel& layer,
                                                      void* refcon, A_long x, A_long y,
                                                      const typename Depth::Pixel* in,
                                                      typename Depth::Pixel* out) {
    if (!Depth::BlendsToItselfUncovered(layer)) {
        return ShadeNotedRunPixel<Depth>(refcon, x, y, in, out);
    }
    Depth::StoreLayerInRange(layer, out);
    return PF_Err_NONE;
}

// Any pixel outside the thread's run and span: a new record or row replaces
// the note (and a record without a stamp keeps none: note.settings stays
// null, so nothing is ever noted under a null record). Then the span from
// this pixel is measured, and where a run can be proven from one of its
// pixels, the span ends there and the run follows.
template <typename Depth>
TRELLISANT_NOINLINE PF_Err ShadeOutsideNote(void* refcon, A_long x, A_long y,
                                            const typename Depth::Pixel* in,
                                            typename Depth::Pixel* out) {
    if (refcon == nullptr) return PF_Err_NONE;
    ThreadNote& note = ThisThreadNote();
    const RenderSettings& settings = *static_cast<const RenderSettings*>(refcon);
    if (&settings != note.settings || y != note.y || NoteKey<Depth>(settings) != note.key) {
        note.settings = settings.render_stamp != 0 ? &settings : nullptr;
        note.key = NoteKey<Depth>(settings);
        note.y = y;
        note.run = RowStart<Depth>(settings);
        note.tools = RowToolsFor(settings);
        note.span.length = 0;
        note.span.window_layer = nullptr;
        note.span.row_uncovered = FillAtZeroCoverage<Depth>(settings);
        note.span.uncovered = note.span.row_uncovered;
        NoteRunKeys(kNoNoteKey, &note);
    }
    if (note.settings == nullptr) {
        MeasureAndShade<Depth>(settings, x, y, in, out);
        return PF_Err_NONE;
    }
    static_assert(SpanArraySize(kNotedSpan) == kNotedSpan);
    double distance[kNotedSpan];
    MeasuredSpan& span = note.span;
    // Where the lines lie far apart, half the span first: a stroke the row
    // crosses steeply ends within it, and a run proven there leaves the
    // other half unmeasured. On a dense grid the next stroke is already
    // near, and the whole span is measured at once.
    const int count = SpanRoom(x, kNotedSpan);
    const int first_part = note.run.note_measured ? kNotedSpan / 2 : kNotedSpan;
    int measured = count < first_part ? count : first_part;
    note.tools.measure(settings, x, y, measured, distance, span.weighted);
    SpanProof proof =
        ProveFromSpan(settings, note.tools, x, y, distance, measured, note.run.note_measured);
    if (proof.uncovered_after == 0 && count > measured) {
        note.tools.measure(settings, x + measured, y, count - measured, distance + measured,
                           span.weighted + measured);
        measured = count;
        proof =
            ProveFromSpan(settings, note.tools, x, y, distance, measured, note.run.note_measured);
    }
    span.start_x = x;
    span.length = static_cast<uint64_t>(proof.uncovered_after > 0 ? proof.pixel + 1 : measured);
    if (settings.use_input_window != 0) {
        span.window_layer = WindowPixelsOf<typename Depth::Pixel>(
            settings, x, y, static_cast<int64_t>(span.length));
        span.uncovered = span.window_layer != nullptr ? FillInsideWindow(span.row_uncovered)
                                                      : span.row_uncovered;
    }
    span.blend_normal = BlendsNormal(settings) &&
                        KeyedFillOf(span.uncovered) == static_cast<int>(KeyedFill::kLayer);
    if (proof.uncovered_after > 0) {
        StartRun<Depth>(settings, static_cast<A_long>(x + proof.pixel), y, proof.uncovered_after,
                        &note.run);
        if (note.run.fill == RunFill::kTransparent) {
            PrefetchLayerAfterRun(settings, note.run, x, y, in);
        }
    }
    NoteRunKeys(note.key, &note);
    return ShadeSpanPixel<Depth>(settings, span, x, y, in, out);
}
#endif

template <typename Depth>
TRELLISANT_PIXEL_INLINE PF_Err ShadeOutputPixel(void* refcon, A_long x, A_long y,
                                                const typename Depth::Pixel* in,
                                                typename Depth::Pixel* out) {
#if defined(TRELLISANT_THREAD_NOTES)
    // The short paths: a run or span is noted only under a record with a
    // stamp (note.settings not null), so a pixel in one has a record to
    // read, and record, row and run are tested in one branch.
    ThreadNote& note = ThisThreadNote();
    const bool same_row = (refcon == note.settings) & (y == note.y);
    if (same_row & InRun(note.run, x)) [[likely]] {
        const auto* settings = static_cast<const RenderSettings*>(refcon);
        // In the run, only the uncovered result is formed: for the
        // common fills inline.
        // Most pixels lie in a run that stores the layer pixel, passed
        // in or (the smart render's) from the window, for float layers
        // where it is in range, or (lines alone) transparent black:
        // those paths are one comparison of the key from their stores,
        // and none branches on where the layer pixel comes from.
        const uint64_t key = NoteKey<Depth>(*settings);
        if (key == RunKey<KeyedFill::kLayer>(note)) [[likely]] {
            Depth::StoreLayerSelecting(*RunLayerPixel(note.run, x, in), out);
            return PF_Err_NONE;
        }
        if (key == RunKey<KeyedFill::kTransparent>(note)) {
            *out = typename Depth::Pixel{};
            return PF_Err_NONE;
        }
        if constexpr (!Depth::kEveryLayerPixelBlendsToItself) {
            if (key == RunKey<KeyedFill::kLayerIfInRange>(note)) {
                return StoreNotedLayerInRange<Depth>(*RunLayerPixel(note.run, x, in), refcon, x, y,
                                                     in, out);
            }
        }
        const int64_t i = int64_t{x} - note.run.start_x;
        if (key == note.key) {
            if (StoreUncoveredInline<Depth>(note.run.fill, in, note.run.window_layer, i, out)) {
                return PF_Err_NONE;
            }
            return ShadeNotedRunPixel<Depth>(refcon, x, y, in, out);
        }
    } else if (same_row && InSpan(note.span, x)) {
        const auto* settings = static_cast<const RenderSettings*>(refcon);
        if (NoteKey<Depth>(*settings) == note.key) {
            const MeasuredSpan& span = note.span;
            const int64_t i = int64_t{x} - span.start_x;
            const double c = span.weighted[i];
            if (c == 0.0 &&
                StoreUncoveredInline<Depth>(span.uncovered, in, span.window_layer, i, out)) {
                return PF_Err_NONE;
            }
            // 8-bit Normal, the common blend, inline.
            if constexpr (std::is_same_v<Depth, Depth8>) {
                if (span.blend_normal) {
                    NormalAndStore8(*settings, *NotedLayerAddress(span.window_layer, i, in), c,
                                    out);
                    return PF_Err_NONE;
                }
            }
            return ShadeNotedSpanPixel<Depth>(refcon, x, y, in, out);
        }
    }
    return ShadeOutsideNote<Depth>(refcon, x, y, in, out);
#else
    if (refcon == nullptr) return PF_Err_NONE;
    MeasureAndShade<Depth>(*static_cast<const RenderSettings*>(refcon), x, y, in, out);
    return PF_Err_NONE;
#endif
}

// How a row function's pixels are stored: the host's 8-bit pixels, or RGBA
// bytes. Pixels are read whole before any is written, so in and out may be
// the same buffer.
struct ArgbRow {
    static constexpr PixelBytes kBytes = kArgbBytes;
    TRELLISANT_PIXEL_INLINE static PF_Pixel Read(const void* row, int64_t i) {
        return static_cast<const PF_Pixel*>(row)[i];
    }
    TRELLISANT_PIXEL_INLINE static void Write(void* row, int64_t i, const PF_Pixel& p) {
        static_cast<PF_Pixel*>(row)[i] = p;
    }
};

struct RgbaRow {
    static constexpr PixelBytes kBytes = kRgbaBytes;
    TRELLISANT_PIXEL_INLINE static PF_Pixel Read(const void* row, int64_t i) {
        return PixelFromRgba(static_cast<const uint8_t*>(row) + 4 * i);
    }
    TRELLISANT_PIXEL_INLINE static void Write(void* row, int64_t i, const PF_Pixel& p) {
        StoreRgba(p, static_cast<uint8_t*>(row) + 4 * i);
    }
};

// The pixels i .. i + length - 1 of a row function's run.
template <typename Row>
void ShadeRunOfRow(const RenderSettings& settings, const UncoveredRun& run, A_long x, A_long y,
                   const void* in, void* out, int64_t i, int64_t length,
                   StoreLayerPixelsFn store_layers) {
    if (run.fill == RunFill::kLayerFromInput) {
        store_layers(static_cast<const uint8_t*>(in) + 4 * i, static_cast<uint8_t*>(out) + 4 * i,
                     length, Row::kBytes.alpha);
        return;
    }
    for (int64_t j = i; j < i + length; ++j) {
        const PF_Pixel layer = Row::Read(in, j);
        PF_Pixel shaded;
        ShadeInRun<Depth8>(settings, run, static_cast<A_long>(x + j), y, &layer, &shaded);
        Row::Write(out, j, shaded);
    }
}

// What every row of one record shares, settled once for many rows: the
// functions its spans are measured, proven and composited with, how its
// uncovered pixels are stored, and the compositing kernel's tables.
struct RowShading {
    RowTools tools;
    RunFill uncovered;
    // Without an input window, every blend but the dither ones composites
    // a span's covered pixels a few at a time (blend_span.h); its pixels of
    // coverage 0 are then kLayerFromInput or kTransparent, stored whole.
    // Null for the others, composited pixel by pixel.
    SpanCompositeFn composite;
    StoreLayerPixelsFn store_layers;
    SpanTables tables;
};

template <typename Row>
void PrepareRowShading(const RenderSettings& settings, RowShading* shading) {
    shading->tools = RowToolsFor(settings);
    shading->uncovered = FillAtZeroCoverage<Depth8>(settings);
    const bool in_spans = CompositesInSpans(settings);
    shading->composite = in_spans ? CompositeSpan8For(settings, Row::kBytes) : nullptr;
    shading->store_layers = StoreLayerPixels8Fn();
    if (in_spans) FillSpanTables(settings, &shading->tables);
}

// Pixels x .. x + count - 1 of row y: spans of kRowSpan measured ahead,
// shaded one by one up to the pixel a run is proven from (ProveFromSpan),
// and the run stored whole.
constexpr int kRowSpan = 8;
static_assert(SpanArraySize(kRowSpan) == kRowSpan);

template <typename Row>
void ShadeRowOf(const RenderSettings& settings, const RowShading& shading, A_long x, A_long y,
                A_long count, const void* in, void* out) {
    UncoveredRun run = RowStart<Depth8>(settings);
    const RowTools& tools = shading.tools;
    const RunFill uncovered = shading.uncovered;
    const bool in_spans = shading.composite != nullptr;
    double distance[kRowSpan];
    double weighted[kRowSpan];
    uint8_t source[4 * kRowSpan] = {};
    const auto* in_bytes = static_cast<const uint8_t*>(in);
    auto* out_bytes = static_cast<uint8_t*>(out);
    int64_t i = 0;
    while (i < count) {
        const A_long first = static_cast<A_long>(x + i);
        const int measured = static_cast<int>(count - i < kRowSpan ? count - i : kRowSpan);
        tools.measure(settings, first, y, measured, distance, weighted);
        const SpanProof proof =
            ProveFromSpan(settings, tools, first, y, distance, measured, run.note_measured);
        const int span = proof.uncovered_after > 0 ? proof.pixel + 1 : measured;
        // The span's layer pixels, kept before any output is written (in and
        // out may be the same buffer); the uncovered ones stored whole. A
        // whole span's worth is copied where the row has it: a copy of
        // constant size is a few moves, not a call.
        if (measured == kRowSpan) {
            std::memcpy(source, in_bytes + 4 * i, sizeof source);
        } else {
            std::memcpy(source, in_bytes + 4 * i, 4 * static_cast<std::size_t>(span));
        }
        if (uncovered == RunFill::kLayerFromInput) {
            // Inline: through the instruction-set table a call costs more
            // than such a span's store.
            StoreFewLayerPixels8(source, out_bytes + 4 * i, span, Row::kBytes.alpha);
        } else if (uncovered == RunFill::kTransparent) {
            std::memset(out_bytes + 4 * i, 0, 4 * static_cast<std::size_t>(span));
        }
        if (in_spans) {
            shading.composite(settings, shading.tables, source, weighted, span, out_bytes + 4 * i);
        }
        for (int j = 0; j < span && !in_spans; ++j) {
            if (weighted[j] == 0.0 &&
                (uncovered == RunFill::kLayerFromInput || uncovered == RunFill::kTransparent))
                continue;
            const A_long column = static_cast<A_long>(first + j);
            const PF_Pixel layer = Row::Read(source, j);
            PF_Pixel shaded;
            CompositeAndStore<Depth8>(settings, LayerPixel(settings, column, y, &layer),
                                      weighted[j], column, y, &shaded);
            Row::Write(out, i + j, shaded);
        }
        i += span;
        if (proof.uncovered_after > 0 && i < count) {
            const int64_t length =
                proof.uncovered_after < count - i ? proof.uncovered_after : count - i;
            StartRun<Depth8>(settings, static_cast<A_long>(first + proof.pixel), y, length, &run);
            ShadeRunOfRow<Row>(settings, run, x, y, in, out, i, length, shading.store_layers);
            i += length;
        }
    }
}

// Rows y .. y + rows - 1, each of pixels x .. x + count - 1, row_bytes
// apart in both buffers.
template <typename Row>
void ShadeRowsOf(const RenderSettings& settings, A_long x, A_long y, A_long rows, A_long count,
                 const void* in, int64_t in_row_bytes, void* out, int64_t out_row_bytes) {
    RowShading shading;
    PrepareRowShading<Row>(settings, &shading);
    for (A_long r = 0; r < rows; ++r) {
        ShadeRowOf<Row>(settings, shading, x, static_cast<A_long>(int64_t{y} + r), count,
                        static_cast<const uint8_t*>(in) + int64_t{r} * in_row_bytes,
                        static_cast<uint8_t*>(out) + int64_t{r} * out_row_bytes);
    }
}

}  // namespace

TRELLISANT_ENTRY_ALIGN PF_Err PixelFunc8(void* refcon, A_long x, A_long y, PF_Pixel* in,
                                         PF_Pixel* out) {
    return ShadeOutputPixel<Depth8>(refcon, x, y, in, out);
}

TRELLISANT_ENTRY_ALIGN PF_Err PixelFunc16(void* refcon, A_long x, A_long y, PF_Pixel16* in,
                                          PF_Pixel16* out) {
    return ShadeOutputPixel<Depth16>(refcon, x, y, in, out);
}

TRELLISANT_ENTRY_ALIGN PF_Err PixelFuncFloat(void* refcon, A_long x, A_long y, PF_PixelFloat* in,
                                             PF_PixelFloat* out) {
    return ShadeOutputPixel<DepthFloat>(refcon, x, y, in, out);
}

void ShadeRows8(const RenderSettings& settings, bool rgba, A_long x, A_long y, A_long rows,
                A_long count, const void* in, int64_t in_row_bytes, void* out,
                int64_t out_row_bytes) {
    if (rgba) {
        ShadeRowsOf<RgbaRow>(settings, x, y, rows, count, in, in_row_bytes, out, out_row_bytes);
    } else {
        ShadeRowsOf<ArgbRow>(settings, x, y, rows, count, in, in_row_bytes, out, out_row_bytes);
    }
}

void ShadeRow8(const RenderSettings& settings, A_long x, A_long y, A_long count, const PF_Pixel* in,
               PF_Pixel* out) {
    ShadeRowsOf<ArgbRow>(settings, x, y, 1, count, in, 0, out, 0);
}

void ShadeRowRgba8(const RenderSettings& settings, A_long x, A_long y, A_long count,
                   const uint8_t* in, uint8_t* out) {
    ShadeRowsOf<RgbaRow>(settings, x, y, 1, count, in, 0, out, 0);
}

void ShadeRowsRgba8(const RenderSettings& settings, A_long x, A_long y, A_long rows, A_long count,
                    const uint8_t* in, uint8_t* out, int64_t row_bytes) {
    ShadeRowsOf<RgbaRow>(settings, x, y, rows, count, in, row_bytes, out, row_bytes);
}

}  // namespace trellisant
