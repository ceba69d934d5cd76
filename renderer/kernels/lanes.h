// Vector lanes for the span functions: doubles two (SSE2), four (AVX2) or
// eight (AVX-512) a register, written once with GCC's vector extensions.
// Each lane computes what the scalar code computes for one pixel, operation
// for operation, so results are bit for bit the scalar ones (the renderer is
// built without contraction into fused multiply-adds). Only for x86-64
// builds with GCC's vector extensions: TRELLISANT_SPAN_VECTORS says where.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__) && !defined(TRELLISANT_PORTABLE_ONLY)
#define TRELLISANT_SPAN_VECTORS 1
#endif

#if defined(TRELLISANT_SPAN_VECTORS)

#include <emmintrin.h>
#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "renderer/shading/pixel_math.h"

// The helpers pass four- and eight-double vectors by value; they are always
// inlined into the files built for AVX2 and AVX-512, so no call ever
// crosses the ABI that GCC warns about.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace trellisant::lanes {

typedef double Double2 __attribute__((vector_size(16)));
typedef int32_t Int2 __attribute__((vector_size(8)));
typedef uint32_t Unsigned2 __attribute__((vector_size(8)));
typedef double Double4 __attribute__((vector_size(32)));
typedef int32_t Int4 __attribute__((vector_size(16)));
typedef uint32_t Unsigned4 __attribute__((vector_size(16)));
typedef double Double8 __attribute__((vector_size(64)));
typedef int32_t Int8 __attribute__((vector_size(32)));
typedef uint32_t Unsigned8 __attribute__((vector_size(32)));

template <typename D>
struct LaneTypes;
template <>
struct LaneTypes<Double2> {
    using Int = Int2;
    using Unsigned = Unsigned2;
};
template <>
struct LaneTypes<Double4> {
    using Int = Int4;
    using Unsigned = Unsigned4;
};
template <>
struct LaneTypes<Double8> {
    using Int = Int8;
    using Unsigned = Unsigned8;
};

// Lane masks as comparisons give them: all bits set where true.
template <typename D>
using Mask = decltype(D{} < D{});

template <typename D>
constexpr int kLaneCount = static_cast<int>(sizeof(D) / sizeof(double));

// Every lane s (a negative zero stays one, unlike 0 + s).
template <typename D>
TRELLISANT_PIXEL_INLINE D Splat(double s) {
    D r{};
    for (int i = 0; i < kLaneCount<D>; ++i) r[i] = s;
    return r;
}

// Four lanes are only used in avx2.cpp and eight in avx512.cpp
// (renderer/isa/), each built whole for its instruction set: there the
// helpers are too, and take its one-instruction forms.
// The AVX-512 forms are the zero-masking ones with every lane selected, the
// same instructions: GCC 12 warns that the plain forms' undefined source
// may be used uninitialised.
inline constexpr __mmask8 kEveryLane8 = 0xFF;

// a where m is set, else b. With AVX one blend by the mask's sign bits
// (every bit of a lane's mask is the same), where the portable form
// becomes three bitwise instructions. Four lanes take it as assembly: as
// the intrinsic, GCC 12 turns a selection against zero into an AND and
// then keeps the mask in memory across the hex measuring's loop, measured
// 4-8 % slower for the hex rows on an AMD EPYC (Zen 3; the row path in
// drawgrid's look 3.38 against 3.23 ms a 1080p frame, the rich look 7.03
// against 6.71).
template <typename D>
TRELLISANT_PIXEL_INLINE D Select(Mask<D> m, D a, D b) {
    if constexpr (kLaneCount<D> == 4) {
        D r;
        __asm__("vblendvpd %3, %1, %2, %0" : "=x"(r) : "x"(a), "x"(b), "x"(m));
        return r;
    } else {
        using M = Mask<D>;
        return reinterpret_cast<D>((reinterpret_cast<M>(a) & m) | (reinterpret_cast<M>(b) & ~m));
    }
}

