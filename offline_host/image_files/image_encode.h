// Encoding an image into memory, so that the bytes can be written to the
// disk with every call checked (replace_file.h). Image libraries write their
// own files with unchecked calls or end the process on a write error; in
// memory neither can happen, and every failure comes back as an ImageError.
#pragma once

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

// How many copies of an RGBA image in its depth EncodeImage holds at its
// peak: the library's pixel buffer and the encoded bytes (OpenImageIO), or
// the encoded bytes it fills straight from the image (TIFF).
int EncodedPixelCopies();

}  // namespace trellisant::offline
