#include "offline_host/image_files/tiff_check.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "offline_host/hosting/image.h"
#include "offline_host/image_files/compressed_strips.h"

namespace trellisant::offline {

namespace {

int KeepFirstError(TIFF*, void* user_data, const char* module, const char* format,
                   va_list arguments) {
    auto* first = static_cast<std::string*>(user_data);
    if (first->empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        *first = std::string(module ? module : "libtiff") + ": " + text;
    }
    return 1;
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// The most bytes one stored byte decodes to: deflate 1032, LZW at most 4096
// (one code, a 4096-byte string), PackBits 128 for 2; 0 when unknown.
std::uint64_t MaxRatio(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE: return 1;
        case COMPRESSION_LZW: return 4096;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return 1032;
        case COMPRESSION_PACKBITS: return 64;
        default: return 0;
    }
}

// The bytes strip or tile `index` decodes to.
std::uint64_t StrileBytes(TIFF* tiff, std::uint32_t index) {
    if (TIFFIsTiled(tiff)) return TIFFTileSize64(tiff);
    std::uint32_t height = 0, rows_per_strip = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    if (rows_per_strip == 0 || rows_per_strip > height) rows_per_strip = height;
    // Separate planes hold a run of strips each; TIFFVStripSize64 sizes
    // rows of one sample for them.
    const std::uint32_t strips_per_plane = (height + rows_per_strip - 1) / rows_per_strip;
    const std::uint32_t in_plane = strips_per_plane > 0 ? index % strips_per_plane : 0;
    const std::uint32_t rows =
        in_plane + 1 == strips_per_plane ? height - rows_per_strip * in_plane : rows_per_strip;
    return TIFFVStripSize64(tiff, rows);
}

// The file open in libtiff, its errors kept.
struct CheckedTiff {
    explicit CheckedTiff(const std::filesystem::path& file);
    CheckedTiff(const CheckedTiff&) = delete;
    CheckedTiff& operator=(const CheckedTiff&) = delete;

    std::string prefix;
    std::string error;
    std::unique_ptr<TIFF, TiffCloser> tiff;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint32_t count = 0;  // strips or tiles
    const char* kind = "a strip";
};

CheckedTiff::CheckedTiff(const std::filesystem::path& file)
    : prefix("cannot read " + file.string() + ": ") {
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                         TIFFOpenOptionsFree);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepFirstError, &error);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, nullptr);
    // "m": read with reads, not a mapping that a shrinking file turns into
    // SIGBUS. "O": the strip tables as stored; otherwise libtiff replaces
    // byte counts it finds odd (uncompressed strips of unequal sizes) by its
    // own estimate, and a strip cut short reads on into the next one.
    tiff.reset(TIFFOpenExt(file.c_str(), "rmO", options.get()));
    if (!tiff) throw ImageError(prefix + (error.empty() ? "not a readable TIFF file" : error));
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    const bool tiled = TIFFIsTiled(tiff.get()) != 0;
    count = tiled ? TIFFNumberOfTiles(tiff.get()) : TIFFNumberOfStrips(tiff.get());
    kind = tiled ? "a tile" : "a strip";
}

}  // namespace

void CheckTiffLayout(const std::filesystem::path& file) {
    CheckedTiff checked(file);
    const std::string& prefix = checked.prefix;
    TIFF* tiff = checked.tiff.get();
    std::error_code size_error;
    const std::uint64_t file_bytes = std::filesystem::file_size(file, size_error);
    if (size_error) throw ImageError(prefix + size_error.message());
    const bool uncompressed = checked.compression == COMPRESSION_NONE;
    std::uint64_t stored = 0, needed = 0;
    for (std::uint32_t i = 0; i < checked.count; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, i);
        const std::uint64_t bytes = TIFFGetStrileByteCount(tiff, i);
        const std::uint64_t decoded = StrileBytes(tiff, i);
        // An uncompressed strip without a byte count is read for its rows,
        // as libtiff does; one shorter than its rows is damaged.
        if (uncompressed && bytes != 0 && bytes < decoded)
            throw ImageError(prefix + checked.kind +
                             " is shorter than its rows (the file is damaged)");
        const std::uint64_t extent = uncompressed ? decoded : bytes;
        if (offset > file_bytes || extent > file_bytes - offset)
            throw ImageError(prefix + checked.kind +
                             " lies past the end of the file (it is truncated)");
        stored += extent;
        needed += decoded;
    }
    const std::uint64_t ratio = MaxRatio(checked.compression);
    if (ratio > 0 && needed / ratio > stored) {
        throw ImageError(prefix + "its " + std::to_string(file_bytes) +
                         " bytes cannot hold the image its header declares");
    }
}

void CheckTiffStripData(const std::filesystem::path& file) {
    CheckedTiff checked(file);
    TIFF* tiff = checked.tiff.get();
    if (checked.compression != COMPRESSION_LZW &&
        checked.compression != COMPRESSION_ADOBE_DEFLATE &&
        checked.compression != COMPRESSION_DEFLATE)
        return;
    std::vector<std::uint8_t> raw;
    for (std::uint32_t i = 0; i < checked.count; ++i) {
        raw.resize(static_cast<std::size_t>(TIFFGetStrileByteCount(tiff, i)));
        const tmsize_t got = TIFFIsTiled(tiff) ? TIFFReadRawTile(tiff, i, raw.data(), raw.size())
                                               : TIFFReadRawStrip(tiff, i, raw.data(), raw.size());
        if (got < 0 || static_cast<std::size_t>(got) != raw.size()) {
            throw ImageError(checked.prefix + checked.kind + " cannot be read" +
                             (checked.error.empty() ? "" : ": " + checked.error));
        }
        const std::string damage = CompressedStripDamage(checked.compression, raw.data(),
                                                         raw.size(), StrileBytes(tiff, i));
        if (!damage.empty()) throw ImageError(checked.prefix + damage + " (the file is damaged)");
    }
}

}  // namespace trellisant::offline
