// End to end: the `trellisant` program rendering with the built effect
// module, checked image against image with OpenImageIO.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imagecache.h>
#include <gtest/gtest.h>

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
    std::string out;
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

class Trellisant : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("trellisant_cli_" + std::to_string(random()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path File(const std::string& name) const { return dir_ / name; }

    ProgramRun Program(const std::vector<std::string>& arguments) const {
        std::string command = Quote(TRELLISANT_PROGRAM);
        for (const std::string& argument : arguments) command += " " + Quote(argument);
        command += " >" + Quote(File("stdout.txt").string()) + " 2>" + Quote(File("stderr.txt").string());
        const int status = std::system(command.c_str());
        return ProgramRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(File("stdout.txt")),
                   ReadText(File("stderr.txt"))};
    }

    // Renders with the built module; fails the test if the program fails.
    fs::path Render(const std::string& name, std::vector<std::string> arguments) const {
        const fs::path output = File(name);
        arguments.insert(arguments.begin(), {"--module", TRELLISANT_MODULE, "render", "-o", output.string()});
        const ProgramRun run = Program(arguments);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return output;
    }

    fs::path dir_;
};

// The file as it is on disk now. ImageBuf reads through the process-wide
// image cache, which goes on serving an earlier file of the same name after
// the program under test has replaced it.
OIIO::ImageBuf ReadFresh(const fs::path& path) {
    OIIO::ImageCache::create(true)->invalidate(OIIO::ustring(path.string()));
    OIIO::ImageBuf image(path.string());
    EXPECT_TRUE(image.read(0, 0, true)) << path << ": " << image.geterror();
    return image;
}

// Largest difference of any channel and the number of pixels over `threshold`.
OIIO::ImageBufAlgo::CompareResults Compare(const fs::path& a, const fs::path& b, float threshold = 0.0f) {
    const OIIO::ImageBuf image_a = ReadFresh(a);
    const OIIO::ImageBuf image_b = ReadFresh(b);
    EXPECT_EQ(image_a.spec().width, image_b.spec().width);
    EXPECT_EQ(image_a.spec().height, image_b.spec().height);
    return OIIO::ImageBufAlgo::compare(image_a, image_b, threshold, threshold);
}

void ExpectIdentical(const fs::path& a, const fs::path& b) {
    const auto result = Compare(a, b);
    EXPECT_EQ(result.maxerror, 0.0) << a << " vs " << b << " at " << result.maxx << "," << result.maxy;
}

// Parameter sets that reach every kind of pixel path: geometries, anchors,
// the matte classes, blend operators and the dither hash (position-based, so
// a wrong tile origin shows).
const std::vector<std::vector<std::string>> kLooks = {
    {"--grid-geometry", "hex", "--cell-size", "37", "--grid-rotation", "17", "--blend-mode", "soft light",
     "--line-width", "3.5", "--line-color", "#FF8000"},
    {"--grid-geometry", "triangle", "--grid-anchor", "face", "--cell-size", "23", "--blend-mode", "dither",
     "--line-opacity", "60", "--dither-seed", "7", "--grid-center", "101.5,40"},
    {"--grid-geometry", "diamond", "--cell-scale-u", "150", "--blend-mode", "stencil alpha", "--antialiasing", "off"},
    {"--grid-geometry", "square", "--blend-mode", "hue", "--opacity", "70", "--line-color", "#3050E0"},
};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Trellisant, SmartAndSingleCallPathsAreIdenticalAtEveryDepth) {
    for (const char* depth : {"8", "16", "32"}) {
        for (std::size_t look = 0; look < kLooks.size(); ++look) {
            SCOPED_TRACE(std::string("depth ") + depth + ", look " + std::to_string(look));
            const std::vector<std::string> common = Joined({"--size", "200x120", "--depth", depth}, kLooks[look]);
            const fs::path smart = Render("smart.tif", common);
            const fs::path single = Render("single.tif", Joined(common, {"--path", "single"}));
            ExpectIdentical(smart, single);
        }
    }
}

