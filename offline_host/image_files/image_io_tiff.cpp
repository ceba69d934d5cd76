// Image files as baseline TIFF, for builds without OpenImageIO (the Windows
// offline host). Writes uncompressed little-endian RGBA with unassociated
// alpha in one strip: 8-bit and 16-bit unsigned, 32-bit float. Reads what it
// writes, and the common variants of it: either byte order, several strips,
// grey or RGB with or without alpha, uncompressed, deflate (zlib) or LZW
// compressed, with or without a horizontal or floating-point predictor (what
// OpenImageIO and libtiff write). Anything tiled, planar, otherwise
// compressed or of another sample type is refused with the reason.
#include <zlib.h>

#include <algorithm>
#include <cctype>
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

namespace trellisant::offline {

namespace {

// Turns TIFF bytes into a host image and back, working on a complete copy of the file in memory.
// Reading settles the byte order, collects the directory into one checked layout, joins the strips
// into packed rows, then converts pixel by pixel to the wanted depth. The later steps index by
// width, bit depth and channel count without testing them again, so the layout checks must come
// first. Probing stops after the layout. Writing needs no layout object: it emits a header of
// fixed size, then the pixels, and the result goes to the caller or to a stream. Failures are
// thrown as ImageError.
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

// ReadField takes the byte width of a value from these, 2 for SHORT and 4 for LONG, and refuses
// other types.
enum : std::uint16_t { kTypeShort = 3, kTypeLong = 4 };
enum : std::uint16_t { kSampleUnsigned = 1, kSampleFloat = 3 };
enum : std::uint16_t { kPhotometricGrey = 1, kPhotometricRgb = 2 };
enum : std::uint16_t { kExtraUnassociatedAlpha = 2 };
// Both deflate codes lead to the same decoder, InflateStrip; they differ only in the number stored
// in the file.
enum : std::uint16_t {
    kCompressionNone = 1,
    kCompressionLzw = 5,
    kCompressionDeflate = 8,
    kCompressionDeflateOld = 32946,
};
enum : std::uint16_t { kPredictorNone = 1, kPredictorHorizontal = 2, kPredictorFloat = 3 };

// Compares a lower-cased copy, so "A.TIF" passes. The lambda takes unsigned char because tolower
// is undefined for negative values, which a plain char can hold for non-ASCII letters.
bool HasTiffExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".tif" || extension == ".tiff";
}

// ---- Reading --------------------------------------------------------------

struct TiffReader {
    // A reference, not a copy: the vector must outlive the reader, and must not be resized while
    // pointers into it are in use.
    const std::vector<std::uint8_t>& bytes;
    // Must be set from the file's first two bytes before the first multi-byte read, since Read,
    // the predictor and the sample conversions all depend on it.
    bool big_endian = false;
    std::string file;

