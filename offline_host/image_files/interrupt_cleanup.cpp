#include "offline_host/image_files/interrupt_cleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <stdlib.h>

#include <thread>
#else
#include <time.h>
#include <unistd.h>
#endif

namespace trellisant::offline {

namespace {

constexpr std::size_t kMaxPathUnits = 4096;

// kFree -> kFilling -> (kCreating ->) kReady (-> kRenaming) -> kFree, or,
// once a signal ends the process, kReady -> kRemoving -> kRemoved (never
// reused).
enum SlotState : int { kFree, kFilling, kCreating, kReady, kRenaming, kRemoving, kRemoved };

// One registered path. The handler reads `path` only after taking the slot
// from kReady to kRemoving, and a slot is reused only from kFree, so a path
// is never rewritten while the handler reads it.
struct Slot {
    std::atomic<int> state{kFree};
    // The system's own form of the name (UTF-16 on Windows), so that any
    // name can be removed.
    std::filesystem::path::value_type path[kMaxPathUnits];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

Slot g_slots[kMaxTemporaryFiles];
std::atomic<bool> g_installed{false};
// Set by the first handler before it looks at the slots: a registration
// that starts later must not create its file (see the constructor).
std::atomic<bool> g_ending{false};
// How many writes the file-size limit has refused (the system's SIGXFSZ).
std::atomic<unsigned> g_file_size_signals{0};

void PauseBriefly() {
#ifdef _WIN32
    std::this_thread::yield();  // the console runs handlers on a thread of their own
#else
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);  // async-signal-safe
#endif
}

int SettledState(const Slot& slot) {
    for (;;) {
        const int state = slot.state.load();
        if (state != kFilling && state != kCreating && state != kRenaming) return state;
        // Another thread is creating or renaming this file with the signals
        // held back; it says shortly whether there is a file to remove.
        PauseBriefly();
    }
}

void RemoveRegisteredFiles() {
    g_ending.store(true);
    for (Slot& slot : g_slots) {
        int expected = SettledState(slot);
        if (expected == kReady && slot.state.compare_exchange_strong(expected, kRemoving)) {
#ifdef _WIN32
            _wunlink(slot.path);
#else
            unlink(slot.path);
#endif
            slot.state.store(kRemoved);
        }
    }
    // A second signal, on another thread, ends the process only once the
    // first handler's removals are done.
    for (Slot& slot : g_slots) {
        while (slot.state.load() == kRemoving) PauseBriefly();
    }
}

#ifdef _WIN32

// The console runs SIGINT handlers on a thread of their own; ending the
// process from there is the documented way.
void OnInterrupt(int signal_number) {
    RemoveRegisteredFiles();
    _exit(128 + signal_number);
}

void InstallAll() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

#else

// Every signal whose default action ends the process, except those a fault
// raises on the faulting thread (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGSYS, SIGABRT): a handler cannot go on from those.
sigset_t CleanupSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1,
                                    SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO}) {
        sigaddset(&signals, signal_number);
    }
#ifdef SIGPWR
    sigaddset(&signals, SIGPWR);
#endif
#ifdef SIGSTKFLT
    sigaddset(&signals, SIGSTKFLT);
#endif
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        sigaddset(&signals, signal_number);
    return signals;
}

void OnSignal(int signal_number, siginfo_t* info, void*) {
    // The system's own SIGXFSZ for a write past the file-size limit (sent
    // as by this process): the write then fails with EFBIG, which the
    // writer reports and cleans up after like any failed write.
    if (signal_number == SIGXFSZ && info != nullptr && info->si_code == SI_USER &&
        info->si_pid == getpid()) {
        g_file_size_signals.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    RemoveRegisteredFiles();
    // The signal is held while its handler runs: raised now with the
    // default action, it ends the process as soon as the handler returns,
    // which tells the parent (a shell loop, make) what happened.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
}

void InstallAll() {
    const sigset_t signals = CleanupSignals();
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&signals, signal_number) != 1) continue;
        struct sigaction previous {};
        if (sigaction(signal_number, nullptr, &previous) != 0 ||
            (previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_sigaction = OnSignal;
        // All of them wait while one is handled on this thread.
        action.sa_mask = signals;
        action.sa_flags = SA_SIGINFO;
        sigaction(signal_number, &action, nullptr);
    }
}

#endif

}  // namespace

void InstallInterruptCleanup() {
    if (g_installed.exchange(true)) return;
    InstallAll();
}

unsigned FileSizeLimitRefusals() noexcept { return g_file_size_signals.load(); }

TemporaryFileRegistration::TemporaryFileRegistration(const std::filesystem::path& path,
                                                     State state) {
    if (!g_installed.load()) return;
    const std::filesystem::path::string_type& text = path.native();
    if (text.size() >= kMaxPathUnits) return;
#ifndef _WIN32
    // A handler on this thread would wait for the slot this thread fills.
    const CleanupSignalsHeld held;
#endif
    for (int i = 0; i < kMaxTemporaryFiles; ++i) {
        int expected = kFree;
        if (g_slots[i].state.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(g_slots[i].path, text.c_str(), (text.size() + 1) * sizeof text[0]);
            g_slots[i].state.store(state == kBeingCreated ? int{kCreating} : int{kReady});
            slot_ = i;
            // Either a handler that has started sees this slot and waits for
            // it, or this thread sees the handler: then the process is being
            // ended by a signal, and no file may be made that it would miss.
            // This thread holds the signals back, so it waits for the end.
            if (state == kBeingCreated && g_ending.load()) {
                for (;;) PauseBriefly();
            }
            return;
        }
    }
}

void TemporaryFileRegistration::Created() {
    if (slot_ < 0) return;
    int expected = kCreating;
    g_slots[slot_].state.compare_exchange_strong(expected, kReady);
}

void TemporaryFileRegistration::BeforeRename() {
    if (slot_ < 0) return;
    int expected = kReady;
    if (g_slots[slot_].state.compare_exchange_strong(expected, kRenaming)) {
        // As in the constructor: either a handler that starts now waits for
        // the rename, or this thread sees it and leaves the file to it.
        if (!g_ending.load()) return;
        g_slots[slot_].state.store(kReady);
    }
    // A handler has the file: the process is being ended by a signal, which
    // this thread holds back.
    for (;;) PauseBriefly();
}

void TemporaryFileRegistration::RenameFailed() {
    if (slot_ < 0) return;
    int expected = kRenaming;
    g_slots[slot_].state.compare_exchange_strong(expected, kReady);
}

TemporaryFileRegistration::~TemporaryFileRegistration() {
    if (slot_ < 0) return;
    for (const int from : {int{kReady}, int{kCreating}, int{kRenaming}}) {
        int expected = from;
        if (g_slots[slot_].state.compare_exchange_strong(expected, kFree)) return;
    }
}

#ifndef _WIN32
CleanupSignalsHeld::CleanupSignalsHeld() {
    const sigset_t signals = CleanupSignals();
    pthread_sigmask(SIG_BLOCK, &signals, &previous_);
}

CleanupSignalsHeld::~CleanupSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
#endif

}  // namespace trellisant::offline
