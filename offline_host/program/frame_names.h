// The file name of each frame of a sequence, from the output name pattern.
#pragma once

#include <filesystem>
#include <string>

namespace trellisant::offline {

// The pattern with its first run of '#' replaced by the frame number,
// zero-padded to the run's length; the pattern itself when it has no '#'.
std::filesystem::path FrameFileName(const std::string& pattern, int frame);

}  // namespace trellisant::offline