    // Being noreturn lets callers use it as the last word of a check or a switch case without a
    // return or break after it.
    [[noreturn]] void Fail(const std::string& why) const {
        throw ImageError("cannot read " + file + ": " + why);
    }
    // Gathers `width` bytes, at most 4, with the most significant first: little-endian bytes 34 12
    // are visited from the end and give 0x1234. The bound is tested by subtraction, after the
    // offset itself is known to fit, so a huge offset cannot wrap around. With 10 bytes, offset 8
    // and width 4, 4 > 10 - 8 and the read fails.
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

// One directory entry: its values as unsigned integers (SHORT or LONG only,
// which is all the tags read here use).
struct TiffField {
    std::vector<std::uint32_t> values;
};

// `entry` is the offset of a 12-byte directory entry: tag at 0, type at 2, count at 4, and at 8
// either the values or the offset where they lie.
TiffField ReadField(const TiffReader& in, std::uint64_t entry) {
    const std::uint16_t type = in.U16(entry + 2);
    const std::uint32_t count = in.U32(entry + 4);
    if (type != kTypeShort && type != kTypeLong)
        in.Fail("unexpected field type " + std::to_string(type));
    const unsigned width = type == kTypeShort ? 2 : 4;
    // Limits the count before the loop starts, so a damaged entry cannot make the vector grow
    // towards four billion values. The exact bound is still checked by Read for each value.
    if (count > in.bytes.size() / width + 1) in.Fail("a field is longer than the file");
    const std::uint64_t total = std::uint64_t{count} * width;
    // Values that fit in 4 bytes sit in the entry itself. Two SHORTs (4 bytes) are inline, while
    // three SHORTs, as in BitsPerSample of an RGB file, take 6 bytes and are reached through the
    // offset.
    const std::uint64_t data = total <= 4 ? entry + 8 : in.U32(entry + 8);
    TiffField field;
    for (std::uint32_t i = 0; i < count; ++i)
        field.values.push_back(in.Read(data + std::uint64_t{i} * width, width));
    return field;
}

// The sample layout of the file, and where its strips lie.
struct TiffLayout {
    // The initial values stand for tags missing from the directory. ReadLayout replaces them as it
    // meets the tags and checks the combination at the end, so a layout it returns has 1 to 4
    // samples of 8, 16 or 32 bits.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t samples = 1;
    // With no BitsPerSample tag this stays 1, which the sample type check in ReadLayout refuses.
    std::uint32_t bits = 1;
    std::uint32_t sample_format = kSampleUnsigned;
    std::uint32_t photometric = kPhotometricRgb;
    // The largest value means one strip holds all rows; ReadSamples cuts it down to the rows still
    // missing.
    std::uint32_t rows_per_strip = 0xFFFFFFFFu;
    std::uint32_t compression = kCompressionNone;
    std::uint32_t predictor = kPredictorNone;
    // Runs parallel to strip_byte_counts: the same index describes the same strip, and ReadLayout
    // requires equal sizes.
    std::vector<std::uint32_t> strip_offsets;
    std::vector<std::uint32_t> strip_byte_counts;
};

// Uses the first value and ignores further ones. An entry with a count of 0 yields no values, so
// the empty case has to be refused before front().
std::uint32_t Single(const TiffReader& in, const TiffField& field, const char* name) {
    if (field.values.empty()) in.Fail(std::string(name) + " has no value");
    return field.values.front();
}

// All samples of a pixel must share one value of a per-sample field.
std::uint32_t Uniform(const TiffReader& in, const TiffField& field, const char* name) {
    // Going through Single first also refuses an empty field. Values 8, 8, 8 give 8, while 5, 6, 5
    // fail at the second one.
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
    // This is an upper bound for refusing impossible sizes, not an estimate. 100 stored deflate
    // bytes may claim up to 100 * 1032 + 4096 = 107296 bytes; uncompressed strips may claim no
    // more than they store.
    if (layout.compression == kCompressionNone) return stored;
    const std::uint64_t ratio = layout.compression == kCompressionLzw ? 4096 : 1032;
    return stored * ratio + 4096;
}

// Collects the tags first and judges them only after the loop, because the checks combine several
// tags and so cannot depend on which came first. If a tag is repeated, the later entry wins.
TiffLayout ReadLayout(const TiffReader& in) {
    const std::uint64_t directory = in.U32(4);
    const std::uint16_t count = in.U16(directory);
    TiffLayout layout;
    bool has_offsets = false;
    for (std::uint16_t i = 0; i < count; ++i) {
        // Entries follow the 2-byte count at 12 bytes each: with the directory at 8, entry 1
        // starts at 8 + 2 + 12 = 22. The sum is 64-bit, so a directory offset near the 32-bit
        // limit does not wrap before Read checks it.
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
                // A value of 1 means the channels of a pixel lie together, which is how FillImage
                // addresses them.
                if (Single(in, ReadField(in, entry), "PlanarConfiguration") != 1) {
                    in.Fail("planar TIFF is not supported");
                }
                break;
            case kTagTileWidth: in.Fail("tiled TIFF is not supported");
            // Unknown tags are skipped without reading their values, so types that ReadField would
            // refuse do no harm there.
            default: break;
        }
    }
    if (!has_offsets) in.Fail("no image strips");
    // ReadSamples indexes both tables with one counter. A file that has offsets but lacks the byte
    // counts is also refused here.
    if (layout.strip_byte_counts.size() != layout.strip_offsets.size())
        in.Fail("strip tables disagree");
    if (layout.samples < 1 || layout.samples > 4)
        in.Fail(std::to_string(layout.samples) + " channels");
    if (layout.photometric != kPhotometricGrey && layout.photometric != kPhotometricRgb) {
        in.Fail("only grey and RGB TIFF are supported");
    }
    // MapChannels reads channels 0, 1 and 2 for RGB, so fewer than 3 would read into the next
    // pixel.
    if (layout.photometric == kPhotometricRgb && layout.samples < 3)
        in.Fail("RGB with fewer than 3 channels");
    // From here on the format and bit count can be trusted as a pair: unsigned means 8 or 16 bits,
    // float means 32. DepthOfFile and the sample readers tell the cases apart by that alone.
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
    // Horizontal differencing is undone on 8- or 16-bit integers and the floating-point predictor
    // on 4-byte values, so each is accepted only with the samples UndoPredictor handles for it.
    const bool predictor_fits = layout.predictor == kPredictorNone ||
                                (layout.predictor == kPredictorHorizontal && integer) ||
                                (layout.predictor == kPredictorFloat && floating);
    if (!predictor_fits) {
        in.Fail("predictor " + std::to_string(layout.predictor) + " with " +
                std::to_string(layout.bits) + "-bit samples is not supported");
    }
    // Zero would make each compressed strip decode to no rows. Uncompressed strips are joined by
    // byte count and do not use the value.
    if (layout.compression != kCompressionNone && layout.rows_per_strip == 0)
        in.Fail("RowsPerStrip is 0");
    // A few bytes claiming a huge image are refused before any memory is
    // taken for it.
    std::uint64_t stored = 0;
    for (std::uint32_t strip_bytes : layout.strip_byte_counts) stored += strip_bytes;
    // For 100 x 50 pixels with 4 channels of 16 bits this is 100 * 50 * 4 * 2 = 40000 bytes. It is
    // compared with the total of all strips; ReadSamples repeats the test for each compressed
    // strip.
    const std::uint64_t needed =
        std::uint64_t{layout.width} * layout.height * layout.samples * (layout.bits / 8);
    if (needed > MaxDecodedBytes(layout, stored))
        in.Fail("its strips are too small to hold the image they declare");
    return layout;
}

// Decodes one deflate (zlib) strip into `out`, which the strip must fill.
void InflateStrip(const TiffReader& in, const std::uint8_t* data, std::size_t size,
                  std::vector<std::uint8_t>& out) {
    // Zero-initialised because inflateInit reads the allocator fields, and null there selects
    // zlib's own allocation.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) in.Fail("cannot start the deflate decoder");
    // zlib counts in 32-bit units; a strip is read in pieces if it is larger.
    std::size_t in_left = size, out_left = out.size();
    // zlib moves next_in and next_out forward itself, so they are set once, while the avail counts
    // are renewed for each piece. The cast is there because next_in may be declared as non-const;
    // inflate does not write to its input.
    stream.next_in = const_cast<Bytef*>(data);
    stream.next_out = out.data();
    int status = Z_OK;
    while (status == Z_OK && out_left > 0) {
        // Pieces of at most 1 GiB keep the cast to uInt from losing bits: a 3 GiB strip is passed
        // in three steps.
        const uInt in_piece = static_cast<uInt>(std::min<std::size_t>(in_left, 1u << 30));
        const uInt out_piece = static_cast<uInt>(std::min<std::size_t>(out_left, 1u << 30));
        stream.avail_in = in_piece;
        stream.avail_out = out_piece;
        status = inflate(&stream, Z_NO_FLUSH);
        // inflate lowers the avail counts by what it used, so the difference is the progress of
        // this call. When the input has run out, both differences become 0 and the loop ends with
        // Z_BUF_ERROR.
        const std::size_t consumed = in_piece - stream.avail_in;
        const std::size_t produced = out_piece - stream.avail_out;
        in_left -= consumed;
        out_left -= produced;
        // Only the end of a piece stops progress; no progress at all ends the strip.
        if (status == Z_BUF_ERROR && consumed + produced > 0) status = Z_OK;
    }
    // Called before the failure checks, since Fail throws and would otherwise leave the decoder's
    // memory allocated.
    inflateEnd(&stream);
    // Z_OK is a valid end because the loop stops as soon as the output is full, perhaps before
    // zlib reports the end of the stream. Z_BUF_ERROR means the input ran out, which the next
    // check reports as a short strip.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
        in.Fail("a deflate strip is corrupt (zlib error " + std::to_string(status) + ")");
    if (out_left > 0) in.Fail("a deflate strip holds less than its rows");
}

// Decodes one LZW strip (TIFF's MSB-first codes of 9 to 12 bits, widened one
// code early) into `out`, which the strip must fill. A table entry is the
// previous string plus one byte; as strings are written in order, each entry
// is a run of bytes already in `out`, kept as its start and length.
void LzwStrip(const TiffReader& in, const std::uint8_t* data, std::size_t size,
              std::vector<std::uint8_t>& out) {
    // Codes 0 to 255 stand for single bytes, 256 resets the table, 257 ends the strip, and strings
    // are defined from 258 up. Table slots below 258 stay unused.
    constexpr std::uint32_t kClear = 256, kEnd = 257, kFirst = 258, kTableSize = 4096;
    // A strip with the high bits first opens with the 9-bit clear code 100000000, so its first
    // byte is 0x80. The older packing puts the low bits first, which turns the same code into a 0
    // byte followed by an odd one.
    if (size >= 2 && data[0] == 0 && (data[1] & 1) != 0)
        in.Fail("old-style LZW (before TIFF 6) is not supported");
    struct Entry {
        std::size_t start;
        std::size_t length;
    };
    std::vector<Entry> table(kTableSize);
    std::uint32_t next = kFirst, width = 9;
    std::size_t bit = 0, written = 0;
    const std::size_t bits = size * 8;
    Entry previous{0, 0};  // none yet when its length is 0
    // Stops when the output is full, so a string reaching past the last row is cut off. The source
    // run lies earlier in the same buffer, which is never resized here, so indices into it stay
    // valid.
    auto emit = [&](std::size_t from, std::size_t length) {
        for (std::size_t i = 0; i < length && written < out.size(); ++i)
            out[written++] = out[from + i];
    };
    // A remainder shorter than one code is padding and is not decoded. The width can change after
    // each code, so it is tested anew every time.
    while (written < out.size() && bit + width <= bits) {
        std::uint32_t code = 0;
        // Bit 0 is the top bit of the first byte; bit 9, for example, is data[1] shifted right by
        // 6.
        for (std::uint32_t i = 0; i < width; ++i, ++bit)
            code = (code << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1u);
        if (code == kEnd) break;
        if (code == kClear) {
            next = kFirst;
            width = 9;
            // A length of 0 marks that no string came before. The next code must then be a plain
            // byte, and it defines no table entry.
            previous = {0, 0};
            continue;
        }
        Entry entry{written, 0};
        if (code < kClear) {
            entry = {written, 1};
            out[written++] = static_cast<std::uint8_t>(code);
        } else if (code < next && previous.length > 0) {
            entry = {written, table[code].length};
            emit(table[code].start, table[code].length);
        } else if (code == next && previous.length > 0) {
            // The string being defined: the previous one and its own first byte.
            entry = {written, previous.length + 1};
            // After code 65 ("A"), code 258 is not in the table yet. It emits "A" and its first
            // byte again, giving "AA", which is the string that entry 258 receives below.
            emit(previous.start, previous.length);
            emit(previous.start, 1);
        } else {
            in.Fail("an LZW strip is corrupt");
        }
        // Must follow the output step, because the entry's last byte is the first byte of the
        // string just written. Codes 65 and 66 write "AB", and entry 258 becomes start 0, length
        // 2. At 4096 entries the table stops growing, and decoding goes on with what it has.
        if (previous.length > 0 && next < kTableSize)
            table[next++] = {previous.start, previous.length + 1};
        // Adding entry 510 makes next 511, and 511 + 1 reaches 512, so the following code is read
        // with 10 bits. Widening later would misread every code after it. 12 bits is the limit.
        if (next + 1 >= (1u << width) && width < 12) ++width;
        previous = entry;
    }
    if (written < out.size()) in.Fail("an LZW strip holds less than its rows");
}

// Undoes the predictor of one decoded row, in place; samples keep the file's
// byte order.
void UndoPredictor(const TiffReader& in, const TiffLayout& layout, std::uint8_t* row,
                   std::vector<std::uint8_t>& scratch) {
    // Counts channel values, not pixels. Each value is a difference from the same channel of the
    // pixel before, hence the stride of one pixel; the first pixel is stored as it is.
    const std::size_t values = std::size_t{layout.width} * layout.samples;
    const std::size_t stride = layout.samples;
    if (layout.predictor == kPredictorHorizontal && layout.bits == 8) {
        // Must run from left to right, since each sum needs its left neighbour already restored.
        // Sums wrap at 256: 250 followed by a stored 10 gives 4.
        for (std::size_t i = stride; i < values; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - stride]);
    } else if (layout.predictor == kPredictorHorizontal) {
        // The index of the more significant byte within a 16-bit sample. The sum has to be made on
        // whole values so that the carry passes between the bytes.
        const int high = in.big_endian ? 0 : 1;
        for (std::size_t i = stride; i < values; ++i) {
            std::uint8_t* value = row + 2 * i;
            const std::uint8_t* before = row + 2 * (i - stride);
            const auto sum = static_cast<std::uint16_t>(((value[high] << 8) | value[1 - high]) +
                                                        ((before[high] << 8) | before[1 - high]));
            value[high] = static_cast<std::uint8_t>(sum >> 8);
            value[1 - high] = static_cast<std::uint8_t>(sum);
        }
    } else if (layout.predictor == kPredictorFloat) {
        // Bytes differenced across the row, stored as planes from the most
        // significant byte of every value to the least.
        const std::size_t bytes = values * 4;
        for (std::size_t i = stride; i < bytes; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - stride]);
        // The planes are read from a copy because writing the values back in place would overwrite
        // bytes still needed. The caller passes the same scratch for all rows, so its memory is
        // reused.
        scratch.assign(row, row + bytes);
        for (std::size_t v = 0; v < values; ++v) {
            // With 6 values in a row, value 1 has its bytes at 1, 7, 13 and 19 of the copy. For a
            // little-endian file they go to row bytes 7, 6, 5 and 4, the order SampleAsFloat
            // expects.
            for (std::size_t plane = 0; plane < 4; ++plane)
                row[4 * v + (in.big_endian ? plane : 3 - plane)] = scratch[plane * values + v];
        }
    }
}

