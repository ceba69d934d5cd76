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

#include "offline_host/hosting/path_text.h"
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

// For 8- and 16-bit samples only: any depth other than 8 is read as two bytes. FillImage calls it
// just where the file and the image share one of these depths.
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
    // Indices count channels within a pixel; FillImage multiplies them by the sample size.
    std::uint32_t colour[3];
    bool has_alpha;
    // Filled in even when has_alpha is false, and may then point past the pixel, so has_alpha must
    // be tested before it is used.
    std::uint32_t alpha;
};

ChannelMap MapChannels(const TiffLayout& layout) {
    // Grey repeats channel 0 in all three colours. A two-channel file gives colours 0, 0, 0 and
    // alpha 1; further channels of a grey file are ignored.
    if (layout.photometric == kPhotometricGrey) return {{0, 0, 0}, layout.samples >= 2, 1};
    return {{0, 1, 2}, layout.samples >= 4, 3};
}

// Fills rows first_row.. of the image from `rows` rows of packed samples.
void FillRows(const TiffReader& in, const TiffLayout& layout, std::uint32_t first_row,
              std::uint32_t rows, const std::uint8_t* samples, const HostImage& image) {
    const ChannelMap map = MapChannels(layout);
    const std::size_t sample_bytes = layout.bits / 8;
    const std::size_t pixel_bytes = sample_bytes * layout.samples;
    const bool same_depth = DepthOfFile(layout) == image.depth;
    for (std::uint32_t row = 0; row < rows; ++row) {
        const int y = static_cast<int>(first_row + row);
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* pixel =
                samples + (std::size_t(row) * layout.width + std::size_t(x)) * pixel_bytes;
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

// The open file and what its header declares.
struct OpenTiff {
    std::ifstream stream;
    TiffReader in;
    TiffLayout layout;
};

void Open(const std::filesystem::path& file, OpenTiff& tiff) {
    CheckInputFile(file);
    tiff.in.file = PathText(file);
    tiff.stream.open(file, std::ios::binary);
    if (!tiff.stream) tiff.in.Fail("cannot open");
    tiff.stream.seekg(0, std::ios::end);
    const std::streamoff size = tiff.stream.tellg();
    if (size < 0) tiff.in.Fail("cannot tell its size");
    tiff.in.stream = &tiff.stream;
    tiff.in.size = static_cast<std::uint64_t>(size);
    tiff.layout = ReadHeader(tiff.in);
}

DeclaredImage DeclaredOf(const TiffLayout& layout) {
    DeclaredImage declared{layout.width, layout.height, layout.samples, DepthOfFile(layout)};
    declared.buffered_channels = 0;
    declared.buffered_bytes = StripBufferBytes(layout);
    return declared;
}

}  // namespace

DeclaredImage ProbeImageFile(const std::filesystem::path& file) {
    OpenTiff tiff;
    Open(file, tiff);
    return DeclaredOf(tiff.layout);
}

HostImage ReadImageFile(const std::filesystem::path& file, std::optional<PixelDepth> depth,
                        const AcceptDeclaredImage& accept) {
    OpenTiff tiff;
    Open(file, tiff);
    const TiffLayout& layout = tiff.layout;
    if (accept) accept(DeclaredOf(layout));
    HostImage image;
    try {
        image =
            MakeImage(depth.value_or(DepthOfFile(layout)),
                      static_cast<int>(std::min<std::uint32_t>(layout.width, kMaxImageSide + 1)),
                      static_cast<int>(std::min<std::uint32_t>(layout.height, kMaxImageSide + 1)));
    } catch (const ImageError& error) {
        tiff.in.Fail(error.what());
    }
    ReadStrips(tiff.in, layout,
               [&](std::uint32_t first_row, std::uint32_t rows, const std::uint8_t* samples) {
                   FillRows(tiff.in, layout, first_row, rows, samples, image);
               });
    return image;
}

void WriteImageFile(const std::filesystem::path& file, const std::filesystem::path& format_of,
                    const HostImage& image) {
    const std::vector<unsigned char> bytes = EncodeImage(image, format_of);
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    if (!stream.flush()) throw ImageError("cannot write " + PathText(file) + ": write failed");
}

}  // namespace trellisant::offline
