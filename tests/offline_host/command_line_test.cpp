// End to end: the `trellisant` program rendering with the built effect
// module, checked image against image with OpenImageIO.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imagecache.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/offline_host/shell_text.h"

namespace {

namespace fs = std::filesystem;
namespace OIIO = OIIO_NAMESPACE;

// What one run of the program left behind. exit_code is -1 when the shell that ran it did not exit
// normally; err is the complete standard error, which many tests compare as a whole, so an extra
// line there fails them.
struct ProgramRun {
    int exit_code;
    std::string out;
    std::string err;
};

using shell_text::Quote;
using shell_text::ReadText;

// Gives each test a directory of its own that also receives the captured output of the program.
// Program runs an arbitrary command line and leaves the judgement to the caller; Render builds on
// it for runs that must succeed.
class Trellisant : public ::testing::Test {
protected:
    void SetUp() override {
        // A random name keeps test processes that run at the same time out of each other's
        // directories.
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("trellisant_cli_" + std::to_string(random()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path File(const std::string& name) const { return dir_ / name; }

    // `shell` runs first in the same shell, e.g. "ulimit -f 8;". Standard
    // output goes to `out` when given (and is then not read back).
    ProgramRun Program(const std::vector<std::string>& arguments, const std::string& shell = "",
                       const std::string& out = "",
                       const fs::path& program = TRELLISANT_PROGRAM) const {
        // The prefix is inserted as shell code, unquoted, while the program and its arguments are
        // quoted. It may therefore be a command ending in ";" or "&&", or variable assignments
        // such as LD_PRELOAD=..., which then apply to the program alone.
        std::string command = shell + " " + Quote(program.string());
        for (const std::string& argument : arguments) command += " " + Quote(argument);
        // Both redirections truncate their file, so a run does not see text that an earlier run in
        // the same test wrote there.
        command += " >" + Quote(out.empty() ? File("stdout.txt").string() : out) + " 2>" +
                   Quote(File("stderr.txt").string());
        // std::system returns a wait status, not an exit code, so it has to be unpacked with the
        // WIFEXITED and WEXITSTATUS macros.
        const int status = std::system(command.c_str());
        return ProgramRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                          ReadText(File("stdout.txt")), ReadText(File("stderr.txt"))};
    }

    // Renders with the built module; fails the test if the program fails.
    fs::path Render(const std::string& name, std::vector<std::string> arguments) const {
        const fs::path output = File(name);
        // The module option belongs to the program and so stands before the command word; the
        // caller's arguments follow as options of render.
        arguments.insert(arguments.begin(),
                         {"--module", TRELLISANT_MODULE, "render", "-o", output.string()});
        const ProgramRun run = Program(arguments);
        // A failed run is recorded but does not stop the test: the path is returned either way,
        // and a caller that reads the file may report a second failure.
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return output;
    }

    // Names in the directory that an interrupted or failed write left.
    std::vector<std::string> TemporaryFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            if (name.rfind(".trellisant-tmp-", 0) == 0) names.push_back(name);
        }
        return names;
    }

