// The TIFF reader's pieces, shared by the files that make it up: the tags it
// reads, the file's bytes, the layout its directory declares, and the strips
// decoded into rows of samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "offline_host/hosting/image.h"
#include "offline_host/image_files/image_io.h"

namespace trellisant::offline::tiff {

enum : std::uint16_t {
    kTagImageWidth = 256,
    kTagImageLength = 257,
    kTagBitsPerSample = 258,
    kTagCompression = 259,
    kTagPhotometric = 262,
    kTagStripOffsets = 273,
    kTagSamplesPerPixel = 277,
    kTagRowsPerStrip = 278,
    kTagStripByteCounts = 279,
    kTagPlanarConfiguration = 284,
    kTagPredictor = 317,
    kTagExtraSamples = 338,
    kTagSampleFormat = 339,
    kTagTileWidth = 322,
};

enum : std::uint16_t { kTypeShort = 3, kTypeLong = 4 };
enum : std::uint16_t { kSampleUnsigned = 1, kSampleFloat = 3 };
enum : std::uint16_t { kPhotometricGrey = 1, kPhotometricRgb = 2 };
enum : std::uint16_t { kExtraUnassociatedAlpha = 2 };
enum : std::uint16_t {
    kCompressionNone = 1,
    kCompressionLzw = 5,
    kCompressionDeflate = 8,
    kCompressionDeflateOld = 32946,
};
enum : std::uint16_t { kPredictorNone = 1, kPredictorHorizontal = 2, kPredictorFloat = 3 };

struct TiffReader {
    const std::vector<std::uint8_t>& bytes;
    bool big_endian = false;
    std::string file;

    [[noreturn]] void Fail(const std::string& why) const {
        throw ImageError("cannot read " + file + ": " + why);
    }
    std::uint32_t Read(std::uint64_t offset, unsigned width) const {
        if (offset > bytes.size() || width > bytes.size() - offset) Fail("the file is truncated");
        std::uint32_t value = 0;
        for (unsigned i = 0; i < width; ++i) {
            const std::uint32_t byte =
                bytes[static_cast<std::size_t>(offset) + (big_endian ? i : width - 1 - i)];
            value = (value << 8) | byte;
        }
        return value;
    }
    std::uint16_t U16(std::uint64_t offset) const {
        return static_cast<std::uint16_t>(Read(offset, 2));
    }
    std::uint32_t U32(std::uint64_t offset) const { return Read(offset, 4); }
};

// The sample layout of the file, and where its strips lie.
struct TiffLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t samples = 1;
    std::uint32_t bits = 1;
    std::uint32_t sample_format = kSampleUnsigned;
    std::uint32_t photometric = kPhotometricRgb;
    std::uint32_t rows_per_strip = 0xFFFFFFFFu;
    std::uint32_t compression = kCompressionNone;
    std::uint32_t predictor = kPredictorNone;
    std::vector<std::uint32_t> strip_offsets;
    std::vector<std::uint32_t> strip_byte_counts;
};

PixelDepth DepthOfFile(const TiffLayout& layout);

// The most bytes `stored` bytes of strips can decode to.
std::uint64_t MaxDecodedBytes(const TiffLayout& layout, std::uint64_t stored);

// Checks the file's header and reads the layout of its first directory.
TiffLayout ReadHeader(TiffReader& in);

// Gathers the strips into rows of packed samples, decoding compressed ones,
// checking every bound.
std::vector<std::uint8_t> ReadSamples(const TiffReader& in, const TiffLayout& layout);

}  // namespace trellisant::offline::tiff