// Gathers the strips into rows of packed samples, decoding compressed ones,
// checking every bound.
std::vector<std::uint8_t> ReadSamples(const TiffReader& in, const TiffLayout& layout) {
    const std::size_t row_bytes = std::size_t{layout.width} * layout.samples * (layout.bits / 8);
    const std::size_t total = row_bytes * layout.height;
    const bool compressed = layout.compression != kCompressionNone;
    std::vector<std::uint8_t> samples;
    // For uncompressed data the file size limits the reservation, as the strips normally come
    // straight from it. Compressed data may be larger than the file, so the full size is taken.
    samples.reserve(compressed ? total : std::min(total, in.bytes.size()));
    std::vector<std::uint8_t> decoded;
    for (std::size_t strip = 0; strip < layout.strip_offsets.size() && samples.size() < total;
         ++strip) {
        const std::uint64_t offset = layout.strip_offsets[strip];
        const std::uint64_t stored = layout.strip_byte_counts[strip];
        // The last uncompressed strip may be longer than the image needs; the surplus is dropped.
        // A compressed strip has to be passed whole, because its length says nothing about where
        // the rows end.
        const std::uint64_t length =
            compressed ? stored : std::min<std::uint64_t>(stored, total - samples.size());
        // Checked by subtraction, like TiffReader::Read, and before the pointer is formed.
        if (offset > in.bytes.size() || length > in.bytes.size() - offset)
            in.Fail("a strip lies beyond the end");
        const std::uint8_t* first = in.bytes.data() + offset;
        if (!compressed) {
            samples.insert(samples.end(), first, first + length);
            continue;
        }
        // A compressed strip holds RowsPerStrip whole rows, the last one the rest.
        const std::uint64_t rows =
            std::min<std::uint64_t>(layout.rows_per_strip, (total - samples.size()) / row_bytes);
        // Tested before the buffer below is allocated, so a tiny strip cannot ask for the memory
        // of a large one even when the total over all strips was plausible.
        if (rows * row_bytes > MaxDecodedBytes(layout, length))
            in.Fail("a strip is too small to hold its rows");
        decoded.assign(static_cast<std::size_t>(rows * row_bytes), 0);
        if (layout.compression == kCompressionLzw)
            LzwStrip(in, first, static_cast<std::size_t>(length), decoded);
        else
            InflateStrip(in, first, static_cast<std::size_t>(length), decoded);
        samples.insert(samples.end(), decoded.begin(), decoded.end());
    }
    if (samples.size() != total) in.Fail("the strips hold less than the image");
    // Done after joining, because differences restart at each row and so do not depend on strip
    // borders.
    if (layout.predictor != kPredictorNone) {
        std::vector<std::uint8_t> scratch;
        for (std::size_t y = 0; y < layout.height; ++y)
            UndoPredictor(in, layout, samples.data() + y * row_bytes, scratch);
    }
    return samples;
}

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

