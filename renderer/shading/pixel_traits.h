// Reading and writing pixels in each depth the host hands over. Reading
// normalises a channel to a double without clamping (8-bit: v / 255,
// 16-bit: v * 2^-15 with full scale 32768 or v / 65535, float: widened). Writing clamps
// the integer depths to 0..1, scales, adds 0.5 and truncates (a channel
// that is not a number becomes 0); float is narrowed to nearest, unclamped.
// Store writes a whole pixel; on SSE2 it converts the four channels two at
// a time, lane by lane the same operations as Write, so the same values.
// StoreLayer writes what storing the layer pixel's own normalised values
// gives (transparent where its alpha is not above 0).
// BlendsToItselfUncovered: whether every blend operator (Dither aside) at
// coverage 0 gives this layer pixel's colour back as it is (see
// UncoveredResult::kLayerIfInRange); kEveryLayerPixelBlendsToItself when
// that holds for every pixel of the depth.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host_api/host_api.h"
#include "renderer/shading/composite.h"
#include "renderer/shading/pixel_math.h"

namespace trellisant {

// v / 255.0 for every byte, computed once at compile time with the same
// correctly rounded division as at run time.
inline constexpr std::array<double, 256> kUnitOfByte = [] {
    std::array<double, 256> table{};
    for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = v / 255.0;
    return table;
}();

// The clamped value times full_scale, plus 0.5: truncating it rounds.
TRELLISANT_PIXEL_INLINE double QuantisedLevel(double v, double full_scale) {
    return QuantisedLevelOf<ScalarMath>(v, full_scale);
}

// Channel by channel, in the layout's order alpha, red, green, blue.
template <typename Depth>
TRELLISANT_PIXEL_INLINE void StoreByChannel(const WorkPixel& p, typename Depth::Pixel* out) {
    out->alpha = Depth::Write(p.alpha);
    out->red = Depth::Write(p.red);
    out->green = Depth::Write(p.green);
    out->blue = Depth::Write(p.blue);
}

// The stored form of an unchanged layer pixel, through Read and Store.
template <typename Depth>
TRELLISANT_PIXEL_INLINE void StoreLayerByChannel(const typename Depth::Pixel& layer,
                                                 typename Depth::Pixel* out) {
    const WorkPixel p{Depth::Read(layer.red), Depth::Read(layer.green), Depth::Read(layer.blue),
                      Depth::Read(layer.alpha)};
    if (p.alpha > 0.0) {
        Depth::Store(p, out);
    } else {
        *out = typename Depth::Pixel{};
    }
}

#if defined(TRELLISANT_HAVE_SSE2)
// Two values of an SSE2 register, for QuantisedLevelOf.
struct Sse2PairMath {
    TRELLISANT_PIXEL_INLINE static __m128d Constant(double v) { return _mm_set1_pd(v); }
    TRELLISANT_PIXEL_INLINE static __m128d Min(__m128d p, __m128d q) { return _mm_min_pd(p, q); }
    TRELLISANT_PIXEL_INLINE static __m128d Max(__m128d p, __m128d q) { return _mm_max_pd(p, q); }
};

// The integer levels of the four channels, (alpha, red, green, blue) in the
// four 32-bit lanes: QuantisedLevelOf two channels at a time, truncated.
TRELLISANT_PIXEL_INLINE __m128i QuantisedLevels(const WorkPixel& p, double full_scale) {
    const __m128d ar = QuantisedLevelOf<Sse2PairMath>(_mm_set_pd(p.red, p.alpha), full_scale);
    const __m128d gb = QuantisedLevelOf<Sse2PairMath>(_mm_set_pd(p.blue, p.green), full_scale);
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(ar), _mm_cvttpd_epi32(gb));
}
#endif

