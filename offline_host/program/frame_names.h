// The file name of each frame of a sequence, from the output name pattern.
//
// The frame number goes into the file name only, never into a folder: a '#'
// in a folder name is kept as it is. In the file name, one run of '#' is
// the frame number, zero-padded to the run's length (out_####.png: frame 7
// is out_0007.png, frame 12345 out_12345.png; out_#.png: out_7.png). A file
// name with two runs, or with a run beside a digit (issue#12.png, which
// would read as issue012.png), is refused: it is not clear which characters
// are the number.
#pragma once

#include <filesystem>
#include <string>

namespace trellisant::offline {

// Throws UsageError naming the option unless `pattern` names frames
// unambiguously; with `several_frames`, its file name must hold the run of
// '#'.
void CheckFramePattern(const std::string& pattern, bool several_frames);

// The pattern with the run of '#' in its file name replaced by the frame
// number; the pattern itself when its file name has no '#'.
std::filesystem::path FrameFileName(const std::string& pattern, int frame);

}  // namespace trellisant::offline
