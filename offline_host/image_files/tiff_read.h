// The TIFF reader's pieces, shared by the files that make it up: the tags it
// reads, the file's bytes, the layout its directory declares, and the strips
// decoded into rows of samples.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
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

// The file being read: its header, directory and strips are read from it
// where they lie, never the whole file.
struct TiffReader {
    std::ifstream* stream = nullptr;
    std::uint64_t size = 0;
    bool big_endian = false;
    std::string file;

    [[noreturn]] void Fail(const std::string& why) const {
        throw ImageError("cannot read " + file + ": " + why);
    }
    // `count` bytes at `offset`; fails when they lie past the end.
    void ReadBytes(std::uint64_t offset, std::uint64_t count, std::uint8_t* into) const;
    std::vector<std::uint8_t> Bytes(std::uint64_t offset, std::uint64_t count) const {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
        ReadBytes(offset, count, bytes.data());
        return bytes;
    }
    // An unsigned value of `width` bytes in the file's byte order.
    std::uint32_t Value(const std::uint8_t* bytes, unsigned width) const {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | bytes[big_endian ? i : width - 1 - i];
        return value;
    }
    std::uint32_t Read(std::uint64_t offset, unsigned width) const {
        std::uint8_t bytes[4];
        ReadBytes(offset, width, bytes);
        return Value(bytes, width);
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

// The bytes of one row of samples, and the rows strip `strip` holds.
std::uint64_t RowBytes(const TiffLayout& layout);
std::uint64_t RowsPerStrip(const TiffLayout& layout);
std::uint32_t StripRows(const TiffLayout& layout, std::size_t strip);

// The bytes a strip takes in the file as it is read: an uncompressed one
// its rows (padding after them is skipped), a compressed one its count.
std::uint64_t StripExtent(const TiffLayout& layout, std::size_t strip);

// The most bytes the reader holds beside the image: one strip as stored and
// decoded.
std::uint64_t StripBufferBytes(const TiffLayout& layout);

// Checks the file's header and reads the layout of its first directory.
TiffLayout ReadHeader(TiffReader& in);

// Reads the strips one at a time, decoding compressed ones, and hands each
// strip's rows of packed samples (file byte order, predictor undone) to
// `rows` with the first row's number.
using TakeRows =
    std::function<void(std::uint32_t first_row, std::uint32_t rows, const std::uint8_t* samples)>;
void ReadStrips(const TiffReader& in, const TiffLayout& layout, const TakeRows& rows);

}  // namespace trellisant::offline::tiff