// The mask of byte `byte` (0..3 in memory order) of a 4-byte pixel read as
// a word.
TRELLISANT_PIXEL_INLINE constexpr uint32_t ByteMaskOfWord(int byte) {
    return std::endian::native == std::endian::little ? 0xFFu << (8 * byte)
                                                      : 0xFFu << (8 * (3 - byte));
}

// The one store of an unchanged 8-bit layer pixel, as a word: the word
// itself, or 0 where the alpha byte under alpha_mask is 0 (storing the
// pixel's own normalised values gives back every byte). The lanes make
// the same selection word by word (StoreLayerPixelLanes).
TRELLISANT_PIXEL_INLINE uint32_t KeptLayerWord(uint32_t word, uint32_t alpha_mask) {
    return (word & alpha_mask) != 0 ? word : 0;
}

struct Depth8 {
    using Pixel = PF_Pixel;
    TRELLISANT_PIXEL_INLINE static double Read(A_u_char v) { return kUnitOfByte[v]; }
    TRELLISANT_PIXEL_INLINE static A_u_char Write(double v) {
        return static_cast<A_u_char>(QuantisedLevel(v, 255.0));
    }
    TRELLISANT_PIXEL_INLINE static void Store(const WorkPixel& p, Pixel* out) {
#if defined(TRELLISANT_HAVE_SSE2)
        // Levels 0..255 pass both saturating packs unchanged.
        const __m128i words = _mm_packs_epi32(QuantisedLevels(p, 255.0), _mm_setzero_si128());
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(out, &bytes, sizeof bytes);
#else
        StoreByChannel<Depth8>(p, out);
#endif
    }
    // v / 255 * 255 + 0.5 truncates back to v for every byte: the layer
    // pixel is stored as it is.
    TRELLISANT_PIXEL_INLINE static void StoreLayer(const Pixel& layer, Pixel* out) {
        *out = layer.alpha > 0 ? layer : Pixel{};
    }
    // StoreLayer as one word and a selection on alpha rather than a branch.
    // Measured on an AMD EPYC (Zen 3): 5 % faster for the common pixel of a
    // run, 8 % slower for the other stores (a span's uncovered pixels, the
    // dense look's short runs), which keep StoreLayer.
    TRELLISANT_PIXEL_INLINE static void StoreLayerSelecting(const Pixel& layer, Pixel* out) {
        static_assert(sizeof(Pixel) == sizeof(uint32_t) && offsetof(Pixel, alpha) == 0);
        uint32_t word;
        std::memcpy(&word, &layer, sizeof word);
        word = KeptLayerWord(word, ByteMaskOfWord(offsetof(Pixel, alpha)));
        std::memcpy(out, &word, sizeof word);
    }
    TRELLISANT_PIXEL_INLINE static void StoreLayerInRange(const Pixel& layer, Pixel* out) {
        StoreLayer(layer, out);
    }
    TRELLISANT_PIXEL_INLINE static bool BlendsToItselfUncovered(const Pixel&) { return true; }
    static constexpr bool kEveryLayerPixelBlendsToItself = true;
};

struct Depth16 {
    using Pixel = PF_Pixel16;
#if defined(TRELLISANT_HAVE_SSE2)
    // The four channels of a pixel, each above full scale brought down to
    // it: v less what v exceeds 32768 by (a saturating subtraction).
    TRELLISANT_PIXEL_INLINE static __m128i FullScaleLevels(const Pixel& layer) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&layer));
        return _mm_sub_epi16(v, _mm_subs_epu16(v, _mm_set1_epi16(static_cast<short>(0x8000))));
    }
