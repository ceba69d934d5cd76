// The frei0r module in the real hosts: ffmpeg's frei0r filter and melt
// render PNG frames that equal `trellisant render --depth 8` with the same
// parameter values, byte for byte, over a partly transparent chart. The
// ffmpeg parameter string comes from FfmpegFilterParams; melt gets the same
// values by index. Skipped when ffmpeg or melt is not installed.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "frei0r/frei0r_params.h"
#include "tests/renderer/effect_params.h"

extern char** environ;

namespace trellisant::frei0r {
namespace {

namespace fs = std::filesystem;

using testing::EffectValues;

// The values every look starts from: a 3 px orange "Normal" stroke over
// 16 px squares, centred on the 96 x 64 chart.
EffectValues Chart(void (*change)(EffectValues&)) {
    EffectValues values;
    values.center_x = 48;
    values.center_y = 32;
    values.cell_size = 16;
    values.line_width = 3;
    values.line_color = {255, 255, 128, 0};
    values.blend_mode = blend_mode::kNormal;
    change(values);
    return values;
}

// One render: the chart's size and the plug-in's values, in its own units.
struct Look {
    const char* name;
    EffectValues values;
    int width = 96;  // of the chart
    int height = 64;
};

const Look kLooks[] = {
    {"SquareNormal", Chart([](EffectValues&) {})},
    {"DiamondFaceRotatedMultiplyUnequalScales", Chart([](EffectValues& v) {
         v.geometry = DIAMOND;
         v.anchor = FACE;
         v.rotation_degrees = 30;
         v.cell_scale_u = 150;
         v.cell_scale_v = 60;
         v.blend_mode = blend_mode::kMultiply;
     })},
    {"TriangleScreenOffCentreHardEdged", Chart([](EffectValues& v) {
         v.geometry = TRIANGLE;
         v.center_x = 10.5;
         v.center_y = 20.25;
         v.rotation_degrees = -45;
         v.blend_mode = blend_mode::kScreen;
         v.antialiasing = 0;
     })},
    {"HexFaceDither", Chart([](EffectValues& v) {
         v.geometry = HEX;
         v.anchor = FACE;
         v.cell_size = 20;
         v.line_width = 5;
         v.line_opacity = 70;
         v.blend_mode = blend_mode::kDither;
         v.opacity = 80;
         v.dither_seed = 4321;
     })},
    {"HexVertexDitherOnlyUnequalScales", Chart([](EffectValues& v) {
         v.geometry = HEX;
         v.cell_scale_u = 200;
         v.cell_scale_v = 50;
         v.line_width = 4;
         v.blend_mode = blend_mode::kDitherOnly;
         v.dither_seed = 7;
     })},
    {"SquareStencilRotated", Chart([](EffectValues& v) {
         v.rotation_degrees = 12.5;
         v.line_width = 6;
         v.blend_mode = blend_mode::kStencilAlpha;
     })},
    {"DiamondSilhouetteHardEdged", Chart([](EffectValues& v) {
         v.geometry = DIAMOND;
         v.line_width = 4;
         v.blend_mode = blend_mode::kSilhouetteAlpha;
         v.antialiasing = 0;
     })},
    {"TriangleNoneExtremeScales", Chart([](EffectValues& v) {
         v.geometry = TRIANGLE;
         v.cell_scale_u = 10;
         v.cell_scale_v = 1000;
         v.line_color = {255, 20, 200, 255};
         v.blend_mode = blend_mode::kNone;
     })},
    {"HexSoftLight", Chart([](EffectValues& v) {
         v.geometry = HEX;
         v.rotation_degrees = 90;
         v.line_width = 7;
         v.blend_mode = blend_mode::kSoftLight;
         v.opacity = 60;
     })},
    {"SquareHueHalfOpacity", Chart([](EffectValues& v) {
         v.rotation_degrees = 7;
         v.line_width = 8;
         v.line_opacity = 50;
         v.blend_mode = blend_mode::kHue;
     })},
    {"DiamondDifference", Chart([](EffectValues& v) {
         v.geometry = DIAMOND;
         v.cell_size = 11.5;
         v.line_color = {255, 0, 64, 255};
         v.blend_mode = blend_mode::kDifference;
     })},
    {"OddSizeHexOverlay", Chart([](EffectValues& v) {
         v.geometry = HEX;
         v.center_x = 45;
         v.center_y = 25;
         v.rotation_degrees = 200;
         v.cell_size = 9;
         v.blend_mode = blend_mode::kOverlay;
     }),
     90, 50},
};

std::string Text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The colour as hexadecimal digits, upper or lower case as format says.
std::string ColourText(const PF_Pixel& colour, const char* format) {
    char text[8];
    std::snprintf(text, sizeof text, format, colour.red, colour.green, colour.blue);
    return text;
}

std::vector<std::string> TrellisantOptions(const EffectValues& v) {
    return {"--grid-geometry", std::to_string(v.geometry),
            "--grid-center",   Text(v.center_x) + "," + Text(v.center_y),
            "--grid-anchor",   std::to_string(v.anchor),
            "--grid-rotation", Text(v.rotation_degrees),
            "--cell-size",     Text(v.cell_size),
            "--cell-scale-u",  Text(v.cell_scale_u),
            "--cell-scale-v",  Text(v.cell_scale_v),
            "--line-width",    Text(v.line_width),
            "--line-color",    ColourText(v.line_color, "#%02X%02X%02X"),
            "--line-opacity",  Text(v.line_opacity),
            "--blend-mode",    std::to_string(v.blend_mode),
            "--opacity",       Text(v.opacity),
            "--antialiasing",  v.antialiasing != 0 ? "on" : "off",
            "--dither-seed",   std::to_string(v.dither_seed)};
}

// melt's properties "index=value" from ffmpeg's parameter string: the same
// values, with MLT's spelling of booleans (1/0) and colours (#rrggbb).
std::vector<std::string> MeltProperties(const std::string& filter_params, const Look& look) {
    std::vector<std::string> properties;
    std::stringstream tokens(filter_params);
    std::string token;
    for (std::size_t i = 0; std::getline(tokens, token, '|'); ++i) {
        const Frei0rParam& param = Frei0rParams().at(i);
        if (param.type == Frei0rType::kBool) token = token == "y" ? "1" : "0";
        if (param.type == Frei0rType::kColor)
            token = ColourText(look.values.line_color, "#%02x%02x%02x");
        properties.push_back(std::to_string(i) + "=" + token);
    }
    return properties;
}

std::string Joined(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + ("'" + a + "'");
    return line;
}

// Runs argv (looked up in PATH) with its output in log; the exit status.
int RunProgram(const std::vector<std::string>& argv, const fs::path& log) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Slurp(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// RGBA bytes of a PNG exactly as stored (no premultiplication).
std::vector<unsigned char> PixelsOf(const fs::path& file, int& width, int& height) {
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto input = OIIO::ImageInput::open(file.string(), &config);
    if (!input) return {};
    const OIIO::ImageSpec& spec = input->spec();
    width = spec.width;
    height = spec.height;
    if (spec.nchannels != 4) return {};
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    if (!input->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, pixels.data())) return {};
    return pixels;
}

// Empty when the two files hold the same pixels; else what differs.
std::string PixelDifference(const fs::path& actual, const fs::path& expected) {
    int aw = 0, ah = 0, ew = 0, eh = 0;
    const std::vector<unsigned char> a = PixelsOf(actual, aw, ah);
    const std::vector<unsigned char> e = PixelsOf(expected, ew, eh);
    if (a.empty() || e.empty())
        return "cannot read an RGBA image from " + actual.string() + " or " + expected.string();
    if (aw != ew || ah != eh) {
        return "size " + std::to_string(aw) + "x" + std::to_string(ah) + ", expected " +
               std::to_string(ew) + "x" + std::to_string(eh);
    }
    std::size_t differing = 0, first = a.size();
    for (std::size_t i = 0; i < a.size(); i += 4) {
        if (std::equal(&a[i], &a[i] + 4, &e[i])) continue;
        if (differing++ == 0) first = i;
    }
    if (differing == 0) return {};
    char where[160];
    const std::size_t pixel = first / 4;
    std::snprintf(where, sizeof where,
                  "%zu pixels differ; first at (%zu, %zu): RGBA %d %d %d %d, expected %d %d %d %d",
                  differing, pixel % static_cast<std::size_t>(aw),
                  pixel / static_cast<std::size_t>(aw), a[first], a[first + 1], a[first + 2],
                  a[first + 3], e[first], e[first + 1], e[first + 2], e[first + 3]);
    return where;
}

// Shows a look by its name in test names and messages.
void PrintTo(const Look& look, std::ostream* os) { *os << look.name; }

// The input of a given size: the built-in chart, partly transparent, as
// trellisant renders it with invisible lines. Made once per size; the tests
// run as separate processes at once, so each renders to a name of its own and
// renames it into place, and the last rename wins with the same bytes.
fs::path Chart(int width, int height, const fs::path& log) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const fs::path chart = fs::path(TRELLISANT_TEST_WORK_DIR) / ("chart_" + size + ".png");
    if (fs::exists(chart)) return chart;
    const fs::path partial = chart.string() + "." + std::to_string(getpid()) + ".tmp.png";
    const std::vector<std::string> render = {
        TRELLISANT_PROGRAM, "render", "-o",           partial,  "--size",         size,
        "--depth",          "8",      "--blend-mode", "Normal", "--line-opacity", "0"};
    if (RunProgram(render, log) != 0) return {};
    fs::rename(partial, chart);
    return chart;
}

class Frei0rHosts : public ::testing::TestWithParam<Look> {
protected:
    void SetUp() override {
        if (!OnPath("ffmpeg") || !OnPath("melt")) GTEST_SKIP() << "ffmpeg or melt is not installed";
        const Look& look = GetParam();
        dir = fs::path(TRELLISANT_TEST_WORK_DIR) / look.name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        log = dir / "log.txt";
        // The frei0r hosts find the module here; C numbers for melt.
        setenv("FREI0R_PATH", fs::path(TRELLISANT_FREI0R_MODULE).parent_path().c_str(), 1);
        setenv("LC_ALL", "C", 1);
        chart = Chart(look.width, look.height, log);
        ASSERT_FALSE(chart.empty()) << Slurp(log);
        expected = dir / "trellisant.png";
        std::vector<std::string> render = {TRELLISANT_PROGRAM, "render",  chart, "-o",
                                           expected,           "--depth", "8"};
        for (const std::string& option : TrellisantOptions(look.values)) render.push_back(option);
        ASSERT_EQ(RunProgram(render, log), 0) << Joined(render) << "\n" << Slurp(log);
        ASSERT_NE(PixelDifference(expected, chart), "") << "the look leaves the chart unchanged";
        filter_params =
            FfmpegFilterParams(testing::EffectParams(look.values).defs, {look.width, look.height});

        // `trellisant params --frei0r` prints the same string for the same options.
        const fs::path printed = dir / "params.txt";
        std::vector<std::string> params = {
            TRELLISANT_PROGRAM, "params", "--frei0r", "--size",
            std::to_string(look.width) + "x" + std::to_string(look.height)};
        for (const std::string& option : TrellisantOptions(look.values)) params.push_back(option);
        ASSERT_EQ(RunProgram(params, printed), 0) << Joined(params) << "\n" << Slurp(printed);
        EXPECT_EQ(Slurp(printed), filter_params + "\n") << Joined(params);
    }

