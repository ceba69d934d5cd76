/*
 * Makes, addresses, converts and copies the pixel buffers an effect works on. MakeImage fixes
 * depth, size and row stride; the other functions find pixels through PixelAddress, except for one
 * whole-buffer copy. WorldOf and WorldOfRect lend a buffer to an effect as a view that owns
 * nothing, so the HostImage must outlive it. StoreFloatPixel and LoadFloatPixel translate between
 * RGBA floats and the stored alpha-first layout, and MakeTestImage paints through the former.
 * Callers keep pixel coordinates inside the image.
 */
#include "offline_host/hosting/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace trellisant::offline {

// k8 shares the final return, so a value outside the enumerators also counts as 8-bit.
// PixelFormatOf falls back the same way, keeping size and format in step.
int BytesPerPixel(PixelDepth depth) {
    switch (depth) {
        case PixelDepth::k16: return static_cast<int>(sizeof(PF_Pixel16));
        case PixelDepth::k32: return static_cast<int>(sizeof(PF_PixelFloat));
        case PixelDepth::k8: break;
    }
    return static_cast<int>(sizeof(PF_Pixel));
}

PF_PixelFormat PixelFormatOf(PixelDepth depth) {
    switch (depth) {
        case PixelDepth::k16: return PF_PixelFormat_ARGB64;
        case PixelDepth::k32: return PF_PixelFormat_ARGB128;
        case PixelDepth::k8: break;
    }
    return PF_PixelFormat_ARGB32;
}

HostImage MakeImage(PixelDepth depth, int width, int height) {
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) {
        throw ImageError("image size " + std::to_string(width) + "x" + std::to_string(height) +
                         " is outside 1x1 to " + std::to_string(kMaxImageSide) + "x" +
                         std::to_string(kMaxImageSide));
    }
    HostImage image;
    image.depth = depth;
    image.width = width;
    image.height = height;
    const std::size_t row = static_cast<std::size_t>(width) * BytesPerPixel(depth);
    // Rounds up to a multiple of 64: 100 pixels at 8 bits per channel need 400 bytes and get 448,
    // while 16 pixels need exactly 64 and get no padding.
    const std::size_t padded = (row + 63) / 64 * 64;
    image.rowbytes = static_cast<A_long>(padded);
    image.storage = std::make_unique<std::byte[]>(padded * static_cast<std::size_t>(height));
    return image;
}

// The returned bytes are writable although the image is const: constness covers the struct's
// fields, not the pixels it points to. StoreFloatPixel and CopyInto depend on this.
std::byte* PixelAddress(const HostImage& image, int x, int y) {
    return image.storage.get() + static_cast<std::ptrdiff_t>(y) * image.rowbytes +
           static_cast<std::ptrdiff_t>(x) * BytesPerPixel(image.depth);
}

PF_EffectWorld WorldOf(const HostImage& image) {
    return WorldOfRect(image, PF_LRect{0, 0, image.width, image.height});
}

PF_EffectWorld WorldOfRect(const HostImage& image, const PF_LRect& rect) {
    PF_EffectWorld world{};
    // Right and bottom are clamped against the left and top already clamped, so an inverted or
    // outlying rectangle gives size 0, not a negative one. In an image 100 wide, edges 90 and 120
    // give a world 10 wide.
    const int left = std::clamp(rect.left, 0, image.width);
    const int top = std::clamp(rect.top, 0, image.height);
    const int right = std::clamp(rect.right, left, image.width);
    const int bottom = std::clamp(rect.bottom, top, image.height);
    world.data = reinterpret_cast<PF_PixelPtr>(PixelAddress(image, left, top));
    // Rows of a smaller rectangle still lie a full image row apart.
    world.rowbytes = image.rowbytes;
    world.width = right - left;
    world.height = bottom - top;
    world.extent_hint = PF_LRect{0, 0, world.width, world.height};
    world.host_pixel_format = PixelFormatOf(image.depth);
    return world;
}

// The largest input just fits in 32 bits: 65535 * 65536 + 65535 is 2^32 - 1, which divides to
// 32768.
A_u_short FileToHost16(A_u_short file_value) {
    // round(v * 32768 / 65535), halves rounded up, in integers.
    return static_cast<A_u_short>((std::uint32_t{file_value} * 65536u + 65535u) / 131070u);
}

