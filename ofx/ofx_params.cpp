/*
 * Joins the module's parameter records to the host's OpenFX parameters, with kEntries as the table
 * both directions walk. DefineParams creates a host parameter for each row, taking type, label,
 * default and range from ModuleParamDefs by way of OfxTypeOf and SetTypeProps. For a render,
 * ReadParamDefs copies the same declaration and ReadValue overwrites the values with the host's,
 * converted to the module's units. Blend Mode has its own index mapping, built by BlendOptions and
 * shared by definition, reading and UpdateDitherSeedEnabled.
 */
#include "ofx/ofx_params.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "host_api/param_values.h"

namespace trellisant::ofx {
namespace {

// One row ties a module index to its OpenFX name; type, label, default and range are not repeated
// here but looked up in the declaration by index.
struct OfxParamEntry {
    ParamIndex index;
    const char* name;
    ParamIndex group;  // its group's start; INPUT for a group itself
    const char* hint;  // the host's tooltip
};

// Row order matters: DefineParams walks it from top to bottom, so a group's row must stand before
// the rows that name it as parent. A module parameter without a row is neither defined nor read
// and keeps its declared value.
constexpr OfxParamEntry kEntries[] = {
    {GRID_GROUP_START, "grid_group", INPUT, "The grid's shape, place and cells"},
    {GRID_GEOMETRY, "grid_geometry", GRID_GROUP_START,
     "The cells: squares, diamonds, triangles or hexagons"},
    {GRID_CENTER, "grid_center", GRID_GROUP_START, "The point the grid is laid out from"},
    {GRID_ANCHOR, "grid_anchor", GRID_GROUP_START,
     "What sits on the centre: a crossing of lines (Vertex) or the middle of a cell (Face)"},
    {GRID_ROTATION, "grid_rotation", GRID_GROUP_START, "Turns the grid clockwise, in degrees"},
    {CELL_SIZE, "cell_size", GRID_GROUP_START, "The size of a cell, in pixels at full resolution"},
    {CELL_SCALE_U, "cell_scale_u", GRID_GROUP_START,
     "Stretches the cells along the grid's first axis, in percent"},
    {CELL_SCALE_V, "cell_scale_v", GRID_GROUP_START,
     "Stretches the cells along the grid's second axis, in percent"},
    {STROKE_GROUP_START, "stroke_group", INPUT, "The lines and how they meet the image"},
    {LINE_WIDTH, "line_width", STROKE_GROUP_START,
     "The width of the lines, in pixels at full resolution"},
    {LINE_COLOR, "line_color", STROKE_GROUP_START, "The colour of the lines"},
    {LINE_OPACITY, "line_opacity", STROKE_GROUP_START, "The opacity of the lines, in percent"},
    {BLEND_MODE, "blend_mode", STROKE_GROUP_START, "How the lines combine with the image"},
    {OPACITY, "opacity", STROKE_GROUP_START, "The opacity of the whole effect, in percent"},
    {RENDERING_GROUP_START, "rendering_group", INPUT, "Edges and the dither pattern"},
    {ANTIALIASING, "antialiasing", RENDERING_GROUP_START, "Smooth edges on the lines"},
    {DITHER_SEED, "dither_seed", RENDERING_GROUP_START,
     "The seed of the Dither and Dither Only patterns"},
};

// The normalised default of the point, and what it stands for.
constexpr double kCenterDefault = 0.5;

// The "Blend Mode" popup values of the options, in menu order.
const std::vector<int32_t>& BlendOptions() {
    // Built once, on the first call; the language makes that initialisation thread-safe, which
    // counts because renders may run at the same time. A position in this vector is the OpenFX
    // option number.
    static const std::vector<int32_t> options = [] {
        std::vector<int32_t> values;
        for (const BlendModeEntry& entry : kBlendModes) {
            if (!entry.divider) values.push_back(entry.value);
        }
        return values;
    }();
    return options;
}

std::vector<std::string> ChoiceLabels(ParamIndex index) {
    // Skips the dividers exactly as BlendOptions does, so label i and value i belong to the same
    // mode. A different filter in one of them would make the menu select the wrong mode.
    if (index == BLEND_MODE) {
        std::vector<std::string> labels;
        for (const BlendModeEntry& entry : kBlendModes) {
            if (!entry.divider) labels.emplace_back(entry.label);
        }
        return labels;
    }
    const char* names = ModuleParamDefs()[index].u.pd.namesptr;
    return SplitChoices(names != nullptr ? names : "");
}

// The type chosen here fixes which arguments ReadValue must pass to paramGetValueAtTime: an int
// for choice, boolean and integer, one double for a double or angle, two for the point, three for
// a colour. That call is variadic, so the compiler does not catch a mismatch; change both
// together.
const char* OfxTypeOf(const PF_ParamDef& def) {
    switch (def.param_type) {
        case PF_Param_GROUP_START: return kOfxParamTypeGroup;
        case PF_Param_POPUP: return kOfxParamTypeChoice;
        case PF_Param_POINT: return kOfxParamTypeDouble2D;
        case PF_Param_COLOR: return kOfxParamTypeRGB;
        case PF_Param_CHECKBOX: return kOfxParamTypeBoolean;
        case PF_Param_SLIDER: return kOfxParamTypeInteger;
        default: return kOfxParamTypeDouble;  // angle, float sliders
    }
}

// Optional properties: a host that does not know one may refuse it, and
// the parameter is still usable.
void SetTypeProps(const HostSuites& s, OfxPropertySetHandle p, ParamIndex index,
                  const PF_ParamDef& def) {
    const OfxPropertySuiteV1& prop = *s.property;
    switch (def.param_type) {
        case PF_Param_GROUP_START:
            // The sense is inverted: the flag means collapsed, the property means open.
            prop.propSetInt(p, kOfxParamPropGroupOpen, 0,
                            (def.flags & PF_ParamFlag_COLLAPSE_TWIRLY) ? 0 : 1);
            break;
        case PF_Param_POPUP: {
            const std::vector<std::string> labels = ChoiceLabels(index);
            for (std::size_t i = 0; i < labels.size(); ++i) {
                prop.propSetString(p, kOfxParamPropChoiceOption, static_cast<int>(i),
                                   labels[i].c_str());
            }
            // Module popups count from 1 and OpenFX choices from 0, so a declared default of 2
            // becomes option 1. Blend Mode goes through the table instead, because its options
            // leave out the dividers, and it uses Normal rather than the declared default.
            const int option = index == BLEND_MODE ? BlendOptionOfPopup(blend_mode::kNormal)
                                                   : def.u.pd.dephault - 1;
            prop.propSetInt(p, kOfxParamPropDefault, 0, option);
            break;
        }
        case PF_Param_POINT:
            prop.propSetString(p, kOfxParamPropDoubleType, 0, kOfxParamDoubleTypeXYAbsolute);
            prop.propSetString(p, kOfxParamPropDefaultCoordinateSystem, 0,
                               kOfxParamCoordinatesNormalised);
            // ReadValue compares against this same constant to recognise a default the host did
            // not convert, so both must keep using it.
            prop.propSetDouble(p, kOfxParamPropDefault, 0, kCenterDefault);
            prop.propSetDouble(p, kOfxParamPropDefault, 1, kCenterDefault);
            break;
        case PF_Param_ANGLE:
            prop.propSetString(p, kOfxParamPropDoubleType, 0, kOfxParamDoubleTypeAngle);
            prop.propSetDouble(p, kOfxParamPropDefault, 0, FromFixed(def.u.ad.dephault));
            break;
        case PF_Param_FLOAT_SLIDER: {
            const PF_FloatSliderDef& f = def.u.fs_d;
            prop.propSetString(p, kOfxParamPropDoubleType, 0, kOfxParamDoubleTypePlain);
            prop.propSetDouble(p, kOfxParamPropDefault, 0, f.dephault);
            // The valid range is the hard limit and the slider range only what the control shows.
            // ReadValue limits the value again, so the renderer does not depend on the host
            // enforcing these.
            prop.propSetDouble(p, kOfxParamPropMin, 0, f.valid_min);
            prop.propSetDouble(p, kOfxParamPropMax, 0, f.valid_max);
            prop.propSetDouble(p, kOfxParamPropDisplayMin, 0, f.slider_min);
            prop.propSetDouble(p, kOfxParamPropDisplayMax, 0, f.slider_max);
            prop.propSetInt(p, kOfxParamPropDigits, 0, f.precision);
            break;
        }
        case PF_Param_COLOR: {
            const PF_Pixel& c = def.u.cd.dephault;
            // Levels 0 to 255 become 0.0 to 1.0: 51 gives 0.2, and ReadValue turns 0.2 back into
            // 51.
            prop.propSetDouble(p, kOfxParamPropDefault, 0, c.red / 255.0);
            prop.propSetDouble(p, kOfxParamPropDefault, 1, c.green / 255.0);
            prop.propSetDouble(p, kOfxParamPropDefault, 2, c.blue / 255.0);
            break;
        }
        case PF_Param_CHECKBOX:
            prop.propSetInt(p, kOfxParamPropDefault, 0, def.u.bd.dephault != 0 ? 1 : 0);
            break;
        // The enabled flag at the end applies to whatever uses this type. UpdateDitherSeedEnabled
        // switches on DITHER_SEED alone, so a second integer slider would start disabled and stay
        // so.
        case PF_Param_SLIDER: {
            const PF_SliderDef& d = def.u.sd;
            prop.propSetInt(p, kOfxParamPropDefault, 0, d.dephault);
            prop.propSetInt(p, kOfxParamPropMin, 0, d.valid_min);
            prop.propSetInt(p, kOfxParamPropMax, 0, d.valid_max);
            prop.propSetInt(p, kOfxParamPropDisplayMin, 0, d.slider_min);
            prop.propSetInt(p, kOfxParamPropDisplayMax, 0, d.slider_max);
            // Enabled only while a dither mode is chosen; "Normal" is not one.
            prop.propSetInt(p, kOfxParamPropEnabled, 0, 0);
            break;
        }
        default: break;
    }
}

// Null stands both for an index without a name and for a host that does not find the parameter.
// ReadParamDefs treats that as an error, UpdateDitherSeedEnabled as nothing to do.
OfxParamHandle HandleOf(const HostSuites& s, OfxParamSetHandle params, ParamIndex index) {
    OfxParamHandle handle = nullptr;
    const char* name = OfxParamName(index);
    if (name == nullptr || s.param->paramGetHandle(params, name, &handle, nullptr) != kOfxStatOK) {
        return nullptr;
    }
    return handle;
}

double Clamped(double value, double low, double high, double fallback) {
    // Must come first: comparisons with NaN are false, so the line below would pass it through
    // unchanged. Infinities need no such check and end at low or high.
    if (std::isnan(value)) return fallback;
    return value < low ? low : (value > high ? high : value);
}

// The module's angle holds +-32767 degrees. Hosts set no limit (a grid may
// be keyframed to spin for a long clip), so an angle past that turns on as
// its remainder of whole turns; angles within it stay exactly as they are.
// Not a number or infinite: 0.
double TurnWithinFixedRange(double degrees) {
    if (!std::isfinite(degrees)) return 0.0;
    if (std::fabs(degrees) <= kFixedValueLimit) return degrees;
    // fmod keeps the sign and the fraction: 40000 degrees is 111 whole turns plus 40, so it
    // becomes 40, and -40000 becomes -40.
    return std::fmod(degrees, 360.0);
}

int32_t ClampedInt(int value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

// One value into its record; false when the host refused it.
bool ReadValue(const HostSuites& s, OfxParamHandle h, OfxTime time, ParamIndex index,
               const LayerPlacement& layer, double scale_x, double scale_y, PF_ParamDef& def) {
    const OfxParameterSuiteV1& param = *s.param;
    // def arrives holding the declaration, so its ranges, default and choice count can be used
    // here while only the value is overwritten. On a refused read it keeps the declared value.
    switch (def.param_type) {
        case PF_Param_POPUP: {
            int option = 0;
            if (param.paramGetValueAtTime(h, time, &option) != kOfxStatOK) return false;
            if (index == BLEND_MODE) {
                // An option outside the list turns into Normal rather than the nearest mode.
                def.u.pd.value = PopupOfBlendOption(option);
            } else {
                // Back to counting from 1 and held to the declared choices: with four choices,
                // option 3 gives 4 and option 9 also gives 4.
                def.u.pd.value = ClampedInt(option + 1, 1, def.u.pd.num_choices);
            }
            return true;
        }
        case PF_Param_POINT: {
            double x = 0.0, y = 0.0;
            if (param.paramGetValueAtTime(h, time, &x, &y) != kOfxStatOK) return false;
            // The centre serves as the fallback, also for a coordinate that is not finite. No
            // division by the pixel aspect is needed, since Render has already divided the width
            // by it.
            double lx = layer.width * 0.5;
            double ly = layer.height * 0.5;
            // Both coordinates must equal the default exactly; a host that converts it hands back
            // canonical positions instead.
            const bool unconverted_default = x == kCenterDefault && y == kCenterDefault;
            if (!unconverted_default && std::isfinite(x) && std::isfinite(y)) {
                // Canonical x becomes layer columns and y is flipped to run down from the top
                // edge. With left 100, top 1080 and pixel aspect 2, the point (300, 1000) gives
                // (100, 80); at scale 0.5 the record holds (50, 40).
                lx = (x - layer.left) / layer.pixel_aspect;
                ly = layer.top - y;
            }
            def.u.td.x_value = ToFixed(lx * scale_x);
            def.u.td.y_value = ToFixed(ly * scale_y);
            return true;
        }
        case PF_Param_ANGLE: {
            double degrees = 0.0;
            if (param.paramGetValueAtTime(h, time, &degrees) != kOfxStatOK) return false;
            // Whole turns are dropped before the conversion, because the fixed-point field cannot
            // hold a larger angle.
            def.u.ad.value = ToFixed(TurnWithinFixedRange(degrees));
            return true;
        }
        case PF_Param_FLOAT_SLIDER: {
            double v = 0.0;
            if (param.paramGetValueAtTime(h, time, &v) != kOfxStatOK) return false;
            PF_FloatSliderDef& f = def.u.fs_d;
            f.value = Clamped(v, f.valid_min, f.valid_max, f.dephault);
            return true;
        }
        case PF_Param_COLOR: {
            double r = 0.0, g = 0.0, b = 0.0;
            if (param.paramGetValueAtTime(h, time, &r, &g, &b) != kOfxStatOK) return false;
            // Values outside 0 to 1, as float colours may have, are limited before scaling: 1.7
            // gives 255, -0.3 gives 0, and NaN gives 0.
            auto level = [](double v) {
                return static_cast<A_u_char>(
                    RoundWithin(Clamped(v, 0.0, 1.0, 0.0) * 255.0, 0, 255));
            };
            // PF_Pixel starts with alpha, which is set to full here; the line's opacity is a
            // parameter of its own.
            def.u.cd.value = {255, level(r), level(g), level(b)};
            return true;
        }
        case PF_Param_CHECKBOX: {
            int on = 0;
            if (param.paramGetValueAtTime(h, time, &on) != kOfxStatOK) return false;
            def.u.bd.value = on != 0 ? 1 : 0;
            return true;
        }
        case PF_Param_SLIDER: {
            int v = 0;
            if (param.paramGetValueAtTime(h, time, &v) != kOfxStatOK) return false;
            def.u.sd.value = ClampedInt(v, def.u.sd.valid_min, def.u.sd.valid_max);
            return true;
        }
        // A type without a case above keeps its declared value and counts as read.
        default: return true;
    }
}

}  // namespace

const EffectParamDefs& ModuleParamDefs() { return DeclaredParamDefs(); }

const char* OfxParamName(ParamIndex index) {
    for (const OfxParamEntry& entry : kEntries) {
        if (entry.index == index) return entry.name;
    }
    return nullptr;
}

// Gives -1 for a value that is no option, such as a divider's. SetTypeProps uses the result as a
// default, so Normal has to stay among the options.
int BlendOptionOfPopup(int32_t popup_value) {
    const std::vector<int32_t>& options = BlendOptions();
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i] == popup_value) return static_cast<int>(i);
    }
    return -1;
}

