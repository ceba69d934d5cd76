// Signals that end the process remove the registered temporary files and
// nothing else, then end it by the same signal. Each case runs in a forked
// child that a signal is sent to; a signal ignored at start (a background
// job's SIGINT) stays ignored.
#include "offline_host/image_files/interrupt_cleanup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <optional>
#include <thread>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;
using trellisant::offline::InstallInterruptCleanup;
using trellisant::offline::TemporaryFileRegistration;
using trellisant::test::WriteFile;

// Every signal whose default action ends the process and that a program can
// go on from.
const int kEndingSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGPIPE, SIGALRM,
                              SIGTERM,   SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
                              SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

class InterruptCleanupTest : public trellisant::test::TemporaryDirectoryTest {
protected:
    // Starts a child that installs the clean-up with `start_ignored` ignored
    // beforehand, registers "temporary", registers and releases "finished"
    // (a frame already renamed into place), and waits. Sends the signals in
    // order and returns the child's wait status.
    int InterruptChild(int start_ignored, std::initializer_list<int> signals) {
        WriteFile(dir_ / "temporary", "partial");
        WriteFile(dir_ / "finished", "frame");
        int ready[2];
        if (pipe(ready) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            const rlimit no_core{0, 0};  // SIGQUIT's default action dumps one
            setrlimit(RLIMIT_CORE, &no_core);
            for (const int signal_number : kEndingSignals)  // as from an interactive shell
                std::signal(signal_number, SIG_DFL);
            if (start_ignored != 0) std::signal(start_ignored, SIG_IGN);
            InstallInterruptCleanup();
            const TemporaryFileRegistration temporary(dir_ / "temporary");
            std::optional<TemporaryFileRegistration> finished(std::in_place, dir_ / "finished");
            finished.reset();
            if (!temporary.Covered() || write(ready[1], "r", 1) != 1) _exit(2);
            for (;;) pause();
        }
        close(ready[1]);
        char byte = 0;
        const bool started = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        if (started) {
            for (const int signal_number : signals) {
                kill(pid, signal_number);
                // Gives an ignored signal time to be (not) acted on.
                if (signal_number != *(signals.end() - 1)) usleep(100000);
            }
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
};

TEST_F(InterruptCleanupTest, RemovesTemporaryFilesKeepsFinishedOnesAndEndsBySignal) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer defers a signal's handler to its own safe points,
    // which a child waiting in pause() never reaches. The address-sanitizer
    // and plain builds run this test, and the program's end-to-end interrupt
    // test.
    GTEST_SKIP() << "signal handlers are deferred under the thread sanitizer";
#endif
    const struct {
        int ignored_at_start;
        std::initializer_list<int> sent;
        int ends_by;
    } cases[] = {
        {SIGINT, {SIGINT, SIGTERM}, SIGTERM},  // a background job's SIGINT stays ignored
        {SIGHUP, {SIGHUP, SIGPIPE}, SIGPIPE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ends_by);
        const int status = InterruptChild(c.ignored_at_start, c.sent);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.ends_by);
        EXPECT_EQ(Listing(), "finished");
    }
    std::vector<int> signals(std::begin(kEndingSignals), std::end(kEndingSignals));
    signals.insert(signals.end(), {SIGRTMIN, SIGRTMIN + 5, SIGRTMAX});
    for (const int signal_number : signals) {
        SCOPED_TRACE(strsignal(signal_number));
        const int status = InterruptChild(0, {signal_number});
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(Listing(), "finished");
    }
}

// A signal taken by one thread while another is creating a temporary file
// (made, not yet confirmed) waits for the creation and then removes the file.
TEST_F(InterruptCleanupTest, ASignalDuringACreationOnAnotherThreadWaitsForItsOutcome) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "signal handlers are deferred under the thread sanitizer";
#endif
    const std::filesystem::path file = dir_ / "being_created";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        std::signal(SIGTERM, SIG_DFL);
        InstallInterruptCleanup();
        std::thread creator([&] {
            const trellisant::offline::CleanupSignalsHeld held;
            TemporaryFileRegistration registration(file, TemporaryFileRegistration::kBeingCreated);
            WriteFile(file, "partial");
            if (write(ready[1], "r", 1) != 1) _exit(2);
            usleep(300000);  // the signal arrives now, on the main thread
            registration.Created();
            for (;;) pause();
        });
        for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(Listing(), "");
}

}  // namespace
