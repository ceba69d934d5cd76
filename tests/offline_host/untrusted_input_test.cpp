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

#include "tests/offline_host/shell_text.h"
#include "tests/offline_host/tiff_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace OIIO = OIIO_NAMESPACE;

// One finished run. exit_code is -1 when the shell did not exit normally, for example when a
// signal ended it, and err holds everything the run wrote to stderr.
struct ProgramRun {
    int exit_code;
    std::string err;
};

using shell_text::Quote;
using shell_text::ReadText;

// Each test works in a temporary folder of its own, with a random number in its name so that runs
// side by side do not meet. The out/ folder inside it is where a refused render would leave a
// file, so checks look there for leftovers.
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
        // The cd makes relative names such as out/x.png land in the test's folder. Every word is
        // quoted, so '#', spaces and quotes reach the program as the test wrote them. The
        // redirection truncates stderr.txt, so a run's text does not mix with the run before it.
        std::string command =
            "cd " + Quote(dir_.string()) + " && timeout 60 " + Quote(program.string());
        for (const std::string& argument : arguments) command += " " + Quote(argument);
        command += " >/dev/null 2>" + Quote(File("stderr.txt").string());
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not an exit code; WEXITSTATUS has a meaning only once
        // WIFEXITED holds.
        return ProgramRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                          ReadText(File("stderr.txt"))};
    }

    // A render with the built module into out/, expected to be refused with
    // `message`, leaving out/ empty. Returns what the program said.
    std::string ExpectRefused(std::vector<std::string> arguments,
                              const std::string& message) const {
        // Goes in front of the caller's words, which begin with the command: the module option is
        // read before the command.
        arguments.insert(arguments.begin(), {"--module", TRELLISANT_MODULE});
        const ProgramRun run = Program(arguments);
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(File("out"))) << message;
        // EXPECT lets the test go on after a failure, so out/ is made empty again here; otherwise
        // one leftover file would also fail each later case.
        fs::remove_all(File("out"));
        fs::create_directories(File("out"));
        return run.err;
    }

    fs::path dir_;
};

