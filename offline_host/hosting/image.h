// Images as the offline host holds them: pixel buffers in the effect host's
// own layouts (alpha, red, green, blue; 8-bit 0..255, 16-bit 0..32768, float),
// plus the conversions every image back end and the renderer driver share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "host_api/host_api.h"

namespace trellisant::offline {

enum class PixelDepth : int { k8 = 8, k16 = 16, k32 = 32 };

int BytesPerPixel(PixelDepth depth);
PF_PixelFormat PixelFormatOf(PixelDepth depth);

// Largest width or height the host accepts: point values are 16.16 fixed
// point, so positions beyond +-32767 pixels cannot be expressed anyway.
inline constexpr int kMaxImageSide = 30000;

// An image or a failed image operation: the message names the file and why.
struct ImageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A pixel buffer owned by the host. Rows are padded to 64 bytes so that an
// effect relying on rowbytes == width * pixel size is caught.
struct HostImage {
    PixelDepth depth = PixelDepth::k8;
    int width = 0;
    int height = 0;
    A_long rowbytes = 0;
    std::unique_ptr<std::byte[]> storage;
};

// Zero-filled (transparent black). Throws ImageError for sizes out of range.
HostImage MakeImage(PixelDepth depth, int width, int height);

std::byte* PixelAddress(const HostImage& image, int x, int y);

// A world describing the image (or a rectangle of it) without copying.
PF_EffectWorld WorldOf(const HostImage& image);
PF_EffectWorld WorldOfRect(const HostImage& image, const PF_LRect& rect);

// The host's 16-bit scale (0..32768) against a file's (0..65535), rounded to
// nearest; both directions map the end points exactly.
A_u_short FileToHost16(A_u_short file_value);
A_u_short HostToFile16(A_u_short host_value);

// Stores straight RGBA floats (0..1 nominal) in the image's depth, with the
// effect's own quantisation rule for the integer depths.
void StoreFloatPixel(const HostImage& image, int x, int y, const float rgba[4]);
// Reads a pixel back as RGBA floats on the 0..1 scale of its depth.
void LoadFloatPixel(const HostImage& image, int x, int y, float rgba[4]);

// The built-in test layer: a colour chart over a grey gradient, with a strip of
// decreasing alpha on the right and translucent patches.
HostImage MakeTestImage(PixelDepth depth, int width, int height);

// The layer size at a downsample factor, computed exactly as effects do:
// (num * size) / den + 0.5 truncated, at least 1, with the denominator read
// as a signed A_long and taken as 1 below 1 (host/render_commands.cpp).
int DownsampledSize(int full_size, const PF_RationalScale& scale);

// Nearest-neighbour downsample: output pixel (i, j) takes the source pixel
// under its centre. Pixel values pass through unchanged.
HostImage DownsampleNearest(const HostImage& source, int width, int height);

// Copies `tile` into `frame` with its top-left corner at (x, y).
void CopyInto(const HostImage& frame, const HostImage& tile, int x, int y);

}  // namespace trellisant::offline
