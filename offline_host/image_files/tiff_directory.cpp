// The TIFF reader's directory: the layout of the first image, checked
// against what the reader supports and against the file's size.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "offline_host/image_files/tiff_read.h"

namespace trellisant::offline::tiff {

namespace {

// One directory entry: its values as unsigned integers (SHORT or LONG only,
// which is all the tags read here use).
struct TiffField {
    // SHORT values are widened, so callers handle both types alike. The list is empty when the
    // entry's count is 0.
    std::vector<std::uint32_t> values;
};

// An entry is 12 bytes: the tag at 0, the type at 2, the count at 4, and at 8 either the values or
// their offset in the file.
TiffField ReadField(const TiffReader& in, std::uint64_t entry) {
    const std::uint16_t type = in.U16(entry + 2);
    const std::uint32_t count = in.U32(entry + 4);
    if (type != kTypeShort && type != kTypeLong)
        in.Fail("unexpected field type " + std::to_string(type));
    const unsigned width = type == kTypeShort ? 2 : 4;
    // Bounds the count by the file's size before memory is reserved for it. In a 1000-byte file a
    // SHORT field may claim at most 501 values here; the read of the bytes then applies the exact
    // limit.
    if (count > in.size / width + 1) in.Fail("a field is longer than the file");
    const std::uint64_t total = std::uint64_t{count} * width;
    // Values of four bytes or fewer sit in the entry itself: two SHORTs are read from entry + 8,
    // while three SHORTs (6 bytes) are read from the offset stored there.
    const std::uint64_t data = total <= 4 ? entry + 8 : in.U32(entry + 8);
    const std::vector<std::uint8_t> bytes = in.Bytes(data, total);
    TiffField field;
    field.values.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        field.values.push_back(in.Value(bytes.data() + std::size_t{i} * width, width));
    return field;
}

// Takes the first value and ignores further ones. A count of 0 fails here, so front() has
// something to return.
std::uint32_t Single(const TiffReader& in, const TiffField& field, const char* name) {
    if (field.values.empty()) in.Fail(std::string(name) + " has no value");
    return field.values.front();
}

// All samples of a pixel must share one value of a per-sample field.
std::uint32_t Uniform(const TiffReader& in, const TiffField& field, const char* name) {
    // Bits of 8, 8, 8 give 8; 8, 8, 16 fail. An empty field is already refused by Single.
    const std::uint32_t first = Single(in, field, name);
    for (std::uint32_t value : field.values) {
        if (value != first)
            in.Fail(std::string("channels of different ") + name + " are not supported");
    }
    return first;
}

// The most bytes `stored` bytes of strips can decode to: deflate gives at
// most 1032 bytes for one, LZW at most 4096 (one code, a 4096-byte string).
std::uint64_t MaxDecodedBytes(const TiffLayout& layout, std::uint64_t stored) {
    if (layout.compression == kCompressionNone) return stored;
    const std::uint64_t ratio = layout.compression == kCompressionLzw ? 4096 : 1032;
    // The extra 4096 is slack on top of the ratio: 1000 deflate bytes give a limit of 1,036,096.
    return stored * ratio + 4096;
}

// A few bytes claiming a huge image are refused before any memory is taken
// for it: every strip the image needs must lie within the file, and all of
// them hold at most what the compression's best ratio allows.
void CheckStripsFit(const TiffReader& in, const TiffLayout& layout) {
    // An empty image needs no strips. With height 0 RowsPerStrip would also return 0, and the
    // division below would divide by it.
    if (layout.width == 0 || layout.height == 0) return;
    const std::uint64_t rows_per_strip = RowsPerStrip(layout);
    // Rounded up, so a partial last strip counts: 100 rows at 32 per strip need 4 strips.
    const std::uint64_t strips = (layout.height + rows_per_strip - 1) / rows_per_strip;
    // Surplus table entries are allowed and not looked at. This bound covers both tables in the
    // loop, since ReadLayout has already required them to be of equal length.
    if (layout.strip_offsets.size() < strips) in.Fail("the strips hold less than the image");
    std::uint64_t stored = 0;
    for (std::size_t strip = 0; strip < strips; ++strip) {
        const std::uint64_t offset = layout.strip_offsets[strip];
        const std::uint64_t count = layout.strip_byte_counts[strip];
        const std::uint64_t rows_bytes = StripRows(layout, strip) * RowBytes(layout);
        // A byte count of 0 is let through for an uncompressed strip, because its extent is then
        // worked out from its rows.
        if (layout.compression == kCompressionNone && count != 0 && count < rows_bytes)
            in.Fail("a strip is shorter than its rows (the file is damaged)");
        const std::uint64_t extent = StripExtent(layout, strip);
        // Testing the offset first keeps the subtraction from wrapping below zero.
        if (offset > in.size || extent > in.size - offset)
            in.Fail("a strip lies past the end of the file (it is truncated)");
        stored += extent;
    }
    // For uncompressed strips the extents add up to exactly this, so the test below matters for
    // compressed ones: 1000 deflate bytes cannot hold a 1000 x 1000 8-bit RGB image, which needs
    // 3,000,000.
    const std::uint64_t needed = RowBytes(layout) * layout.height;
    if (needed > MaxDecodedBytes(layout, stored)) {
        in.Fail("its " + std::to_string(in.size) +
                " bytes cannot hold the image its header declares");
    }
}

// Collects the tags in whatever order they come, then checks the fields against each other once
// all are known. Unlisted tags are skipped, a repeated tag overwrites the earlier value, and an
// absent one leaves TiffLayout's initial value. Integers are decoded in the byte order ReadHeader
// has set.
TiffLayout ReadLayout(const TiffReader& in) {
    const std::uint64_t directory = in.U32(4);
    const std::uint16_t count = in.U16(directory);
    TiffLayout layout;
    bool has_offsets = false;
    for (std::uint16_t i = 0; i < count; ++i) {
        // The entries follow the two-byte count, so with the directory at 8, entry 3 starts at 46.
        const std::uint64_t entry = directory + 2 + 12ull * i;
        const std::uint16_t tag = in.U16(entry);
        switch (tag) {
            case kTagImageWidth:
                layout.width = Single(in, ReadField(in, entry), "ImageWidth");
                break;
            case kTagImageLength:
                layout.height = Single(in, ReadField(in, entry), "ImageLength");
                break;
            case kTagBitsPerSample:
                layout.bits = Uniform(in, ReadField(in, entry), "BitsPerSample");
                break;
            case kTagSampleFormat:
                layout.sample_format = Uniform(in, ReadField(in, entry), "SampleFormat");
                break;
            case kTagSamplesPerPixel:
                layout.samples = Single(in, ReadField(in, entry), "SamplesPerPixel");
                break;
            case kTagPhotometric:
                layout.photometric = Single(in, ReadField(in, entry), "Photometric");
                break;
            case kTagRowsPerStrip:
                layout.rows_per_strip = Single(in, ReadField(in, entry), "RowsPerStrip");
                break;
            case kTagStripOffsets:
                layout.strip_offsets = ReadField(in, entry).values;
                has_offsets = true;
                break;
            case kTagStripByteCounts: layout.strip_byte_counts = ReadField(in, entry).values; break;
            case kTagCompression:
                layout.compression = Single(in, ReadField(in, entry), "Compression");
                break;
            case kTagPredictor:
                layout.predictor = Single(in, ReadField(in, entry), "Predictor");
                break;
            case kTagPlanarConfiguration:
                // 1 means the samples of a pixel are stored side by side, the one arrangement that
                // RowBytes describes.
                if (Single(in, ReadField(in, entry), "PlanarConfiguration") != 1) {
                    in.Fail("planar TIFF is not supported");
                }
                break;
            case kTagTileWidth: in.Fail("tiled TIFF is not supported");
            default: break;
        }
    }
    if (!has_offsets) in.Fail("no image strips");
    if (layout.strip_byte_counts.size() != layout.strip_offsets.size())
        in.Fail("strip tables disagree");
    if (layout.samples < 1 || layout.samples > 4)
        in.Fail(std::to_string(layout.samples) + " channels");
    if (layout.photometric != kPhotometricGrey && layout.photometric != kPhotometricRgb) {
        in.Fail("only grey and RGB TIFF are supported");
    }
    if (layout.photometric == kPhotometricRgb && layout.samples < 3)
        in.Fail("RGB with fewer than 3 channels");
    // These two flags also decide below which predictor is allowed.
    const bool integer =
        layout.sample_format == kSampleUnsigned && (layout.bits == 8 || layout.bits == 16);
    const bool floating = layout.sample_format == kSampleFloat && layout.bits == 32;
    if (!integer && !floating) {
        in.Fail("only 8/16-bit unsigned and 32-bit float samples are supported, not " +
                std::to_string(layout.bits) + "-bit format " +
                std::to_string(layout.sample_format));
    }
    if (layout.compression != kCompressionNone && layout.compression != kCompressionLzw &&
        layout.compression != kCompressionDeflate && layout.compression != kCompressionDeflateOld) {
        in.Fail("compression " + std::to_string(layout.compression) +
                " is not supported (only none, LZW and deflate)");
    }
    // Horizontal differencing is accepted for integer samples only, and the floating-point
    // predictor for float samples only.
    const bool predictor_fits = layout.predictor == kPredictorNone ||
                                (layout.predictor == kPredictorHorizontal && integer) ||
                                (layout.predictor == kPredictorFloat && floating);
    if (!predictor_fits) {
        in.Fail("predictor " + std::to_string(layout.predictor) + " with " +
                std::to_string(layout.bits) + "-bit samples is not supported");
    }
    if (layout.compression != kCompressionNone && layout.rows_per_strip == 0)
        in.Fail("RowsPerStrip is 0");
    // Comes last because it relies on the checks above: tables of equal length, and bits and
    // samples from which a row's size can be computed.
    CheckStripsFit(in, layout);
    return layout;
}

}  // namespace

// Expects a layout that ReadLayout accepted: float samples are then 32-bit, and the others 8 or
// 16.
PixelDepth DepthOfFile(const TiffLayout& layout) {
    if (layout.sample_format == kSampleFloat) return PixelDepth::k32;
    return layout.bits == 16 ? PixelDepth::k16 : PixelDepth::k8;
}

// Widened before multiplying, so the product is not cut to 32 bits. 100 pixels of 16-bit RGB take
// 600 bytes.
std::uint64_t RowBytes(const TiffLayout& layout) {
    return std::uint64_t{layout.width} * layout.samples * (layout.bits / 8);
}

// RowsPerStrip 0 (only uncompressed files get here with it) or beyond the
// image: one strip.
std::uint64_t RowsPerStrip(const TiffLayout& layout) {
    return layout.rows_per_strip == 0 ? layout.height
                                      : std::min(layout.rows_per_strip, layout.height);
}

// The last strip may be short: 100 rows at 32 per strip give 32, 32, 32 and 4, and a strip beyond
// the image gives 0.
std::uint32_t StripRows(const TiffLayout& layout, std::size_t strip) {
    const std::uint64_t rows_per_strip = RowsPerStrip(layout);
    const std::uint64_t first = rows_per_strip * strip;
    if (first >= layout.height) return 0;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(rows_per_strip, layout.height - first));
}