PixelDepth DepthOfFile(const TiffLayout& layout) {
    if (layout.sample_format == kSampleFloat) return PixelDepth::k32;
    return layout.bits == 16 ? PixelDepth::k16 : PixelDepth::k8;
}

// Expects `samples` as ReadSamples returns it, with predictors undone, and an image of the same
// width and height as the layout, since the image's size drives the loops while the layout's width
// gives the row step.
void FillImage(const TiffReader& in, const TiffLayout& layout,
               const std::vector<std::uint8_t>& samples, const HostImage& image) {
    const ChannelMap map = MapChannels(layout);
    const std::size_t sample_bytes = layout.bits / 8;
    const std::size_t pixel_bytes = sample_bytes * layout.samples;
    // Equal integer depths skip the float route below, so their values are not rounded. Every
    // other case, 32-bit to 32-bit included, goes through float.
    const bool same_depth = DepthOfFile(layout) == image.depth;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* pixel =
                samples.data() + (std::size_t(y) * layout.width + std::size_t(x)) * pixel_bytes;
            const std::uint32_t order[4] = {map.colour[0], map.colour[1], map.colour[2], map.alpha};
            // Same depth: exact copies (16-bit rescaled to the host's range).
            if (same_depth && image.depth == PixelDepth::k8) {
                // The host's pixel has alpha first, so this starts as opaque black. Alpha keeps
                // 255 if the file has no such channel.
                PF_Pixel p{255, 0, 0, 0};
                // Pointers in the order red, green, blue, alpha let one loop serve both the file's
                // channel order and the host's different field order.
                A_u_char* rgba[4] = {&p.red, &p.green, &p.blue, &p.alpha};
                for (int c = 0; c < 4; ++c) {
                    if (c < 3 || map.has_alpha) {
                        *rgba[c] = static_cast<A_u_char>(
                            SampleAsInteger(in, layout, pixel + order[c] * sample_bytes));
                    }
                }
                // Copying bytes avoids relying on the alignment or type of the memory behind
                // PixelAddress.
                std::memcpy(PixelAddress(image, x, y), &p, sizeof p);
                continue;
            }
            if (same_depth && image.depth == PixelDepth::k16) {
                // In the host's 16-bit pixels full scale is 32768, not 65535, hence this opaque
                // default and the conversion of each sample.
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
                // Moves alpha from the last place of rgba to the first field of the host's pixel.
                const PF_PixelFloat p{rgba[3], rgba[0], rgba[1], rgba[2]};
                std::memcpy(PixelAddress(image, x, y), &p, sizeof p);
            } else {
                StoreFloatPixel(image, x, y, rgba);
            }
        }
    }
}

