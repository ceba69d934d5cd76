// Encoding TIFF into memory for builds without OpenImageIO: uncompressed
// little-endian RGBA with unassociated alpha in one strip, 8-bit and 16-bit
// unsigned or 32-bit float.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "offline_host/hosting/path_text.h"
#include "offline_host/image_files/image_encode.h"
#include "offline_host/image_files/image_io.h"
#include "offline_host/image_files/tiff_read.h"

namespace trellisant::offline {

using namespace tiff;

namespace {

bool HasTiffExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // Lower-casing lets ".TIF" match; the lambda takes unsigned char because tolower is undefined
    // for negative char values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".tif" || extension == ".tiff";
}

struct TiffWriter {
    std::vector<std::uint8_t> bytes;

    // Appends the low `width` bytes of `value`, lowest first, whatever the machine's byte order:
    // Put(258, 2) gives 02 01. `width` must not exceed 4, or the shift would reach the size of the
    // type.
    void Put(std::uint32_t value, unsigned width) {
        for (unsigned i = 0; i < width; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    // Appends one 12-byte directory entry. `value` is the datum itself when it fits in four bytes,
    // otherwise the file offset where the data lies.
    void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        Put(tag, 2);
        Put(type, 2);
        Put(count, 4);
        // A single SHORT sits in the low bytes of the value field.
        Put(value, 4);
    }
};

}  // namespace

void CheckImageFileWritable(const std::filesystem::path& format_of) {
    if (!HasTiffExtension(format_of)) {
        throw ImageError("cannot write " + PathText(format_of) +
                         ": this build writes TIFF files only (.tif, .tiff)");
    }
}

std::vector<unsigned char> EncodeImage(const HostImage& image,
                                       const std::filesystem::path& format_of) {
    // Refuses a wrong extension before any memory is taken for the pixels.
    CheckImageFileWritable(format_of);
    const std::filesystem::path& file = format_of;
    const std::uint32_t bits = image.depth == PixelDepth::k8    ? 8
                               : image.depth == PixelDepth::k16 ? 16
                                                                : 32;
    const std::uint32_t format = image.depth == PixelDepth::k32 ? kSampleFloat : kSampleUnsigned;
    const std::uint32_t width = static_cast<std::uint32_t>(image.width);
    const std::uint32_t height = static_cast<std::uint32_t>(image.height);
    // Computed in 64 bits so that a large image reaches the size check below instead of wrapping:
    // 40000x40000 in 8 bits needs 6,400,000,000 bytes and is refused.
    const std::uint64_t data_size = std::uint64_t{width} * height * 4 * (bits / 8);
    constexpr std::uint16_t kEntryCount = 12;
    constexpr std::uint32_t kDirectory = 8;
    // 8 + 2 + 12 * 12 + 4 = 158, just past the directory. Adding an entry means raising
    // kEntryCount too, or every offset derived from it is wrong.
    constexpr std::uint32_t kArrays =
        kDirectory + 2 + 12 * kEntryCount + 4;  // BitsPerSample, SampleFormat
    // The two arrays take four 2-byte values each, 16 bytes together, so the pixels start at 174.
    constexpr std::uint32_t kPixels = kArrays + 16;
    if (data_size > 0xFFFFFFFFull - kPixels) {
        throw ImageError("cannot write " + PathText(file) + ": the image is too large for TIFF");
    }

    TiffWriter out;
    // Reserves the exact final size, since growing the vector would hold the old and new buffers
    // at once and exceed the single copy EncodedPixelCopies reports.
    out.bytes.reserve(kPixels + static_cast<std::size_t>(data_size));
    out.Put('I' | ('I' << 8), 2);
    out.Put(42, 2);
    out.Put(kDirectory, 4);
    out.Put(kEntryCount, 2);
    // TIFF requires entries in ascending tag order, so a new one must go in its sorted place.
    out.Entry(kTagImageWidth, kTypeLong, 1, width);
    out.Entry(kTagImageLength, kTypeLong, 1, height);
    // Four SHORTs need 8 bytes and do not fit in the entry, so it holds their offset; SampleFormat
    // does the same, 8 bytes further on.
    out.Entry(kTagBitsPerSample, kTypeShort, 4, kArrays);
    out.Entry(kTagCompression, kTypeShort, 1, 1);
    out.Entry(kTagPhotometric, kTypeShort, 1, kPhotometricRgb);
    out.Entry(kTagStripOffsets, kTypeLong, 1, kPixels);
    out.Entry(kTagSamplesPerPixel, kTypeShort, 1, 4);
    out.Entry(kTagRowsPerStrip, kTypeLong, 1, height);
    out.Entry(kTagStripByteCounts, kTypeLong, 1, static_cast<std::uint32_t>(data_size));
    out.Entry(kTagPlanarConfiguration, kTypeShort, 1, 1);
    out.Entry(kTagExtraSamples, kTypeShort, 1, kExtraUnassociatedAlpha);
    out.Entry(kTagSampleFormat, kTypeShort, 4, kArrays + 8);
    out.Put(0, 4);  // no further directory
    // These two loops must fill exactly the 16 bytes between kArrays and kPixels, in this order,
    // because the offsets are already written.
    for (int i = 0; i < 4; ++i) out.Put(bits, 2);
    for (int i = 0; i < 4; ++i) out.Put(format, 2);

    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::byte* pixel = PixelAddress(image, x, y);
            if (image.depth == PixelDepth::k8) {
                PF_Pixel p;
                std::memcpy(&p, pixel, sizeof p);
                // Channels are picked by name, so the file gets RGBA whatever their order in the
                // host's pixel struct.
                for (A_u_char v : {p.red, p.green, p.blue, p.alpha}) out.Put(v, 1);
            } else if (image.depth == PixelDepth::k16) {
                PF_Pixel16 p;
                std::memcpy(&p, pixel, sizeof p);
                for (A_u_short v : {p.red, p.green, p.blue, p.alpha}) out.Put(HostToFile16(v), 2);
            } else {
                PF_PixelFloat p;
                std::memcpy(&p, pixel, sizeof p);
                for (float v : {p.red, p.green, p.blue, p.alpha}) {
                    std::uint32_t raw;
                    // Copies the float's bit pattern, so values outside 0..1 reach the file
                    // unchanged.
                    std::memcpy(&raw, &v, sizeof raw);
                    out.Put(raw, 4);
                }
            }
        }
    }

    // A member is not moved implicitly on return; without std::move the whole encoded file would
    // be copied.
    return std::move(out.bytes);
}

int EncodedPixelCopies() { return 1; }

}  // namespace trellisant::offline
