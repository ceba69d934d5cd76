#include "offline_host/image_files/interrupt_cleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <stdlib.h>
#else
#include <unistd.h>
#endif

namespace trellisant::offline {

namespace {

constexpr std::size_t kMaxPathBytes = 4096;

enum SlotState : int { kFree = 0, kFilling = 1, kReady = 2, kRemoving = 3 };

// One registered path. The handler reads `path` only after taking the slot
// from kReady to kRemoving, and a slot is reused only from kFree, so a path
// is never rewritten while the handler reads it.
struct Slot {
    std::atomic<int> state{kFree};
    char path[kMaxPathBytes];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

Slot g_slots[kMaxTemporaryFiles];
std::atomic<bool> g_installed{false};

void RemoveRegisteredFiles() {
    for (Slot& slot : g_slots) {
        int expected = kReady;
        if (slot.state.compare_exchange_strong(expected, kRemoving, std::memory_order_acquire)) {
#ifdef _WIN32
            _unlink(slot.path);
#else
            unlink(slot.path);
#endif
        }
    }
}

#ifdef _WIN32

// The console runs SIGINT handlers on a thread of their own; ending the
// process from there is the documented way.
void OnInterrupt(int signal_number) {
    RemoveRegisteredFiles();
    _exit(128 + signal_number);
}

void Install(int signal_number) { std::signal(signal_number, OnInterrupt); }

#else

void OnInterrupt(int signal_number) {
    RemoveRegisteredFiles();
    // SA_RESETHAND restored the default action: ending by the same signal
    // tells the parent (a shell loop, make) that the run was interrupted.
    raise(signal_number);
}

void Install(int signal_number) {
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Both interrupts wait while one is being handled, so files are removed once.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal_number, &action, nullptr);
}

#endif

}  // namespace

void InstallInterruptCleanup() {
    if (g_installed.exchange(true)) return;
    Install(SIGINT);
    Install(SIGTERM);
#ifndef _WIN32
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

TemporaryFileRegistration::TemporaryFileRegistration(const std::filesystem::path& path) {
    if (!g_installed.load()) return;
    const std::string text = path.string();
    if (text.size() >= kMaxPathBytes) return;
    for (int i = 0; i < kMaxTemporaryFiles; ++i) {
        int expected = kFree;
        if (g_slots[i].state.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(g_slots[i].path, text.c_str(), text.size() + 1);
            g_slots[i].state.store(kReady, std::memory_order_release);
            slot_ = i;
            return;
        }
    }
}

TemporaryFileRegistration::~TemporaryFileRegistration() {
    if (slot_ < 0) return;
    int expected = kReady;
    g_slots[slot_].state.compare_exchange_strong(expected, kFree, std::memory_order_release);
}

}  // namespace trellisant::offline
