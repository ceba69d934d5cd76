// Reading and writing one pixel channel in each depth the host hands over.
// Reading normalises to a double without clamping (8-bit: v / 255,
// 16-bit: v * 2^-15 with full scale 32768, float: widened). Writing clamps
// the integer depths to 0..1, scales, adds 0.5 and truncates (a channel
// that is not a number becomes 0); float is narrowed to nearest, unclamped.
#pragma once

#include <array>

#include "host_api/host_api.h"

namespace trellisant {

// v / 255.0 for every byte, computed once at compile time with the same
// correctly rounded division as at run time.
inline constexpr std::array<double, 256> kUnitOfByte = [] {
    std::array<double, 256> table{};
    for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = v / 255.0;
    return table;
}();

// c in 0..1 (NaN and negatives to 0), times full_scale, plus 0.5.
inline double QuantisedLevel(double v, double full_scale) {
    const double c = v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;
    return c * full_scale + 0.5;
}

struct Depth8 {
    using Pixel = PF_Pixel;
    static double Read(A_u_char v) { return kUnitOfByte[v]; }
    static A_u_char Write(double v) { return static_cast<A_u_char>(QuantisedLevel(v, 255.0)); }
};

struct Depth16 {
    using Pixel = PF_Pixel16;
    static double Read(A_u_short v) { return static_cast<double>(v) * (1.0 / 32768.0); }
    static A_u_short Write(double v) { return static_cast<A_u_short>(QuantisedLevel(v, 32768.0)); }
};

struct DepthFloat {
    using Pixel = PF_PixelFloat;
    static double Read(PF_FpShort v) { return static_cast<double>(v); }
    static PF_FpShort Write(double v) { return static_cast<PF_FpShort>(v); }
};

}  // namespace trellisant
