// The effect's parameters as options of a command: one option per
// settable parameter, named after it, and the tracks the options and
// --key values ask for, checked before any reaches the effect.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "offline_host/hosting/effect_host.h"
#include "offline_host/hosting/effect_module.h"
#include "offline_host/hosting/host_params.h"
#include "offline_host/program/command_line_values.h"

namespace trellisant::offline {

struct ParamOptions {
    std::vector<std::string> names;  // by parameter index; "" for none
    std::vector<std::string> texts;
    std::vector<CLI::Option*> options;
};

// The long option names of the program itself and of every command, as the
// parser holds them.
std::set<std::string> HostOptionNames(const CLI::App& app);

// One option per settable parameter, grouped under the parameter groups; a
// name that would clash with one of host_options gets "param-".
void AddParamOptions(CLI::App& command, const EffectModule& effect,
                     const std::set<std::string>& host_options, ParamOptions& params);

// The tracks the options and keys ask for, by parameter index (none where
// the user set nothing); points in percent are shares of layer, which may
// be left {0, 0} where only the syntax is checked. Throws UsageError.
std::vector<std::optional<ParamTrack>> UserTracks(const EffectHost& host,
                                                  const std::vector<ParamTrack>& defaults,
                                                  const ParamOptions& params,
                                                  const std::vector<std::string>& keys,
                                                  const FrameRate& rate, LayerSize layer = {});

// The default tracks with the values the user set, each handed to the
// instance as a change.
std::vector<ParamTrack> ApplyUserValues(EffectHost& host, const ParamOptions& params,
                                        const std::vector<std::string>& keys, const FrameRate& rate,
                                        int layer_width, int layer_height);

// `trellisant params`: the parameters as declared, one line each.
void ListParams(const EffectHost& host, const std::vector<ParamTrack>& tracks,
                const std::vector<std::string>& names);

}  // namespace trellisant::offline
