// The effect's parameters as frei0r parameters, and the conversions between
// frei0r values and the plug-in's own parameter values.
//
// The parameter list, names, defaults, ranges and popup choices are read from
// the plug-in's declared definitions (params/declared_params.h, which the
// module declares to its host too), so they cannot drift from it. One
// default differs: the filter sits on a clip, so "Blend Mode" starts at
// "Normal" (the lines over the picture), not at the module's "None" (the
// lines alone, over transparency). Each
// user-settable plug-in parameter becomes one frei0r parameter, in the
// plug-in's order; frei0r adds only how a value reaches the plug-in's units:
//  - popup: a string, one of the choice names in any case; spaces may also
//    be written as '_' or '-', or left out ("soft_light", "SoftLight");
//  - point: two doubles, "Grid Center X" and "Grid Center Y", fractions of
//    the frame width and height (frei0r's position type would be the natural
//    fit, but MLT's frei0r host does not pass positions on, so MLT editors
//    could never move the grid);
//  - angle: degrees = 360 * value;
//  - float slider: value * a fixed scale (1000 px, 1000 %, 100 px or 100 %);
//  - slider ("Dither Seed"): 10000 * value, rounded;
//  - colour: each channel 0..1, to the nearest of 0..255;
//  - checkbox: on from 0.5 up.
//
// Values a host hands over are never trusted:
//  - NaN, infinities and unknown choice names are ignored: the parameter
//    keeps its last good value;
//  - finite values outside the plug-in's valid range are clamped to it (a
//    nearest value exists, and animations that overshoot stay continuous).
//    The valid range can reach past frei0r's nominal 0..1: Cell Size 8 is
//    8000 px, as far as the plug-in goes. Grid Center's coordinates and Grid
//    Rotation are clamped to -32767..32767 layer pixels and degrees, the
//    range `trellisant` accepts (kPointRange, AngleRange).
//
// Nothing here is mutable shared state: the table is built once and then
// only read, so any thread may use it.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "host_api/host_api.h"
#include "params/declared_params.h"
#include "renderer/shading/render_settings.h"

namespace trellisant::frei0r {

// The frei0r parameter types, with the values of frei0r.h's F0R_PARAM_*.
enum class Frei0rType : int { kBool = 0, kDouble = 1, kColor = 2, kPosition = 3, kString = 4 };

struct Frei0rColor {
    float r, g, b;
};

struct Frei0rParam {
    ParamIndex index;  // the plug-in parameter it sets
    Frei0rType type;
    std::string name;                  // the plug-in's own name, e.g. "Cell Size"
    std::string explanation;           // the mapping, the range and the default
    double scale = 1.0;                // plug-in units per frei0r unit (numbers only)
    std::vector<std::string> choices;  // popups: by value - 1; dividers are empty
    int axis = -1;                     // a point's component: 0 x, 1 y
};

// The frame a frei0r instance renders: positions are fractions of it.
struct FrameSize {
    int width, height;
};

// The frei0r parameters, in frei0r index order.
const std::vector<Frei0rParam>& Frei0rParams();

// The plug-in's parameter values, indexed by ParamIndex: the declared
// definitions with their defaults, the point's default already turned into
// layer pixels of the frame.
using trellisant::EffectParamDefs;
EffectParamDefs DefaultParamDefs(FrameSize frame);

// Store a frei0r value into defs[param.index]; false (and defs unchanged)
// when the value is NaN, infinite, an unknown choice or of another type
// than the parameter's. choice may be null (ignored). When the value was
// refused or had to be clamped and problem is not null, *problem says so in
// one line naming the parameter, the value given, what is allowed and what
// the parameter holds now; otherwise *problem is left as it was.
bool SetDouble(const Frei0rParam& param, double value, FrameSize frame, EffectParamDefs& defs,
               std::string* problem = nullptr);
bool SetColor(const Frei0rParam& param, Frei0rColor value, EffectParamDefs& defs,
              std::string* problem = nullptr);
bool SetChoice(const Frei0rParam& param, const char* choice, EffectParamDefs& defs,
               std::string* problem = nullptr);

// The current value of defs[param.index] in frei0r's terms.
double GetDouble(const Frei0rParam& param, FrameSize frame, const EffectParamDefs& defs);
Frei0rColor GetColor(const Frei0rParam& param, const EffectParamDefs& defs);
const std::string& GetChoice(const Frei0rParam& param, const EffectParamDefs& defs);

// The index of the choice named name (case, spaces, '_' and '-' ignored),
// 1-based as the popup's value; 0 when there is none. Dividers never match.
int FindChoice(const Frei0rParam& param, const char* name);

// ffmpeg's `filter_params` for the frei0r filter: every frei0r parameter in
// order, separated by '|', giving the same render as the plug-in with these
// values on a layer of that size. A float slider value comes back exactly
// whenever some frei0r value times the scale gives it (values as people
// type them do); otherwise as the nearest such product. params is indexed by ParamIndex (entry 0
// is not read). Throws std::invalid_argument naming the parameter when a
// value cannot be expressed (outside the valid range or, for the point and
// the angle, the range the filter clamps to, a divider or unknown
// choice, a non-finite number, a layer size below 1).
std::string FfmpegFilterParams(std::span<const PF_ParamDef, PARAM_COUNT> params, FrameSize layer);

}  // namespace trellisant::frei0r
