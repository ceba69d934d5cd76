// A 1920x1080 frame in the rich look (Hex, cell 60, line width 4, turned 15
// degrees, antialiased, line colour #FF8000) rendered through the OpenFX
// bundle by our test host (packed rows, top row first, as MLT hands them
// over), at 8-bit, 16-bit and float, in Normal, Soft Light
// and Hue, on one thread (the host's multi-thread suite reports one
// processor); beside it, in the same rounds, a memcpy of the frame at each
// depth and the frei0r filter's row path on the same 8-bit frame.
//
// Rounds alternate the cases, one frame of each per round, and each figure
// is the least of its rounds: on a shared machine whose speed drifts, frames
// taken in turn meet the same conditions. Before timing, the 8-bit OpenFX
// frame is checked to equal the row path's byte for byte.
//
//   bench_ofx [ROUNDS]     (default 15)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frei0r/frame_render.h"
#include "tests/ofx/ofx_check_support.h"
#include "tests/renderer/effect_params.h"

using namespace trellisant;
using namespace trellisant::ofx_test;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
const char* const kModes[] = {"Normal", "Soft Light", "Hue"};
const char* const kDepths[] = {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat};

int BlendOptionOf(const char* label) {
    int option = 0;
    for (const BlendModeEntry& e : kBlendModes) {
        if (e.divider) continue;
        if (e.label == label) return option;
        ++option;
    }
    return 0;
}

void SetRichLook(Effect& e, const char* mode) {
    auto set = [&](const char* name, std::vector<double> v) { e.params.Find(name)->value = v; };
    set("grid_geometry", {3});
    set("cell_size", {60});
    set("line_width", {4});
    set("grid_rotation", {15});
    set("antialiasing", {1});
    set("line_color", {1, 128 / 255.0, 0});
    set("blend_mode", {static_cast<double>(BlendOptionOf(mode))});
}

RenderSettings RowPathSettings(const char* mode) {
    testing::EffectValues v;
    v.geometry = HEX;
    v.center_x = kWidth / 2.0;
    v.center_y = kHeight / 2.0;
    v.cell_size = 60;
    v.line_width = 4;
    v.rotation_degrees = 15;
    v.line_color = {255, 255, 128, 0};
    for (const BlendModeEntry& e : kBlendModes) {
        if (!e.divider && e.label == mode) v.blend_mode = e.value;
    }
    return testing::Resolve(v);
}

// The layer: every channel level appears, alpha mostly opaque.
void FillLayer(Image& image, const char* depth) {
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            unsigned char* p = image.PixelAt(x, y);
            const double v[4] = {(x % 256) / 255.0, (y % 256) / 255.0, ((x + y) % 256) / 255.0,
                                 x % 7 == 0 ? 0.5 : 1.0};
            for (int c = 0; c < 4; ++c) {
                if (depth == std::string(kOfxBitDepthByte)) {
                    p[c] = static_cast<unsigned char>(v[c] * 255 + 0.5);
                } else if (depth == std::string(kOfxBitDepthShort)) {
                    const auto s = static_cast<uint16_t>(v[c] * 65535 + 0.5);
                    std::memcpy(p + 2 * c, &s, 2);
                } else {
                    const auto f = static_cast<float>(v[c]);
                    std::memcpy(p + 4 * c, &f, 4);
                }
            }
        }
    }
}

struct Case {
    std::string name;
    std::function<void()> run;
    double best = 1e30;
};

double Seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    HostConfig one_thread;
    one_thread.cpus = 1;
    Bundle b(TRELLISANT_OFX_BUNDLE_BINARY, one_thread, true, kOfxImageEffectContextFilter);
    // An instance per mode, its values set once, as a host keeps them.
    std::vector<std::unique_ptr<Effect>> instances;
    for (const char* mode : kModes) {
        instances.push_back(b.NewInstance(kOfxImageEffectContextFilter));
        SetRichLook(*instances.back(), mode);
        instances.back()->FindClip("Source")->rod = {0, 0, kWidth, kHeight};
        instances.back()->FindClip("Output")->rod = {0, 0, kWidth, kHeight};
    }
    PropertySet args;
    args.SetDouble(kOfxPropTime, {0});
    args.SetDouble(kOfxImageEffectPropRenderScale, {1, 1});
    args.SetInt(kOfxImageEffectPropRenderWindow, {0, 0, kWidth, kHeight});

    struct DepthFrames {
        std::shared_ptr<Image> in, out;
    };
    std::vector<DepthFrames> frames;
    for (const char* depth : kDepths) {
        // Packed rows, top row first, as MLT hands frames over.
        DepthFrames f{MakeImage(depth, {0, 0, kWidth, kHeight}, true, kOfxImageComponentRGBA, 0),
                      MakeImage(depth, {0, 0, kWidth, kHeight}, true, kOfxImageComponentRGBA, 0)};
        FillLayer(*f.in, depth);
        frames.push_back(f);
    }
    // The row path's packed frame, the same pixels as the 8-bit image.
    std::vector<uint32_t> row_in(std::size_t{kWidth} * kHeight), row_out(row_in.size());
    for (int y = 0; y < kHeight; ++y) {
        std::memcpy(row_in.data() + std::size_t{kWidth} * (kHeight - 1 - y),
                    frames[0].in->PixelAt(0, y), std::size_t{kWidth} * 4);
    }
    auto render = [&](std::size_t depth, std::size_t mode) {
        return [&, depth, mode] {
            Effect& instance = *instances[mode];
            instance.FindClip("Source")->image = frames[depth].in;
            instance.FindClip("Output")->image = frames[depth].out;
            if (Call(b.plugin, kOfxImageEffectActionRender, &instance, &args, nullptr) !=
                kOfxStatOK) {
                std::fprintf(stderr, "error: the render failed\n");
                std::exit(1);
            }
        };
    };

    // Verify before timing.
    for (std::size_t m = 0; m < std::size(kModes); ++m) {
        const char* mode = kModes[m];
        render(0, m)();
        frei0r::RenderFrame(RowPathSettings(mode), row_in.data(), row_out.data(), kWidth, kHeight,
                            1);
        for (int y = 0; y < kHeight; ++y) {
            if (std::memcmp(row_out.data() + std::size_t{kWidth} * (kHeight - 1 - y),
                            frames[0].out->PixelAt(0, y), std::size_t{kWidth} * 4) != 0) {
                std::fprintf(stderr, "error: %s: the OpenFX frame is not the row path's\n", mode);
                return 1;
            }
        }
    }

    std::vector<Case> cases;
    const char* depth_names[] = {"8-bit", "16-bit", "float"};
    for (std::size_t d = 0; d < 3; ++d) {
        const Image& in = *frames[d].in;
        Image& out = *frames[d].out;
        const std::size_t bytes = in.memory.size();
        cases.push_back({std::string("memcpy ") + depth_names[d], [&in, &out, bytes] {
                             std::memcpy(out.memory.data(), in.memory.data(), bytes);
                         }});
        for (std::size_t m = 0; m < std::size(kModes); ++m) {
            cases.push_back({std::string("ofx ") + depth_names[d] + " " + kModes[m], render(d, m)});
        }
    }
    // The filter resolves its settings every frame, as the bundle does.
    for (const char* mode : kModes) {
        cases.push_back({std::string("frei0r row path 8-bit ") + mode, [&, mode] {
                             frei0r::RenderFrame(RowPathSettings(mode), row_in.data(),
                                                 row_out.data(), kWidth, kHeight, 1);
                         }});
    }
    for (int round = 0; round < rounds; ++round) {
        for (Case& c : cases) c.best = std::min(c.best, Seconds(c.run));
    }
    auto best = [&](const std::string& name) {
        for (const Case& c : cases) {
            if (c.name == name) return c.best;
        }
        return 0.0;
    };
    std::printf("1920x1080 rich look (Hex), 1 thread, least of %d alternating rounds\n", rounds);
    std::printf("%-32s %10s %12s %14s\n", "case", "ms", "x memcpy", "x row path");
    for (const Case& c : cases) {
        const std::string depth =
            c.name.find("16-bit") != std::string::npos
                ? "16-bit"
                : (c.name.find("float") != std::string::npos ? "float" : "8-bit");
        const double floor = best("memcpy " + depth);
        std::string ratio = "";
        if (c.name.rfind("ofx 8-bit ", 0) == 0) {
            const double row = best("frei0r row path 8-bit " + c.name.substr(10));
            char text[32];
            std::snprintf(text, sizeof text, "%.3f", c.best / row);
            ratio = text;
        }
        std::printf("%-32s %10.3f %12.2f %14s\n", c.name.c_str(), c.best * 1e3, c.best / floor,
                    ratio.c_str());
    }
    for (auto& instance : instances) {
        instance->FindClip("Source")->image.reset();
        instance->FindClip("Output")->image.reset();
        b.Destroy(std::move(instance));
    }
    return ReportChecks() == 0 ? 0 : 1;
}
