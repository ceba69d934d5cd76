// Removing temporary files when the program is ended by a signal. Every
// signal whose default action ends the process (SIGHUP, SIGINT, SIGQUIT,
// SIGPIPE, SIGTERM, SIGXCPU, SIGALRM, SIGUSR1, ...; SIGKILL cannot be caught)
// removes every temporary file registered at that moment, keeps everything
// else (finished frames stay), and then ends the process by the same signal,
// so the shell reports 128 + the signal as usual.
//
// The handler is async-signal-safe: paths live in fixed storage filled
// before they are published, and the handler only reads them and unlinks.
// Files that SIGKILL leaves are recognisable by their names
// (kTemporaryFilePrefix in replace_file.h).
#pragma once

#include <filesystem>

#ifndef _WIN32
#include <csignal>
#endif

namespace trellisant::offline {

// Installs the handlers; call once at start, before any file is written.
// A signal that was ignored or handled when the program started (a
// background job's SIGINT) is left as it was. A SIGXFSZ that the system
// raises for a write past the file-size limit does not end the process: the
// write fails with "File too large" and is reported like any other.
void InstallInterruptCleanup();

// How many writes the file-size limit has refused so far, on any thread,
// once the handlers are installed (always 0 on Windows, which has no such
// limit). A writer that seeks can have a write refused while its file stays
// below the limit, and some say nothing of it: a change in this count tells.
unsigned FileSizeLimitRefusals() noexcept;

// While alive, `path` is removed if a signal ends the process. Paths longer
// than the fixed storage, or more than kMaxTemporaryFiles at once, are not
// covered (nothing else changes). Without InstallInterruptCleanup a
// registration does nothing.
//
// A file must be registered before it exists, or a signal between its
// creation and its registration would leave it behind. So a registration
// can start as "being created" (kBeingCreated): a signal arriving then, on
// whatever thread, waits in its handler until Created() or the end of the
// registration says whether there is a file to remove. The creating thread
// must hold the signals back meanwhile (CleanupSignalsHeld), or a signal on
// that thread would wait for itself.
class TemporaryFileRegistration {
public:
    enum State { kExisting, kBeingCreated };
    explicit TemporaryFileRegistration(const std::filesystem::path& path, State state = kExisting);
    ~TemporaryFileRegistration();
    TemporaryFileRegistration(const TemporaryFileRegistration&) = delete;
    TemporaryFileRegistration& operator=(const TemporaryFileRegistration&) = delete;

    // The file now exists (after kBeingCreated).
    void Created();
    // The file is about to be renamed into place, with the signals held
    // back (CleanupSignalsHeld): from now until the registration ends, a
    // handler on another thread waits, so that it never removes a file the
    // rename has made final, nor lets the rename make final a file it
    // removed. Where a handler already has the file, the process is being
    // ended: this never returns. RenameFailed() if the rename fails, before
    // the signals are let through again.
    void BeforeRename();
    void RenameFailed();
    bool Covered() const { return slot_ >= 0; }

private:
    int slot_ = -1;
};

inline constexpr int kMaxTemporaryFiles = 32;

#ifndef _WIN32
// Holds every clean-up signal back in the calling thread while alive.
class CleanupSignalsHeld {
public:
    CleanupSignalsHeld();
    ~CleanupSignalsHeld();
    CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
    CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

private:
    sigset_t previous_;
};
#endif

}  // namespace trellisant::offline
