// The effect's parameters as the host stores them: their order in the host's
// parameter array, and what the values of the popups mean. The host side
// declares the parameters from this; the renderer reads their values by it.
// Host projects store popup values as choice numbers, so the numbering here
// is a stored format: entries are appended, never reordered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "host_api/param_values.h"

namespace trellisant {

// Index of each parameter in the host's parameter array.
enum ParamIndex : int {
    INPUT = 0,
    GRID_GROUP_START = 1,
    GRID_GEOMETRY = 2,
    GRID_CENTER = 3,
    GRID_ANCHOR = 4,
    GRID_ROTATION = 5,
    CELL_SIZE = 6,
    CELL_SCALE_U = 7,
    CELL_SCALE_V = 8,
    GRID_GROUP_END = 9,
    STROKE_GROUP_START = 10,
    LINE_WIDTH = 11,
    LINE_COLOR = 12,
    LINE_OPACITY = 13,
    BLEND_MODE = 14,
    OPACITY = 15,
    STROKE_GROUP_END = 16,
    RENDERING_GROUP_START = 17,
    ANTIALIASING = 18,
    DITHER_SEED = 19,
    RENDERING_GROUP_END = 20,
    PARAM_COUNT = 21
};

// Values of "Grid Geometry"; anything other than 2, 3, 4 draws as Square.
enum GridGeometry : int32_t { SQUARE = 1, DIAMOND = 2, TRIANGLE = 3, HEX = 4 };

// Values of "Grid Anchor"; anything other than 2 acts as Vertex.
enum GridAnchor : int32_t { VERTEX = 1, FACE = 2 };

// How the stroke and the layer are combined; the blend operator only counts
// with COMPOSITE_BLEND.
enum CompositeClass : uint32_t {
    COMPOSITE_NONE = 0,
    COMPOSITE_STENCIL = 1,
    COMPOSITE_BLEND = 2,
    COMPOSITE_SILHOUETTE = 3
};

enum BlendOp : uint32_t {
    BLEND_NORMAL = 0,
    BLEND_ADD = 1,
    BLEND_NEGATIVE_ADD = 2,
    BLEND_MULTIPLY = 3,
    BLEND_SCREEN = 4,
    BLEND_OVERLAY = 5,
    BLEND_HARD_LIGHT = 6,
    BLEND_LIGHTEN = 7,
    BLEND_DARKEN = 8,
    BLEND_DIFFERENCE = 9,
    BLEND_SOFT_LIGHT = 10,
    BLEND_LINEAR_LIGHT = 11,
    BLEND_HUE = 12,
    BLEND_SATURATION = 13,
    BLEND_COLOR = 14,
    BLEND_LUMINOSITY = 15,
    BLEND_DITHER = 16,
    BLEND_DITHER_ONLY = 17
};

// What a "Blend Mode" value selects.
struct BlendChoice {
    CompositeClass composite_class;
    BlendOp blend_op;
};

// The choice of dividers and of values outside the popup.
inline constexpr BlendChoice kBlendFallback = {COMPOSITE_BLEND, BLEND_NORMAL};

// One entry of the "Blend Mode" popup.
struct BlendModeEntry {
    int32_t value;           // popup value: 1-based, dividers counted
    std::string_view label;  // the choice's text
    bool divider;            // a line in the menu that cannot be chosen
    BlendChoice choice;
};

constexpr BlendModeEntry BlendModeDivider(int32_t value) {
    return {value, kDividerLabel, true, kBlendFallback};
}

// The "Blend Mode" popup in menu order. The operator numbers do not follow
// the menu: "Soft Light" and "Linear Light" come after "Difference".
inline constexpr BlendModeEntry kBlendModes[] = {
    {1, "None", false, {COMPOSITE_NONE, BLEND_NORMAL}},
    {2, "Normal", false, {COMPOSITE_BLEND, BLEND_NORMAL}},
    {3, "Stencil Alpha", false, {COMPOSITE_STENCIL, BLEND_NORMAL}},
    {4, "Silhouette Alpha", false, {COMPOSITE_SILHOUETTE, BLEND_NORMAL}},
    BlendModeDivider(5),
    {6, "Add", false, {COMPOSITE_BLEND, BLEND_ADD}},
    {7, "Negative Add", false, {COMPOSITE_BLEND, BLEND_NEGATIVE_ADD}},
    {8, "Multiply", false, {COMPOSITE_BLEND, BLEND_MULTIPLY}},
    {9, "Screen", false, {COMPOSITE_BLEND, BLEND_SCREEN}},
    BlendModeDivider(10),
    {11, "Overlay", false, {COMPOSITE_BLEND, BLEND_OVERLAY}},
    {12, "Soft Light", false, {COMPOSITE_BLEND, BLEND_SOFT_LIGHT}},
    {13, "Hard Light", false, {COMPOSITE_BLEND, BLEND_HARD_LIGHT}},
    {14, "Linear Light", false, {COMPOSITE_BLEND, BLEND_LINEAR_LIGHT}},
    BlendModeDivider(15),
    {16, "Lighten", false, {COMPOSITE_BLEND, BLEND_LIGHTEN}},
    {17, "Darken", false, {COMPOSITE_BLEND, BLEND_DARKEN}},
    {18, "Difference", false, {COMPOSITE_BLEND, BLEND_DIFFERENCE}},
    BlendModeDivider(19),
    {20, "Hue", false, {COMPOSITE_BLEND, BLEND_HUE}},
    {21, "Saturation", false, {COMPOSITE_BLEND, BLEND_SATURATION}},
    {22, "Color", false, {COMPOSITE_BLEND, BLEND_COLOR}},
    {23, "Luminosity", false, {COMPOSITE_BLEND, BLEND_LUMINOSITY}},
    BlendModeDivider(24),
    {25, "Dither", false, {COMPOSITE_BLEND, BLEND_DITHER}},
    {26, "Dither Only", false, {COMPOSITE_BLEND, BLEND_DITHER_ONLY}},
};

inline constexpr int32_t kBlendModeCount = static_cast<int32_t>(std::size(kBlendModes));

namespace blend_mode_checks {

constexpr bool NumberedInOrder() {
    for (int32_t i = 0; i < kBlendModeCount; ++i) {
        if (kBlendModes[i].value != i + 1) return false;
    }
    return true;
}

constexpr int32_t DividerCount() {
    int32_t count = 0;
    for (const BlendModeEntry& entry : kBlendModes) count += entry.divider ? 1 : 0;
    return count;
}

// Dividers and only dividers carry the divider text and the fallback; no
// label is empty, holds the list separator '|', or appears twice.
constexpr bool LabelsWellFormed() {
    for (int32_t i = 0; i < kBlendModeCount; ++i) {
        const BlendModeEntry& entry = kBlendModes[i];
        if (entry.divider != (entry.label == kDividerLabel)) return false;
        if (entry.divider && (entry.choice.composite_class != kBlendFallback.composite_class ||
                              entry.choice.blend_op != kBlendFallback.blend_op)) {
            return false;
        }
        if (entry.label.empty() || entry.label.find('|') != std::string_view::npos) return false;
        for (int32_t j = 0; j < i; ++j) {
            if (!entry.divider && kBlendModes[j].label == entry.label) return false;
        }
    }
    return true;
}

// The operator only counts in the blend class; elsewhere it stays Normal.
constexpr bool OperatorOnlyWithBlendClass() {
    for (const BlendModeEntry& entry : kBlendModes) {
        if (entry.choice.composite_class != COMPOSITE_BLEND &&
            entry.choice.blend_op != BLEND_NORMAL) {
            return false;
        }
    }
    return true;
}

}  // namespace blend_mode_checks

static_assert(kBlendModeCount == 26, "the popup has 26 entries");
static_assert(blend_mode_checks::NumberedInOrder(), "entry i has popup value i + 1");
static_assert(blend_mode_checks::DividerCount() == 5, "five dividers, 21 modes");
static_assert(blend_mode_checks::LabelsWellFormed());
static_assert(blend_mode_checks::OperatorOnlyWithBlendClass());

// The choice of a "Blend Mode" value; dividers and values outside the popup
// act as "Normal".
constexpr BlendChoice BlendChoiceFor(int32_t popup_value) {
    if (popup_value < 1 || popup_value > kBlendModeCount) return kBlendFallback;
    return kBlendModes[popup_value - 1].choice;
}

// Whether a "Blend Mode" value selects one of the modes that read "Dither Seed".
constexpr bool UsesDitherSeed(int32_t popup_value) {
    const BlendChoice choice = BlendChoiceFor(popup_value);
    return choice.composite_class == COMPOSITE_BLEND &&
           (choice.blend_op == BLEND_DITHER || choice.blend_op == BLEND_DITHER_ONLY);
}

// The popup value of the entry labelled so; a label that is not in the
// table does not compile.
consteval int32_t BlendModeValue(std::string_view label) {
    for (const BlendModeEntry& entry : kBlendModes) {
        if (!entry.divider && entry.label == label) return entry.value;
    }
    throw "not a Blend Mode entry";
}

// The popup values by name, for code that means one entry.
namespace blend_mode {
inline constexpr int32_t kNone = BlendModeValue("None");
inline constexpr int32_t kNormal = BlendModeValue("Normal");
inline constexpr int32_t kStencilAlpha = BlendModeValue("Stencil Alpha");
inline constexpr int32_t kSilhouetteAlpha = BlendModeValue("Silhouette Alpha");
inline constexpr int32_t kAdd = BlendModeValue("Add");
inline constexpr int32_t kNegativeAdd = BlendModeValue("Negative Add");
inline constexpr int32_t kMultiply = BlendModeValue("Multiply");
inline constexpr int32_t kScreen = BlendModeValue("Screen");
inline constexpr int32_t kOverlay = BlendModeValue("Overlay");
inline constexpr int32_t kSoftLight = BlendModeValue("Soft Light");
inline constexpr int32_t kHardLight = BlendModeValue("Hard Light");
inline constexpr int32_t kLinearLight = BlendModeValue("Linear Light");
inline constexpr int32_t kLighten = BlendModeValue("Lighten");
inline constexpr int32_t kDarken = BlendModeValue("Darken");
inline constexpr int32_t kDifference = BlendModeValue("Difference");
inline constexpr int32_t kHue = BlendModeValue("Hue");
inline constexpr int32_t kSaturation = BlendModeValue("Saturation");
inline constexpr int32_t kColor = BlendModeValue("Color");
inline constexpr int32_t kLuminosity = BlendModeValue("Luminosity");
inline constexpr int32_t kDither = BlendModeValue("Dither");
inline constexpr int32_t kDitherOnly = BlendModeValue("Dither Only");
}  // namespace blend_mode

static_assert(UsesDitherSeed(blend_mode::kDither) && UsesDitherSeed(blend_mode::kDitherOnly));
static_assert(!UsesDitherSeed(blend_mode::kNormal) && !UsesDitherSeed(0) &&
              !UsesDitherSeed(kBlendModeCount + 1));

}  // namespace trellisant