#endif
    TRELLISANT_PIXEL_INLINE static double Read(A_u_short v) {
        return static_cast<double>(v) * (1.0 / 32768.0);
    }
    TRELLISANT_PIXEL_INLINE static A_u_short Write(double v) {
        return static_cast<A_u_short>(QuantisedLevel(v, 32768.0));
    }
    TRELLISANT_PIXEL_INLINE static void Store(const WorkPixel& p, Pixel* out) {
#if defined(TRELLISANT_HAVE_SSE2)
        // Levels 0..32768 shifted down by 32768 fit the signed saturating pack;
        // flipping the top bit of each 16-bit result shifts them back.
        const __m128i shifted = _mm_sub_epi32(QuantisedLevels(p, 32768.0), _mm_set1_epi32(32768));
        const __m128i words = _mm_xor_si128(_mm_packs_epi32(shifted, shifted),
                                            _mm_set1_epi16(static_cast<short>(0x8000)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), words);
#else
        StoreByChannel<Depth16>(p, out);
#endif
    }
    // Levels above full scale come back as 32768; v * 2^-15 * 32768 + 0.5
    // truncates back to v below. Same as StoreLayerByChannel<Depth16>.
    TRELLISANT_PIXEL_INLINE static void StoreLayer(const Pixel& layer, Pixel* out) {
        if (layer.alpha == 0) {
            *out = Pixel{};
            return;
        }
#if defined(TRELLISANT_HAVE_SSE2)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), FullScaleLevels(layer));
#else
        auto level = [](A_u_short v) { return v < 32768 ? v : A_u_short{32768}; };
        *out = Pixel{level(layer.alpha), level(layer.red), level(layer.green), level(layer.blue)};
#endif
    }
    // StoreLayer with a selection on alpha instead of a branch.
    TRELLISANT_PIXEL_INLINE static void StoreLayerSelecting(const Pixel& layer, Pixel* out) {
#if defined(TRELLISANT_HAVE_SSE2)
        const __m128i levels = FullScaleLevels(layer);
        const __m128i alpha = _mm_shufflelo_epi16(levels, 0);  // alpha is the first word
        const __m128i transparent = _mm_cmpeq_epi16(alpha, _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_andnot_si128(transparent, levels));
#else
        StoreLayer(layer, out);
#endif
    }
    TRELLISANT_PIXEL_INLINE static void StoreLayerInRange(const Pixel& layer, Pixel* out) {
        StoreLayer(layer, out);
    }
    TRELLISANT_PIXEL_INLINE static bool BlendsToItselfUncovered(const Pixel&) { return true; }
    static constexpr bool kEveryLayerPixelBlendsToItself = true;
};

// 16-bit with full scale 65535 (other hosts' 16-bit pixels), in the host's
// channel order. Reading divides by 65535 like the 8-bit depth divides by
// 255; every level reads back to itself, and none lies above full scale.
struct Depth16Full {
    using Pixel = PF_Pixel16;
    TRELLISANT_PIXEL_INLINE static double Read(A_u_short v) { return v / 65535.0; }
    TRELLISANT_PIXEL_INLINE static A_u_short Write(double v) {
        return static_cast<A_u_short>(QuantisedLevel(v, 65535.0));
    }
    TRELLISANT_PIXEL_INLINE static void Store(const WorkPixel& p, Pixel* out) {
#if defined(TRELLISANT_HAVE_SSE2)
        // As Depth16::Store: levels 0..65535 shifted down by 32768 fit the
        // signed saturating pack; flipping the top bit shifts them back.
        const __m128i shifted = _mm_sub_epi32(QuantisedLevels(p, 65535.0), _mm_set1_epi32(32768));
        const __m128i words = _mm_xor_si128(_mm_packs_epi32(shifted, shifted),
                                            _mm_set1_epi16(static_cast<short>(0x8000)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), words);
#else
        StoreByChannel<Depth16Full>(p, out);
#endif
    }
    // v / 65535 * 65535 + 0.5 truncates back to v for every level.
    TRELLISANT_PIXEL_INLINE static void StoreLayer(const Pixel& layer, Pixel* out) {
        *out = layer.alpha > 0 ? layer : Pixel{};
    }
    TRELLISANT_PIXEL_INLINE static void StoreLayerSelecting(const Pixel& layer, Pixel* out) {
        StoreLayer(layer, out);
    }
    TRELLISANT_PIXEL_INLINE static void StoreLayerInRange(const Pixel& layer, Pixel* out) {
        StoreLayer(layer, out);
    }
    TRELLISANT_PIXEL_INLINE static bool BlendsToItselfUncovered(const Pixel&) { return true; }
    static constexpr bool kEveryLayerPixelBlendsToItself = true;
};

