// End to end: what the `trellisant` program does with names and files it
// cannot trust: arguments after "--", modules that are not whole regular
// files, '#' in folder names, damaged or lying image files. Every refusal
// names the file, exits 1 and leaves no output behind.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace OIIO = OIIO_NAMESPACE;

struct ProgramRun {
    int exit_code;
    std::string err;
};

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class UntrustedInput : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("trellisant_untrusted_" + std::to_string(random()));
        fs::create_directories(dir_ / "out");
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path File(const std::string& name) const { return dir_ / name; }

    // Runs the program in the test's folder, for at most a minute (a hang
    // is exit code 124).
    ProgramRun Program(const std::vector<std::string>& arguments,
                       const fs::path& program = TRELLISANT_PROGRAM) const {
        std::string command =
            "cd " + Quote(dir_.string()) + " && timeout 60 " + Quote(program.string());
        for (const std::string& argument : arguments) command += " " + Quote(argument);
        command += " >/dev/null 2>" + Quote(File("stderr.txt").string());
        const int status = std::system(command.c_str());
        return ProgramRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                          ReadText(File("stderr.txt"))};
    }

    // A render with the built module into out/, expected to be refused with
    // `message`, leaving out/ empty.
    void ExpectRefused(std::vector<std::string> arguments, const std::string& message) const {
        arguments.insert(arguments.begin(), {"--module", TRELLISANT_MODULE});
        const ProgramRun run = Program(arguments);
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(File("out"))) << message;
    }

    fs::path dir_;
};

// A planted library named after "--" is an input file name, never loaded.
TEST_F(UntrustedInput, NothingAfterDoubleDashIsAnOption) {
    std::ofstream(File("planted.so")) << "not a library";
    const std::string planted = File("planted.so").string();
    const std::vector<std::vector<std::string>> cases = {
        {"render", "-o", "out/x.png", "--", "--module=" + planted},
        {"render", "-o", "out/x.png", "--", "--module", planted},
        {"--", "--module", planted, "about"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        const ProgramRun run = Program(arguments);
        EXPECT_NE(run.exit_code, 0);
        EXPECT_EQ(run.err.find("cannot load effect module"), std::string::npos) << run.err;
    }
    EXPECT_TRUE(fs::is_empty(File("out")));
    // Before the command, the option is read as always.
    const ProgramRun run = Program({"--module=" + planted, "about"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("cannot load effect module " + planted), std::string::npos) << run.err;
}

// Files the loader would block on, crash on, or never finish reading.
TEST_F(UntrustedInput, AModuleMustBeAWholeRegularFile) {
    ASSERT_EQ(mkfifo(File("fifo.so").c_str(), 0600), 0);
    fs::create_directories(File("folder.so"));
    std::vector<char> head(4096);
    std::ifstream(TRELLISANT_MODULE, std::ios::binary).read(head.data(), 4096);
    std::ofstream(File("cut.so"), std::ios::binary).write(head.data(), 4096);
    std::ofstream(File("empty.so"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {File("fifo.so").string(), "fifo.so: not a regular file"},
        {File("folder.so").string(), "folder.so: a directory, not a regular file"},
        {"/dev/zero", "/dev/zero: not a regular file"},
        {File("cut.so").string(), "cut.so: truncated or damaged: a segment ends at byte"},
        {File("empty.so").string(), "empty.so: too short for an ELF header"},
        {FAKE_EFFECT_SOURCE, "fake_effect.cpp: not an ELF shared object"},
    };
    for (const auto& [module, message] : cases) {
        const ProgramRun run = Program({"--module", module, "about"});
        EXPECT_EQ(run.exit_code, 1) << module;
        EXPECT_NE(run.err.find("cannot load effect module "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
}

// The default module beside the program, cut short by a failed copy.
TEST_F(UntrustedInput, ADamagedDefaultModuleIsRefusedByName) {
    fs::create_directories(File("bin"));
    const fs::path program = File("bin/trellisant");
    fs::copy_file(TRELLISANT_PROGRAM, program);
    fs::copy_file(TRELLISANT_MODULE, File("bin/ZN_Trellisant.so"));
    fs::resize_file(File("bin/ZN_Trellisant.so"), 4096);
    const ProgramRun run = Program({"about"}, program);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("cannot load effect module " + File("bin/ZN_Trellisant.so").string() +
                           ": truncated"),
              std::string::npos)
        << run.err;
}

TEST_F(UntrustedInput, FrameNumbersGoOnlyIntoTheFileName) {
    fs::create_directories(File("out/take#1"));
    const ProgramRun run = Program({"--module", TRELLISANT_MODULE, "render", "--size", "8x8",
                                    "--frames", "0-1", "-o", "out/take#1/f_##.png"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(fs::exists(File("out/take#1/f_00.png")));
    EXPECT_TRUE(fs::exists(File("out/take#1/f_01.png")));
    fs::remove_all(File("out/take#1"));
    ExpectRefused({"render", "--size", "8x8", "-o", "out/issue#12.png"},
                  "would run into the digits beside it");
    ExpectRefused({"render", "--size", "8x8", "--frames", "0-1", "-o", "out/take#1/f.png"},
                  "several frames need a name pattern with #### in the file name");
}

}  // namespace
