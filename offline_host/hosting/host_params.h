// The host's parameter table, built from what an effect declares during
// PF_Cmd_PARAMS_SETUP, and the values the host keeps for each parameter:
// a static value or linear keyframes, parsed from text and delivered into
// PF_ParamDef records at a given time.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host_api/host_api.h"

namespace trellisant::offline {

// A value that cannot be parsed or lies outside the declared range. The
// message is the parameter's declared name in quotes, ": ", and the reason;
// both parts are kept for callers that name the parameter their own way.
struct ValueError : std::runtime_error {
    ValueError(std::string param_name, std::string reason);
    std::string param_name;
    std::string reason;
};

struct HostParam {
    PF_ParamDef def{};                 // as declared; text pointers re-aimed on delivery
    std::string choices_text;          // popup choices, '|'-separated, owned copy
    std::vector<std::string> choices;  // split, 1-based choice n is choices[n - 1]
    std::string checkbox_text;         // owned copy of a checkbox's nameptr
    bool hidden = false;               // the stream's hidden flag (AEGP)
};

// Appends a declared definition to the table, copying its texts.
void AddDeclaredParam(std::vector<HostParam>& table, const PF_ParamDef& def);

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

bool IsValueParam(const HostParam& param);    // has a value the user can set
bool IsNumericParam(const HostParam& param);  // interpolates linearly

// Parses text for a parameter and checks it against the declared range:
// popup choice by name or number, on/off for checkboxes, numbers, "x,y"
// points, "#RRGGBB" or "#AARRGGBB" colours. Throws ValueError.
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

// Frames per second as a rational: time_scale / time_step.
struct FrameRate {
    A_u_long time_scale = 24;  // ticks per second
    A_long time_step = 1;      // ticks per frame
};

}  // namespace trellisant::offline