TEST_F(Trellisant, TiledRendersAreIdenticalToWholeFrames) {
    for (const char* downsample : {"1/1", "1/3"}) {
        for (std::size_t look = 0; look < kLooks.size(); ++look) {
            SCOPED_TRACE(std::string("downsample ") + downsample + ", look " + std::to_string(look));
            const std::vector<std::string> common =
                Joined({"--size", "301x163", "--downsample", downsample}, kLooks[look]);
            const fs::path whole = Render("whole.png", common);
            for (const char* tile : {"64x50", "1000x7"}) {
                ExpectIdentical(whole, Render(std::string("tiled") + tile + ".png", Joined(common, {"--tile", tile})));
            }
        }
    }
}

TEST_F(Trellisant, OneAndManyThreadsGiveIdenticalFiles) {
    for (std::size_t look = 0; look < kLooks.size(); ++look) {
        const std::vector<std::string> common = Joined({"--size", "320x180", "--depth", "16"}, kLooks[look]);
        const fs::path one = Render("one.png", Joined(common, {"--threads", "1"}));
        const fs::path many = Render("many.png", Joined(common, {"--threads", "7"}));
        EXPECT_EQ(ReadText(one), ReadText(many)) << "look " << look;
    }
}

TEST_F(Trellisant, EveryDepthRendersAndTheDepthsAgree) {
    const std::vector<std::string> look = {"--grid-geometry", "hex", "--cell-size", "37", "--blend-mode", "normal",
                                           "--line-opacity", "60", "--line-color", "#FF8000"};
    const fs::path d8 = Render("d8.tif", Joined({"--size", "160x90", "--depth", "8"}, look));
    const fs::path d16 = Render("d16.tif", Joined({"--size", "160x90", "--depth", "16"}, look));
    const fs::path d32 = Render("d32.tif", Joined({"--size", "160x90", "--depth", "32"}, look));
    const struct {
        fs::path file;
        OIIO::TypeDesc type;
    } expected[] = {{d8, OIIO::TypeDesc::UINT8}, {d16, OIIO::TypeDesc::UINT16}, {d32, OIIO::TypeDesc::FLOAT}};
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
    EXPECT_LE(Compare(d8, d32).maxerror, 1.05 / 255);
    EXPECT_LE(Compare(d16, d32).maxerror, 2.0 / 32768);
}

TEST_F(Trellisant, SixteenBitInputPassesThroughUnchanged) {
    // Line opacity 0 with "None" leaves the layer as it is: the file's values
    // must survive reading, the host's 0..32768 scale and writing.
    const fs::path input = Render("input16.png", {"--size", "64x48", "--depth", "16", "--line-opacity", "0"});
    const fs::path output = Render("output16.png", {input.string(), "--line-opacity", "0", "--blend-mode", "normal"});
    ExpectIdentical(input, output);
}

TEST_F(Trellisant, InputWithoutAlphaGetsAlphaOne) {
    OIIO::ImageBuf rgb(OIIO::ImageSpec(40, 30, 3, OIIO::TypeDesc::UINT8));
    const float colour[3] = {0.2f, 0.4f, 0.6f};
    OIIO::ImageBufAlgo::fill(rgb, colour);
    ASSERT_TRUE(rgb.write(File("rgb.png").string()));
    const fs::path output = Render("rgba.png", {File("rgb.png").string(), "--line-opacity", "0", "--blend-mode", "normal"});
    const OIIO::ImageBuf result = ReadFresh(output);
    ASSERT_EQ(result.spec().nchannels, 4);
    const auto range = OIIO::ImageBufAlgo::computePixelStats(result);
    EXPECT_EQ(range.min[3], 1.0f);
    EXPECT_NEAR(range.max[0], 0.2f, 0.5f / 255);
    EXPECT_NEAR(range.min[2], 0.6f, 0.5f / 255);
}

