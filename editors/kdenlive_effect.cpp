#include "editors/kdenlive_effect.h"

#include <stdexcept>

#include "editors/editor_controls.h"
#include "resources/identity.h"

namespace trellisant::editors {

namespace {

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
std::string ChoiceList(const EditorControl& control, char separator) {
    std::string list;
    for (const std::string& choice : control.choices) {
        if (choice.find_first_of(",;") != std::string::npos) {
            throw std::logic_error("the choice \"" + choice + "\" of " + control.param->name +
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

std::string Parameter(const EditorControl& control, std::initializer_list<Attribute> attributes,
                      const std::string& inside = {}) {
    std::string xml = "    <parameter";
    for (const Attribute& a : attributes) {
        xml += std::string(" ") + a.name + "=\"" + Escaped(a.value) + "\"";
    }
    xml += ">\n" + inside + "        <name>" + Escaped(control.param->name) +
           "</name>\n    </parameter>\n";
    return xml;
}

std::string Describe(const EditorControl& control) {
    const std::string& name = control.param->name;
    switch (control.kind) {
        case ControlKind::kChoice:
            return Parameter(control,
                             {{"type", "list"},
                              {"name", name},
                              {"default", control.default_choice},
                              {"paramlist", ChoiceList(control, ';')}},
                             "        <paramlistdisplay>" + Escaped(ChoiceList(control, ',')) +
                                 "</paramlistdisplay>\n");
        case ControlKind::kNumber:
            // Kdenlive's slider spans min..max and takes no typed value
            // beyond: the span is the slider range, where one click cannot
            // blank the frame (a Line Width of 4480 px).
            return Parameter(control, {{"type", control.keyframed ? "animated" : "constant"},
                                       {"name", name},
                                       {"default", Number(control.shown_default / control.factor)},
                                       {"min", Number(control.slider_min)},
                                       {"max", Number(control.slider_max)},
                                       {"factor", Number(control.factor)},
                                       {"decimals", std::to_string(control.decimals)},
                                       {"suffix", control.suffix}});
        case ControlKind::kColor:
            return Parameter(control, {{"type", "color"},
                                       {"name", name},
                                       {"default", "0x" + control.default_color.substr(1) + "ff"}});
        case ControlKind::kCheckbox:
            return Parameter(
                control,
                {{"type", "bool"}, {"name", name}, {"default", control.default_on ? "1" : "0"}});
    }
    throw std::logic_error(name + " has no Kdenlive control");
}

}  // namespace

std::string KdenliveEffectXml() {
    // Kdenlive shows no parameter groups; the parameters come in the
    // groups' order all the same. Its search reads only the name, so the
    // name says what the effect draws, as Kdenlive's own "Draw Grid" does.
    std::string xml =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE kpartgui>\n"
        "<!-- ZN Trellisant for Kdenlive. Copyright (c) 2026, The ZN Trellisant developers.\n"
        "     BSD-3-Clause licence (LICENSE). Generated from the effect's parameter\n"
        "     declaration; do not edit. -->\n"
        "<effect LC_NUMERIC=\"C\" tag=\"frei0r.trellisant\" id=\"frei0r.trellisant\" "
        "type=\"video\">\n"
        "    <name>" TRELLISANT_DISPLAY_NAME
        " Grid</name>\n"
        "    <description>" TRELLISANT_DESCRIPTION " Keywords: " +
        std::string(kEditorKeywords) +
        ".</description>\n"
        "    <author>ZN</author>\n";
    for (const EditorControl& control : EditorControls()) xml += Describe(control);
    xml += "</effect>\n";
    return xml;
}

}  // namespace trellisant::editors
