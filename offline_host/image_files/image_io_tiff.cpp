// Image files as baseline TIFF, for builds without OpenImageIO (the Windows
// offline host). Writes uncompressed little-endian RGBA with unassociated
// alpha in one strip: 8-bit and 16-bit unsigned, 32-bit float
// (image_encode_tiff.cpp). Reads what it writes, and the common variants of
// it: either byte order, several strips, grey or RGB with or without alpha,
// uncompressed, deflate (zlib) or LZW compressed, with or without a
// horizontal or floating-point predictor (what OpenImageIO and libtiff
// write). Anything tiled, planar, otherwise compressed or of another sample
// type is refused with the reason.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "offline_host/image_files/image_encode.h"
#include "offline_host/image_files/image_io.h"
#include "offline_host/image_files/input_file.h"
#include "offline_host/image_files/tiff_read.h"

namespace trellisant::offline {

using namespace tiff;

namespace {

// One channel value of a file sample on the 0..1 scale of its type.
float SampleAsFloat(const TiffReader& in, const TiffLayout& layout, const std::uint8_t* sample) {
    std::uint32_t raw = 0;
    const unsigned width = layout.bits / 8;
    for (unsigned i = 0; i < width; ++i)
        raw = (raw << 8) | sample[in.big_endian ? i : width - 1 - i];
    if (layout.sample_format == kSampleFloat) {
        float value;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    return static_cast<float>(raw) / (layout.bits == 8 ? 255.0f : 65535.0f);
}

std::uint32_t SampleAsInteger(const TiffReader& in, const TiffLayout& layout,
                              const std::uint8_t* sample) {
    return layout.bits == 8
               ? sample[0]
               : static_cast<std::uint32_t>(in.big_endian ? (sample[0] << 8) | sample[1]
                                                          : (sample[1] << 8) | sample[0]);
}

// The file channel feeding red, green, blue; alpha is the channel after the
// colour ones when there is one.
struct ChannelMap {
    std::uint32_t colour[3];
    bool has_alpha;
    std::uint32_t alpha;
};

ChannelMap MapChannels(const TiffLayout& layout) {
    if (layout.photometric == kPhotometricGrey) return {{0, 0, 0}, layout.samples >= 2, 1};
    return {{0, 1, 2}, layout.samples >= 4, 3};
}

void FillImage(const TiffReader& in, const TiffLayout& layout,
               const std::vector<std::uint8_t>& samples, const HostImage& image) {
    const ChannelMap map = MapChannels(layout);
    const std::size_t sample_bytes = layout.bits / 8;
    const std::size_t pixel_bytes = sample_bytes * layout.samples;
    const bool same_depth = DepthOfFile(layout) == image.depth;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* pixel =
                samples.data() + (std::size_t(y) * layout.width + std::size_t(x)) * pixel_bytes;
            const std::uint32_t order[4] = {map.colour[0], map.colour[1], map.colour[2], map.alpha};
            // Same depth: exact copies (16-bit rescaled to the host's range).
            if (same_depth && image.depth == PixelDepth::k8) {
                PF_Pixel p{255, 0, 0, 0};
                A_u_char* rgba[4] = {&p.red, &p.green, &p.blue, &p.alpha};
                for (int c = 0; c < 4; ++c) {
                    if (c < 3 || map.has_alpha) {
                        *rgba[c] = static_cast<A_u_char>(
                            SampleAsInteger(in, layout, pixel + order[c] * sample_bytes));
                    }
                }
                std::memcpy(PixelAddress(image, x, y), &p, sizeof p);
                continue;
            }
            if (same_depth && image.depth == PixelDepth::k16) {
                PF_Pixel16 p{32768, 0, 0, 0};
                A_u_short* rgba[4] = {&p.red, &p.green, &p.blue, &p.alpha};
                for (int c = 0; c < 4; ++c) {
                    if (c < 3 || map.has_alpha) {
                        const auto file = static_cast<A_u_short>(
                            SampleAsInteger(in, layout, pixel + order[c] * sample_bytes));
                        *rgba[c] = FileToHost16(file);
                    }
                }
                std::memcpy(PixelAddress(image, x, y), &p, sizeof p);
                continue;
            }
            float rgba[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            for (int c = 0; c < 4; ++c) {
                if (c < 3 || map.has_alpha)
                    rgba[c] = SampleAsFloat(in, layout, pixel + order[c] * sample_bytes);
            }
            if (image.depth == PixelDepth::k32) {
                const PF_PixelFloat p{rgba[3], rgba[0], rgba[1], rgba[2]};
                std::memcpy(PixelAddress(image, x, y), &p, sizeof p);
            } else {
                StoreFloatPixel(image, x, y, rgba);
            }
        }
    }
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& file) {
    CheckInputFile(file);
    std::ifstream stream(file, std::ios::binary);
    if (!stream) throw ImageError("cannot read " + file.string() + ": cannot open");
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(stream),
                                    std::istreambuf_iterator<char>()};
    if (stream.bad()) throw ImageError("cannot read " + file.string() + ": read failed");
    return bytes;
}

}  // namespace

DeclaredImage ProbeImageFile(const std::filesystem::path& file) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(file);
    TiffReader in{bytes, false, file.string()};
    const TiffLayout layout = ReadHeader(in);
    return DeclaredImage{layout.width, layout.height, layout.samples, DepthOfFile(layout)};
}

HostImage ReadImageFile(const std::filesystem::path& file, std::optional<PixelDepth> depth,
                        const AcceptDeclaredImage& accept) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(file);
    TiffReader in{bytes, false, file.string()};
    const TiffLayout layout = ReadHeader(in);
    if (accept)
        accept(DeclaredImage{layout.width, layout.height, layout.samples, DepthOfFile(layout)});
    HostImage image;
    try {
        image =
            MakeImage(depth.value_or(DepthOfFile(layout)),
                      static_cast<int>(std::min<std::uint32_t>(layout.width, kMaxImageSide + 1)),
                      static_cast<int>(std::min<std::uint32_t>(layout.height, kMaxImageSide + 1)));
    } catch (const ImageError& error) {
        in.Fail(error.what());
    }
    FillImage(in, layout, ReadSamples(in, layout), image);
    return image;
}

void WriteImageFile(const std::filesystem::path& file, const std::filesystem::path& format_of,
                    const HostImage& image) {
    const std::vector<unsigned char> bytes = EncodeImage(image, format_of);
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    if (!stream.flush()) throw ImageError("cannot write " + file.string() + ": write failed");
}

}  // namespace trellisant::offline
