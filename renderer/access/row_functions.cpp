#include "renderer/access/row_functions.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "renderer/access/pixel_access.h"

namespace trellisant {
namespace {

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