    fs::path dir_;
};

// The file as it is on disk now. ImageBuf reads through the process-wide
// image cache, which goes on serving an earlier file of the same name after
// the program under test has replaced it.
OIIO::ImageBuf ReadFresh(const fs::path& path) {
    // The cached entry has to go before the ImageBuf is created, or the read below could be
    // answered from the old file.
    OIIO::ImageCache::create(true)->invalidate(OIIO::ustring(path.string()));
    OIIO::ImageBuf image(path.string());
    // The arguments choose the first subimage at full resolution and force the pixels into memory
    // now. Tests reuse names such as smart.tif from one loop pass to the next, so a lazy read
    // could meet a later file.
    EXPECT_TRUE(image.read(0, 0, true)) << path << ": " << image.geterror();
    return image;
}

// Largest difference of any channel and the number of pixels over `threshold`.
OIIO::ImageBufAlgo::CompareResults Compare(const fs::path& a, const fs::path& b,
                                           float threshold = 0.0f) {
    // The sizes are checked separately, so that images of different dimensions are reported as
    // such and not just as differing pixels. The threshold serves as both the failure and the
    // warning limit; with 0, a pixel that differs at all counts as failed.
    const OIIO::ImageBuf image_a = ReadFresh(a);
    const OIIO::ImageBuf image_b = ReadFresh(b);
    EXPECT_EQ(image_a.spec().width, image_b.spec().width);
    EXPECT_EQ(image_a.spec().height, image_b.spec().height);
    return OIIO::ImageBufAlgo::compare(image_a, image_b, threshold, threshold);
}

// Compares pixel values as read, not file bytes. The position in the message is that of the
// largest difference, which helps to tell a wrong tile or row from a general deviation.
void ExpectIdentical(const fs::path& a, const fs::path& b) {
    const auto result = Compare(a, b);
    EXPECT_EQ(result.maxerror, 0.0)
        << a << " vs " << b << " at " << result.maxx << "," << result.maxy;
}

// Parameter sets that reach every kind of pixel path: geometries, anchors,
// the matte classes, blend operators and the dither hash (position-based, so
// a wrong tile origin shows).
const std::vector<std::vector<std::string>> kLooks = {
    {"--grid-geometry", "hex", "--cell-size", "37", "--grid-rotation", "17", "--blend-mode",
     "soft light", "--line-width", "3.5", "--line-color", "#FF8000"},
    {"--grid-geometry", "triangle", "--grid-anchor", "face", "--cell-size", "23", "--blend-mode",
     "dither", "--line-opacity", "60", "--dither-seed", "7", "--grid-center", "101.5,40"},
    {"--grid-geometry", "diamond", "--cell-scale-u", "150", "--blend-mode", "stencil alpha",
     "--antialiasing", "off"},
    {"--grid-geometry", "square", "--blend-mode", "hue", "--opacity", "70", "--line-color",
     "#3050E0"},
};

// The first list is taken by value, so the caller's copy stays unchanged and can be extended
// again. The order is kept, with the second list's options after the first's.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs each look twice at each depth: once on the default path and once with --path single. That
// is 3 depths times 4 looks, 12 comparisons. TIFF is used because it can store all three sample
// types, float included, so the file does not narrow what is compared.
TEST_F(Trellisant, SmartAndSingleCallPathsAreIdenticalAtEveryDepth) {
    for (const char* depth : {"8", "16", "32"}) {
        for (std::size_t look = 0; look < kLooks.size(); ++look) {
            SCOPED_TRACE(std::string("depth ") + depth + ", look " + std::to_string(look));
            const std::vector<std::string> common =
                Joined({"--size", "200x120", "--depth", depth}, kLooks[look]);
            const fs::path smart = Render("smart.tif", common);
            const fs::path single = Render("single.tif", Joined(common, {"--path", "single"}));
            ExpectIdentical(smart, single);
        }
    }
}

TEST_F(Trellisant, TiledRendersAreIdenticalToWholeFrames) {
    for (const char* downsample : {"1/1", "1/3"}) {
        for (std::size_t look = 0; look < kLooks.size(); ++look) {
            SCOPED_TRACE(std::string("downsample ") + downsample + ", look " +
                         std::to_string(look));
            const std::vector<std::string> common =
                Joined({"--size", "301x163", "--downsample", downsample}, kLooks[look]);
            const fs::path whole = Render("whole.png", common);
            // Neither tile size divides the 301x163 frame evenly. With 64x50 the last column is 45
            // pixels wide (301 - 4 * 64) and the last row 13 high (163 - 3 * 50). 1000x7 is wider
            // than the frame and leaves a last strip of 2 rows (163 - 23 * 7).
            for (const char* tile : {"64x50", "1000x7"}) {
                ExpectIdentical(whole, Render(std::string("tiled") + tile + ".png",
                                              Joined(common, {"--tile", tile})));
            }
        }
    }
}

TEST_F(Trellisant, OneAndManyThreadsGiveIdenticalFiles) {
    for (std::size_t look = 0; look < kLooks.size(); ++look) {
        const std::vector<std::string> common =
            Joined({"--size", "320x180", "--depth", "16"}, kLooks[look]);
        const fs::path one = Render("one.png", Joined(common, {"--threads", "1"}));
        const fs::path many = Render("many.png", Joined(common, {"--threads", "7"}));
        // The files are compared byte for byte, which is stricter than comparing pixels: the
        // encoded stream and the metadata must not depend on the thread count either.
        EXPECT_EQ(ReadText(one), ReadText(many)) << "look " << look;
    }
}

TEST_F(Trellisant, EveryDepthRendersAndTheDepthsAgree) {
    const std::vector<std::string> look = {"--grid-geometry", "hex",    "--cell-size",    "37",
                                           "--blend-mode",    "normal", "--line-opacity", "60",
                                           "--line-color",    "#FF8000"};
    const fs::path d8 = Render("d8.tif", Joined({"--size", "160x90", "--depth", "8"}, look));
    const fs::path d16 = Render("d16.tif", Joined({"--size", "160x90", "--depth", "16"}, look));
    const fs::path d32 = Render("d32.tif", Joined({"--size", "160x90", "--depth", "32"}, look));
    const struct {
        fs::path file;
        OIIO::TypeDesc type;
    } expected[] = {
        {d8, OIIO::TypeDesc::UINT8}, {d16, OIIO::TypeDesc::UINT16}, {d32, OIIO::TypeDesc::FLOAT}};
    // The stored sample type must follow --depth. This matters for the comparisons below, since a
    // file silently written with fewer bits would add a quantisation error of its own.
    for (const auto& e : expected) {
        const OIIO::ImageBuf image = ReadFresh(e.file);
        EXPECT_EQ(image.spec().format, e.type) << e.file;
        EXPECT_EQ(image.spec().nchannels, 4);
    }
    // The same picture in each depth. "Normal" is linear in the layer, so the
    // 8-bit render differs by the test chart's quantisation (half of 1/255)
    // plus the output's (another half); 16-bit adds 1/65536 at most. A wrong
    // 16-bit scale (32768 against 65535) would be off by up to 1/2.
    EXPECT_LE(Compare(d8, d16).maxerror, 1.05 / 255);
    // The two half steps add up to 1/255. The remaining 0.05/255 leaves room for the 16-bit share,
    // as 1/65536 is only about 0.004/255, and for float rounding.
    EXPECT_LE(Compare(d8, d32).maxerror, 1.05 / 255);
    // Here 8-bit rounding plays no part, so the bound is two steps of the 0..32768 scale.
    EXPECT_LE(Compare(d16, d32).maxerror, 2.0 / 32768);
}

TEST_F(Trellisant, SixteenBitInputPassesThroughUnchanged) {
    // Line opacity 0 with "None" leaves the layer as it is: the file's values
    // must survive reading, the host's 0..32768 scale and writing.
    const fs::path input =
        Render("input16.png", {"--size", "64x48", "--depth", "16", "--line-opacity", "0"});
    const fs::path output =
        Render("output16.png", {input.string(), "--line-opacity", "0", "--blend-mode", "normal"});
    ExpectIdentical(input, output);
}

TEST_F(Trellisant, InputWithoutAlphaGetsAlphaOne) {
    OIIO::ImageBuf rgb(OIIO::ImageSpec(40, 30, 3, OIIO::TypeDesc::UINT8));
    // These values fall on whole 8-bit steps: 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153. The
    // input file therefore holds them without rounding, and half a step of tolerance is enough
    // below.
    const float colour[3] = {0.2f, 0.4f, 0.6f};
    OIIO::ImageBufAlgo::fill(rgb, colour);
    ASSERT_TRUE(rgb.write(File("rgb.png").string()));
    const fs::path output = Render(
        "rgba.png", {File("rgb.png").string(), "--line-opacity", "0", "--blend-mode", "normal"});
    const OIIO::ImageBuf result = ReadFresh(output);
    ASSERT_EQ(result.spec().nchannels, 4);
    const auto range = OIIO::ImageBufAlgo::computePixelStats(result);
    // A minimum of 1 over the image means that no pixel has a lower alpha.
    EXPECT_EQ(range.min[3], 1.0f);
    EXPECT_NEAR(range.max[0], 0.2f, 0.5f / 255);
    EXPECT_NEAR(range.min[2], 0.6f, 0.5f / 255);
}

TEST_F(Trellisant, DownsampledRenderMatchesTheGridDrawnSmaller) {
    // A flat grey layer, so only the grid differs between the two renders.
    OIIO::ImageSpec spec(1200, 600, 4, OIIO::TypeDesc::UINT8);
    OIIO::ImageBuf grey(spec);
    // The same colour fills both inputs, so the two layers agree although their sizes differ.
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    OIIO::ImageBufAlgo::fill(grey, colour);
    ASSERT_TRUE(grey.write(File("grey1200.png").string()));
    OIIO::ImageBuf small(OIIO::ImageSpec(400, 200, 4, OIIO::TypeDesc::UINT8));
    OIIO::ImageBufAlgo::fill(small, colour);
    ASSERT_TRUE(small.write(File("grey400.png").string()));

    for (const char* geometry : {"square", "hex", "triangle", "diamond"}) {
        SCOPED_TRACE(geometry);
        const std::vector<std::string> look = {"--grid-geometry", geometry, "--grid-rotation", "21",
                                               "--blend-mode",    "normal"};
        // Rendering 1200x600 at 1/3 gives 400x200. The lengths are chosen to shrink to whole
        // numbers: cell size 90 to 30, line width 6 to 2 and centre 600,300 to 200,100, which are
        // the values of the second render.
        const fs::path preview =
            Render("preview.png",
                   Joined({File("grey1200.png").string(), "--downsample", "1/3", "--cell-size",
                           "90", "--line-width", "6", "--grid-center", "600,300"},
                          look));
        const fs::path drawn =
            Render("drawn.png", Joined({File("grey400.png").string(), "--cell-size", "30",
                                        "--line-width", "2", "--grid-center", "200,100"},
                                       look));
        // Centre, cell size and width are exactly a third, but the third of
        // 90 and of 600 reaches the effect through a different rounding (the
        // factor times the length, the 16.16 fixed-point centre) than 30 and
        // 200: a few 1e-5 pixels of position, which moves the antialiased
        // edge's coverage by as much and an 8-bit value by at most one step.
        const auto result = Compare(preview, drawn, 1.01f / 255);
        // nfail counts pixels beyond the threshold. At 1.01/255 a difference of one 8-bit step
        // passes, with a little slack for float, and one of two steps fails.
        EXPECT_EQ(result.nfail, 0u)
            << "max error " << result.maxerror << " at " << result.maxx << "," << result.maxy;
    }
}

TEST_F(Trellisant, KeyframesReachTheEffectAtEachFramesTime) {
    // 24 fps; rotation 0 at frame 0, 90 at 2 s (frame 48); held after.
    const std::vector<std::string> look = {"--size",   "160x90",       "--grid-geometry",
                                           "triangle", "--blend-mode", "normal"};
    // The keys mix the two time notations: a plain number after @ is a frame, and one ending in s
    // is seconds. No frame rate is given, so the run relies on the default being 24 for 2s to fall
    // on frame 48.
    Render("key_####.png", Joined(look, {"--frames", "12-60", "--key", "grid-rotation@0=0", "--key",
                                         "grid-rotation@2s=90", "--key", "cell-size@12=20", "--key",
                                         "cell-size@36=40"}));
    struct Case {
        int frame;
        const char* rotation;
        const char* cell_size;
    };
    // Rotation grows by 90/48 degrees a frame, so frame 12 has 22.5 and frame 24 has 45. Cell size
    // runs from 20 at frame 12 to 40 at frame 36, so frame 24 lies halfway at 30. Frames 48 and 60
    // show the last key being held.
    for (const Case c : {Case{12, "22.5", "20"}, Case{24, "45", "30"}, Case{48, "90", "40"},
                         Case{60, "90", "40"}}) {
        SCOPED_TRACE(c.frame);
        const fs::path fixed = Render(
            "fixed.png", Joined(look, {"--grid-rotation", c.rotation, "--cell-size", c.cell_size}));
        char name[32];
        std::snprintf(name, sizeof name, "key_%04d.png", c.frame);
        // The keyed frame must equal a render with the same values given as plain options, bit for
        // bit, so the interpolated values have to arrive exactly.
        ExpectIdentical(File(name), fixed);
    }
    // The range 12-60 includes both ends, and its neighbours must not be written.
    EXPECT_FALSE(fs::exists(File("key_0011.png")));
    EXPECT_FALSE(fs::exists(File("key_0061.png")));
}

// Without --module the program takes the module beside itself (the build
// folder) or, installed, the one in its prefix's module folder; never one in
// the working directory.
TEST_F(Trellisant, FindsItsModuleInAnInstalledLayoutAndNeverInTheWorkingDirectory) {
    // Both macros have to be relative paths: joining an absolute path to dir_ would drop dir_ and
    // point at the real installation.
    const fs::path program = File(TRELLISANT_INSTALL_BINDIR) / "trellisant";
    const fs::path installed = File(TRELLISANT_INSTALL_MODULE_DIR) / "ZN_Trellisant.so";
    fs::create_directories(program.parent_path());
    fs::create_directories(installed.parent_path());
    fs::copy_file(TRELLISANT_PROGRAM, program);
    fs::copy_file(TRELLISANT_MODULE, installed);
    // The && keeps the program from running at all if the directory change fails.
    const std::string in_work_dir = "cd " + Quote(File("").string()) + " &&";

    // The module is not beside the copied program, so success here shows that the prefix's module
    // folder was searched.
    ProgramRun run = Program({"about"}, in_work_dir, "", program);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("ZN Trellisant"), std::string::npos) << run.out;