// An uncompressed strip's extent ignores its stored byte count, which may be 0 or larger than the
// rows need.
std::uint64_t StripExtent(const TiffLayout& layout, std::size_t strip) {
    if (layout.compression != kCompressionNone) return layout.strip_byte_counts[strip];
    return StripRows(layout, strip) * RowBytes(layout);
}

// Room for the largest stored strip and a decoded one together. Strip 0 stands for the decoded
// size because no strip has more rows. With 19,200 decoded bytes and a largest byte count of 5,000
// the result is 24,200; uncompressed files need only the decoded part.
std::uint64_t StripBufferBytes(const TiffLayout& layout) {
    if (layout.height == 0) return 0;
    const std::uint64_t decoded = StripRows(layout, 0) * RowBytes(layout);
    if (layout.compression == kCompressionNone) return decoded;
    std::uint64_t stored = 0;
    for (std::uint32_t count : layout.strip_byte_counts)
        stored = std::max<std::uint64_t>(stored, count);
    return stored + decoded;
}

void TiffReader::ReadBytes(std::uint64_t offset, std::uint64_t count, std::uint8_t* into) const {
    // Written without offset + count, which could wrap around and pass.
    if (offset > size || count > size - offset) Fail("the file is truncated");
    // Nothing is read for a count of 0, so `into` may then be null, as an empty vector's data()
    // can be.
    if (count == 0) return;
    // Clears the state an earlier failed read left behind, which would make this read fail too.
    // Each call seeks for itself, so reads may come in any order, but they share the stream's one
    // position.
    stream->clear();
    stream->seekg(static_cast<std::streamoff>(offset));
    stream->read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(count));
    if (!*stream) Fail("a read failed");
}

// The mark is two equal letters and reads the same in either byte order, so it is compared as raw
// bytes. A file under 4 bytes leaves the zeros in place and is refused as not a TIFF.
TiffLayout ReadHeader(TiffReader& in) {
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    if (in.size >= 4) in.ReadBytes(0, 4, bytes);
    const bool little = in.size >= 4 && bytes[0] == 'I' && bytes[1] == 'I';
    const bool big = in.size >= 4 && bytes[0] == 'M' && bytes[1] == 'M';
    // Must be set before the first U16 below, since 42 is stored as 2A 00 or 00 2A depending on
    // the order.
    in.big_endian = big;
    if ((!little && !big) || in.U16(2) != 42) {
        in.Fail("not a TIFF file (this build reads TIFF only)");
    }
    return ReadLayout(in);
}

}  // namespace trellisant::offline::tiff
