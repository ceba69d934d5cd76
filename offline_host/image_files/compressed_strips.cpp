#include "offline_host/image_files/compressed_strips.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace trellisant::offline {

namespace {

std::string LengthDamage(const char* kind, std::uint64_t decoded, std::uint64_t expected) {
    if (decoded < expected) return std::string(kind) + " strip ends before its rows";
    if (decoded > expected) return std::string(kind) + " strip holds more than its rows";
    return {};
}

// Inflates into a scratch buffer that is overwritten, counting the bytes;
// zlib checks the stream's Adler-32 sum at its end.
std::string DeflateDamage(const std::uint8_t* data, std::size_t size, std::uint64_t expected) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return "a deflate strip cannot be checked";
    std::vector<std::uint8_t> scratch(64 * 1024);
    std::size_t in_left = size;
    std::uint64_t decoded = 0;
    stream.next_in = const_cast<Bytef*>(data);
    int status = Z_OK;
    while (status == Z_OK && decoded <= expected) {
        const uInt in_piece = static_cast<uInt>(std::min<std::size_t>(in_left, 1u << 30));
        stream.avail_in = in_piece;
        stream.next_out = scratch.data();
        stream.avail_out = static_cast<uInt>(scratch.size());
        status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t consumed = in_piece - stream.avail_in;
        const std::size_t produced = scratch.size() - stream.avail_out;
        in_left -= consumed;
        decoded += produced;
        if (status == Z_BUF_ERROR && consumed + produced > 0) status = Z_OK;
    }
    const std::string message = stream.msg ? stream.msg : "";
    inflateEnd(&stream);
    if (status == Z_STREAM_END || decoded > expected)
        return LengthDamage("a deflate", decoded, expected);
    if (status == Z_BUF_ERROR) return "a deflate strip ends before its rows";
    return "a deflate strip is corrupt" + (message.empty() ? "" : " (" + message + ")");
}

// TIFF's LZW (MSB-first codes of 9 to 12 bits, widened one code early),
// following only the length of each table entry: the previous string plus
// one byte.
std::string LzwDamage(const std::uint8_t* data, std::size_t size, std::uint64_t expected) {
    constexpr std::uint32_t kClear = 256, kEnd = 257, kFirst = 258, kTableSize = 4096;
    // Old-style LZW (before TIFF 6) codes bits the other way; libtiff reads it.
    if (size >= 2 && data[0] == 0 && (data[1] & 1) != 0) return {};
    std::vector<std::uint32_t> lengths(kTableSize, 0);
    std::uint32_t next = kFirst, width = 9, previous = 0;  // no previous string when 0
    std::uint64_t decoded = 0;
    std::size_t bit = 0;
    const std::size_t bits = size * 8;
    while (bit + width <= bits) {
        std::uint32_t code = 0;
        for (std::uint32_t i = 0; i < width; ++i, ++bit)
            code = (code << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1u);
        if (code == kEnd) return LengthDamage("an LZW", decoded, expected);
        if (code == kClear) {
            next = kFirst;
            width = 9;
            previous = 0;
            continue;
        }
        std::uint32_t length = 0;
        if (code < kClear)
            length = 1;
        else if (code < next && previous > 0)
            length = lengths[code];
        else if (code == next && previous > 0)
            length = previous + 1;
        else
            return "an LZW strip is corrupt";
        decoded += length;
        if (decoded > expected) return LengthDamage("an LZW", decoded, expected);
        if (previous > 0 && next < kTableSize) lengths[next++] = previous + 1;
        if (next + 1 >= (1u << width) && width < 12) ++width;
        previous = length;
    }
    // Without an end code: whole if its rows are all there.
    return LengthDamage("an LZW", decoded, expected);
}

}  // namespace

std::string CompressedStripDamage(std::uint32_t compression, const std::uint8_t* data,
                                  std::size_t size, std::uint64_t expected) {
    if (compression == kTiffCompressionLzw) return LzwDamage(data, size, expected);
    if (compression == kTiffCompressionDeflate || compression == kTiffCompressionDeflateOld)
        return DeflateDamage(data, size, expected);
    return {};
}

}  // namespace trellisant::offline