struct DepthFloat {
    using Pixel = PF_PixelFloat;
    TRELLISANT_PIXEL_INLINE static double Read(PF_FpShort v) { return static_cast<double>(v); }
    TRELLISANT_PIXEL_INLINE static PF_FpShort Write(double v) { return static_cast<PF_FpShort>(v); }
    TRELLISANT_PIXEL_INLINE static void Store(const WorkPixel& p, Pixel* out) {
        StoreByChannel<DepthFloat>(p, out);
    }
    TRELLISANT_PIXEL_INLINE static void StoreLayer(const Pixel& layer, Pixel* out) {
        StoreLayerByChannel<DepthFloat>(layer, out);
    }
    TRELLISANT_PIXEL_INLINE static void StoreLayerSelecting(const Pixel& layer, Pixel* out) {
        StoreLayer(layer, out);
    }
    // StoreLayer for a pixel whose colour channels are in range: they come
    // back from double unchanged, and so does an alpha above 0 (no NaN).
    TRELLISANT_PIXEL_INLINE static void StoreLayerInRange(const Pixel& layer, Pixel* out) {
        *out = layer.alpha > 0.0f ? layer : Pixel{};
    }
    // Colour channels in 0..1, none of them a negative zero. As unsigned
    // integers, the floats +0 .. 1 are the bits 0 .. kOneBits in order, and
    // every other float (negative, -0, above 1, infinite, NaN) lies above:
    // one comparison a channel, and none of them a branch.
    static constexpr uint32_t kOneBits = 0x3F800000u;
    TRELLISANT_PIXEL_INLINE static bool UnitChannel(PF_FpShort v) {
        return std::bit_cast<uint32_t>(v) <= kOneBits;
    }
    TRELLISANT_PIXEL_INLINE static bool BlendsToItselfUncovered(const Pixel& layer) {
        const uint32_t red = std::bit_cast<uint32_t>(layer.red);
        const uint32_t green = std::bit_cast<uint32_t>(layer.green);
        const uint32_t blue = std::bit_cast<uint32_t>(layer.blue);
        return std::max(std::max(red, green), blue) <= kOneBits;
    }
    static constexpr bool kEveryLayerPixelBlendsToItself = false;
};

// An 8-bit pixel in red, green, blue, alpha order (the frei0r filter's and
// OpenFX's), and Depth8 in that order.
struct PixelRgba8 {
    A_u_char red;
    A_u_char green;
    A_u_char blue;
    A_u_char alpha;
};

struct Depth8Rgba {
    using Pixel = PixelRgba8;
    TRELLISANT_PIXEL_INLINE static double Read(A_u_char v) { return Depth8::Read(v); }
    TRELLISANT_PIXEL_INLINE static A_u_char Write(double v) { return Depth8::Write(v); }
    TRELLISANT_PIXEL_INLINE static void Store(const WorkPixel& p, Pixel* out) {
        StoreByChannel<Depth8Rgba>(p, out);
    }
};

// The one store of a shaded pixel, in every depth and order: transparent
// where its alpha is not above 0 (NaN included), else through Depth::Store.
template <typename Depth>
TRELLISANT_PIXEL_INLINE void StoreShaded(const WorkPixel& shaded, typename Depth::Pixel* out) {
    if (!(shaded.alpha > 0.0)) {
        *out = typename Depth::Pixel{};
        return;
    }
    Depth::Store(shaded, out);
}

}  // namespace trellisant
