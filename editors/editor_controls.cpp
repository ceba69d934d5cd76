/*
 * Turns the effect's parameter declaration into the descriptions from which editor files are
 * written. EditorControls walks the frei0r parameters, finds each one's declaration by its index,
 * lets Describe translate that by type, and then fills in the group name that GroupsByIndex worked
 * out beforehand. Number turns a value into text for the writers. No state is kept between calls.
 */
#include "editors/editor_controls.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace trellisant::editors {

namespace {

using frei0r::Frei0rParam;

// PF points and angles hold 16.16 fixed-point numbers, so a stored 983040 is 15.0.
constexpr double kFixedOne = 65536.0;
// The grid centre in percent of the frame: a frame beyond either edge. The
// filter itself takes any value.
constexpr double kCenterMinPercent = -100.0;
constexpr double kCenterMaxPercent = 200.0;
// The rotation in degrees: one turn either way.
constexpr double kRotationLimitDegrees = 360.0;

// The group of each parameter index, from the declaration's group starts.
std::vector<std::string> GroupsByIndex(const frei0r::EffectParamDefs& defs) {
    std::vector<std::string> groups(defs.size());
    std::string group;
    for (std::size_t i = 0; i < defs.size(); ++i) {
        // A start entry already carries its own group's name, while an end entry gets an empty
        // one. Groups count as one level deep, since an end clears the name outright.
        if (defs[i].param_type == PF_Param_GROUP_START) group = defs[i].name;
        if (defs[i].param_type == PF_Param_GROUP_END) group.clear();
        groups[i] = group;
    }
    return groups;
}

EditorControl Describe(const Frei0rParam& param, const PF_ParamDef& def) {
    EditorControl control;
    // Only the address is kept, so the list behind Frei0rParams must outlive the controls; the
    // Kdenlive writer reads the name through it.
    control.param = &param;
    control.kind = ControlKind::kNumber;
    switch (def.param_type) {
        case PF_Param_POPUP:
            control.kind = ControlKind::kChoice;
            for (const std::string& choice : param.choices) {
                if (!choice.empty()) control.choices.push_back(choice);
            }
            // Popup values count from 1 and include the empty entries skipped above, so the
            // default is looked up in the full list: with "A", "", "B", a default of 3 gives "B".
            // A default outside the list makes at() throw.
            control.default_choice =
                param.choices.at(static_cast<std::size_t>(def.u.pd.dephault - 1));
            return control;
        case PF_Param_POINT:
            control.factor = 100.0;
            control.slider_min = control.valid_min = kCenterMinPercent;
            control.slider_max = control.valid_max = kCenterMaxPercent;
            // The stored default is already in percent, so it is not multiplied by the factor; a
            // writer divides by it, and 50 becomes the frei0r value 0.5.
            control.shown_default =
                (param.axis == 0 ? def.u.td.x_dephault : def.u.td.y_dephault) / kFixedOne;
            control.decimals = 2;
            control.suffix = "%";
            control.keyframed = true;
            return control;
        case PF_Param_ANGLE:
            control.factor = param.scale;
            control.slider_min = control.valid_min = -kRotationLimitDegrees;
            control.slider_max = control.valid_max = kRotationLimitDegrees;
            control.shown_default = def.u.ad.dephault / kFixedOne;
            control.decimals = 2;
            control.suffix = "°";
            control.keyframed = true;
            return control;
        case PF_Param_FLOAT_SLIDER: {
            const PF_FloatSliderDef& slider = def.u.fs_d;
            control.factor = param.scale;
            control.slider_min = slider.slider_min;
            control.slider_max = slider.slider_max;
            control.valid_min = slider.valid_min;
            control.valid_max = slider.valid_max;
            control.shown_default = slider.dephault;
            control.decimals = slider.precision;
            control.suffix = slider.display_flags == PF_ValueDisplayFlag_PERCENT ? "%" : " px";
            control.keyframed = true;
            return control;
        }
        case PF_Param_SLIDER:
            control.factor = param.scale;
            control.slider_min = def.u.sd.slider_min;
            control.slider_max = def.u.sd.slider_max;
            control.valid_min = def.u.sd.valid_min;
            control.valid_max = def.u.sd.valid_max;
            control.shown_default = def.u.sd.dephault;
            // Decimals, suffix and keyframed keep their initial values: a whole number without
            // unit or animation.
            return control;
        case PF_Param_COLOR: {
            char colour[16];
            std::snprintf(colour, sizeof colour, "#%02x%02x%02x", def.u.cd.dephault.red,
                          def.u.cd.dephault.green, def.u.cd.dephault.blue);
            control.kind = ControlKind::kColor;
            control.default_color = colour;
            return control;
        }
        case PF_Param_CHECKBOX:
            control.kind = ControlKind::kCheckbox;
            control.default_on = def.u.bd.dephault != 0;
            return control;
        // A type without a case stops the generation instead of yielding a half-filled control.
        default: throw std::logic_error(param.name + " has no editor control");
    }
}

}  // namespace

std::vector<EditorControl> EditorControls() {
    const frei0r::EffectParamDefs defs = frei0r::DefaultParamDefs({1, 1});
    const std::vector<std::string> groups = GroupsByIndex(defs);
    std::vector<EditorControl> controls;
    for (const Frei0rParam& param : frei0r::Frei0rParams()) {
        // The index points into the whole declaration, which also holds group entries, so it can
        // differ from the position in this loop.
        controls.push_back(Describe(param, defs[param.index]));
        controls.back().group = groups[param.index];
    }
    return controls;
}

std::string Number(double value) {
    char text[32];
    // The result ignores the locale and has no terminating null, so the end pointer sets the
    // length.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace trellisant::editors
