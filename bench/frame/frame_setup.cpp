/*
 * Sets up a benchmark frame and renders it on request. MakeBenchFrame opens the module, builds the
 * host, layer and parameter tracks, then writes the look into the tracks by parameter name.
 * RenderBenchFrame can then be called repeatedly on the result, and ShowsLineColour checks its
 * output.
 */
#include "bench/frame/frame_setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace trellisant::offline {

namespace {

std::size_t IndexOf(const EffectHost& host, const std::string& name) {
    for (std::size_t i = 0; i < host.params.size(); ++i) {
        if (host.params[i].def.name == name) return i;
    }
    std::fprintf(stderr, "the module has no parameter \"%s\"\n", name.c_str());
    std::exit(1);
}

}  // namespace

BenchFrame MakeBenchFrame(const std::filesystem::path& module, const char* geometry, int width,
                          int height, int threads) {
    BenchFrame frame;
    frame.effect = OpenEffect(module);
    frame.host = MakeEffectHost(*frame.effect, HostOptions{threads, {}});
    frame.layer = MakeTestImage(PixelDepth::k8, width, height);
    frame.tracks = DefaultTracks(frame.host, width, height);
    const EffectHost& host = frame.host;
    const auto set = [&](const char* name, const char* text) {
        // Tracks and host parameters run in parallel, so one index serves both.
        const std::size_t index = IndexOf(host, name);
        frame.tracks[index].value = ParseParamValue(host.params[index], text);
    };
    set("Grid Geometry", geometry);
    set("Blend Mode", "normal");
    set("Cell Size", "60");
    set("Line Width", "4");
    set("Grid Rotation", "15");
    set("Line Color", "#FF8000");
    // Applied after the defaults, so an override of the same name wins.
    if (const char* look = std::getenv("TRELLISANT_FRAME_LOOK")) {
        std::string rest = look;
        while (!rest.empty()) {
            const std::string item = rest.substr(0, rest.find(','));
            // "Cell Size=80,Line Width=2" yields "Cell Size=80" and leaves "Line Width=2"; the
            // last item has no comma and empties rest.
            rest = item.size() < rest.size() ? rest.substr(item.size() + 1) : "";
            const std::size_t equals = item.find('=');
            if (equals == std::string::npos) {
                std::fprintf(stderr, "TRELLISANT_FRAME_LOOK: '%s' is not name=value\n",
                             item.c_str());
                std::exit(1);
            }
            set(item.substr(0, equals).c_str(), item.substr(equals + 1).c_str());
        }
    }
    return frame;
}

HostImage RenderBenchFrame(BenchFrame& frame) {
    return RenderFrame(frame.host, frame.tracks, frame.layer, frame.layer.width, frame.layer.height,
                       FrameRequest{});
}

bool ShowsLineColour(const HostImage& rendered) {
    // Every seventh row is enough: 155 samples at height 1080.
    for (int y = 0; y < rendered.height; y += 7) {
        PF_Pixel p;
        std::memcpy(&p, PixelAddress(rendered, rendered.width / 2, y), sizeof p);
        // An exact match for #FF8000, so it must agree with the Line Color set above.
        if (p.alpha != 0 && p.red == 255 && p.green == 128 && p.blue == 0) return true;
    }
    return false;
}

}  // namespace trellisant::offline