    // The move takes the module out of the searched folder and puts it in the working directory,
    // the one place where it must not be found.
    fs::rename(installed, File("ZN_Trellisant.so"));
    run = Program({"about"}, in_work_dir, "", program);
    EXPECT_EQ(run.exit_code, 1);
    // The message must list both searched places, the one beside the program first, and say which
    // option helps.
    EXPECT_NE(run.err.find("no effect module: none at " +
                           (program.parent_path() / "ZN_Trellisant.so").string() + " or " +
                           installed.string() + "; name one with --module"),
              std::string::npos)
        << run.err;
}

TEST_F(Trellisant, BadInputGivesAClearMessageAndLeavesNoFile) {
    std::ofstream(File("not_an_image.png")) << "this is text";
    std::ofstream(File("not_a_module.so")) << "this is text";
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const std::string module = TRELLISANT_MODULE;
    // Some rows sit just past a limit. 8000.000000001 would round to 8000 in single precision, so
    // it is refused only if the check is made in a wider type. Blend mode 5 is the popup's first
    // divider, a number that is counted but cannot be chosen. The 1kB row quotes 64x36, the size
    // that the loop below adds.
    const std::vector<Case> cases = {
        {{"render", File("missing.png").string()}, "missing.png: No such file or directory"},
        {{"render", File("not_an_image.png").string()}, "cannot read"},
        {{"render", "--cell-size", "abc"}, "\"Cell Size\" (--cell-size): \"abc\" is not a number"},
        {{"render", "--cell-size", "1"}, "1 is below the valid minimum 2"},
        {{"render", "--dither-seed", "10000"}, "10000 is above the valid maximum 9999"},
        {{"render", "--grid-center", "12"}, "is not a point x,y"},
        {{"render", "--line-color", "orange"}, "is not a colour #RRGGBB"},
        {{"render", "--antialiasing", "maybe"}, "is not on, off"},
        {{"render", "--blend-mode", "glow"}, "unknown choice \"glow\""},
        {{"render", "--blend-mode", "5"}, "divider line"},
        {{"render", "--grid-shimmer", "3"}, "--grid-shimmer"},
        {{"render", "--key", "grid-shimmer@0=1"}, "no parameter --grid-shimmer"},
        {{"render", "--key", "cell-size@0=1"}, "below the valid minimum"},
        {{"render", "--downsample", "2/1"}, "not a downsample factor"},
        {{"render", "--downsample", ""}, "--downsample: \"\" is not a downsample factor"},
        {{"render", "--tile", ""}, "--tile: \"\" is not a size WxH"},
        {{"render", "--cell-size", "10000"}, "10000 is above the valid maximum 8000"},
        {{"render", "--cell-size", "8000.000000001"},
         "8000.000000001 is above the valid maximum 8000"},
        {{"render", "--frames", "0-1000001"}, "0 <= A <= B <= 1000000"},
        {{"render", "--memory-limit", "lots"}, "--memory-limit: \"lots\" is not a memory size"},
        {{"render", "--memory-limit", "1kB"}, "--size 64x36: 64x36 at 8 bits needs"},
        {{"render", "--path", "single", "--tile", "64x64"}, "--tile needs the smart render path"},
        {{"render", "--frames", "0-3"}, "need a name pattern with ####"},
        {{"render", "--without-suite", "PF Iterate8 Suite"},
         "returned error 516 (PF_Err_BAD_CALLBACK_PARAM) to PF_Cmd_SMART_RENDER"},
        {{"--module", FAKE_NOT_EFFECT, "render"}, "is not an effect"},
        {{"--module", FAKE_NO_EFFECT_MAIN, "render"}, "has no entry point EffectMain"},
        {{"--module", File("not_a_module.so").string(), "render"}, "not_a_module.so"},
        {{"--module", File("missing.so").string(), "render"}, "missing.so: no such file"},
    };
    // Each case runs against two targets: one that does not exist and must not appear, and one
    // whose old content must survive.
    for (const char* target : {"fresh.png", "existing.png"}) {
        const fs::path output = File(target);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(target) + ": " + c.arguments.back() + " -> " + c.message);
            // Both files are put back to their starting state before each case, so that one bad
            // case does not make the following ones fail as well.
            std::ofstream(File("existing.png"), std::ios::trunc) << "keep me";
            fs::remove(File("fresh.png"));
            std::vector<std::string> arguments = c.arguments;
            // Cases that test module loading bring their own --module; the others get the real
            // one, placed before the command word.
            if (arguments.front() != "--module")
                arguments.insert(arguments.begin(), {"--module", module});
            arguments.insert(arguments.end(), {"-o", output.string()});
            // A second argument with a slash in it is taken as a path, either an input image or a
            // module. Such a run gets no --size; a new case whose second argument is an option
            // value containing a slash would be misjudged here.
            const bool has_input =
                c.arguments.size() > 1 && c.arguments[1].find('/') != std::string::npos;
            if (!has_input) arguments.insert(arguments.end(), {"--size", "64x36"});
            const ProgramRun run = Program(arguments);
            // The exact code is left open, because the table mixes faults found by the option
            // parser, which exit with 2, with others that exit with 1.
            EXPECT_NE(run.exit_code, 0);
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(File("fresh.png")));
            EXPECT_EQ(ReadText(File("existing.png")), "keep me");
            // Looks for the temporary prefix anywhere in each name, so a partly written file is
            // noticed whatever its final name would have been.
            for (const auto& entry : fs::directory_iterator(dir_)) {
                EXPECT_EQ(entry.path().filename().string().find(".trellisant-tmp-"),
                          std::string::npos)
                    << entry.path();
            }
        }
    }
}

