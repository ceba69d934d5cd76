// The frame the whole-frame benchmarks render: the host's test layer under
// the rich look (cell 60, line width 4, rotated 15 degrees, antialiased,
// Normal, line colour #FF8000) in a given geometry, through the offline host with
// the built module, 8-bit, on the smart path. Shared by bench_frame and
// bench_module so both measure the same frame.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "offline_host/hosting/effect_host.h"
#include "offline_host/hosting/effect_module.h"

namespace trellisant::offline {

struct BenchFrame {
    std::unique_ptr<EffectModule> effect;
    EffectHost host;
    std::vector<ParamTrack> tracks;
    HostImage layer;
};

// geometry: a Grid Geometry value ("square", "hex", ...). The environment
// variable TRELLISANT_FRAME_LOOK="Parameter Name=value,..." overrides the
// look, e.g. to match another tool's grid. Exits with a message for an
// unknown parameter or a malformed override.
BenchFrame MakeBenchFrame(const std::filesystem::path& module, const char* geometry, int width,
                          int height, int threads);

HostImage RenderBenchFrame(BenchFrame& frame);

// Whether the line colour shows down the middle column: a render that
// returned the layer untouched would not.
bool ShowsLineColour(const HostImage& rendered);

}  // namespace trellisant::offline
