// What the `trellisant` command line accepts besides parameter values:
// frame ranges, sizes, downsample factors, frame rates and keyframe options,
// and the option names parameters get. Errors name the option.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host_api/host_api.h"
#include "offline_host/hosting/host_params.h"

namespace trellisant::offline {

// A command-line value that cannot be used; the message names the option,
// the value and what was expected.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The option name of a parameter: lower case, spaces as hyphens, other
// characters dropped; "" for the layer and for groups.
std::string OptionNameOf(const PF_ParamDef& def);

// The layer a value is given for: a point in percent is a share of its size.
struct LayerSize {
    int width = 0;
    int height = 0;
};

// ParseParamValue for the value of option --`option`, taking what the frei0r
// filter and the editors take as well:
//  - a popup choice by name in any case, spaces written as ' ', '_', '-' or
//    left out ("soft_light", "SoftLight"), or by its number as `trellisant
//    params` lists it;
//  - a point in layer pixels or in percent of the layer ("50%,50%"; each
//    coordinate either way);
//  - a colour #RRGGBB; #AARRGGBB only with alpha FF, since the alpha of a
//    colour is not used (opacities are parameters of their own).
// Its error names the parameter and the option, e.g. "\"Cell Size\"
// (--cell-size): ...". Throws UsageError.
ParamValue ParseOptionValue(const HostParam& param, const std::string& option,
                            std::string_view text, LayerSize layer = {});

// The candidate nearest to word by edit distance (insertions, deletions,
// substitutions and swaps of neighbours, case ignored), if it is close
// enough to be a likely typo: at most a third of the word's letters away.
// "" when none is.
std::string ClosestName(std::string_view word, const std::vector<std::string>& candidates);

// Parses "A-B" or "N" frame ranges (--frames), "WxH" sizes and "n/d"
// downsample factors (for the option named). Throw UsageError.
struct FrameRange {
    int first = 0;
    int last = 0;
};
FrameRange ParseFrameRange(std::string_view text);
std::array<int, 2> ParseSize(std::string_view text, std::string_view option);
PF_RationalScale ParseFraction(std::string_view text, std::string_view option);

// --fps: "24", "29.97", "30000/1001". Throws UsageError.
FrameRate ParseFrameRate(std::string_view text);

// --key "name@time=value", time a frame number or seconds with "s".
// Throws UsageError.
struct KeyOption {
    std::string name;
    double seconds = 0;
    std::string value;
};
KeyOption ParseKeyOption(std::string_view text, const FrameRate& rate);

}  // namespace trellisant::offline
