// The TIFF reader's strips: uncompressed, deflate and LZW, and the
// horizontal and floating-point predictors.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "offline_host/image_files/compressed_strips.h"
#include "offline_host/image_files/tiff_read.h"

namespace trellisant::offline::tiff {

namespace {

// Decodes one deflate (zlib) strip into `out`, which the strip must fill.
void InflateStrip(const TiffReader& in, const std::uint8_t* data, std::size_t size,
                  std::vector<std::uint8_t>& out) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) in.Fail("cannot start the deflate decoder");
    // zlib counts in 32-bit units; a strip is read in pieces if it is larger.
    std::size_t in_left = size, out_left = out.size();
    stream.next_in = const_cast<Bytef*>(data);
    stream.next_out = out.data();
    int status = Z_OK;
    while (status == Z_OK && out_left > 0) {
        const uInt in_piece = static_cast<uInt>(std::min<std::size_t>(in_left, 1u << 30));
        const uInt out_piece = static_cast<uInt>(std::min<std::size_t>(out_left, 1u << 30));
        stream.avail_in = in_piece;
        stream.avail_out = out_piece;
        status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t consumed = in_piece - stream.avail_in;
        const std::size_t produced = out_piece - stream.avail_out;
        in_left -= consumed;
        out_left -= produced;
        // Only the end of a piece stops progress; no progress at all ends the strip.
        if (status == Z_BUF_ERROR && consumed + produced > 0) status = Z_OK;
    }
    inflateEnd(&stream);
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
    constexpr std::uint32_t kClear = 256, kEnd = 257, kFirst = 258, kTableSize = 4096;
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
    auto emit = [&](std::size_t from, std::size_t length) {
        for (std::size_t i = 0; i < length && written < out.size(); ++i)
            out[written++] = out[from + i];
    };
    while (written < out.size() && bit + width <= bits) {
        std::uint32_t code = 0;
        for (std::uint32_t i = 0; i < width; ++i, ++bit)
            code = (code << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1u);
        if (code == kEnd) break;
        if (code == kClear) {
            next = kFirst;
            width = 9;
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
            emit(previous.start, previous.length);
            emit(previous.start, 1);
        } else {
            in.Fail("an LZW strip is corrupt");
        }
        if (previous.length > 0 && next < kTableSize)
            table[next++] = {previous.start, previous.length + 1};
        if (next + 1 >= (1u << width) && width < 12) ++width;
        previous = entry;
    }
    if (written < out.size()) in.Fail("an LZW strip holds less than its rows");
}

// Undoes the predictor of one decoded row, in place; samples keep the file's
// byte order.
void UndoPredictor(const TiffReader& in, const TiffLayout& layout, std::uint8_t* row,
                   std::vector<std::uint8_t>& scratch) {
    const std::size_t values = std::size_t{layout.width} * layout.samples;
    const std::size_t stride = layout.samples;
    if (layout.predictor == kPredictorHorizontal && layout.bits == 8) {
        for (std::size_t i = stride; i < values; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - stride]);
    } else if (layout.predictor == kPredictorHorizontal) {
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
        scratch.assign(row, row + bytes);
        for (std::size_t v = 0; v < values; ++v) {
            for (std::size_t plane = 0; plane < 4; ++plane)
                row[4 * v + (in.big_endian ? plane : 3 - plane)] = scratch[plane * values + v];
        }
    }
}

}  // namespace

void ReadStrips(const TiffReader& in, const TiffLayout& layout, const TakeRows& take) {
    const std::uint64_t row_bytes = RowBytes(layout);
    const bool compressed = layout.compression != kCompressionNone;
    std::vector<std::uint8_t> stored, decoded, scratch;
    std::uint32_t first_row = 0;
    for (std::size_t strip = 0; first_row < layout.height; ++strip) {
        // CheckStripsFit has made sure every strip the image needs is there.
        const std::uint32_t rows = StripRows(layout, strip);
        const std::uint64_t rows_bytes = rows * row_bytes;
        const std::uint64_t offset = layout.strip_offsets[strip];
        if (!compressed) {
            // Its rows, wherever the strip's byte count ends: padding after
            // them is skipped, as libtiff does.
            decoded.resize(static_cast<std::size_t>(rows_bytes));
            in.ReadBytes(offset, rows_bytes, decoded.data());
        } else {
            const std::uint64_t length = layout.strip_byte_counts[strip];
            stored.resize(static_cast<std::size_t>(length));
            in.ReadBytes(offset, length, stored.data());
            const std::string damage =
                CompressedStripDamage(layout.compression, stored.data(), stored.size(), rows_bytes);
            if (!damage.empty()) in.Fail(damage + " (the file is damaged)");
            decoded.assign(static_cast<std::size_t>(rows_bytes), 0);
            if (layout.compression == kCompressionLzw)
                LzwStrip(in, stored.data(), stored.size(), decoded);
            else
                InflateStrip(in, stored.data(), stored.size(), decoded);
            // libtiff applies a predictor to compressed strips only.
            if (layout.predictor != kPredictorNone) {
                for (std::uint32_t y = 0; y < rows; ++y)
                    UndoPredictor(in, layout, decoded.data() + y * row_bytes, scratch);
            }
        }
        take(first_row, rows, decoded.data());
        first_row += rows;
    }
}

}  // namespace trellisant::offline::tiff