    fs::path dir, log, chart, expected;
    std::string filter_params;
};

TEST_P(Frei0rHosts, FfmpegAndMeltGiveTheSameBytesAsTrellisant) {
    const Look& look = GetParam();
    // ffmpeg hands frei0r filters its frame buffers as if rows were packed;
    // they are only when a row fills whole 64-byte lines (width a multiple
    // of 16). Other widths are padded to one and cropped back (the README's
    // way), with the parameters for the padded size: positions are in
    // pixels from the left, so the visible part is unchanged.
    {
        const int padded = (look.width + 15) / 16 * 16;
        const std::string size = std::to_string(look.width) + ":" + std::to_string(look.height);
        const std::string filter =
            "frei0r=filter_name=trellisant:filter_params=" +
            FfmpegFilterParams(testing::EffectParams(look.values).defs, {padded, look.height});
        const std::string chain = padded == look.width
                                      ? filter
                                      : "pad=" + std::to_string(padded) + ":" +
                                            std::to_string(look.height) + ":0:0:color=black@0," +
                                            filter + ",crop=" + size + ":0:0";
        const fs::path output = dir / "ffmpeg.png";
        const std::vector<std::string> ffmpeg = {"ffmpeg", "-nostdin",  "-v",  "error", "-y",
                                                 "-i",     chart,       "-vf", chain,   "-pix_fmt",
                                                 "rgba",   "-frames:v", "1",   output};
        ASSERT_EQ(RunProgram(ffmpeg, log), 0) << Joined(ffmpeg) << "\n" << Slurp(log);
        EXPECT_EQ(PixelDifference(output, expected), "") << Joined(ffmpeg);
    }

    // A profile of the chart's size with square pixels, so that nothing is
    // scaled; the consumer writes RGBA PNGs.
    const fs::path profile = dir / "profile";
    std::ofstream(profile) << "description=chart\nframe_rate_num=25\nframe_rate_den=1\n"
                           << "width=" << look.width << "\nheight=" << look.height << "\n"
                           << "progressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                           << "display_aspect_num=" << look.width
                           << "\ndisplay_aspect_den=" << look.height << "\ncolorspace=709\n";
    const fs::path pattern = dir / "melt%d.png";
    std::vector<std::string> melt = {
        "melt",  "-silent", "-profile",         profile, "avformat:" + chart.string(),
        "out=0", "-filter", "frei0r.trellisant"};
    for (const std::string& property : MeltProperties(filter_params, look))
        melt.push_back(property);
    melt.insert(melt.end(), {"-consumer", "avformat:" + pattern.string(), "f=image2", "vcodec=png",
                             "pix_fmt=rgba"});
    ASSERT_EQ(RunProgram(melt, log), 0) << Joined(melt) << "\n" << Slurp(log);
    const fs::path output = dir / "melt1.png";
    ASSERT_TRUE(fs::exists(output)) << Joined(melt) << "\n" << Slurp(log);
    EXPECT_EQ(PixelDifference(output, expected), "") << Joined(melt);
}

INSTANTIATE_TEST_SUITE_P(Looks, Frei0rHosts, ::testing::ValuesIn(kLooks),
                         [](const ::testing::TestParamInfo<Look>& look) {
                             return look.param.name;
                         });

}  // namespace
}  // namespace trellisant::frei0r