// ---- Writing --------------------------------------------------------------

struct TiffWriter {
    std::vector<std::uint8_t> bytes;

    // Writes the low byte first whatever the machine's own order: 42 with width 2 gives 2A 00.
    // Bits above the width are dropped, so the value must fit.
    void Put(std::uint32_t value, unsigned width) {
        for (unsigned i = 0; i < width; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    // Appends exactly 12 bytes, on which the fixed offsets in EncodeImage depend. `value` is
    // either the value itself or, when it takes more than 4 bytes, the offset of the array.
    void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        Put(tag, 2);
        Put(type, 2);
        Put(count, 4);
        // A single SHORT sits in the low bytes of the value field.
        Put(value, 4);
    }
};

}  // namespace

namespace {

// Keeps the file complete in memory because a TIFF directory and its strips may lie anywhere in
// it, in any order.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& file) {
    CheckInputFile(file);
    std::ifstream stream(file, std::ios::binary);
    if (!stream) throw ImageError("cannot read " + file.string() + ": cannot open");
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(stream),
                                    std::istreambuf_iterator<char>()};
    if (stream.bad()) throw ImageError("cannot read " + file.string() + ": read failed");
    return bytes;
}

// Changes the reader by setting its byte order, so it must run before anything else reads numbers
// through it.
TiffLayout ReadHeader(TiffReader& in) {
    const std::vector<std::uint8_t>& bytes = in.bytes;
    const bool little = bytes.size() >= 4 && bytes[0] == 'I' && bytes[1] == 'I';
    const bool big = bytes.size() >= 4 && bytes[0] == 'M' && bytes[1] == 'M';
    // Set before U16(2) below, which already needs it. A file under 4 bytes has neither mark and
    // is refused without that read.
    in.big_endian = big;
    if ((!little && !big) || in.U16(2) != 42) {
        in.Fail("not a TIFF file (this build reads TIFF only)");
    }
    return ReadLayout(in);
}

}  // namespace