int32_t PopupOfBlendOption(int option) {
    const std::vector<int32_t>& options = BlendOptions();
    // The negative check comes before the cast, which would otherwise turn -1 into a huge index.
    if (option < 0 || static_cast<std::size_t>(option) >= options.size())
        return blend_mode::kNormal;
    return options[static_cast<std::size_t>(option)];
}

OfxStatus DefineParams(const HostSuites& s, OfxParamSetHandle params) {
    for (const OfxParamEntry& entry : kEntries) {
        const PF_ParamDef& def = ModuleParamDefs()[entry.index];
        OfxPropertySetHandle p = nullptr;
        // Stops at the first parameter the host refuses, leaving the earlier ones defined. The
        // property writes further down are not checked, so a refused label or hint does not fail
        // the action.
        const OfxStatus status = s.param->paramDefine(params, OfxTypeOf(def), entry.name, &p);
        if (status != kOfxStatOK) return status;
        if (p == nullptr) return kOfxStatErrBadHandle;
        s.property->propSetString(p, kOfxPropLabel, 0, def.name);
        s.property->propSetString(p, kOfxParamPropScriptName, 0, entry.name);
        s.property->propSetString(p, kOfxParamPropHint, 0, entry.hint);
        // INPUT marks a row without a parent. The parent is given by its OpenFX name, so
        // entry.group must itself have a row in kEntries.
        if (entry.group != INPUT) {
            s.property->propSetString(p, kOfxParamPropParent, 0, OfxParamName(entry.group));
        }
        SetTypeProps(s, p, entry.index, def);
    }
    return kOfxStatOK;
}