TEST_F(Trellisant, DownsampledRenderMatchesTheGridDrawnSmaller) {
    // A flat grey layer, so only the grid differs between the two renders.
    OIIO::ImageSpec spec(1200, 600, 4, OIIO::TypeDesc::UINT8);
    OIIO::ImageBuf grey(spec);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    OIIO::ImageBufAlgo::fill(grey, colour);
    ASSERT_TRUE(grey.write(File("grey1200.png").string()));
    OIIO::ImageBuf small(OIIO::ImageSpec(400, 200, 4, OIIO::TypeDesc::UINT8));
    OIIO::ImageBufAlgo::fill(small, colour);
    ASSERT_TRUE(small.write(File("grey400.png").string()));

    for (const char* geometry : {"square", "hex", "triangle", "diamond"}) {
        SCOPED_TRACE(geometry);
        const std::vector<std::string> look = {"--grid-geometry", geometry, "--grid-rotation", "21", "--blend-mode", "normal"};
        const fs::path preview = Render("preview.png", Joined({File("grey1200.png").string(), "--downsample", "1/3",
                                                               "--cell-size", "90", "--line-width", "6",
                                                               "--grid-center", "600,300"}, look));
        const fs::path drawn = Render("drawn.png", Joined({File("grey400.png").string(), "--cell-size", "30",
                                                           "--line-width", "2", "--grid-center", "200,100"}, look));
        // Centre, cell size and width are exactly a third, but the third of
        // 90 and of 600 reaches the effect through a different rounding (the
        // factor times the length, the 16.16 fixed-point centre) than 30 and
        // 200: a few 1e-5 pixels of position, which moves the antialiased
        // edge's coverage by as much and an 8-bit value by at most one step.
        const auto result = Compare(preview, drawn, 1.01f / 255);
        EXPECT_EQ(result.nfail, 0u) << "max error " << result.maxerror << " at " << result.maxx << "," << result.maxy;
    }
}

TEST_F(Trellisant, KeyframesReachTheEffectAtEachFramesTime) {
    // 24 fps; rotation 0 at frame 0, 90 at 2 s (frame 48); held after.
    const std::vector<std::string> look = {"--size", "160x90", "--grid-geometry", "triangle", "--blend-mode", "normal"};
    Render("key_####.png", Joined(look, {"--frames", "12-60", "--key", "grid-rotation@0=0", "--key",
                                         "grid-rotation@2s=90", "--key", "cell-size@12=20", "--key",
                                         "cell-size@36=40"}));
    struct Case {
        int frame;
        const char* rotation;
        const char* cell_size;
    };
    for (const Case c : {Case{12, "22.5", "20"}, Case{24, "45", "30"}, Case{48, "90", "40"}, Case{60, "90", "40"}}) {
        SCOPED_TRACE(c.frame);
        const fs::path fixed = Render("fixed.png", Joined(look, {"--grid-rotation", c.rotation, "--cell-size", c.cell_size}));
        char name[32];
        std::snprintf(name, sizeof name, "key_%04d.png", c.frame);
        ExpectIdentical(File(name), fixed);
    }
    EXPECT_FALSE(fs::exists(File("key_0011.png")));
    EXPECT_FALSE(fs::exists(File("key_0061.png")));
}

