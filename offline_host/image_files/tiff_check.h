// Checks of a TIFF file's strips or tiles that OpenImageIO does not make,
// before any pixel memory is taken (Linux, through libtiff).
#pragma once

#include <filesystem>

namespace trellisant::offline {

// Throws ImageError ("cannot read <file>: <reason>") when the first image's
// strips or tiles cannot hold what it declares: one lies past the end of
// the file, an uncompressed one is shorter than its rows, all of them
// together are too small for the declared size even at the compression's
// best ratio, or a deflate or LZW one does not decode to exactly its rows.
void CheckTiffStrips(const std::filesystem::path& file);

}  // namespace trellisant::offline
