// Small TIFF files laid out byte by byte, for the readers' tests: strips
// given as stored (damaged, padded, of any size), any declared size, any
// compression and predictor tag. Little-endian, one directory, contiguous
// samples; ExtraSamples marks a fourth channel as unassociated alpha.
#pragma once

#include <tiffio.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace tiff_fixture {

struct Layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 3;
    std::uint16_t bits = 8;
    std::uint16_t sample_format = 1;  // 1 unsigned, 3 float
    std::uint16_t compression = 1;    // 1 none, 5 LZW, 8 deflate
    std::uint16_t predictor = 1;
    std::uint32_t rows_per_strip = 0;  // 0: one strip
    std::vector<std::vector<std::uint8_t>> strips;
    // Stored byte counts when they differ from the strips' sizes.
    std::vector<std::uint32_t> byte_counts;
};

// An RGB image of `strips`, each of `rows_per_strip` rows of `width` pixels.
inline Layout StripLayout(std::uint32_t width, std::uint32_t rows_per_strip,
                          std::vector<std::vector<std::uint8_t>> strips,
                          std::uint16_t compression) {
    Layout layout;
    layout.width = width;
    layout.height = rows_per_strip * static_cast<std::uint32_t>(strips.size());
    layout.compression = compression;
    layout.rows_per_strip = rows_per_strip;
    layout.strips = std::move(strips);
    return layout;
}

// A strip cut short: its first half.
inline std::vector<std::uint8_t> FirstHalf(std::vector<std::uint8_t> bytes) {
    bytes.resize(bytes.size() / 2);
    return bytes;
}

// One byte damaged, a third of the way in. In LZW, a damaged byte shows
// where it changes how long the strings are (here); one that turns a code
// into another of the same length cannot be told from another image.
inline std::vector<std::uint8_t> Corrupted(std::vector<std::uint8_t> bytes) {
    bytes[bytes.size() / 3] ^= 0x5A;
    return bytes;
}

inline void Put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline std::vector<std::uint8_t> Bytes(const Layout& layout) {
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 0, 0, 0, 0};
    std::vector<std::uint32_t> offsets, counts = layout.byte_counts;
    for (const auto& strip : layout.strips) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        if (layout.byte_counts.empty()) counts.push_back(static_cast<std::uint32_t>(strip.size()));
        out.insert(out.end(), strip.begin(), strip.end());
    }
    if (out.size() % 2) out.push_back(0);
    // Arrays after the strips: offsets, counts, bits, formats.
    auto array = [&](const std::vector<std::uint32_t>& values, int bytes) {
        const auto at = static_cast<std::uint32_t>(out.size());
        for (std::uint32_t v : values) Put(out, v, bytes);
        return at;
    };
    const std::uint32_t offsets_at = array(offsets, 4), counts_at = array(counts, 4);
    const std::uint32_t bits_at = array(std::vector<std::uint32_t>(layout.samples, layout.bits), 2);
    const std::uint32_t formats_at =
        array(std::vector<std::uint32_t>(layout.samples, layout.sample_format), 2);
    if (out.size() % 2) out.push_back(0);
    const auto directory = static_cast<std::uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(directory >> (8 * i));
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const std::uint32_t strips = static_cast<std::uint32_t>(layout.strips.size());
    auto values = [&](std::uint32_t at, std::uint32_t single) { return strips == 1 ? single : at; };
    auto per_sample = [&](std::uint32_t at, std::uint32_t single) {
        return layout.samples <= 2 ? single | (layout.samples == 2 ? single << 16 : 0) : at;
    };
    std::vector<Entry> entries = {
        {256, 4, 1, layout.width},
        {257, 4, 1, layout.height},
        {258, 3, layout.samples, per_sample(bits_at, layout.bits)},
        {259, 3, 1, layout.compression},
        {262, 3, 1, layout.samples >= 3 ? 2u : 1u},
        {273, 4, strips, values(offsets_at, offsets.empty() ? 0 : offsets[0])},
        {277, 3, 1, layout.samples},
        {278, 4, 1, layout.rows_per_strip == 0 ? layout.height : layout.rows_per_strip},
        {279, 4, strips, values(counts_at, counts.empty() ? 0 : counts[0])},
        {284, 3, 1, 1},
    };
    if (layout.predictor != 1) entries.push_back({317, 3, 1, layout.predictor});
    if (layout.samples == 4 || layout.samples == 2) entries.push_back({338, 3, 1, 2});
    entries.push_back({339, 3, layout.samples, per_sample(formats_at, layout.sample_format)});
    Put(out, static_cast<std::uint32_t>(entries.size()), 2);
    for (const Entry& e : entries) {
        Put(out, e.tag, 2);
        Put(out, e.type, 2);
        Put(out, e.count, 4);
        Put(out, e.value, 4);
    }
    Put(out, 0, 4);
    return out;
}

inline std::filesystem::path Write(const std::filesystem::path& file, const Layout& layout) {
    const std::vector<std::uint8_t> bytes = Bytes(layout);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return file;
}

// Rows of a gradient, `samples` 8-bit channels to a pixel.
inline std::vector<std::uint8_t> Gradient(std::uint32_t width, std::uint32_t rows,
                                          std::uint16_t samples, std::uint32_t first_row = 0) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t y = first_row; y < first_row + rows; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (std::uint16_t c = 0; c < samples; ++c)
                out.push_back(static_cast<std::uint8_t>(x * 7 + y * 13 + c * 50 + ((x * y) & 15)));
    return out;
}

// A zlib stream, as TIFF's deflate strips are.
inline std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

// The stored strips of a TIFF file libtiff wrote (LZW or deflate).
inline std::vector<std::vector<std::uint8_t>> StoredStrips(const std::filesystem::path& file) {
    std::vector<std::vector<std::uint8_t>> strips;
    TIFF* tiff = TIFFOpen(file.c_str(), "r");
    if (!tiff) return strips;
    for (std::uint32_t i = 0; i < TIFFNumberOfStrips(tiff); ++i) {
        std::vector<std::uint8_t> strip(static_cast<std::size_t>(TIFFGetStrileByteCount(tiff, i)));
        TIFFReadRawStrip(tiff, i, strip.data(), static_cast<tmsize_t>(strip.size()));
        strips.push_back(std::move(strip));
    }
    TIFFClose(tiff);
    return strips;
}

// LZW strips of `rows_per_strip` rows of `pixels` (8-bit RGB), as libtiff
// encodes them.
inline std::vector<std::vector<std::uint8_t>> LzwStrips(const std::filesystem::path& scratch,
                                                        std::uint32_t width, std::uint32_t height,
                                                        std::uint32_t rows_per_strip) {
    TIFF* tiff = TIFFOpen(scratch.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    const std::vector<std::uint8_t> pixels = Gradient(width, height, 3);
    for (std::uint32_t y = 0; y < height; ++y)
        TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(pixels.data()) + y * width * 3, y, 0);
    TIFFClose(tiff);
    return StoredStrips(scratch);
}

}  // namespace tiff_fixture