// Whether any lane, or every lane, of a comparison's mask is set: the sign
// bits, of the two halves combined for four lanes (SSE2 instructions, which
// the AVX2 functions encode as AVX).
TRELLISANT_PIXEL_INLINE bool AnyLane(Mask<Double2> m) {
    return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) != 0;
}

TRELLISANT_PIXEL_INLINE bool AnyLane(Mask<Double4> m) {
    const Mask<Double2> low{m[0], m[1]};
    const Mask<Double2> high{m[2], m[3]};
    return AnyLane(low | high);
}

TRELLISANT_PIXEL_INLINE bool AllLanes(Mask<Double4> m) {
    const Mask<Double2> low{m[0], m[1]};
    const Mask<Double2> high{m[2], m[3]};
    return _mm_movemask_pd(reinterpret_cast<__m128d>(low & high)) == 3;
}

// MinOf lane by lane: p where p < q, else q (NaN and zeros alike), which is
// what MINPD computes.
template <typename D>
TRELLISANT_PIXEL_INLINE D MinOf(D p, D q) {
    if constexpr (kLaneCount<D> == 8) {
        return reinterpret_cast<D>(_mm512_maskz_min_pd(kEveryLane8, reinterpret_cast<__m512d>(p),
                                                       reinterpret_cast<__m512d>(q)));
    } else if constexpr (kLaneCount<D> == 2) {
        return reinterpret_cast<D>(
            _mm_min_pd(reinterpret_cast<__m128d>(p), reinterpret_cast<__m128d>(q)));
    } else if constexpr (kLaneCount<D> == 4) {
        return reinterpret_cast<D>(
            _mm256_min_pd(reinterpret_cast<__m256d>(p), reinterpret_cast<__m256d>(q)));
    } else {
        return Select<D>(p < q, p, q);
    }
}

// MaxOf lane by lane: p where p > q, else q, which is what MAXPD computes.
template <typename D>
TRELLISANT_PIXEL_INLINE D MaxOf(D p, D q) {
    if constexpr (kLaneCount<D> == 8) {
        return reinterpret_cast<D>(_mm512_maskz_max_pd(kEveryLane8, reinterpret_cast<__m512d>(p),
                                                       reinterpret_cast<__m512d>(q)));
    } else if constexpr (kLaneCount<D> == 2) {
        return reinterpret_cast<D>(
            _mm_max_pd(reinterpret_cast<__m128d>(p), reinterpret_cast<__m128d>(q)));
    } else if constexpr (kLaneCount<D> == 4) {
        return reinterpret_cast<D>(
            _mm256_max_pd(reinterpret_cast<__m256d>(p), reinterpret_cast<__m256d>(q)));
    } else {
        return Select<D>(p > q, p, q);
    }
}

