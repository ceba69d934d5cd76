// Input paths that are not regular files are refused without being read
// (a FIFO would block, /dev/zero would never end), and the reason is the
// system's own.
#include "offline_host/image_files/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "child_process.h"
#include "offline_host/hosting/image.h"

namespace {

namespace fs = std::filesystem;
using trellisant::offline::CheckInputFile;
using trellisant::offline::ImageError;

class InputFileTest : public trellisant::test::TemporaryDirectoryTest {};

// Turns the outcome into text so that accepted and refused paths can be compared in one table.
// Only ImageError is caught: any other exception escapes and fails the test.
std::string RefusalOf(const fs::path& file) {
    try {
        CheckInputFile(file);
    } catch (const ImageError& e) {
        return e.what();
    }
    return "accepted";
}

TEST_F(InputFileTest, OnlyRegularFilesAreAccepted) {
    trellisant::test::WriteFile(dir_ / "in.png", "x");
    // The link leads to a regular file and is expected to be accepted, so the check has to judge
    // the link's target and not the link itself.
    fs::create_symlink(dir_ / "in.png", dir_ / "link.png");
    fs::create_directory(dir_ / "folder");
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    const struct {
        fs::path file;
        std::string reason;  // empty: accepted
    } cases[] = {
        {dir_ / "in.png", ""},
        {dir_ / "link.png", ""},
        {dir_ / "folder", "a directory, not a regular file"},
        {dir_ / "fifo", "a pipe, not a regular file"},
        {"/dev/zero", "a character device, not a regular file"},
        {dir_ / "absent.png", "No such file or directory"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RefusalOf(c.file), c.reason.empty()
                                         ? "accepted"
                                         : "cannot read " + c.file.string() + ": " + c.reason);
    }
}

TEST_F(InputFileTest, AnUnreadableDirectoryIsPermissionDeniedNotMissing) {
    fs::create_directory(dir_ / "private");
    trellisant::test::WriteFile(dir_ / "private" / "in.png", "x");
    // After dropping root, the child is another user and must still be able to pass through dir_;
    // otherwise the denial would not come from "private".
    fs::permissions(dir_, fs::perms(0755));
    fs::permissions(dir_ / "private", fs::perms(0700));
    const fs::path file = dir_ / "private" / "in.png";
    const trellisant::test::ChildEnd end = trellisant::test::RunInChild([&] {
        // Root ignores permission bits, so a root run gives up root and is shut out by mode 0700;
        // an ordinary owner has to take its own access away with mode 0.
        if (geteuid() == 0 ? !trellisant::test::DropRoot()
                           : chmod((dir_ / "private").c_str(), 0) != 0)
            return 2;
        CheckInputFile(file);
        return 0;
    });
    // The chmod in the child changed the real directory, so the owner's access is given back
    // before the files are cleared away.
    fs::permissions(dir_ / "private", fs::perms::owner_all);
    // 99 differs from the 0 and 2 that the child returns itself, so neither an accepted file nor a
    // failed setup can pass.
    EXPECT_EQ(end.exit_code, 99);
    EXPECT_EQ(end.err, "cannot read " + file.string() + ": Permission denied");
}

}  // namespace