// The parser's errors read as the program's others: "error: ...", exit code
// 2, the nearest name where a word looks like a typo.
TEST_F(Trellisant, ParseErrorsNameTheNearestOptionOrCommand) {
    const std::string out = File("out.png").string();
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The rows cover a misspelt option with its value apart, one with =value, one too far from any
    // name to get a suggestion, a misspelt command, no command at all, and a missing required
    // option.
    for (const Case& c : std::vector<Case>{
             {{"render", "--cell-sise", "50", "-o", out},
              "unknown option \"--cell-sise\" for trellisant render; did you mean --cell-size? "
              "(trellisant render --help)"},
             {{"params", "--blend-mod=add"},
              "unknown option \"--blend-mod\" for trellisant params; did you mean --blend-mode? "
              "(trellisant params --help)"},
             {{"render", "--zzzzzz", "-o", out},
              "unknown option \"--zzzzzz\" for trellisant render (trellisant render --help)"},
             {{"rendr"},
              "unknown command \"rendr\"; did you mean render? The commands are render, about and "
              "params (trellisant --help)"},
             {{},
              "no command given: the commands are render, about and params (trellisant --help)"},
             {{"render"}, "--output is required (trellisant render --help)"},
         }) {
        std::vector<std::string> arguments = {"--module", TRELLISANT_MODULE};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = Program(arguments);
        EXPECT_EQ(run.exit_code, 2) << c.message;
        // The whole of standard error is compared, so usage text or a second line would fail the
        // test.
        EXPECT_EQ(run.err, "error: " + c.message + "\n");
    }
    const ProgramRun run = Program({"--module", TRELLISANT_MODULE, "--version"});
    EXPECT_EQ(run.exit_code, 0);
    // The version output has two lines: the program's own version and the text that the loaded
    // module reports about itself.
    EXPECT_EQ(run.out, "trellisant 1.0.0\neffect module: ZN Trellisant v1.0.0 - Vorlenby\n");
}