// Takes the answer from the directory alone: strips are not decoded and no host image is made, so
// damage inside a strip goes unnoticed here.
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
    // Runs after the layout is checked but before the image and sample buffers are allocated. An
    // exception thrown by it ends the read at that point.
    if (accept)
        accept(DeclaredImage{layout.width, layout.height, layout.samples, DepthOfFile(layout)});
    HostImage image;
    try {
        // Sides are limited before the cast to int, where a width above the int range could turn
        // negative. An oversized side becomes kMaxImageSide + 1, which is still over the limit for
        // MakeImage to see.
        image =
            MakeImage(depth.value_or(DepthOfFile(layout)),
                      static_cast<int>(std::min<std::uint32_t>(layout.width, kMaxImageSide + 1)),
                      static_cast<int>(std::min<std::uint32_t>(layout.height, kMaxImageSide + 1)));
    } catch (const ImageError& error) {
        // Rethrown through the reader so that the message names the file.
        in.Fail(error.what());
    }
    FillImage(in, layout, ReadSamples(in, layout), image);
    return image;
}

// Looks at the extension only and does not touch the disk, so it can be called before any work is
// done, and with a path that does not exist yet.
void CheckImageFileWritable(const std::filesystem::path& format_of) {
    if (!HasTiffExtension(format_of)) {
        throw ImageError("cannot write " + format_of.string() +
                         ": this build writes TIFF files only (.tif, .tiff)");
    }
}

