#include "bench/frame/empty_pixel.h"

// In its own translation unit so the call through the iterator stays a call.
PF_Err EmptyPixelFunc(void*, A_long, A_long, PF_Pixel*, PF_Pixel*) { return PF_Err_NONE; }
