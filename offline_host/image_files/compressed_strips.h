// Whether a compressed TIFF strip or tile is whole: it decodes to exactly
// the bytes its rows need and ends there. Neither libtiff nor OpenImageIO
// tells: a deflate strip cut short or with a damaged byte, or an LZW strip
// whose strings no longer add up, is read as far as it goes and the rest of
// the rows left as they were. Nothing is kept of the decoded bytes, so
// checking a strip takes a few kilobytes whatever its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace trellisant::offline {

inline constexpr std::uint32_t kTiffCompressionLzw = 5;
inline constexpr std::uint32_t kTiffCompressionDeflate = 8;
inline constexpr std::uint32_t kTiffCompressionDeflateOld = 32946;

// Why `size` bytes compressed as `compression` do not decode to exactly
// `expected` bytes ("a deflate strip is corrupt (...)", "an LZW strip ends
// before its rows"); empty when they do, or when the compression is not one
// of these.
std::string CompressedStripDamage(std::uint32_t compression, const std::uint8_t* data,
                                  std::size_t size, std::uint64_t expected);

}  // namespace trellisant::offline