// The largest integer not above t, for |t| below 2^31, as the scalar
// FloorIndex gives it: truncated, less 1 where that rounded up; a zero
// comes out positive. With AVX, one rounding towards minus infinity, and
// + 0.0 to make a negative zero positive.
template <typename D>
TRELLISANT_PIXEL_INLINE D FloorOfIndex(D t) {
    if constexpr (kLaneCount<D> == 8) {
        const __m512d down = _mm512_maskz_roundscale_pd(kEveryLane8, reinterpret_cast<__m512d>(t),
                                                        _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        return reinterpret_cast<D>(down) + 0.0;
    } else if constexpr (kLaneCount<D> == 4) {
        const __m256d down = _mm256_round_pd(reinterpret_cast<__m256d>(t),
                                             _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        return reinterpret_cast<D>(down) + 0.0;
    } else {
        using Int = typename LaneTypes<D>::Int;
        const D truncated = __builtin_convertvector(__builtin_convertvector(t, Int), D);
        return Select<D>(truncated > t, truncated - 1.0, truncated);
    }
}

template <typename D>
TRELLISANT_PIXEL_INLINE D Abs(D t) {
    using M = Mask<D>;
    const M magnitude = reinterpret_cast<M>(Splat<D>(0.0)) | 0x7FFFFFFFFFFFFFFF;
    return reinterpret_cast<D>(reinterpret_cast<M>(t) & magnitude);
}

// The arithmetic of the rules written once over a math (pixel_math.h:
// QuantisedLevelOf; the blend operators of blend.h and whole_colour.h),
// lane by lane: the same operations as ScalarMath in each lane.
template <typename D>
struct LaneMath {
    using Value = D;
    using Mask = lanes::Mask<D>;
    static constexpr bool kDividesAlways = true;
    TRELLISANT_PIXEL_INLINE static D Constant(double v) { return Splat<D>(v); }
    TRELLISANT_PIXEL_INLINE static D Min(D p, D q) { return lanes::MinOf<D>(p, q); }
    TRELLISANT_PIXEL_INLINE static D Max(D p, D q) { return lanes::MaxOf<D>(p, q); }
    TRELLISANT_PIXEL_INLINE static D Abs(D t) { return lanes::Abs<D>(t); }
    TRELLISANT_PIXEL_INLINE static D Select(Mask m, D p, D q) { return lanes::Select<D>(m, p, q); }
    TRELLISANT_PIXEL_INLINE static Mask And(Mask m, Mask n) { return m & n; }
    TRELLISANT_PIXEL_INLINE static Mask Or(Mask m, Mask n) { return m | n; }
    TRELLISANT_PIXEL_INLINE static Mask Not(Mask m) { return ~m; }
    TRELLISANT_PIXEL_INLINE static bool Any(Mask m) { return AnyLane(m); }
};

// 1/255 as a head of 44 significant bits, so that a byte times it is
// exact, and the rest of the quotient as a tail: v * head + v * tail is
// then v / 255.0 correctly rounded for every byte (checked below), without
// the division's latency. 255 * head is exact, and so is 1 - 255 * head
// (the two lie within a factor of 2), so the tail is the remainder
// correctly rounded.
inline constexpr double kByteUnitHead =
    std::bit_cast<double>(std::bit_cast<uint64_t>(1.0 / 255.0) & ~uint64_t{0x1FF});
inline constexpr double kByteUnitTail = (1.0 - 255.0 * kByteUnitHead) / 255.0;

constexpr bool ByteUnitSplitIsExact() {
    for (int v = 0; v < 256; ++v) {
        const double level = v;
        if (level * kByteUnitHead + level * kByteUnitTail != level / 255.0) return false;
    }
    return true;
}
static_assert(ByteUnitSplitIsExact());

// Channel `byte` of each lane's pixel, its level 0..255.
template <typename D>
TRELLISANT_PIXEL_INLINE typename LaneTypes<D>::Int ChannelLevel(
    typename LaneTypes<D>::Unsigned pixels, int byte) {
    using Int = typename LaneTypes<D>::Int;
    return reinterpret_cast<Int>((pixels >> (8 * byte)) & 0xFFu);
}

// Channel `byte` of each lane's pixel as a double read the Depth8 way:
// v / 255.0, correctly rounded like the table. The level converts as a
// signed integer (exact, one instruction; the unsigned conversion needs
// fix-ups for the top bit).
template <typename D>
TRELLISANT_PIXEL_INLINE D ReadChannel(typename LaneTypes<D>::Unsigned pixels, int byte) {
    const D value = __builtin_convertvector(ChannelLevel<D>(pixels, byte), D);
    return value * kByteUnitHead + value * kByteUnitTail;
}

// Depth8's store of one channel: clamped (NaN to 0), times 255, plus 0.5,
// truncated.
template <typename D>
TRELLISANT_PIXEL_INLINE typename LaneTypes<D>::Unsigned QuantisedByte(D v) {
    using Unsigned = typename LaneTypes<D>::Unsigned;
    const typename LaneTypes<D>::Int level = __builtin_convertvector(
        QuantisedLevelOf<LaneMath<D>>(v, 255.0), typename LaneTypes<D>::Int);
    return reinterpret_cast<Unsigned>(level);
}

}  // namespace trellisant::lanes

#endif
