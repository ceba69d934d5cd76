// Checks of a TIFF file's strips or tiles that OpenImageIO does not make,
// before any pixel memory is taken (Linux, through libtiff).
#pragma once

#include <filesystem>

namespace trellisant::offline {

// Throw ImageError ("cannot read <file>: <reason>") when the first image's
// strips or tiles cannot hold what it declares. CheckTiffLayout, from the
// tables alone: one lies past the end of the file, an uncompressed one is
// shorter than its rows, or all of them together are too small for the
// declared size even at the compression's best ratio. CheckTiffStripData,
// reading each strip as stored (the largest one at a time): a deflate or
// LZW one does not decode to exactly its rows.
void CheckTiffLayout(const std::filesystem::path& file);
void CheckTiffStripData(const std::filesystem::path& file);

}  // namespace trellisant::offline