TEST_F(Trellisant, BadInputGivesAClearMessageAndLeavesNoFile) {
    std::ofstream(File("not_an_image.png")) << "this is text";
    std::ofstream(File("not_a_module.so")) << "this is text";
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const std::string module = TRELLISANT_MODULE;
    const std::vector<Case> cases = {
        {{"render", File("missing.png").string()}, "missing.png: no such file"},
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
        {{"render", "--path", "single", "--tile", "64x64"}, "--tile needs the smart render path"},
        {{"render", "--frames", "0-3"}, "need a name pattern with ####"},
        {{"render", "--without-suite", "PF Iterate8 Suite"},
         "returned error 516 (PF_Err_BAD_CALLBACK_PARAM) to PF_Cmd_SMART_RENDER"},
        {{"--module", FAKE_NOT_EFFECT, "render"}, "is not an effect"},
        {{"--module", FAKE_NO_EFFECT_MAIN, "render"}, "has no entry point EffectMain"},
        {{"--module", File("not_a_module.so").string(), "render"}, "not_a_module.so"},
        {{"--module", File("missing.so").string(), "render"}, "missing.so: no such file"},
    };
    for (const char* target : {"fresh.png", "existing.png"}) {
        const fs::path output = File(target);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(target) + ": " + c.arguments.back() + " -> " + c.message);
            std::ofstream(File("existing.png"), std::ios::trunc) << "keep me";
            fs::remove(File("fresh.png"));
            std::vector<std::string> arguments = c.arguments;
            if (arguments.front() != "--module") arguments.insert(arguments.begin(), {"--module", module});
            arguments.insert(arguments.end(), {"-o", output.string()});
            const bool has_input = c.arguments.size() > 1 && c.arguments[1].find('/') != std::string::npos;
            if (!has_input) arguments.insert(arguments.end(), {"--size", "64x36"});
            const ProgramRun run = Program(arguments);
            EXPECT_NE(run.exit_code, 0);
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(File("fresh.png")));
            EXPECT_EQ(ReadText(File("existing.png")), "keep me");
            for (const auto& entry : fs::directory_iterator(dir_)) {
                EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
            }
        }
    }
}

TEST_F(Trellisant, AboutAndParameterListing) {
    ProgramRun run = Program({"--module", TRELLISANT_MODULE, "about"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "ZN Trellisant v1.0.0 - Vorlenby\nDraws the lines of a Square / Diamond / Triangle / Hex grid.\n");

    run = Program({"--module", TRELLISANT_MODULE, "params"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const char* expected : {"Grid  (group)", "Rendering  (group, starts collapsed)", "--grid-geometry",
                                 "choices Square, Diamond, Triangle, Hex", "2..8000 (slider 4..1000)", "--line-color",
                                 "default #FFFFFF", "default 50,50 (% of the layer)", "supervised"}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    }
    const auto dither_seed_line = [](const std::string& listing) {
        const std::size_t at = listing.find("Dither Seed");
        return listing.substr(at, listing.find('\n', at) - at);
    };
    // Declared disabled; the effect enables it once a dither mode is set.
    EXPECT_NE(dither_seed_line(run.out).find("; disabled"), std::string::npos) << run.out;
    run = Program({"--module", TRELLISANT_MODULE, "params", "--blend-mode", "Dither Only"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(dither_seed_line(run.out).find("; enabled"), std::string::npos) << run.out;
    EXPECT_EQ(dither_seed_line(run.out).find("hidden"), std::string::npos) << run.out;
    run = Program({"--module", TRELLISANT_MODULE, "params", "--blend-mode", "screen"});
    EXPECT_NE(dither_seed_line(run.out).find("; disabled"), std::string::npos) << run.out;
}

// `params --frei0r` speaks for the effect the frei0r filter is built from,
// and for no other module.
TEST_F(Trellisant, Frei0rParametersOnlyForTheEffectTheFilterIsBuiltFrom) {
    ProgramRun run = Program({"--module", TRELLISANT_MODULE, "params", "--frei0r", "--size", "200x100",
                              "--grid-geometry", "hex", "--grid-center", "50,25", "--blend-mode", "dither"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Hex|0.25|0.25|Vertex|0|0.1|0.1|0.1|0.02|1/1/1|1|Dither|1|y|0.1\n");

    run = Program({"--module", FAKE_EFFECT, "params", "--frei0r"});
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find("has no frei0r equivalent"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
