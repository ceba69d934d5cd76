// `trellisant render`: its options, their checks, and the render they ask
// for, from the input (or the built-in test chart) to the frames' files.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "offline_host/hosting/effect_host.h"
#include "offline_host/hosting/effect_module.h"
#include "offline_host/hosting/worker_pool.h"
#include "offline_host/program/param_options.h"

namespace trellisant::offline {

struct RenderArguments {
    std::string input;
    std::string output;
    std::string path = "smart";
    std::string depth;
    std::string size = "1920x1080";
    int threads = DefaultThreadCount();
    std::string downsample;
    std::string downsample_x;
    std::string downsample_y;
    std::string tile;
    std::string frames = "0";
    std::string fps = "24";
    std::vector<std::string> keys;
    std::vector<std::string> without_suites;
    std::string memory_limit;
};

// The render command's own options (not the effect's parameters), bound to
// `arguments`.
void AddRenderOptions(CLI::App& render, RenderArguments& arguments);

// Checks every option, then renders. command is the parsed render command
// (for which options were given). Throws UsageError for a value that cannot
// be used, before any file is read or written.
int Render(const EffectModule& effect, const RenderArguments& arguments, const ParamOptions& params,
           const CLI::App& command);

// The option that renders without a capability the effect lacks.
const char* OptionAvoiding(Capability missing);

}  // namespace trellisant::offline
