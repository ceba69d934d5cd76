// Interrupts remove the registered temporary files and nothing else, then end
// the process by the same signal. Each case runs in a forked child that a
// signal is sent to; a signal ignored at start (a background job's SIGINT)
// stays ignored.
#include "offline_host/image_files/interrupt_cleanup.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;
using trellisant::offline::InstallInterruptCleanup;
using trellisant::offline::TemporaryFileRegistration;
using trellisant::test::WriteFile;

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
            std::signal(SIGINT, SIG_DFL);  // as from an interactive shell
            std::signal(SIGTERM, SIG_DFL);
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
        {0, {SIGINT}, SIGINT},    // shell status 130
        {0, {SIGTERM}, SIGTERM},  // 143
        {SIGINT, {SIGINT, SIGTERM}, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ends_by);
        const int status = InterruptChild(c.ignored_at_start, c.sent);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.ends_by);
        EXPECT_EQ(Listing(), "finished");
    }
}

}  // namespace
