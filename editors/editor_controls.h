// How the editors show the frei0r filter's parameters: one control per
// frei0r parameter, in the plug-in's order and under its groups, each number
// in the plug-in's own units (pixels, percent, degrees) with the frei0r
// scale as the factor between the two. Kdenlive's description and Shotcut's
// filter are both written from this, so the two cannot differ.
#pragma once

#include <string>
#include <vector>

#include "frei0r/frei0r_params.h"

namespace trellisant::editors {

// What an editor's search should find the effect by.
inline constexpr const char* kEditorKeywords =
    "grid, lines, lattice, mesh, overlay, square, diamond, triangle, hex, hexagon";

enum class ControlKind { kNumber, kChoice, kColor, kCheckbox };

struct EditorControl {
    const frei0r::Frei0rParam* param = nullptr;
    ControlKind kind = ControlKind::kNumber;
    std::string group;  // the plug-in group it sits in: "Grid", "Stroke", ...
    // Numbers, in shown units (shown = frei0r value x factor):
    double factor = 1.0;
    double slider_min = 0, slider_max = 0;  // the span a slider covers
    double valid_min = 0, valid_max = 0;    // what may be typed
    double shown_default = 0;
    int decimals = 0;
    std::string suffix;      // " px", "%", "°" or ""
    bool keyframed = false;  // the integer seed is not: the filter rounds it
    // Choices: the names that can be chosen (dividers left out), the default.
    std::vector<std::string> choices;
    std::string default_choice;
    // Colour: "#rrggbb". Checkbox: on or off.
    std::string default_color;
    bool default_on = false;
};

// The controls in frei0r parameter order.
std::vector<EditorControl> EditorControls();

// The shortest text that reads back as the same double.
std::string Number(double value);

}  // namespace trellisant::editors
