// Replacing files: contents, permissions and owner kept, long names, and
// failures (a file-size limit, a read-only directory) that leave the old
// file as it was and no temporary file behind.
#include "offline_host/image_files/replace_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "offline_host/image_files/interrupt_cleanup.h"

namespace {

namespace fs = std::filesystem;
using trellisant::offline::ReplaceFile;
using trellisant::offline::ReplaceFileError;
using trellisant::test::ChildEnd;
using trellisant::test::DropRoot;
using trellisant::test::ReadFile;
using trellisant::test::RunInChild;
using trellisant::test::WriteFile;

// A view, not a copy: the string must outlive the span. A temporary made from a literal lasts
// until the end of the full expression, which covers a ReplaceFile call but not a span stored in a
// variable.
std::span<const std::byte> Bytes(const std::string& text) { return std::as_bytes(std::span(text)); }

class ReplaceFileTest : public trellisant::test::TemporaryDirectoryTest {};

TEST_F(ReplaceFileTest, NewAndReplacedFilesHoldTheBytesAndKeepTheirPermissions) {
    // A new file gets the umask's permissions, as any newly created file.
    const mode_t umask_before = umask(022);
    ReplaceFile(dir_ / "new.bin", Bytes("fresh"));
    // The umask belongs to the whole process, so it is put back before anything else creates a
    // file.
    umask(umask_before);
    EXPECT_EQ(ReadFile(dir_ / "new.bin"), "fresh");
    // 0666 with the 022 bits removed is 0644. A private mode such as 0600, left over from a
    // temporary file, would fail here.
    EXPECT_EQ(fs::status(dir_ / "new.bin").permissions(), fs::perms(0644));

    // None of these modes equals the 0644 of a new file under umask 022, so a replacement that
    // took default permissions would show.
    for (const unsigned mode : {0600u, 0640u, 0751u}) {
        SCOPED_TRACE(mode);
        const fs::path target = dir_ / "old.bin";
        // The old text is longer than the new one so that writing over it without truncating would
        // leave a visible tail.
        WriteFile(target, "old contents, longer than the new");
        fs::permissions(target, fs::perms(mode));
        ReplaceFile(target, Bytes("new"));
        EXPECT_EQ(ReadFile(target), "new");
        EXPECT_EQ(fs::status(target).permissions(), fs::perms(mode));
    }
    const std::string empty;
    // Empty contents are valid input: the target stays in place with zero bytes.
    ReplaceFile(dir_ / "old.bin", Bytes(empty));
    EXPECT_EQ(fs::file_size(dir_ / "old.bin"), 0u);
    EXPECT_EQ(Listing(), "new.bin old.bin");
}

TEST_F(ReplaceFileTest, KeepsAnotherUsersOwnership) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
    const fs::path target = dir_ / "theirs.bin";
    WriteFile(target, "old");
    // The file is given away before the replacement; a new file created by root and renamed over
    // it would otherwise belong to root.
    ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    fs::permissions(target, fs::perms(0600));
    ReplaceFile(target, Bytes("new"));
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    // The mask drops the file-type bits from st_mode and keeps the permission and set-id bits.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(ReplaceFileTest, NamesUpToTheLimitWork) {
    // 255 bytes is the usual limit for one name. A temporary name built by adding a suffix to the
    // target's name would pass it, even when the target itself fits.
    for (const std::size_t length : {228u, 250u, 255u}) {
        const fs::path target = dir_ / (std::string(length - 4, 'n') + ".png");
        ReplaceFile(target, Bytes("long"));
        // The first call creates the file and the second replaces it, so both paths are tried at
        // each length.
        ReplaceFile(target, Bytes("longer"));
        EXPECT_EQ(ReadFile(target), "longer") << length;
        fs::remove(target);
    }
    EXPECT_EQ(Listing(), "");
}

TEST_F(ReplaceFileTest, RefusedTargetsNameTheFileAndTheReason) {
    fs::create_directory(dir_ / "sub");
    // A missing parent directory gives the system's text; a target that exists but is no regular
    // file gives the host's own.
    const struct {
        fs::path target;
        std::string reason;
    } cases[] = {
        {dir_ / "missing" / "out.png", "No such file or directory"},
        {dir_ / "sub", "not a regular file"},
        {"/dev/null", "not a regular file"},
    };
    for (const auto& c : cases) {
        try {
            ReplaceFile(c.target, Bytes("x"));
            ADD_FAILURE() << c.target << " was written";
        } catch (const ReplaceFileError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot write " + c.target.string() + ": " + c.reason);
        }
    }
    EXPECT_EQ(Listing(), "sub");
    // Run as root, a rename over /dev/null would succeed and leave a regular file in place of the
    // device.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A file-size limit makes writes fail part-way (EFBIG), as a full disk does.
TEST_F(ReplaceFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    const fs::path target = dir_ / "frame.png";
    WriteFile(target, "the old frame");
    const std::string big(100000, 'b');
    // The limit is lowered in a child because it applies to the whole process and would break
    // later writes of the test program.
    const ChildEnd end = RunInChild([&] {
        trellisant::offline::InstallInterruptCleanup();  // ignores SIGXFSZ
        // 50000 bytes is half of the contents, so the write starts normally and fails once part of
        // the data is on disk.
        const rlimit limit{50000, 50000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        ReplaceFile(target, Bytes(big));
        return 0;
    });
    EXPECT_EQ(end.exit_code, 99) << "signal " << end.signal;
    EXPECT_EQ(end.err, "cannot write " + target.string() + ": File too large");
    EXPECT_EQ(ReadFile(target), "the old frame");
    EXPECT_EQ(Listing(), "frame.png");
}

TEST_F(ReplaceFileTest, ADirectoryThatIsNotWritableIsReported) {
    const fs::path target = dir_ / "frame.png";
    WriteFile(target, "the old frame");
    fs::permissions(dir_, fs::perms(0755));
    // The file itself is writable by everyone, so a refusal can only come from the directory,
    // where the temporary file has to be created and renamed.
    fs::permissions(target, fs::perms(0666));
    const ChildEnd end = RunInChild([&] {
        // Root writes anywhere: as root, become a user who is not the owner.
        if (geteuid() == 0 ? !DropRoot() : chmod(dir_.c_str(), 0555) != 0) return 2;
        ReplaceFile(target, Bytes("new"));
        return 0;
    });
    // As 0 means written and 2 means the setup failed, 99 shows that the child ended by the
    // reported error.
    EXPECT_EQ(end.exit_code, 99);
    EXPECT_EQ(end.err, "cannot write " + target.string() + ": Permission denied");
    EXPECT_EQ(ReadFile(target), "the old frame");
    EXPECT_EQ(Listing(), "frame.png");
}

}  // namespace