OfxStatus ReadParamDefs(const HostSuites& s, OfxParamSetHandle params, OfxTime time,
                        const LayerPlacement& layer, double scale_x, double scale_y,
                        EffectParamDefs& defs) {
    // Starts from a full copy, so records without a row, such as the input and the group ends, are
    // filled too. The shared declaration stays untouched, which renders running side by side rely
    // on.
    defs = ModuleParamDefs();
    for (const OfxParamEntry& entry : kEntries) {
        PF_ParamDef& def = defs[entry.index];
        // A group start holds no value to ask the host for.
        if (def.param_type == PF_Param_GROUP_START) continue;
        const OfxParamHandle handle = HandleOf(s, params, entry.index);
        // On failure defs is left part host values, part declared ones, so the caller must not
        // render from it; Render returns at once.
        if (handle == nullptr ||
            !ReadValue(s, handle, time, entry.index, layer, scale_x, scale_y, def)) {
            return kOfxStatErrBadHandle;
        }
    }
    return kOfxStatOK;
}

void UpdateDitherSeedEnabled(const HostSuites& s, OfxParamSetHandle params) {
    const OfxParamHandle blend = HandleOf(s, params, BLEND_MODE);
    const OfxParamHandle seed = HandleOf(s, params, DITHER_SEED);
    // The enabled state only affects the host's controls, so a failure here or below returns
    // silently and leaves it as it was.
    if (blend == nullptr || seed == nullptr) return;
    int option = 0;
    // Reads the host's current value rather than one at a given time, since no render time is
    // involved.
    if (s.param->paramGetValue(blend, &option) != kOfxStatOK) return;
    OfxPropertySetHandle seed_props = nullptr;
    if (s.param->paramGetPropertySet(seed, &seed_props) != kOfxStatOK || seed_props == nullptr) {
        return;
    }
    // The option is turned back into a popup value first, as UsesDitherSeed works on the module's
    // numbering.
    const int enabled = UsesDitherSeed(PopupOfBlendOption(option)) ? 1 : 0;
    s.property->propSetInt(seed_props, kOfxParamPropEnabled, 0, enabled);
}

}  // namespace trellisant::ofx
