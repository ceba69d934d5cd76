#include "renderer/pixel_access.h"

#include <cstdint>
#include <limits>

#include "renderer/composite.h"
#include "renderer/grid.h"
#include "renderer/pixel_traits.h"
#include "renderer/render_settings.h"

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

#if defined(_MSC_VER)
#define TRELLISANT_NOINLINE __declspec(noinline)
#else
#define TRELLISANT_NOINLINE __attribute__((noinline))
#endif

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

// Pixels start_x .. start_x + length - 1 of one row are proven to get
// coverage 0 (UncoveredPixelsAfter) with one record; the callers keep the
// row and the record with the run. The proof is about positions, so those
// pixels may be visited in any order.
// What those pixels get is settled when the run starts, and so is where
// their layer pixels lie when they come from the input window.
// kLayerFromInput, the common case, is the layer pixel the host passes,
// stored as it is; the others are shaded out of line.
enum class RunFill : uint8_t { kLayerFromInput, kTransparent, kLayer, kLayerIfInRange, kComposite };

struct UncoveredRun {
    int64_t start_x = 0;
    uint64_t length = 0;
    // Layer pixel of column start_x, when the whole run reads the input
    // window inside its bounds; null otherwise (LayerPixel per pixel).
    const void* window_layer = nullptr;
    RunFill fill = RunFill::kComposite;
    // On grids whose lines lie far apart, the last pixel measured in full
    // along the row and its distance: a pixel further from the lines than
    // its left neighbour is moving away from the nearest one, and a run may
    // start right at the stroke's edge.
    bool note_measured = false;
    int64_t measured_x = kNoPixelMeasured;
    double measured_w = 0.0;
    static constexpr int64_t kNoPixelMeasured = int64_t{1} << 40;
};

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

// This thread's latest run, with its record and row: a call for a pixel in
// it takes the short path, any other measures in full and starts a new run.
// Calls in row order, as hosts make them, find most pixels in a run; other
// orders stay correct, as runs are about positions. Plain data with a
// constant initialiser: no guard on access. Linux shared objects would
// reach general-dynamic thread-locals through a call; the initial-exec
// model makes it one load, and the block is small enough for the space
// the loader keeps for modules loaded later. MinGW's GCC emulates
// thread_local with a call per access, more than a run saves on dense
// grids; there the note lives in the module's native TLS block instead (see
// ThisThreadRun).
// The record's stamp is part of the key: a later render's record may land
// at the same address (freed and allocated again) with a pixel in the old
// run. Records without a stamp never use a run.
struct ThreadRun {
    const RenderSettings* settings;
    uint64_t stamp;
    A_long y;
    UncoveredRun run;
};

#if defined(__ELF__) || defined(_MSC_VER)
#define TRELLISANT_THREAD_RUNS 1
#if defined(__ELF__)
#define TRELLISANT_TLS_MODEL __attribute__((tls_model("initial-exec")))
#else
#define TRELLISANT_TLS_MODEL
#endif
constinit thread_local ThreadRun t_thread_run TRELLISANT_TLS_MODEL{nullptr, 0, 0, {}};

TRELLISANT_PIXEL_INLINE ThreadRun& ThisThreadRun() { return t_thread_run; }

#elif defined(__MINGW64__) && defined(__x86_64__) && defined(__GNUC__)
#define TRELLISANT_THREAD_RUNS 1
}  // namespace
}  // namespace trellisant

// The PE TLS directory the MinGW runtime links into every image: the
// loader copies the bytes from StartAddressOfRawData to EndAddressOfRawData
// into a block per thread (for every thread, also those that exist when the
// module is loaded later, since Windows Vista and under Wine), and stores
// the block's index at AddressOfIndex. Declared here by layout
// (IMAGE_TLS_DIRECTORY64) so that the module needs no Windows header.
struct TrellisantTlsDirectory {
    uint64_t start_of_raw_data;
    uint64_t end_of_raw_data;
    uint64_t address_of_index;
    uint64_t address_of_callbacks;
    uint32_t size_of_zero_fill;
    uint32_t characteristics;
};
extern "C" const TrellisantTlsDirectory _tls_used;
extern "C" unsigned long _tls_index;

namespace trellisant {
namespace {

// The note's initial bytes, in the image's TLS template: the linker places
// .tls$ sections between the runtime's start and end markers. Never
// accessed itself; each thread uses its own copy.
[[gnu::used, gnu::section(".tls$TRELLISANT")]] constinit ThreadRun g_thread_run_template{
    nullptr, 0, 0, {}};

// This thread's copy, the way compilers with native TLS reach it: the TEB
// (at gs:0) holds the array of the thread's TLS blocks at 0x58; the
// module's block is entry _tls_index; the note lies at the template's
// offset from the start of the raw data. Two loads and an add, no call.
TRELLISANT_PIXEL_INLINE ThreadRun& ThisThreadRun() {
    unsigned char** blocks;
    __asm__("movq %%gs:0x58, %0" : "=r"(blocks));
    const uintptr_t offset =
        reinterpret_cast<uintptr_t>(&g_thread_run_template) - _tls_used.start_of_raw_data;
    return *reinterpret_cast<ThreadRun*>(blocks[_tls_index] + offset);
}
#endif

#if defined(TRELLISANT_THREAD_RUNS)
// Any pixel outside the thread's run: a new record or row replaces the note
// (and a record without a stamp keeps none: state.settings stays null, so
// no run is ever noted under a null record), then the pixel is measured.
template <typename Depth>
TRELLISANT_NOINLINE PF_Err ShadeOutsideRun(ThreadRun& state, void* refcon, A_long x, A_long y,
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
#if defined(TRELLISANT_THREAD_RUNS)
    // The run's path: a noted run exists only under a record with a stamp
    // (state.settings not null), so a pixel in it has a record to read.
    ThreadRun& state = ThisThreadRun();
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
        const uint8_t* source = in + 4 * static_cast<std::size_t>(i);
        const PF_Pixel argb{source[3], source[0], source[1], source[2]};
        PF_Pixel shaded;
        ShadeAlongRow<Depth8>(settings, run, column, y, &argb, &shaded);
        uint8_t* target = out + 4 * static_cast<std::size_t>(i);
        target[0] = shaded.red;
        target[1] = shaded.green;
        target[2] = shaded.blue;
        target[3] = shaded.alpha;
    }
}

}  // namespace trellisant