A_u_short HostToFile16(A_u_short host_value) {
    // The cap also prevents overflow: 32768 * 131070 + 32768 still fits in 32 bits, but 32769 *
    // 131070 would not.
    const std::uint32_t v = std::min<std::uint32_t>(host_value, 32768u);
    return static_cast<A_u_short>((v * 131070u + 32768u) / 65536u);
}

namespace {

template <typename Channel>
Channel Quantise(float value, float full_scale) {
    // The effect's own rule: clamp to 0..1, scale, add 0.5, truncate; NaN is 0.
    const float c = value > 0.0f ? std::min(value, 1.0f) : 0.0f;
    // With c in 0..1 the cast stays in range: 0.5 gives 128 at full scale 255, and 1.0 gives 255.
    return static_cast<Channel>(c * full_scale + 0.5f);
}

}  // namespace

void StoreFloatPixel(const HostImage& image, int x, int y, const float rgba[4]) {
    std::byte* at = PixelAddress(image, x, y);
    switch (image.depth) {
        case PixelDepth::k8: {
            const PF_Pixel p{
                Quantise<A_u_char>(rgba[3], 255.0f), Quantise<A_u_char>(rgba[0], 255.0f),
                Quantise<A_u_char>(rgba[1], 255.0f), Quantise<A_u_char>(rgba[2], 255.0f)};
            std::memcpy(at, &p, sizeof p);
            break;
        }
        case PixelDepth::k16: {
            const PF_Pixel16 p{
                Quantise<A_u_short>(rgba[3], 32768.0f), Quantise<A_u_short>(rgba[0], 32768.0f),
                Quantise<A_u_short>(rgba[1], 32768.0f), Quantise<A_u_short>(rgba[2], 32768.0f)};
            std::memcpy(at, &p, sizeof p);
            break;
        }
        case PixelDepth::k32: {
            // Floats are stored as given, so values outside 0..1 and NaN survive.
            const PF_PixelFloat p{rgba[3], rgba[0], rgba[1], rgba[2]};
            std::memcpy(at, &p, sizeof p);
            break;
        }
    }
}

// Integer depths return the quantised value: 0.5 stored in 8 bits is 128 and reads back as 128 /
// 255, about 0.502.
void LoadFloatPixel(const HostImage& image, int x, int y, float rgba[4]) {
    const std::byte* at = PixelAddress(image, x, y);
    float argb[4] = {};
    switch (image.depth) {
        case PixelDepth::k8: {
            PF_Pixel p;
            std::memcpy(&p, at, sizeof p);
            const A_u_char c[4] = {p.alpha, p.red, p.green, p.blue};
            for (int i = 0; i < 4; ++i) argb[i] = static_cast<float>(c[i]) / 255.0f;
            break;
        }
        case PixelDepth::k16: {
            PF_Pixel16 p;
            std::memcpy(&p, at, sizeof p);
            const A_u_short c[4] = {p.alpha, p.red, p.green, p.blue};
            for (int i = 0; i < 4; ++i) argb[i] = static_cast<float>(c[i]) / 32768.0f;
            break;
        }
        case PixelDepth::k32: {
            PF_PixelFloat p;
            std::memcpy(&p, at, sizeof p);
            argb[0] = p.alpha;
            argb[1] = p.red;
            argb[2] = p.green;
            argb[3] = p.blue;
            break;
        }
    }
    rgba[0] = argb[1];
    rgba[1] = argb[2];
    rgba[2] = argb[3];
    rgba[3] = argb[0];
}

