// Encoding an image into memory, so that the bytes can be written to the
// disk with every call checked (replace_file.h). Image libraries write their
// own files with unchecked calls or end the process on a write error; in
// memory neither can happen, and every failure comes back as an ImageError.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "offline_host/hosting/image.h"

namespace trellisant::offline {

// The file's bytes for `image` in the format named by the extension of
// `format_of`: RGBA where the format holds alpha (else RGB), unassociated
// alpha, and the image's depth where the format holds it, else the nearest
// it holds (float becomes 16-bit in PNG, 8-bit in JPEG). Throws ImageError naming `format_of` and
// the reason.
std::vector<unsigned char> EncodeImage(const HostImage& image,
                                       const std::filesystem::path& format_of);

// What an image file declares in its header, read without reading pixels.
struct DeclaredImage {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t channels = 0;
    PixelDepth depth = PixelDepth::k8;  // the host depth closest to the file's
};

// Checks the path (CheckInputFile) and reads the header of its first image.
// A header that declares more pixels than the rest of the file could hold
// compressed is refused: a few bytes claiming 30000x30000 would otherwise
// take minutes and gigabytes to fail. Throws ImageError naming the file and
// the reason.
DeclaredImage ProbeImageFile(const std::filesystem::path& file);

// While alive, the standard error of the process goes nowhere: libpng prints
// its own "libpng error" line besides the error it reports to the reader,
// which the reader's message already carries. (OpenImageIO back end.)
class ImageLibraryOutputSilenced {
public:
    ImageLibraryOutputSilenced();
    ~ImageLibraryOutputSilenced();
    ImageLibraryOutputSilenced(const ImageLibraryOutputSilenced&) = delete;
    ImageLibraryOutputSilenced& operator=(const ImageLibraryOutputSilenced&) = delete;

private:
    int saved_ = -1;
};

}  // namespace trellisant::offline