TEST_F(Trellisant, AboutAndParameterListing) {
    ProgramRun run = Program({"--module", TRELLISANT_MODULE, "about"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "ZN Trellisant v1.0.0 - Vorlenby\nDraws the lines of a Square / Diamond / Triangle / "
              "Hex grid.\n");

    run = Program({"--module", TRELLISANT_MODULE, "params"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // These are excerpts, so the layout around them may change. They sample each kind of entry:
    // groups, numbered choices, ranges, colours, points and the supervised mark.
    for (const char* expected :
         {"Grid  (group)", "Rendering  (group, starts collapsed)", "--grid-geometry",
          "choices (by name or number) 1 Square, 2 Diamond, 3 Triangle, 4 Hex",
          "4 Silhouette Alpha, 6 Add,", "2..8000 (slider 4..1000)", "--line-color",
          "default #FFFFFF", "default 50%,50%; x,y in layer pixels, or in percent",
          "default None (the lines alone, over transparency;", "supervised"}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    }
    // Cuts from the name up to the end of its line, so that a state word belonging to another
    // parameter cannot satisfy the checks below. The name must occur in the listing; otherwise
    // substr throws.
    const auto dither_seed_line = [](const std::string& listing) {
        const std::size_t at = listing.find("Dither Seed");
        return listing.substr(at, listing.find('\n', at) - at);
    };
    // Declared disabled; the effect enables it once a dither mode is set.
    EXPECT_NE(dither_seed_line(run.out).find("; disabled"), std::string::npos) << run.out;
    // The listing reflects the options given with it, so setting a dither mode here must switch
    // the parameter's state.
    run = Program({"--module", TRELLISANT_MODULE, "params", "--blend-mode", "Dither Only"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(dither_seed_line(run.out).find("; enabled"), std::string::npos) << run.out;
    EXPECT_EQ(dither_seed_line(run.out).find("hidden"), std::string::npos) << run.out;
    run = Program({"--module", TRELLISANT_MODULE, "params", "--blend-mode", "screen"});
    // Screen is not a dither mode, so choosing some other mode explicitly must leave the parameter
    // disabled.
    EXPECT_NE(dither_seed_line(run.out).find("; disabled"), std::string::npos) << run.out;
}

// `params --frei0r` speaks for the effect the frei0r filter is built from,
// and for no other module.
TEST_F(Trellisant, Frei0rParametersOnlyForTheEffectTheFilterIsBuiltFrom) {
    ProgramRun run =
        Program({"--module", TRELLISANT_MODULE, "params", "--frei0r", "--size", "200x100",
                 "--grid-geometry", "hex", "--grid-center", "50,25", "--blend-mode", "dither"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Most values are scaled to fractions. The centre 50,25 in a 200x100 layer becomes 0.25|0.25,
    // the default cell size 100 becomes 0.1, the line width 2 becomes 0.02 and the dither seed
    // 1000 becomes 0.1. Parameters not named in the command appear with their defaults.
    EXPECT_EQ(run.out, "Hex|0.25|0.25|Vertex|0|0.1|0.1|0.1|0.02|1/1/1|1|Dither|1|y|0.1\n");

    run = Program({"--module", FAKE_EFFECT, "params", "--frei0r"});
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find("has no frei0r equivalent"), std::string::npos) << run.err;
    // Standard output must stay empty, so a script reading it does not take part of a list for an
    // answer.
    EXPECT_EQ(run.out, "");
}

// A PNG whose header claims `width` x `height` and whose pixel data is empty.
std::string PngBomb(std::uint32_t width, std::uint32_t height, int bit_depth) {
    // The CRC-32 that PNG uses, computed bit by bit. 0u - (c & 1u) is all ones when the low bit is
    // set and 0 otherwise, so the polynomial is mixed in just for set bits. The checksums have to
    // be right, or a reader could reject the file for them instead of for its size.
    const auto crc = [](const std::string& bytes) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (const unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    // PNG stores integers with the highest byte first: 30000 is 0x7530 and becomes the bytes 00 00
    // 75 30.
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    // The length field counts the data alone, while the checksum covers the type and the data but
    // not the length.
    const auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc(type + data));
    };
    // The header data is 13 bytes: two 4-byte sizes, the bit depth, colour type 6 (RGB with alpha)
    // and three zero bytes for compression, filter and interlace method.
    const std::string header =
        be32(width) + be32(height) + std::string{static_cast<char>(bit_depth), 6, 0, 0, 0};
    // An empty zlib stream.
    const std::string idat{"\x78\x9c\x03\x00\x00\x00\x00\x01", 8};
    // The parts add up to 74 bytes: 8 for the signature, 25 for IHDR, 20 for IDAT, 12 for IEND and
    // 9 of padding.
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", idat) + chunk("IEND", "") +
           std::string(9, '\0');
}

TEST_F(Trellisant, HugeImagesAreRefusedBeforeAnythingIsAllocated) {
    for (const int bits : {8, 16}) {
        const std::string bomb = PngBomb(30000, 30000, bits);
        // The expected message below quotes this size, so a change in PngBomb should be noticed
        // here first.
        ASSERT_EQ(bomb.size(), 74u);
        std::ofstream(File("bomb.png"), std::ios::binary) << bomb;
        // At 8 bits the claimed image would need 30000 * 30000 * 4 bytes, 3.6 GB, and twice that
        // at 16. The refusal has to come from comparing the header with the file's size.
        const ProgramRun run = Program({"--module", TRELLISANT_MODULE, "render",
                                        File("bomb.png").string(), "-o", File("out.png").string()});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(
            run.err,
            "error: cannot read " + File("bomb.png").string() +
                ": its header declares 30000x30000 pixels, more than its 74 bytes can hold\n");
    }
    // A genuine file over the limit: the message gives the size and the need.
    Render("real.png", {"--size", "300x200"});
    // One 8-bit buffer of 300x200 with four channels already takes 240000 bytes, well over 100 kB.
    ProgramRun run = Program({"--module", TRELLISANT_MODULE, "render", File("real.png").string(),
                              "--memory-limit", "100kB", "-o", File("out.png").string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("real.png: 300x200 at 8 bits needs "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("; the limit is 100 kB (raise it with --memory-limit)"),
              std::string::npos)
        << run.err;
    // The limit covers generated layers as well as files: with four 32-bit channels this size is
    // 14.4 GB for a single buffer, against a limit of 4 GB.
    run = Program({"--module", TRELLISANT_MODULE, "render", "--size", "30000x30000", "--depth",
                   "32", "--memory-limit", "4GB", "-o", File("out.png").string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("error: --size 30000x30000: 30000x30000 at 32 bits needs "),
              std::string::npos)
        << run.err;
    // A bad_alloc in the message would mean that the allocation had been tried instead of being
    // refused beforehand.
    EXPECT_EQ(run.err.find("bad_alloc"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(File("out.png")));
}

// With the limit raised past what the process may allocate, running out
// of memory still ends in a plain message.
TEST_F(Trellisant, RunningOutOfMemoryIsReportedPlainly) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    // ulimit -v counts in KiB, so the process gets about 1.54 GB of address space, while one 8-bit
    // buffer of 20000x20000 with four channels needs 1.6 GB. The 1TB limit lets the request pass
    // the program's own check, so that the allocation itself fails.
    const ProgramRun run =
        Program({"--module", TRELLISANT_MODULE, "render", "--size", "20000x20000", "--memory-limit",
                 "1TB", "-o", File("big.png").string()},
                "ulimit -v 1500000;");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err.rfind("error: out of memory", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("bad_alloc"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(File("big.png")));
}

TEST_F(Trellisant, InputsThatAreNotReadableRegularFilesAreRefusedWithTheReason) {
    // Opening a pipe that has no writer normally blocks, so a program that opened it before
    // looking at its type would hang here instead of failing.
    ASSERT_EQ(mkfifo(File("pipe.png").c_str(), 0600), 0);
    Render("good.png", {"--size", "64x36"});
    const std::string good = ReadText(File("good.png"));
    // Half of a valid file still begins with a good header, so the fault shows up only while the
    // pixels are read.
    std::ofstream(File("truncated.png"), std::ios::binary) << good.substr(0, good.size() / 2);
    struct Case {
        std::string input;
        std::string message;
    };
    // The truncated file's row ends at the colon: a reason must follow the name, but its wording
    // is not fixed here.
    const std::vector<Case> cases = {
        {"/dev/zero", "cannot read /dev/zero: a character device, not a regular file"},
        {File("pipe.png").string(), "pipe.png: a pipe, not a regular file"},
        {dir_.string(), ": a directory, not a regular file"},
        {File("truncated.png").string(), "cannot read " + File("truncated.png").string() + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ProgramRun run = Program(
            {"--module", TRELLISANT_MODULE, "render", c.input, "-o", File("out.png").string()});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // One line of our own; the image library prints nothing besides.
        EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
        // Exactly one newline means one message.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(fs::exists(File("out.png")));
    }
}

TEST_F(Trellisant, AFailedWriteGivesTheSystemsReasonAndKeepsTheOldFile) {
    // Under a file-size limit of 512 bytes, with SIGXFSZ ignored, every
    // write of a larger file fails with EFBIG.
    for (const char* name : {"old.png", "old.jpg", "old.tif", "old.exr"}) {
        SCOPED_TRACE(name);
        std::ofstream(File(name)) << "keep me";
        // A signal that is ignored stays ignored across exec, so the trap set in the shell also
        // holds in the program. Without it SIGXFSZ would end the process before it could report
        // the failed write.
        const ProgramRun run = Program({"--module", TRELLISANT_MODULE, "render", "--size",
                                        "640x480", "-o", File(name).string()},
                                       "trap '' XFSZ; ulimit -f 1;");
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "error: cannot write " + File(name).string() + ": File too large\n");
        // The old file keeps its content only if the new one is written elsewhere first and put in
        // place after it is complete.
        EXPECT_TRUE(ReadText(File(name)) == "keep me");
    }
    EXPECT_TRUE(TemporaryFiles().empty());

    // A sequence that fails part-way (a frame's name is taken by a
    // directory) stops with that frame's error: the frames before it stay,
    // none after it is written, on one thread as on several, where the later
    // frames are already encoded when the write fails.
    for (const int blocked : {0, 2}) {
        for (const char* threads : {"1", "8"}) {
            SCOPED_TRACE(std::to_string(blocked) + " blocked, threads " + threads);
            // Empties the directory before each combination, or frames from an earlier pass would
            // be taken for frames written after the failure. It also removes the directory that
            // blocked a name last time.
            for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
            char name[32];
            std::snprintf(name, sizeof name, "seq_%04d.png", blocked);
            // A directory under the frame's final name cannot be replaced by a regular file, which
            // makes just this frame fail.
            fs::create_directories(File(name));
            const ProgramRun run =
                Program({"--module", TRELLISANT_MODULE, "render", "--size", "64x36", "--frames",
                         "0-7", "--threads", threads, "-o", File("seq_####.png").string()});
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_NE(run.err.find("error: cannot write " + File(name).string()), std::string::npos)
                << run.err;
            for (int frame = 0; frame < 8; ++frame) {
                std::snprintf(name, sizeof name, "seq_%04d.png", frame);
                if (frame == blocked) continue;
                // With frame 2 blocked, frames 0 and 1 must exist and 3 to 7 must not. With frame
                // 0 blocked, none may exist.
                EXPECT_EQ(fs::is_regular_file(File(name)), frame < blocked) << name;
            }
            EXPECT_TRUE(TemporaryFiles().empty());
        }
    }
}

// Frames rendered several at once are the frames rendered one by one, and
// progress comes in frame order.
TEST_F(Trellisant, ASequenceIsTheSameOnAnyNumberOfThreads) {
    const std::vector<std::string> look = {
        "--size", "96x54", "--grid-geometry",   "hex",   "--blend-mode",       "dither", "--frames",
        "3-14",   "--key", "grid-rotation@3=0", "--key", "grid-rotation@14=55"};
    // The single-threaded run has to come first, because the later passes compare their files with
    // its t1_ frames.
    for (const char* threads : {"1", "3", "8"}) {
        SCOPED_TRACE(threads);
        const std::string pattern = std::string("t") + threads + "_####.png";
        const ProgramRun run = Program(Joined({"--module", TRELLISANT_MODULE, "render", "--threads",
                                               threads, "-o", File(pattern).string()},
                                              look));
        ASSERT_EQ(run.exit_code, 0) << run.err;
        std::string progress;
        for (int frame = 3; frame <= 14; ++frame) {
            char name[32];
            std::snprintf(name, sizeof name, "t%s_%04d.png", threads, frame);
            // The counter starts at 1 whatever the first frame's number is: frame 3 is reported as
            // 1/12 and frame 14 as 12/12.
            progress +=
                "frame " + std::to_string(frame - 2) + "/12 written: " + File(name).string() + "\n";
            if (std::string(threads) != "1") {
                std::snprintf(name, sizeof name, "%04d.png", frame);
                EXPECT_TRUE(ReadText(File(std::string("t") + threads + "_" + name)) ==
                            ReadText(File(std::string("t1_") + name)))
                    << name;
            }
        }
        // Comparing the complete text also fixes the order, although with several threads the
        // frames may finish in another one.
        EXPECT_EQ(run.err, progress);
    }
}

TEST_F(Trellisant, AWholeSequenceIsCheckedBeforeTheFirstFrame) {
    // At 1/100000 fps a frame lasts 100000 seconds. Frame 21474 starts at 2147400000, still below
    // 2147483647, while frame 21475 would start at 2147500000. Frames 21470 to 21474 could be
    // rendered, and the run must refuse the range before writing them.
    const ProgramRun run =
        Program({"--module", TRELLISANT_MODULE, "render", "--size", "64x36", "--fps", "1/100000",
                 "--frames", "21470-21480", "-o", File("seq_####.png").string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(
        run.err.find(
            "beyond the host's largest time 2147483647; the last frame at this rate is 21474"),
        std::string::npos)
        << run.err;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_NE(entry.path().filename().string().rfind("seq_", 0), 0u) << entry.path();
    }
}

TEST_F(Trellisant, ReplacedFilesKeepTheirModeAndLongNamesWork) {
    std::ofstream(File("private.png")) << "old";
    // Owner-only access differs from what a newly created file usually gets, so it shows whether
    // the replacement took over the old file's mode.
    fs::permissions(File("private.png"), fs::perms::owner_read | fs::perms::owner_write);
    Render("private.png", {"--size", "64x36"});
    EXPECT_EQ(fs::status(File("private.png")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(ReadText(File("private.png")), "old");

    // At 250 bytes the name fits the usual limit of 255 by itself, but not with the 16-character
    // temporary prefix in front of it. The temporary name therefore cannot simply be the prefix
    // plus the final name.
    const std::string long_name = std::string(246, 'n') + ".png";
    ASSERT_EQ(long_name.size(), 250u);
    Render(long_name, {"--size", "64x36"});
    EXPECT_TRUE(fs::is_regular_file(File(long_name)));
    EXPECT_TRUE(TemporaryFiles().empty());
}

// Starts the program from here, not from a shell: a background job of a
// non-interactive shell ignores SIGINT. Standard error goes to /dev/null;
// `environment` is added to this process's.
pid_t StartProgram(std::vector<std::string> arguments,
                   const std::vector<std::string>& environment = {}) {
    // The first entry becomes argv[0]; posix_spawn is given the program's path separately.
    arguments.insert(arguments.begin(), {"trellisant", "--module", TRELLISANT_MODULE});
    std::vector<char*> argv;
    // argv holds pointers into the strings of arguments, so that list must not change from here
    // until the spawn. The closing null pointer marks the end for the new process.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The given variables come before the inherited ones. All are copied into one list first and
    // their addresses taken afterwards, because a growing vector may move its strings.
    std::vector<std::string> variables(environment);
    for (char** variable = environ; *variable != nullptr; ++variable)
        variables.push_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error =
        posix_spawn(&pid, TRELLISANT_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(error, 0);
    // posix_spawn returns its error instead of setting errno. Callers check for a positive id
    // before they use it, as kill with -1 would signal other processes. They must also wait for
    // the child.
    return error == 0 ? pid : -1;
}

TEST_F(Trellisant, AnInterruptRemovesTheTemporaryFileAndKeepsFinishedFrames) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(signal);
        // The signal's number is part of the name, so a frame left by an earlier pass cannot be
        // mistaken for this run's progress.
        const fs::path pattern = File(std::to_string(signal) + "_####.exr");
        // The range is far too long to finish, so the program is still at work when the signal
        // arrives.
        const pid_t pid = StartProgram({"render", "--size", "1920x1080", "--depth", "32",
                                        "--frames", "0-100000", "-o", pattern.string()});
        ASSERT_GT(pid, 0);
        // Interrupt once two frames are done, most likely while a third is written.
        const fs::path second = File(std::to_string(signal) + "_0001.exr");
        // Polls every 10 ms and gives up after about a minute.
        for (int wait = 0; wait < 6000 && !fs::exists(second); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(fs::exists(second));
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Ended by the signal itself, which a shell reports as 128 + signal.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        // Dying by the signal and cleaning up must go together: the temporary file has to be gone
        // by the time waitpid returns.
        EXPECT_TRUE(TemporaryFiles().empty());
        // A finished frame must still be a readable image after the interrupt.
        EXPECT_EQ(ReadFresh(second).spec().width, 1920);
    }
}

// The program is held just after it has created its temporary file
// (tests/support/slow_temporary_open.c) while its creating thread holds the
// signals back, so the signal is taken by another thread. The hold is long
// enough that a loaded machine cannot let the render finish before the
// signal is sent.
TEST_F(Trellisant, ASignalJustAfterTheTemporaryFileIsCreatedRemovesIt) {
    // The preloaded library holds the program for 4000 ms at the critical moment. The ASan option
    // is there because its runtime refuses to start when another library is loaded ahead of it; a
    // build without ASan ignores the variable.
    const pid_t pid = StartProgram(
        {"render", "--size", "256x256", "--threads", "4", "-o", File("out.png").string()},
        {"LD_PRELOAD=" + std::string(SLOW_TEMPORARY_OPEN), "ASAN_OPTIONS=verify_asan_link_order=0",
         "TRELLISANT_TEMPORARY_OPEN_DELAY_MS=4000"});
    ASSERT_GT(pid, 0);
    // Polls every millisecond, much shorter than the hold, so that the file is seen and the signal
    // sent while the program is still waiting.
    for (int wait = 0; wait < 20000 && TemporaryFiles().empty(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(TemporaryFiles().empty());
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(TemporaryFiles().empty());
    // The output name must not appear either: the render was ended, not just delayed.
    EXPECT_FALSE(fs::exists(File("out.png")));
}

// Thread creation fails after a set number of successes, as under a process
// limit (tests/support/thread_start_limit.c).
TEST_F(Trellisant, RendersOnTheThreadsThatStartedAndSaysSoOnce) {
    // One frame on one thread is the standard for the cases below. They set no keys, so each of
    // their frames shows this same picture.
    const fs::path reference = Render("reference.png", {"--size", "256x256", "--threads", "1"});
    const struct {
        int successes;
        int threads;
    } cases[] = {{0, 8}, {1, 8}, {2, 8}, {6, 8}, {1, 3}, {7, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.successes) + " for " + std::to_string(c.threads));
        const fs::path output = File("limited_1.png");
        // Removes the previous case's result, so that the comparison cannot succeed with a stale
        // file.
        fs::remove(output);
        const ProgramRun run = Program(
            {"--module", TRELLISANT_MODULE, "render", "--size", "256x256", "--frames", "0-1",
             "--threads", std::to_string(c.threads), "-o", File("limited_#.png").string()},
            "LD_PRELOAD=" + Quote(THREAD_START_LIMIT) +
                " ASAN_OPTIONS=verify_asan_link_order=0 TRELLISANT_THREADS_THAT_START=" +
                std::to_string(c.successes));
        EXPECT_EQ(run.exit_code, 0) << run.err;
        // The calling thread renders too. No successful creation still gives 1 thread of 8, one
        // success gives 2 of 3, and seven give the full 8, the one row where no warning may
        // appear.
        const int started = std::min(c.successes + 1, c.threads);  // with the calling thread
        const std::string progress = "frame 1/2 written: " + File("limited_0.png").string() +
                                     "\nframe 2/2 written: " + output.string() + "\n";
        // Two frames are rendered and the warning is expected once, ahead of the progress lines.
        EXPECT_EQ(run.err, started == c.threads
                               ? progress
                               : "warning: started " + std::to_string(started) + " of " +
                                     std::to_string(c.threads) +
                                     " threads; the system could not create more (Resource "
                                     "temporarily unavailable)\n" +
                                     progress);
        ExpectIdentical(output, reference);
    }
}

TEST_F(Trellisant, StandardOutputThatCannotBeWrittenFailsTheRun) {
    const std::vector<std::string> commands[] = {
        {"about"}, {"params"}, {"params", "--frei0r"}, {"render", "--help"}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command.back());
        std::vector<std::string> arguments = {"--module", TRELLISANT_MODULE};
        arguments.insert(arguments.end(), command.begin(), command.end());
        // Each write to /dev/full fails with "no space left". Short output can sit in a buffer
        // until the program ends, so the failure may show only when that buffer is flushed, and
        // the exit code has to take account of it.
        const ProgramRun run = Program(arguments, "", "/dev/full");
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "error: cannot write the standard output: No space left on device\n");
    }
}

// The directory's sync fails after the rename (tests/support/failing_directory_sync.c).
TEST_F(Trellisant, AnUnconfirmedDirectorySyncSaysTheNewFileIsInPlace) {
    // The old content makes it possible to tell a replaced file from one left alone.
    std::ofstream(File("out.png")) << "old";
    const ProgramRun run = Program(
        {"--module", TRELLISANT_MODULE, "render", "--size", "64x36", "-o",
         File("out.png").string()},
        "LD_PRELOAD=" + Quote(FAILING_DIRECTORY_SYNC) + " ASAN_OPTIONS=verify_asan_link_order=0");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "error: " + File("out.png").string() +
                           ": the new file is in place, but the system could not confirm that it "
                           "is on disk (Input/output error)\n");
    // The run reports failure and yet the new image is in place and readable, as the message says;
    // the old file is not restored.
    EXPECT_EQ(ReadFresh(File("out.png")).spec().width, 64);
    EXPECT_TRUE(TemporaryFiles().empty());
}

// Every option is checked before a file is read: the input named here does
// not exist, and the option's error comes first. Long values are cut.
TEST_F(Trellisant, OptionsAreCheckedBeforeAnyFileAndLongValuesAreCut) {
    // Long enough to need cutting, yet short enough to be passed on: std::system hands the whole
    // command to the shell as one argument, which Linux commonly limits to 128 KiB.
    const std::string long_value(100000, 'A');
    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--threads", "0"}, "--threads: must be 1 to 256"},
        {{"--without-suite", "PF Iterate8 Suit"},
         "--without-suite \"PF Iterate8 Suit\": the host offers no suite of that name; it offers "
         "\"PF ANSI Suite\", \"PF Param Utils Suite\", \"PF World Suite\", \"PF Iterate8 "
         "Suite\", \"PF iterate16 Suite\", \"PF iterateFloat Suite\", \"AEGP PF Interface "
         "Suite\", \"AEGP Stream Suite\", \"AEGP Dynamic Stream Suite\", \"AEGP Effect Suite\""},
        {{"--cell-size", "abc"}, "\"Cell Size\" (--cell-size): \"abc\" is not a number"},
        {{"--key", "cell-size@0=abc"}, "\"Cell Size\" (--cell-size): \"abc\" is not a number"},
        {{"--grid-geometry", long_value},
         "\"Grid Geometry\" (--grid-geometry): unknown choice \"" + std::string(60, 'A') +
             "...\" (100000 bytes); choices: Square, Diamond, Triangle, Hex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.front());
        // The input does not exist, so reading it first would produce an error about missing.png
        // in place of the expected one.
        std::vector<std::string> arguments = {"--module", TRELLISANT_MODULE,
                                              "render",   File("missing.png").string(),
                                              "-o",       File("out.png").string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramRun run = Program(arguments);
        EXPECT_EQ(run.exit_code, 1);
        // The long value must appear as its first 60 characters, an ellipsis and its full length
        // in bytes.
        EXPECT_EQ(run.err, "error: " + c.message + "\n");
    }
    // The option parser's own messages are cut too.
    const ProgramRun run = Program({"--module", TRELLISANT_MODULE, "render", "-o",
                                    File("out.png").string(), "--depth", long_value});
    EXPECT_EQ(run.exit_code, 2);  // a usage error, as every other
    // Only the start of the message is compared, since the list of allowed depths that follows is
    // not the point here.
    EXPECT_EQ(
        run.err.rfind("error: --depth: " + std::string(60, 'A') + "... (100000 bytes) not in", 0),
        0u)
        << run.err.substr(0, 300);
    // Bounds the whole message, so the long value cannot turn up uncut further along.
    EXPECT_LT(run.err.size(), 300u);
}

TEST_F(Trellisant, ABareModuleNameIsAFileInTheWorkingDirectory) {
    // A same-named module on the library path must not be the one loaded.
    fs::create_directories(File("lib"));
    fs::create_directories(File("work"));
    fs::create_directories(File("empty"));
    // The decoy on the library path is not an effect, so loading it by mistake would give an error
    // instead of the about text.
    fs::copy_file(FAKE_NOT_EFFECT, File("lib/mymod.so"));
    fs::copy_file(TRELLISANT_MODULE, File("work/mymod.so"));
    // dlopen searches the library path for a name without a slash, so a bare name handed on
    // unchanged could find the decoy.
    const std::string library_path = "LD_LIBRARY_PATH=" + Quote(File("lib").string());
    ProgramRun run = Program({"--module", "mymod.so", "about"},
                             "cd " + Quote(File("work").string()) + " && " + library_path);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.rfind("ZN Trellisant", 0), 0u) << run.out;
    // From an empty directory the name must fail as a missing file and not fall back to the copy
    // on the library path.
    run = Program({"--module", "mymod.so", "about"},
                  "cd " + Quote(File("empty").string()) + " && " + library_path);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "error: cannot load effect module mymod.so: no such file\n");
}

TEST_F(Trellisant, FloatRendersKeepSixteenBitsInPngAndWebPLimitsAreExplained) {
    const fs::path png = Render("float.png", {"--size", "64x36", "--depth", "32"});
    // PNG has no float samples; the result must use its widest type, 16 bits, and not drop to 8.
    EXPECT_EQ(ReadFresh(png).spec().format, OIIO::TypeDesc::UINT16);
    // The width is one pixel over the format's limit of 16383, while a height of 2 keeps the image
    // small, so nothing but the limit can cause the refusal.
    const ProgramRun run = Program({"--module", TRELLISANT_MODULE, "render", "--size", "16384x2",
                                    "-o", File("wide.webp").string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("WebP holds at most 16383x16383 pixels, not 16384x2"), std::string::npos)
        << run.err;
}

}  // namespace
