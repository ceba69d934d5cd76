#include "editors/kdenlive_effect.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "frei0r/frei0r_params.h"
#include "resources/identity.h"

namespace trellisant::editors {

namespace {

using frei0r::Frei0rParam;
using frei0r::Frei0rType;

constexpr double kFixedOne = 65536.0;
// Shown range of the grid centre, in percent of the frame: a frame's width
// beyond either edge. The filter itself takes any value.
constexpr double kCenterMinPercent = -100.0;
constexpr double kCenterMaxPercent = 200.0;
// Shown range of the rotation, in degrees: one turn either way.
constexpr double kRotationLimitDegrees = 360.0;

// The shortest text that reads back as the same double.
std::string Number(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string Escaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// Kdenlive splits paramlist at ';' and paramlistdisplay at ','.
std::string ChoiceList(const Frei0rParam& param, char separator) {
    std::string list;
    for (const std::string& choice : param.choices) {
        if (choice.empty()) continue;  // a divider
        if (choice.find_first_of(",;") != std::string::npos) {
            throw std::logic_error("the choice \"" + choice + "\" of " + param.name +
                                   " cannot be written in a Kdenlive list");
        }
        if (!list.empty()) list += separator;
        list += choice;
    }
    return list;
}

struct Attribute {
    const char* name;
    std::string value;
};

std::string Parameter(const Frei0rParam& param, std::initializer_list<Attribute> attributes,
                      const std::string& inside = {}) {
    std::string xml = "    <parameter";
    for (const Attribute& a : attributes) {
        xml += std::string(" ") + a.name + "=\"" + Escaped(a.value) + "\"";
    }
    xml += ">\n" + inside + "        <name>" + Escaped(param.name) + "</name>\n    </parameter>\n";
    return xml;
}

// A keyframable number shown as value x factor.
std::string Animated(const Frei0rParam& param, double frei0r_default, double factor, double min,
                     double max, int decimals, const char* suffix) {
    return Parameter(param, {{"type", "animated"},
                             {"name", param.name},
                             {"default", Number(frei0r_default)},
                             {"min", Number(min)},
                             {"max", Number(max)},
                             {"factor", Number(factor)},
                             {"decimals", std::to_string(decimals)},
                             {"suffix", suffix}});
}

std::string Describe(const Frei0rParam& param, const PF_ParamDef& def) {
    switch (def.param_type) {
        case PF_Param_POPUP: {
            const std::string dephault =
                param.choices.at(static_cast<std::size_t>(def.u.pd.dephault - 1));
            return Parameter(param,
                             {{"type", "list"},
                              {"name", param.name},
                              {"default", dephault},
                              {"paramlist", ChoiceList(param, ';')}},
                             "        <paramlistdisplay>" + Escaped(ChoiceList(param, ',')) +
                                 "</paramlistdisplay>\n");
        }
        case PF_Param_POINT: {
            const PF_Fixed percent = param.axis == 0 ? def.u.td.x_dephault : def.u.td.y_dephault;
            return Animated(param, percent / kFixedOne / 100.0, 100.0, kCenterMinPercent,
                            kCenterMaxPercent, 2, "%");
        }
        case PF_Param_ANGLE:
            return Animated(param, def.u.ad.dephault / kFixedOne / param.scale, param.scale,
                            -kRotationLimitDegrees, kRotationLimitDegrees, 2, "°");
        case PF_Param_FLOAT_SLIDER: {
            const PF_FloatSliderDef& slider = def.u.fs_d;
            const bool percent = slider.display_flags == PF_ValueDisplayFlag_PERCENT;
            return Animated(param, slider.dephault / param.scale, param.scale, slider.valid_min,
                            slider.valid_max, slider.precision, percent ? "%" : " px");
        }
        case PF_Param_SLIDER:
            return Parameter(param, {{"type", "constant"},
                                     {"name", param.name},
                                     {"default", Number(def.u.sd.dephault / param.scale)},
                                     {"min", std::to_string(def.u.sd.valid_min)},
                                     {"max", std::to_string(def.u.sd.valid_max)},
                                     {"factor", Number(param.scale)},
                                     {"decimals", "0"}});
        case PF_Param_COLOR: {
            char colour[16];
            std::snprintf(colour, sizeof colour, "0x%02x%02x%02xff", def.u.cd.dephault.red,
                          def.u.cd.dephault.green, def.u.cd.dephault.blue);
            return Parameter(param, {{"type", "color"}, {"name", param.name}, {"default", colour}});
        }
        case PF_Param_CHECKBOX:
            return Parameter(param, {{"type", "bool"},
                                     {"name", param.name},
                                     {"default", def.u.bd.dephault != 0 ? "1" : "0"}});
        default: throw std::logic_error(param.name + " has no Kdenlive control");
    }
}

}  // namespace

std::string KdenliveEffectXml() {
    const frei0r::EffectParamDefs defs = frei0r::DefaultParamDefs({1, 1});
    std::string xml =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE kpartgui>\n"
        "<!-- ZN Trellisant for Kdenlive. Copyright (c) 2026, The ZN Trellisant developers.\n"
        "     BSD-3-Clause licence (LICENSE). Generated from the effect's parameter\n"
        "     declaration; do not edit. -->\n"
        "<effect LC_NUMERIC=\"C\" tag=\"frei0r.trellisant\" id=\"frei0r.trellisant\" "
        "type=\"video\">\n"
        "    <name>" TRELLISANT_DISPLAY_NAME
        "</name>\n"
        "    <description>" TRELLISANT_DESCRIPTION
        "</description>\n"
        "    <author>ZN</author>\n";
    for (const Frei0rParam& param : frei0r::Frei0rParams()) {
        xml += Describe(param, defs[param.index]);
    }
    xml += "</effect>\n";
    return xml;
}

}  // namespace trellisant::editors