std::vector<unsigned char> EncodeImage(const HostImage& image,
                                       const std::filesystem::path& format_of) {
    // Repeated here so that callers who did not check the extension first are refused too.
    CheckImageFileWritable(format_of);
    const std::filesystem::path& file = format_of;
    const std::uint32_t bits = image.depth == PixelDepth::k8    ? 8
                               : image.depth == PixelDepth::k16 ? 16
                                                                : 32;
    const std::uint32_t format = image.depth == PixelDepth::k32 ? kSampleFloat : kSampleUnsigned;
    const std::uint32_t width = static_cast<std::uint32_t>(image.width);
    const std::uint32_t height = static_cast<std::uint32_t>(image.height);
    // Four channels per pixel, whatever the image's content: 1920 x 1080 at 8 bits gives 8294400
    // bytes. Computed in 64 bits so that the size check below sees the true value.
    const std::uint64_t data_size = std::uint64_t{width} * height * 4 * (bits / 8);
    // Must equal the number of Entry calls below; a mismatch would shift the arrays and pixels
    // away from the offsets written for them.
    constexpr std::uint16_t kEntryCount = 12;
    constexpr std::uint32_t kDirectory = 8;
    // 8 + 2 + 12 * 12 + 4 = 158. The two arrays of four SHORTs take 8 bytes each, at 158 and 166,
    // so the pixels start at 174.
    constexpr std::uint32_t kArrays =
        kDirectory + 2 + 12 * kEntryCount + 4;  // BitsPerSample, SampleFormat
    constexpr std::uint32_t kPixels = kArrays + 16;
    // Offsets and byte counts in the file are 32-bit, so header and pixels together must stay
    // within that range.
    if (data_size > 0xFFFFFFFFull - kPixels) {
        throw ImageError("cannot write " + file.string() + ": the image is too large for TIFF");
    }

    TiffWriter out;
    out.bytes.reserve(kPixels + static_cast<std::size_t>(data_size));
    out.Put('I' | ('I' << 8), 2);
    out.Put(42, 2);
    out.Put(kDirectory, 4);
    out.Put(kEntryCount, 2);
    // TIFF wants entries sorted by ascending tag, so a new tag belongs in its numeric place, not
    // at the end.
    out.Entry(kTagImageWidth, kTypeLong, 1, width);
    out.Entry(kTagImageLength, kTypeLong, 1, height);
    out.Entry(kTagBitsPerSample, kTypeShort, 4, kArrays);
    out.Entry(kTagCompression, kTypeShort, 1, 1);
    out.Entry(kTagPhotometric, kTypeShort, 1, kPhotometricRgb);
    out.Entry(kTagStripOffsets, kTypeLong, 1, kPixels);
    out.Entry(kTagSamplesPerPixel, kTypeShort, 1, 4);
    // The full height, which makes the single strip cover the whole image.
    out.Entry(kTagRowsPerStrip, kTypeLong, 1, height);
    out.Entry(kTagStripByteCounts, kTypeLong, 1, static_cast<std::uint32_t>(data_size));
    out.Entry(kTagPlanarConfiguration, kTypeShort, 1, 1);
    out.Entry(kTagExtraSamples, kTypeShort, 1, kExtraUnassociatedAlpha);
    out.Entry(kTagSampleFormat, kTypeShort, 4, kArrays + 8);
    out.Put(0, 4);  // no further directory
    // These two arrays must come in this order, directly after the directory, to match kArrays and
    // kArrays + 8 in the entries above.
    for (int i = 0; i < 4; ++i) out.Put(bits, 2);
    for (int i = 0; i < 4; ++i) out.Put(format, 2);

    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Asking for the address of each pixel leaves any row padding of the host image out of
            // the file, whose rows are packed.
            const std::byte* pixel = PixelAddress(image, x, y);
            if (image.depth == PixelDepth::k8) {
                PF_Pixel p;
                std::memcpy(&p, pixel, sizeof p);
                for (A_u_char v : {p.red, p.green, p.blue, p.alpha}) out.Put(v, 1);
            } else if (image.depth == PixelDepth::k16) {
                PF_Pixel16 p;
                std::memcpy(&p, pixel, sizeof p);
                // Converts from the host's 0..32768 scale to the file's full 16-bit range, the
                // reverse of FileToHost16 in FillImage.
                for (A_u_short v : {p.red, p.green, p.blue, p.alpha}) out.Put(HostToFile16(v), 2);
            } else {
                PF_PixelFloat p;
                std::memcpy(&p, pixel, sizeof p);
                for (float v : {p.red, p.green, p.blue, p.alpha}) {
                    std::uint32_t raw;
                    // Takes the float's bit pattern as an integer so that Put can write it in
                    // little-endian order.
                    std::memcpy(&raw, &v, sizeof raw);
                    out.Put(raw, 4);
                }
            }
        }
    }

    // A member of a local object is not moved on return by itself; without std::move the whole
    // file would be copied.
    return std::move(out.bytes);
}

// `format_of` decides the format and `file` is where the bytes go, so a temporary name without a
// TIFF extension can be written.
void WriteImageFile(const std::filesystem::path& file, const std::filesystem::path& format_of,
                    const HostImage& image) {
    // Encoding comes before opening, so a refused format or an image that is too large leaves an
    // existing file untouched; opening truncates it.
    const std::vector<unsigned char> bytes = EncodeImage(image, format_of);
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    // One test covers opening, writing and flushing, because a stream that has failed stays
    // failed. The flush brings out errors that buffering would otherwise delay until the
    // destructor, where they are lost.
    if (!stream.flush()) throw ImageError("cannot write " + file.string() + ": write failed");
}

}  // namespace trellisant::offline
