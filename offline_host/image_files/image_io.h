// Image files. One back end implements the first four functions (OpenImageIO
// on Linux, a small TIFF codec where OpenImageIO is not available); replacing
// a file through it is common to both. The rest of the host only sees
// HostImage.
//
// Shared rules:
//  - Pixel values pass through unchanged apart from the depth conversion: no
//    premultiplication is added or removed.
//  - A file without alpha reads with alpha 1; a grey file fills red, green
//    and blue alike.
//  - 16-bit files use 0..65535 and are converted to and from the host's
//    0..32768 with FileToHost16 / HostToFile16.
//  - Failures throw ImageError naming the file and the reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "offline_host/hosting/image.h"

namespace trellisant::offline {

// What an image file declares in its header, read without reading pixels.
struct DeclaredImage {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t channels = 0;
    PixelDepth depth = PixelDepth::k8;  // the host depth closest to the file's
    // What the reader holds beside the host image while reading: this many
    // channels of every pixel in the depth read (OpenImageIO reads the whole
    // image first), and these bytes whatever the depth (the TIFF reader's
    // one strip as stored and decoded).
    std::int64_t buffered_channels = 0;
    std::uint64_t buffered_bytes = 0;
};

// Checks the path (CheckInputFile) and reads the header of its first image.
// A header that declares more pixels than the rest of the file could hold
// compressed is refused: a few bytes claiming 30000x30000 would otherwise
// take minutes and gigabytes to fail. Throws ImageError naming the file and
// the reason.
DeclaredImage ProbeImageFile(const std::filesystem::path& file);

// Told what the file being read declares, before any pixel is read or any
// pixel memory taken; throws to refuse it (the program's memory limit).
using AcceptDeclaredImage = std::function<void(const DeclaredImage&)>;

// Reads the first image of a file, in `depth` or, when none is given, in the
// depth closest to the file's own (8-bit, 16-bit, otherwise float). The file
// is opened once: `accept` sees the header of the image whose pixels follow.
// The header is refused as ProbeImageFile refuses it.
HostImage ReadImageFile(const std::filesystem::path& file, std::optional<PixelDepth> depth,
                        const AcceptDeclaredImage& accept = nullptr);

// Throws unless a file named like `format_of` can be written: its extension
// names a format the back end writes.
void CheckImageFileWritable(const std::filesystem::path& format_of);

// Writes `image` to `file` in the format named by the extension of
// `format_of` through the back end's own file calls, unchecked by us: for
// tests and tools only (the program writes with WriteImageReplacing). The
// depth is the image's where the format holds it; OpenImageIO's writers turn
// float into 8 bits where the format has no float (PNG), which
// EncodeImage does not.
void WriteImageFile(const std::filesystem::path& file, const std::filesystem::path& format_of,
                    const HostImage& image);

// Encodes `image` in memory (EncodeImage) and replaces `target` with the
// bytes (ReplaceFile), so a failed write never leaves a damaged target.
void WriteImageReplacing(const std::filesystem::path& target, const HostImage& image);

}  // namespace trellisant::offline
