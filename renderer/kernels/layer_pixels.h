// Depth8::StoreLayer over many 4-byte pixels at once: each pixel copied, or
// zeroed where its alpha byte is 0. Shared by the instruction-set table's
// run stores (renderer/isa/) and the row functions' inline span stores
// (pixel_access.cpp). Private to the renderer.
#pragma once

#include <cstdint>
#include <cstring>

#include "renderer/kernels/lanes.h"
#include "renderer/shading/pixel_math.h"
#include "renderer/shading/pixel_traits.h"

namespace trellisant {

// count pixels from in to out, one by one. in and out may be the same
// buffer, not otherwise overlapping.
TRELLISANT_PIXEL_INLINE void StoreLayerPixelsOneByOne(const uint8_t* in, uint8_t* out,
                                                      int64_t count, int alpha_byte) {
    const uint32_t alpha_mask = ByteMaskOfWord(alpha_byte);
    for (int64_t i = 0; i < count; ++i) {
        uint32_t word;
        std::memcpy(&word, in + 4 * i, sizeof word);
        word = KeptLayerWord(word, alpha_mask);
        std::memcpy(out + 4 * i, &word, sizeof word);
    }
}

#if defined(TRELLISANT_SPAN_VECTORS)
// The same as 32-bit lanes, kBytes bytes a register (16: SSE2, every x86-64
// processor; 32: in isa/avx2.cpp), the last few one by one.
template <int kBytes>
TRELLISANT_PIXEL_INLINE void StoreLayerPixelLanes(const uint8_t* in, uint8_t* out, int64_t count,
                                                  int alpha_byte) {
    typedef uint32_t Pixels __attribute__((vector_size(kBytes)));
    constexpr int64_t kPixels = kBytes / 4;
    const uint32_t alpha_mask = ByteMaskOfWord(alpha_byte);
    int64_t i = 0;
    for (; i + kPixels <= count; i += kPixels) {
        Pixels pixels;
        std::memcpy(&pixels, in + 4 * i, sizeof pixels);
        const Pixels visible = reinterpret_cast<Pixels>((pixels & alpha_mask) != 0);
        const Pixels kept = pixels & visible;
        std::memcpy(out + 4 * i, &kept, sizeof kept);
    }
    StoreLayerPixelsOneByOne(in + 4 * i, out + 4 * i, count - i, alpha_byte);
}
#endif

// The few pixels of a span, inline, with the baseline instruction set.
TRELLISANT_PIXEL_INLINE void StoreFewLayerPixels8(const uint8_t* in, uint8_t* out, int count,
                                                  int alpha_byte) {
#if defined(TRELLISANT_SPAN_VECTORS)
    StoreLayerPixelLanes<16>(in, out, count, alpha_byte);
#else
    StoreLayerPixelsOneByOne(in, out, count, alpha_byte);
#endif
}

}  // namespace trellisant