// A planted library named after "--" is an input file name, never loaded.
TEST_F(UntrustedInput, NothingAfterDoubleDashIsAnOption) {
    // Plain text, so any attempt to load it must end in the "cannot load effect module" message.
    // The last run of this test shows that the message does appear for this very file, which gives
    // its absence in the cases a meaning.
    std::ofstream(File("planted.so")) << "not a library";
    const std::string planted = File("planted.so").string();
    const std::vector<std::vector<std::string>> cases = {
        {"render", "-o", "out/x.png", "--", "--module=" + planted},
        {"render", "-o", "out/x.png", "--", "--module", planted},
        {"--", "--module", planted, "about"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        const ProgramRun run = Program(arguments);
        // Only failure is asked for, not a certain code or text: the cases end in different
        // errors, and what matters is which error they do not give.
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
    // Opening a FIFO for reading waits for a writer, and there is none. A program that tried would
    // run into the timeout and give 124 instead of 1.
    ASSERT_EQ(mkfifo(File("fifo.so").c_str(), 0600), 0);
    fs::create_directories(File("folder.so"));
    // The first 4096 bytes keep the module's ELF header, so cut.so passes for a library until its
    // segments are compared with the file's size. empty.so has no header at all and tests the step
    // before that.
    std::vector<char> head(4096);
    std::ifstream(TRELLISANT_MODULE, std::ios::binary).read(head.data(), 4096);
    // The stream is a temporary: it is flushed and closed at the end of the statement, before the
    // program opens the file.
    std::ofstream(File("cut.so"), std::ios::binary).write(head.data(), 4096);
    std::ofstream(File("empty.so"));
    // Pairs of a module path and the part of the message that tells this refusal from the others.
    // /dev/zero opens at once but never reaches an end, so reading it whole would not finish.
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
    // The program is copied too, so that the module beside it is one the test may damage, not the
    // built one.
    fs::create_directories(File("bin"));
    const fs::path program = File("bin/trellisant");
    fs::copy_file(TRELLISANT_PROGRAM, program);
    fs::copy_file(TRELLISANT_MODULE, File("bin/ZN_Trellisant.so"));
    fs::resize_file(File("bin/ZN_Trellisant.so"), 4096);
    // No --module here: the program has to find the module by its own place, and the message must
    // give the full path it found.
    const ProgramRun run = Program({"about"}, program);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("cannot load effect module " + File("bin/ZN_Trellisant.so").string() +
                           ": truncated"),
              std::string::npos)
        << run.err;
}

TEST_F(UntrustedInput, FrameNumbersGoOnlyIntoTheFileName) {
    // The '#' in the folder must survive while ## in the file name becomes two digits: frames 0
    // and 1 give take#1/f_00.png and take#1/f_01.png.
    fs::create_directories(File("out/take#1"));
    const ProgramRun run = Program({"--module", TRELLISANT_MODULE, "render", "--size", "8x8",
                                    "--frames", "0-1", "-o", "out/take#1/f_##.png"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(fs::exists(File("out/take#1/f_00.png")));
    EXPECT_TRUE(fs::exists(File("out/take#1/f_01.png")));
    // ExpectRefused wants out/ empty, so the frames just rendered have to go first.
    fs::remove_all(File("out/take#1"));
    // Frame 1 written for this '#' would give issue112.png, where the frame number can no longer
    // be told from the 12.
    ExpectRefused({"render", "--size", "8x8", "-o", "out/issue#12.png"},
                  "would run into the digits beside it");
    // The only '#' is in the folder's name, which does not count as a pattern, so both frames
    // would go to the same file.
    ExpectRefused({"render", "--size", "8x8", "--frames", "0-1", "-o", "out/take#1/f.png"},
                  "several frames need a name pattern with #### in the file name");
}

// Codes of 9 bits, MSB first: a clear code, `literals` bytes, an end code.
std::vector<std::uint8_t> LiteralLzw(const std::vector<std::uint8_t>& literals) {
    // 256 is LZW's clear code and 257 its end code. Codes start at 9 bits and grow as the
    // decoder's table fills, so this holds only for short input: 200 literals bring the table to
    // about 457 entries, still below the 511 where TIFF's codes widen.
    std::vector<std::uint32_t> codes = {256};
    codes.insert(codes.end(), literals.begin(), literals.end());
    codes.push_back(257);
    // Rounded up to whole bytes: 200 literals make 202 codes, 1818 bits, 228 bytes. The spare bits
    // at the end stay zero.
    std::vector<std::uint8_t> out((codes.size() * 9 + 7) / 8, 0);
    std::size_t bit = 0;
    for (std::uint32_t code : codes) {
        for (int i = 8; i >= 0; --i, ++bit) {
            // Bit 0 of the stream is the top bit of out[0]. The clear code, 100000000 in binary,
            // therefore sets 0x80 in the first byte and leaves the top bit of the second clear,
            // and the next code starts one bit further on.
            if ((code >> i) & 1u) out[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
        }
    }
    return out;
}

// Damaged files that the image libraries read without a word, or with a
// word but a successful read, and files that declare more than they hold.
TEST_F(UntrustedInput, ADamagedImageIsRefusedInEveryFormat) {
    using tiff_fixture::Layout;
    // A full strip is 64 * 16 * 3 = 3072 bytes once decoded; the short strips below are short of
    // that number.
    constexpr std::uint32_t kWidth = 64, kRows = 16;
    const std::vector<std::uint8_t> rows = tiff_fixture::Gradient(kWidth, kRows, 3);
    auto strips_of = [&](std::vector<std::vector<std::uint8_t>> strips, std::uint16_t compression) {
        return tiff_fixture::StripLayout(kWidth, kRows, std::move(strips), compression);
    };
    const auto deflate = tiff_fixture::Deflate(rows);
    const auto lzw = tiff_fixture::LzwStrips(File("scratch.tif"), kWidth, 3 * kRows, kRows);
    // The cases index lzw[0] to lzw[2], and StoredStrips gives an empty list when the file cannot
    // be opened, so the test must stop here.
    ASSERT_EQ(lzw.size(), 3u);
    // A well-formed stream that ends properly after 200 of the 3072 bytes. Unlike a strip cut in
    // half, nothing in the codes themselves is broken; only the count of decoded bytes shows the
    // damage.
    const std::vector<std::uint8_t> early_end =
        LiteralLzw(std::vector<std::uint8_t>(rows.begin(), rows.begin() + 200));
    // Declares 5000 * 5000 pixels of four 32-bit floats, 400,000,000 bytes, in one strip with 16
    // bytes stored.
    Layout huge;
    huge.width = huge.height = 5000;
    huge.samples = 4;
    huge.bits = 32;
    huge.sample_format = 3;
    huge.strips = {std::vector<std::uint8_t>(16, 0)};
    // The same header over a valid deflate stream of 4096 zeros. Deflate expands by about 1032 to
    // 1 at most, so the few stored bytes can be known to be too few without decoding them.
    Layout huge_deflate = huge;
    huge_deflate.compression = 8;
    huge_deflate.strips = {tiff_fixture::Deflate(std::vector<std::uint8_t>(4096, 0))};

    // A null reason marks a file that must render. These two show that the fixture's undamaged
    // strips are readable, so the refusals after them come from the damage and not from the way
    // the files are laid out.
    const struct {
        const char* name;
        Layout layout;
        const char* reason;
    } tiffs[] = {
        {"deflate.tif", strips_of({deflate, deflate}, 8), nullptr},
        {"lzw.tif", strips_of(lzw, 5), nullptr},
        {"lzw_cut.tif", strips_of({lzw[0], tiff_fixture::FirstHalf(lzw[1]), lzw[2]}, 5),
         "an LZW strip ends before its rows"},
        {"lzw_early_end.tif", strips_of({lzw[0], early_end, lzw[2]}, 5),
         "an LZW strip ends before its rows"},
        {"lzw_corrupt.tif", strips_of({lzw[0], tiff_fixture::Corrupted(lzw[1]), lzw[2]}, 5),
         "an LZW strip"},
        {"deflate_cut.tif", strips_of({deflate, tiff_fixture::FirstHalf(deflate)}, 8),
         "a deflate strip ends before its rows"},
        {"deflate_corrupt.tif", strips_of({deflate, tiff_fixture::Corrupted(deflate)}, 8),
         "a deflate strip is corrupt"},
        {"short_strip.tif", strips_of({rows, tiff_fixture::FirstHalf(rows), rows}, 1),
         "a strip is shorter than its rows"},
        {"huge.tif", huge, "a strip lies past the end of the file"},
        {"huge_deflate.tif", huge_deflate, "bytes cannot hold the image its header declares"},
    };
    for (const auto& c : tiffs) {
        SCOPED_TRACE(c.name);
        const fs::path file = tiff_fixture::Write(File(c.name), c.layout);
        if (c.reason == nullptr) {
            // Written beside out/ and not into it, since the refusals that follow need out/ empty.
            const ProgramRun run =
                Program({"--module", TRELLISANT_MODULE, "render", file.string(), "-o", "x.png"});
            EXPECT_EQ(run.exit_code, 0) << run.err;
            continue;
        }
        const std::string err = ExpectRefused({"render", file.string(), "-o", "out/x.png"},
                                              "cannot read " + file.string() + ": ");
        // ExpectRefused has checked that the file is named; this checks that it is refused for the
        // damage made here and not for some other trouble.
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }

    // A few bytes declaring 20000x20000 pixels, in formats whose pixels need
    // a bit, a byte, or a run-length pair for every 128 of them.
    const struct {
        const char* name;
        // The TGA text holds zero bytes, so its length of 21 is given: an 18-byte header and three
        // bytes of pixels. Its sizes are little-endian, 20 4e being 0x4e20, which is 20000.
        std::string bytes;
    } lying[] = {
        {"huge.ppm", "P6\n20000 20000\n255\n0123456789"},
        {"huge.pgm", "P5\n20000 20000\n255\n0123"},
        {"huge.tga", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x20\x4e\x20\x4e\x18\0abc", 21)},
    };
    for (const auto& c : lying) {
        SCOPED_TRACE(c.name);
        std::ofstream(File(c.name), std::ios::binary) << c.bytes;
        ExpectRefused({"render", File(c.name).string(), "-o", "out/x.png"},
                      "cannot read " + File(c.name).string() +
                          ": its header declares 20000x20000 pixels, more than its");
    }

    // Cut short in other formats: the reader fails, or says so and succeeds.
    const struct {
        const char* name;
        const char* reason;
    } cut[] = {{"cut.png", "Read error"},
               {"cut.jpg", "Premature end of JPEG file"},
               {"cut.ppm", "the file is damaged or truncated"},
               {"cut.exr", "Unexpected end of file"}};
    for (const auto& c : cut) {
        SCOPED_TRACE(c.name);
        OIIO::ImageBuf chart(OIIO::ImageSpec(96, 96, 3, OIIO::TypeDesc::UINT8));
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x) {
                const float colour[3] = {float(x % 7) / 7.0f, float(y % 5) / 5.0f, 0.5f};
                chart.setpixel(x, y, colour);
            }
        // OpenImageIO picks the format from the extension, so the same chart is written four ways.
        const fs::path file = File(c.name);
        ASSERT_TRUE(chart.write(file.string()));
        // Keeps 60 percent, enough for the header to survive while pixel data is lost. The PPM has
        // 96 * 96 * 3 = 27648 bytes of pixels and loses about 11000 of them.
        fs::resize_file(file, fs::file_size(file) * 6 / 10);
        const std::string err = ExpectRefused({"render", file.string(), "-o", "out/x.png"},
                                              "cannot read " + file.string() + ": ");
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
}

}  // namespace
