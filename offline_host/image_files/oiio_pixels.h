// Pixel layout conversions shared by OpenImageIO's reader and writers: the
// host depth a file's channel type maps to, and host pixels packed into a
// file's interleaved RGB(A) channels.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "offline_host/hosting/image.h"

namespace trellisant::offline {

// 8-bit types read as 8-bit, 16-bit as 16-bit, everything else as float.
inline PixelDepth DepthOfFile(const OIIO_NAMESPACE::TypeDesc& format) {
    switch (format.basetype) {
        case OIIO_NAMESPACE::TypeDesc::UINT8:
        case OIIO_NAMESPACE::TypeDesc::INT8: return PixelDepth::k8;
        case OIIO_NAMESPACE::TypeDesc::UINT16:
        case OIIO_NAMESPACE::TypeDesc::INT16: return PixelDepth::k16;
        default: return PixelDepth::k32;
    }
}

// The image's pixels as interleaved red, green, blue (and alpha when
// channels is 4), each channel through `convert`.
template <typename FileChannel, typename HostPixel, typename Convert>
std::vector<FileChannel> PackFilePixels(const HostImage& image, int channels, Convert convert) {
    std::vector<FileChannel> data(static_cast<std::size_t>(image.width) *
                                  static_cast<std::size_t>(image.height) *
                                  static_cast<std::size_t>(channels));
    FileChannel* file = data.data();
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            HostPixel p;
            std::memcpy(&p, PixelAddress(image, x, y), sizeof p);
            *file++ = convert(p.red);
            *file++ = convert(p.green);
            *file++ = convert(p.blue);
            if (channels == 4) *file++ = convert(p.alpha);
        }
    }
    return data;
}

}  // namespace trellisant::offline
