#include "renderer/access/row_functions.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "renderer/access/pixel_access.h"
#include "renderer/isa/span_functions.h"
#include "renderer/shading/composite.h"
#include "renderer/shading/pixel_traits.h"

namespace trellisant {
namespace {

// Pixels a row function shades at a time in the RGBA layouts of 16 bits and
// float.
constexpr A_long kGroupPixels = 64;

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

// A group of pixels x .. x + n - 1 of row y through a per-pixel function,
// in row order.
template <typename Pixel>
void ShadeGroupByPixel(PixelFn<Pixel> shade, const RenderSettings& settings, A_long x, A_long y,
                       A_long n, Pixel* layer, Pixel* shaded) {
    void* refcon = const_cast<RenderSettings*>(&settings);
    for (A_long j = 0; j < n; ++j) {
        shade(refcon, static_cast<A_long>(int64_t{x} + j), y, &layer[j], &shaded[j]);
    }
}

// The layer pixel of column x, row y through the input window;
// transparent black outside it.
PF_Pixel16 WindowPixel16(const RenderSettings& settings, A_long x, A_long y) {
    const int64_t column = int64_t{x} - settings.window_x;
    const int64_t row = int64_t{y} - settings.window_y;
    const PF_EffectWorld* world = settings.input_world;
    if (column < 0 || column >= settings.window_width || row < 0 || row >= settings.window_height ||
        world == nullptr || world->data == nullptr) {
        return PF_Pixel16{};
    }
    const auto* bytes = reinterpret_cast<const std::byte*>(world->data);
    PF_Pixel16 pixel;
    std::memcpy(&pixel, bytes + row * world->rowbytes + column * int64_t{sizeof pixel},
                sizeof pixel);
    return pixel;
}

// 16-bit pixels of full scale 65535, which no host of the module's hands
// over: the plain path, coverage measured a group at a time, every pixel
// composited and stored by the depth's rules. Kept out of the per-pixel
// functions' file, whose code it would move.
void ShadeGroupFullScale16(const RenderSettings& settings, A_long x, A_long y, A_long n,
                           PF_Pixel16* layer, PF_Pixel16* shaded) {
    static_assert(SpanArraySize(kGroupPixels) == kGroupPixels);
    double distance[kGroupPixels];
    double weighted[kGroupPixels];
    MeasureSpan(settings, x, y, static_cast<int>(n), distance, weighted);
    for (A_long j = 0; j < n; ++j) {
        const auto column = static_cast<A_long>(int64_t{x} + j);
        const PF_Pixel16 in =
            settings.use_input_window != 0 ? WindowPixel16(settings, column, y) : layer[j];
        const WorkPixel p = CompositePixel(Depth16Full::Read(in.red), Depth16Full::Read(in.green),
                                           Depth16Full::Read(in.blue), Depth16Full::Read(in.alpha),
                                           weighted[j], column, y, settings);
        StoreShaded<Depth16Full>(p, &shaded[j]);
    }
}

// Red, green, blue, alpha rows of 16-bit or float channels: a group of
// pixels at a time turned into the module's order, shaded, and turned back.
// A group is read whole before any of it is written, so in place is fine;
// the channels are copied as bytes, so any alignment is.
template <typename Pixel, typename Channel, typename ShadeGroup>
void ShadeRgbaRows(ShadeGroup shade_group, A_long x, A_long y, A_long rows, A_long count,
                   const void* in, int64_t in_row_bytes, void* out, int64_t out_row_bytes) {
    constexpr std::size_t kPixelBytes = 4 * sizeof(Channel);
    Pixel layer[kGroupPixels];
    Pixel shaded[kGroupPixels];
    for (A_long r = 0; r < rows; ++r) {
        const auto* from = RowOf(static_cast<const std::byte*>(in), r, in_row_bytes);
        auto* to = RowOf(static_cast<std::byte*>(out), r, out_row_bytes);
        const auto row_y = static_cast<A_long>(int64_t{y} + r);
        for (A_long first = 0; first < count; first += kGroupPixels) {
            const A_long n = count - first < kGroupPixels ? count - first : kGroupPixels;
            for (A_long j = 0; j < n; ++j) {
                Channel c[4];
                std::memcpy(c, from + static_cast<std::size_t>(first + j) * kPixelBytes, sizeof c);
                layer[j] = Pixel{c[3], c[0], c[1], c[2]};
            }
            shade_group(static_cast<A_long>(int64_t{x} + first), row_y, n, layer, shaded);
            for (A_long j = 0; j < n; ++j) {
                const Channel c[4] = {shaded[j].red, shaded[j].green, shaded[j].blue,
                                      shaded[j].alpha};
                std::memcpy(to + static_cast<std::size_t>(first + j) * kPixelBytes, c, sizeof c);
            }
        }
    }
}

}  // namespace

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
            ShadeRgbaRows<PF_Pixel16, A_u_short>(
                [&](A_long gx, A_long gy, A_long n, PF_Pixel16* layer, PF_Pixel16* shaded) {
                    ShadeGroupFullScale16(settings, gx, gy, n, layer, shaded);
                },
                x, y, rows, count, in, in_row_bytes, out, out_row_bytes);
            return;
        case RowLayout::kRgbaFloat:
            ShadeRgbaRows<PF_PixelFloat, PF_FpShort>(
                [&](A_long gx, A_long gy, A_long n, PF_PixelFloat* layer, PF_PixelFloat* shaded) {
                    ShadeGroupByPixel<PF_PixelFloat>(PixelFuncFloat, settings, gx, gy, n, layer,
                                                     shaded);
                },
                x, y, rows, count, in, in_row_bytes, out, out_row_bytes);
            return;
    }
}

}  // namespace trellisant
