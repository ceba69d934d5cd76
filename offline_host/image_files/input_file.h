// Checking an input path before an image library opens it: image readers
// probe by reading, which never ends on /dev/zero and blocks on a FIFO.
#pragma once

#include <filesystem>

namespace trellisant::offline {

// Throws ImageError ("cannot read <file>: <reason>") unless `file` is a
// regular file (after following links) that this process may open for
// reading. The reason is the system's ("Permission denied", "No such file or
// directory") or the kind of file it is ("a directory, not a regular file").
// Never blocks: the file is opened without waiting and not read.
void CheckInputFile(const std::filesystem::path& file);

}  // namespace trellisant::offline