HostImage MakeTestImage(PixelDepth depth, int width, int height) {
    HostImage image = MakeImage(depth, width, height);
    // Chart rows: primaries and secondaries; a hue sweep at half saturation;
    // greys; the first row again at half alpha.
    static constexpr float kChart[3][8][3] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}, {0, 0, 0}},
        {{1, .5f, .5f},
         {1, .75f, .5f},
         {.75f, 1, .5f},
         {.5f, 1, .75f},
         {.5f, .75f, 1},
         {.75f, .5f, 1},
         {1, .5f, .75f},
         {.5f, .5f, .5f}},
        {{0, 0, 0},
         {1 / 7.f, 1 / 7.f, 1 / 7.f},
         {2 / 7.f, 2 / 7.f, 2 / 7.f},
         {3 / 7.f, 3 / 7.f, 3 / 7.f},
         {4 / 7.f, 4 / 7.f, 4 / 7.f},
         {5 / 7.f, 5 / 7.f, 5 / 7.f},
         {6 / 7.f, 6 / 7.f, 6 / 7.f},
         {1, 1, 1}}};
    // At 64 x 64 the chart fills rows 0 to 47, the gradient fills the rest, and the alpha strip
    // starts at x 60.
    const int chart_bottom = height * 3 / 4;
    const int strip_left = width - std::max(1, width / 16);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float rgba[4];
            if (y < chart_bottom) {
                // Columns divide the width left of the strip, so strip pixels would reach column 8
                // without the cap. An image one pixel wide has strip_left 0, hence the divisor of
                // at least 1.
                const int column = std::min(7, x * 8 / std::max(1, strip_left));
                const int row = std::min(3, y * 4 / std::max(1, chart_bottom));
                const float* c = kChart[row == 3 ? 0 : row][column];
                rgba[0] = c[0];
                rgba[1] = c[1];
                rgba[2] = c[2];
                rgba[3] = row == 3 ? 0.5f : 1.0f;
            } else {
                const float g =
                    width > 1 ? static_cast<float>(x) / static_cast<float>(width - 1) : 0.0f;
                rgba[0] = rgba[1] = rgba[2] = g;
                rgba[3] = 1.0f;
            }
            // Comes last so that it replaces the alpha set above while the colour stays.
            if (x >= strip_left) {
                rgba[3] = height > 1 ? 1.0f - static_cast<float>(y) / static_cast<float>(height - 1)
                                     : 1.0f;
            }
            StoreFloatPixel(image, x, y, rgba);
        }
    }
    return image;
}

int DownsampledSize(int full_size, const PF_RationalScale& scale) {
    // The denominator read as signed, as the effect reads it: one past
    // 2^31 - 1 is negative there and counts as 1, like 0.
    const auto signed_den = static_cast<A_long>(scale.den);
    const double den = signed_den < 1 ? 1.0 : static_cast<double>(signed_den);
    // Half of 101 gives 50.5 + 0.5, so 51. The limits are applied while the value is a double,
    // because converting one too large for int is undefined.
    const double size = static_cast<double>(scale.num) * full_size / den + 0.5;
    if (!(size >= 1.0)) return 1;
    if (size >= static_cast<double>(kMaxImageSide)) return kMaxImageSide;
    return static_cast<int>(size);
}

HostImage DownsampleNearest(const HostImage& source, int width, int height) {
    // Copying the buffer whole, padding included, needs equal strides, which MakeImage gives to
    // images of equal depth and width.
    if (width == source.width && height == source.height) {
        HostImage copy = MakeImage(source.depth, width, height);
        std::memcpy(copy.storage.get(), source.storage.get(),
                    static_cast<std::size_t>(source.rowbytes) * static_cast<std::size_t>(height));
        return copy;
    }
    HostImage image = MakeImage(source.depth, width, height);
    const std::size_t pixel = static_cast<std::size_t>(BytesPerPixel(source.depth));
    for (int y = 0; y < height; ++y) {
        // Takes the centre of output row y in source rows: going from 6 rows to 3 picks 6/6, 18/6
        // and 30/6, so rows 1, 3 and 5. Columns work alike.
        const std::int64_t sy =
            std::min<std::int64_t>(source.height - 1, (2 * std::int64_t{y} + 1) * source.height /
                                                          (2 * std::int64_t{height}));
        for (int x = 0; x < width; ++x) {
            const std::int64_t sx =
                std::min<std::int64_t>(source.width - 1, (2 * std::int64_t{x} + 1) * source.width /
                                                             (2 * std::int64_t{width}));
            std::memcpy(PixelAddress(image, x, y),
                        PixelAddress(source, static_cast<int>(sx), static_cast<int>(sy)), pixel);
        }
    }
    return image;
}

void CopyInto(const HostImage& frame, const HostImage& tile, int x, int y) {
    const std::size_t pixel = static_cast<std::size_t>(BytesPerPixel(tile.depth));
    // Clips at the right edge: a tile 64 wide at x 64 in a frame 100 wide copies 36 columns. x and
    // y must be 0 or more.
    const int columns = std::min(tile.width, frame.width - x);
    // A negative count would become a huge size_t in the copy below. Tiles of another depth are
    // skipped, not converted.
    if (columns <= 0 || frame.depth != tile.depth) return;
    for (int row = 0; row < tile.height && y + row < frame.height; ++row) {
        std::memcpy(PixelAddress(frame, x, y + row), PixelAddress(tile, 0, row),
                    pixel * static_cast<std::size_t>(columns));
    }
}

}  // namespace trellisant::offline
