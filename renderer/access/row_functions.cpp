#include "renderer/access/row_functions.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "renderer/access/pixel_access.h"
#include "renderer/access/pixel_paths.h"
#include "renderer/shading/rgba_bytes.h"

namespace trellisant {
namespace {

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

template <typename Pixel>
using PixelFn = PF_Err (*)(void*, A_long, A_long, Pixel*, Pixel*);

template <typename T>
T* RowOf(T* first, int64_t row, int64_t row_bytes) {
    using Byte = std::conditional_t<std::is_const_v<T>, const std::byte, std::byte>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(first) + row * row_bytes);
}

// The module's 16-bit and float rows: the per-pixel function on each pixel
// in row order, the order its note of the row is made for. It reads the
// layer pixel before it writes the output, so in place is fine.
template <typename Pixel>
void ShadeHostRows(PixelFn<Pixel> shade, const RenderSettings& settings, A_long x, A_long y,
                   A_long rows, A_long count, const void* in, int64_t in_row_bytes, void* out,
                   int64_t out_row_bytes) {
    void* refcon = const_cast<RenderSettings*>(&settings);
    for (A_long r = 0; r < rows; ++r) {
        auto* layer = const_cast<Pixel*>(RowOf(static_cast<const Pixel*>(in), r, in_row_bytes));
        Pixel* shaded = RowOf(static_cast<Pixel*>(out), r, out_row_bytes);
        const auto row_y = static_cast<A_long>(int64_t{y} + r);
        for (A_long i = 0; i < count; ++i) {
            shade(refcon, static_cast<A_long>(int64_t{x} + i), row_y, layer + i, shaded + i);
        }
    }
}

// Red, green, blue, alpha rows of 16-bit or float channels: a few pixels at
// a time turned into the module's order, shaded by its per-pixel function
// and turned back. A group is read whole before any of it is written, so
// in place is fine; the channels are copied as bytes, so any alignment is.
constexpr A_long kGroup = 64;

template <typename Pixel, typename Channel>
void ShadeRgbaRows(PixelFn<Pixel> shade, const RenderSettings& settings, A_long x, A_long y,
                   A_long rows, A_long count, const void* in, int64_t in_row_bytes, void* out,
                   int64_t out_row_bytes) {
    void* refcon = const_cast<RenderSettings*>(&settings);
    constexpr std::size_t kPixelBytes = 4 * sizeof(Channel);
    Pixel layer[kGroup];
    Pixel shaded[kGroup];
    for (A_long r = 0; r < rows; ++r) {
        const auto* from = RowOf(static_cast<const std::byte*>(in), r, in_row_bytes);
        auto* to = RowOf(static_cast<std::byte*>(out), r, out_row_bytes);
        const auto row_y = static_cast<A_long>(int64_t{y} + r);
        for (A_long first = 0; first < count; first += kGroup) {
            const A_long n = count - first < kGroup ? count - first : kGroup;
            for (A_long j = 0; j < n; ++j) {
                Channel c[4];
                std::memcpy(c, from + static_cast<std::size_t>(first + j) * kPixelBytes, sizeof c);
                layer[j] = Pixel{c[3], c[0], c[1], c[2]};
            }
            for (A_long j = 0; j < n; ++j) {
                shade(refcon, static_cast<A_long>(int64_t{x} + first + j), row_y, &layer[j],
                      &shaded[j]);
            }
            for (A_long j = 0; j < n; ++j) {
                const Channel c[4] = {shaded[j].red, shaded[j].green, shaded[j].blue,
                                      shaded[j].alpha};
                std::memcpy(to + static_cast<std::size_t>(first + j) * kPixelBytes, c, sizeof c);
            }
        }
    }
}

}  // namespace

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

void ShadeRows(const RenderSettings& settings, RowLayout layout, A_long x, A_long y, A_long rows,
               A_long count, const void* in, int64_t in_row_bytes, void* out,
               int64_t out_row_bytes) {
    if (rows <= 0 || count <= 0) return;
    switch (layout) {
        case RowLayout::kArgb8:
        case RowLayout::kRgba8:
            ShadeRows8(settings, layout == RowLayout::kRgba8, x, y, rows, count, in, in_row_bytes,
                       out, out_row_bytes);
            return;
        case RowLayout::kArgb16:
            ShadeHostRows<PF_Pixel16>(PixelFunc16, settings, x, y, rows, count, in, in_row_bytes,
                                      out, out_row_bytes);
            return;
        case RowLayout::kArgbFloat:
            ShadeHostRows<PF_PixelFloat>(PixelFuncFloat, settings, x, y, rows, count, in,
                                         in_row_bytes, out, out_row_bytes);
            return;
        case RowLayout::kRgba16:
            ShadeRgbaRows<PF_Pixel16, A_u_short>(PixelFunc16Full, settings, x, y, rows, count, in,
                                                 in_row_bytes, out, out_row_bytes);
            return;
        case RowLayout::kRgbaFloat:
            ShadeRgbaRows<PF_PixelFloat, PF_FpShort>(PixelFuncFloat, settings, x, y, rows, count,
                                                     in, in_row_bytes, out, out_row_bytes);
            return;
    }
}

}  // namespace trellisant
