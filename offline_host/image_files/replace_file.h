// Replacing a file so that a failed write never damages it: the bytes go to a
// temporary file in the target's directory, are flushed to the disk, and only
// then take the target's name in one rename.
//
// Shared rules:
//  - Every system call is checked; a failure throws ReplaceFileError whose
//    message names the target and gives the system's reason, e.g.
//    "cannot write out.png: No space left on device". The temporary file is
//    removed and the old target is left as it was. Only the last step, the
//    sync of the directory after the rename, fails otherwise: the new file
//    is then in place, and the message says that its being on disk could
//    not be confirmed.
//  - A replaced file keeps its permission bits, and its owner and group where
//    the process may set them (a process that may not keeps its own).
//  - Temporary files are named kTemporaryFilePrefix followed by six letters
//    or digits (".trellisant-tmp-Ab12Cd"), whatever the target's name, so
//    they always fit the file system's name limit and a file left behind by
//    a killed process is recognisable. While one exists it is registered
//    for removal when a signal ends the process (interrupt_cleanup.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string_view>

namespace trellisant::offline {

inline constexpr std::string_view kTemporaryFilePrefix = ".trellisant-tmp-";

struct ReplaceFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Makes `target` hold exactly `bytes`. A target that exists must be a
// regular file.
void ReplaceFile(const std::filesystem::path& target, std::span<const std::byte> bytes);

}  // namespace trellisant::offline
