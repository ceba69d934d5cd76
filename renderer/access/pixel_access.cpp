// The per-pixel functions: the thread's note of the row it shades (a run
// proven uncovered, a span measured ahead) and the short paths that use it.
#include "renderer/access/pixel_access.h"

#include <cstdint>
#include <type_traits>

#include "renderer/access/pixel_paths.h"
#include "renderer/access/thread_note.h"

namespace trellisant {
namespace {

#if defined(TRELLISANT_THREAD_NOTES)
// The record's stamp and the depth: what is noted for one depth (the fills
// of runs and spans) is never used for another, should a host shade one
// record in two depths.
template <typename Depth>
TRELLISANT_PIXEL_INLINE uint64_t NoteKey(const RenderSettings& settings) {
    constexpr uint64_t kDepthTag = std::is_same_v<Depth, Depth8>        ? 0
                                   : std::is_same_v<Depth, Depth16>     ? 1
                                   : std::is_same_v<Depth, DepthFloat>  ? 2
                                   : std::is_same_v<Depth, Depth16Full> ? 3
                                                                        : 4;
    static_assert(kDepthTag < 4, "every depth has its own tag");
    return settings.render_stamp << 3 | kDepthTag;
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

TRELLISANT_ENTRY_ALIGN PF_Err PixelFunc16Full(void* refcon, A_long x, A_long y, PF_Pixel16* in,
                                              PF_Pixel16* out) {
    return ShadeOutputPixel<Depth16Full>(refcon, x, y, in, out);
}

}  // namespace trellisant
