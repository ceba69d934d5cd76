// Removing temporary files when the program is interrupted. An interrupt
// (SIGINT, SIGTERM) removes every temporary file registered at that moment,
// keeps everything else (finished frames stay), and then ends the process by
// the same signal, so the shell reports 130 or 143 as usual.
//
// The handler is async-signal-safe: paths live in fixed storage filled
// before they are published, and the handler only reads them and unlinks.
// SIGKILL cannot be caught; files it leaves are recognisable by their names
// (kTemporaryFilePrefix in replace_file.h).
#pragma once

#include <filesystem>

namespace trellisant::offline {

// Installs the handlers; call once at start, before any file is written.
// A signal that was ignored when the program started (a background job's
// SIGINT) stays ignored. Also ignores SIGXFSZ, so that a file-size limit
// makes a write fail with "File too large" instead of killing the process.
void InstallInterruptCleanup();

// While alive, `path` is removed if an interrupt arrives. Paths longer than
// the fixed storage, or more than kMaxTemporaryFiles at once, are not
// covered (nothing else changes). Without InstallInterruptCleanup a
// registration does nothing.
class TemporaryFileRegistration {
public:
    explicit TemporaryFileRegistration(const std::filesystem::path& path);
    ~TemporaryFileRegistration();
    TemporaryFileRegistration(const TemporaryFileRegistration&) = delete;
    TemporaryFileRegistration& operator=(const TemporaryFileRegistration&) = delete;

    bool Covered() const { return slot_ >= 0; }

private:
    int slot_ = -1;
};

inline constexpr int kMaxTemporaryFiles = 32;

}  // namespace trellisant::offline
