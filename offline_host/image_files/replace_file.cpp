#include "offline_host/image_files/replace_file.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "offline_host/hosting/path_text.h"
#include "offline_host/image_files/interrupt_cleanup.h"

#ifdef _WIN32
#include <windows.h>
// windows.h names its own ReplaceFile function by a macro.
#undef ReplaceFile
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#endif

namespace trellisant::offline {

namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 100;

[[noreturn]] void Fail(const fs::path& target, const std::string& why) {
    throw ReplaceFileError("cannot write " + PathText(target) + ": " + why);
}

std::string RandomSuffix() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string suffix(6, ' ');
    for (char& c : suffix) c = kAlphabet[pick(generator)];
    return suffix;
}

fs::path DirectoryOf(const fs::path& target) {
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

}  // namespace

#ifndef _WIN32

namespace {

[[noreturn]] void FailErrno(const fs::path& target, int error) {
    Fail(target, std::generic_category().message(error));
}

// The temporary file until it is renamed: closed and removed on failure.
struct TemporaryFile {
    fs::path path;
    int fd = -1;
    bool renamed = false;
    std::optional<TemporaryFileRegistration> registration;

    ~TemporaryFile() {
        if (fd >= 0) close(fd);
        if (!renamed && !path.empty()) unlink(path.c_str());
    }
};

void CreateBeside(const fs::path& target, TemporaryFile& file) {
    const fs::path directory = DirectoryOf(target);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const fs::path candidate = directory / (std::string(kTemporaryFilePrefix) + RandomSuffix());
        // Registered before it exists, so that no signal, on any thread, can
        // end the process between its creation and its registration; this
        // thread holds the signals back until the outcome is recorded.
        const CleanupSignalsHeld held;
        file.registration.emplace(candidate, TemporaryFileRegistration::kBeingCreated);
        // 0666 as any new file: the process's umask applies.
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const int error = errno;
        if (fd >= 0) {
            file.fd = fd;
            file.path = candidate;
            file.registration->Created();
            return;
        }
        file.registration.reset();  // not ours: another file of that name
        if (error != EEXIST && error != EINTR) FailErrno(target, error);
    }
    Fail(target, "no free temporary name in " + PathText(directory));
}

void WriteAll(const fs::path& target, int fd, std::span<const std::byte> bytes) {
    constexpr std::size_t kChunk = std::size_t{1} << 30;
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), std::min(bytes.size(), kChunk));
        if (written < 0) {
            if (errno == EINTR) continue;
            FailErrno(target, errno);
        }
        if (written == 0) FailErrno(target, EIO);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

// The old file's owner where this process may set it, then its permission
// bits (after the owner: a change of owner may clear some of them).
void KeepOwnerAndMode(const fs::path& target, int fd, const struct stat& old) {
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            if (errno != EPERM) FailErrno(target, errno);
            // The group alone may still be allowed (a group the user is in).
            (void)fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        }
    }
    // Only when they differ: some file systems (FAT) refuse any chmod.
    struct stat now {};
    if (fstat(fd, &now) != 0) FailErrno(target, errno);
    if ((now.st_mode & 07777) != (old.st_mode & 0777) && fchmod(fd, old.st_mode & 0777) != 0) {
        FailErrno(target, errno);
    }
}

// After the rename: the new file is in place whatever happens here, so a
// failure must not read as a failed write (which keeps the old file).
[[noreturn]] void FailUnconfirmed(const fs::path& target, int error) {
    throw ReplaceFileError(PathText(target) +
                           ": the new file is in place, but the system could not confirm that it "
                           "is on disk (" +
                           std::generic_category().message(error) + ")");
}

void SyncDirectory(const fs::path& target) {
    const int fd = open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) FailUnconfirmed(target, errno);
    int result;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    const int error = errno;
    close(fd);
    // Some file systems cannot sync a directory; the rename stands either way.
    if (result != 0 && error != EINVAL && error != EROFS) FailUnconfirmed(target, error);
}

}  // namespace

void ReplaceFile(const fs::path& target, std::span<const std::byte> bytes) {
    struct stat old {};
    bool exists = false;
    if (stat(target.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) Fail(target, "not a regular file");
        exists = true;
    } else if (errno != ENOENT) {
        FailErrno(target, errno);
    }

    TemporaryFile file;
    CreateBeside(target, file);
    WriteAll(target, file.fd, bytes);
    if (exists) KeepOwnerAndMode(target, file.fd, old);
    int result;
    do {
        result = fsync(file.fd);
    } while (result != 0 && errno == EINTR);
    if (result != 0) FailErrno(target, errno);
    const int fd = file.fd;
    file.fd = -1;
    // Linux closes the descriptor even when close reports EINTR.
    if (close(fd) != 0 && errno != EINTR) FailErrno(target, errno);
    {
        // A signal handled on another thread meanwhile either removes the
        // file before it is renamed or finds it renamed, never both at once.
        const CleanupSignalsHeld held;
        if (file.registration) file.registration->BeforeRename();
        if (rename(file.path.c_str(), target.c_str()) != 0) {
            const int error = errno;
            if (file.registration) file.registration->RenameFailed();
            FailErrno(target, error);
        }
        file.renamed = true;
        file.registration.reset();
    }
    SyncDirectory(target);
}

#else  // _WIN32

namespace {

[[noreturn]] void FailLastError(const fs::path& target) {
    Fail(target, std::system_category().message(static_cast<int>(GetLastError())));
}

struct TemporaryFile {
    fs::path path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool renamed = false;
    std::optional<TemporaryFileRegistration> registration;

    ~TemporaryFile() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        if (!renamed && !path.empty()) DeleteFileW(path.c_str());
    }
};

}  // namespace

void ReplaceFile(const fs::path& target, std::span<const std::byte> bytes) {
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) Fail(target, "not a regular file");

    TemporaryFile file;
    for (int attempt = 0; attempt < kNameAttempts && file.handle == INVALID_HANDLE_VALUE;
         ++attempt) {
        const fs::path candidate =
            DirectoryOf(target) / (std::string(kTemporaryFilePrefix) + RandomSuffix());
        file.handle = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file.handle != INVALID_HANDLE_VALUE) {
            file.path = candidate;
            file.registration.emplace(candidate);
        } else if (GetLastError() != ERROR_FILE_EXISTS) {
            FailLastError(target);
        }
    }
    if (file.handle == INVALID_HANDLE_VALUE) Fail(target, "no free temporary name");
    while (!bytes.empty()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
        DWORD written = 0;
        if (!WriteFile(file.handle, bytes.data(), chunk, &written, nullptr)) FailLastError(target);
        if (written == 0) Fail(target, "the write made no progress");
        bytes = bytes.subspan(written);
    }
    if (!FlushFileBuffers(file.handle)) FailLastError(target);
    CloseHandle(file.handle);
    file.handle = INVALID_HANDLE_VALUE;
    if (!MoveFileExW(file.path.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        FailLastError(target);
    }
    file.renamed = true;
}

#endif

}  // namespace trellisant::offline
