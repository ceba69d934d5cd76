// The host's parameter table, built from what an effect declares during
// PF_Cmd_PARAMS_SETUP, and the values the host keeps for each parameter:
// a static value or linear keyframes, parsed from command-line text and
// delivered into PF_ParamDef records at a given time.
#pragma once

#include "host_api/host_api.h"

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trellisant::offline {

// A value that cannot be parsed or lies outside the declared range; the
// message names the parameter and the reason.
struct ValueError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct HostParam {
    PF_ParamDef def{};                 // as declared; text pointers re-aimed on delivery
    std::string choices_text;          // popup choices, '|'-separated, owned copy
    std::vector<std::string> choices;  // split, 1-based choice n is choices[n - 1]
    std::string checkbox_text;         // owned copy of a checkbox's nameptr
    std::string option_name;           // command-line option, "" for none
    bool hidden = false;               // the stream's hidden flag (AEGP)
};

// Appends a declared definition to the table, copying its texts.
void AddDeclaredParam(std::vector<HostParam>& table, const PF_ParamDef& def);

// The option name of a parameter: lower case, spaces as hyphens, other
// characters dropped; "" for the layer and for groups.
std::string OptionNameOf(const PF_ParamDef& def);

// A popup entry "(-" is a divider line and cannot be chosen.
bool IsDivider(const std::string& choice);

// One value in plain numbers, meaning by type:
//   popup, checkbox, slider, float slider: v[0];  angle: v[0] degrees;
//   point: v[0], v[1] full-resolution layer pixels;
//   colour: v[0..3] alpha, red, green, blue, 0..255.
struct ParamValue {
    std::array<double, 4> v{};
};

struct Keyframe {
    double seconds = 0;
    ParamValue value;
};

struct ParamTrack {
    ParamValue value;            // used when there are no keyframes
    std::vector<Keyframe> keys;  // sorted by time; linear between, held outside
    bool set_by_user = false;
};

bool IsValueParam(const HostParam& param);  // has a value the user can set
bool IsNumericParam(const HostParam& param);  // interpolates linearly

// Parses command-line text for a parameter (see the CLI help for the forms)
// and checks it against the declared range. Throws ValueError.
ParamValue ParseParamValue(const HostParam& param, std::string_view text);

// The declared default; a point's default is a percentage of the layer size.
ParamValue DefaultValue(const HostParam& param, int layer_width, int layer_height);

// Inserts a keyframe, keeping the keys sorted; a key at the same time replaces.
void AddKeyframe(ParamTrack& track, const Keyframe& key);

// The value at a time in seconds: linear between keys of numeric parameters,
// the last key at or before the time for the others.
ParamValue ValueAt(const HostParam& param, const ParamTrack& track, double seconds);

// Fills `def` with the declared definition carrying `value`. Point values are
// delivered in the pixels of the downsampled layer: multiplied by scale_x and
// scale_y.
void DeliverValue(const HostParam& param, const ParamValue& value, double scale_x, double scale_y,
                  PF_ParamDef& def);

// Text forms for listings.
std::string TypeName(const HostParam& param);
std::string FormatValue(const HostParam& param, const ParamValue& value);
std::string DescribeRange(const HostParam& param);

// Parses "A-B" or "N" frame ranges, "WxH" sizes and "n/d" fractions. Throw ValueError.
struct FrameRange {
    int first = 0;
    int last = 0;
};
FrameRange ParseFrameRange(std::string_view text);
std::array<int, 2> ParseSize(std::string_view text, std::string_view what);
PF_RationalScale ParseFraction(std::string_view text, std::string_view what);

// Frames per second as a rational: "24", "29.97", "30000/1001".
struct FrameRate {
    A_u_long time_scale = 24;  // ticks per second
    A_long time_step = 1;      // ticks per frame
};
FrameRate ParseFrameRate(std::string_view text);

// "name@time=value", time a frame number or seconds with "s".
struct KeyOption {
    std::string name;
    double seconds = 0;
    std::string value;
};
KeyOption ParseKeyOption(std::string_view text, const FrameRate& rate);

}  // namespace trellisant::offline
