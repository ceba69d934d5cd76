/*
 * Supplies a no-op for each of three pixel types, reporting success so that an iteration is not
 * cut short.
 */
#include "bench/renderer/empty_pixel_func.h"

namespace trellisant::bench {

PF_Err EmptyPixelFunc8(void*, A_long, A_long, PF_Pixel*, PF_Pixel*) { return PF_Err_NONE; }
PF_Err EmptyPixelFunc16(void*, A_long, A_long, PF_Pixel16*, PF_Pixel16*) { return PF_Err_NONE; }
PF_Err EmptyPixelFuncFloat(void*, A_long, A_long, PF_PixelFloat*, PF_PixelFloat*) {
    return PF_Err_NONE;
}

}  // namespace trellisant::bench
