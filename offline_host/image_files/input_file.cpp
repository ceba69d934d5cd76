/*
 * Stops a path that does not lead to a regular file before a reader gets it. The POSIX build opens
 * the path and asks the descriptor what it is; the Windows build asks for the status by path.
 * Either way a refusal leaves as an ImageError through Refuse, and a plain return means the path
 * passed.
 */
#include "offline_host/image_files/input_file.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "offline_host/hosting/image.h"
#include "offline_host/hosting/path_text.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace trellisant::offline {

namespace {

[[noreturn]] void Refuse(const std::filesystem::path& file, const std::string& why) {
    throw ImageError("cannot read " + PathText(file) + ": " + why);
}

}  // namespace

#ifndef _WIN32

namespace {

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

}  // namespace

void CheckInputFile(const std::filesystem::path& file) {
    // O_NONBLOCK: opening a FIFO with no writer returns at once instead of waiting.
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) Refuse(file, std::generic_category().message(errno));
    struct stat status {};
    // Asks about the descriptor, so the answer is for the file just opened even if the path is
    // renamed meanwhile.
    const int result = fstat(fd, &status);
    // Kept before close, which may overwrite errno.
    const int error = errno;
    close(fd);
    if (result != 0) Refuse(file, std::generic_category().message(error));
    // A directory opens read-only without error, so it is caught only here.
    if (!S_ISREG(status.st_mode))
        Refuse(file, std::string(KindOf(status.st_mode)) + ", not a regular file");
}

#else

void CheckInputFile(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (error) Refuse(file, error.message());
    if (std::filesystem::is_directory(status)) Refuse(file, "a directory, not a regular file");
    // Directories were named above; other kinds share this message.
    if (!std::filesystem::is_regular_file(status)) Refuse(file, "not a regular file");
}

#endif

}  // namespace trellisant::offline
