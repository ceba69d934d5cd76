/*
 * Builds the host's definition of each parameter from compile-time data. A table row gives the
 * fields that all parameter types share, and a switch on the index fills the part of the union
 * that depends on the type. MakeParamDef joins the two into a zero-filled PF_ParamDef.
 * DeclaredParamDef does this afresh on each call, while DeclaredParamDefs runs it over the whole
 * index range once and keeps the result. Static assertions tie the table's size and order to
 * ParamIndex, because lookups go by position.
 */
#include "params/declared_params.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace trellisant {

namespace {

// One table row. Ranges, defaults and popup choices are not here but in SetTypeValues, so a new
// parameter that has them needs a row and a case there.
struct ParamDeclaration {
    ParamIndex index;
    // Independent of the index: LINE_WIDTH sits at index 11 but has identifier 18, so rows can
    // move without changing identifiers.
    A_long id;  // persistent: host projects store values under it
    PF_ParamType type;
    const char* name;
    PF_ParamFlags flags;
    PF_ParamUIFlags ui_flags;
    bool optional;  // the effect can be declared without it
};

constexpr PF_ParamFlags kCollapsed = PF_ParamFlag_COLLAPSE_TWIRLY;

// In ParamIndex order. Identifiers 11..17 are unused.
constexpr ParamDeclaration kDeclarations[] = {
    {GRID_GROUP_START, 1, PF_Param_GROUP_START, "Grid", 0, 0, true},
    {GRID_GEOMETRY, 2, PF_Param_POPUP, "Grid Geometry", 0, 0, false},
    {GRID_CENTER, 3, PF_Param_POINT, "Grid Center", 0, 0, false},
    {GRID_ANCHOR, 4, PF_Param_POPUP, "Grid Anchor", kCollapsed, 0, false},
    {GRID_ROTATION, 5, PF_Param_ANGLE, "Grid Rotation", kCollapsed, 0, true},
    {CELL_SIZE, 6, PF_Param_FLOAT_SLIDER, "Cell Size", kCollapsed, 0, false},
    {CELL_SCALE_U, 7, PF_Param_FLOAT_SLIDER, "Cell Scale U", kCollapsed, 0, false},
    {CELL_SCALE_V, 8, PF_Param_FLOAT_SLIDER, "Cell Scale V", kCollapsed, 0, false},
    {GRID_GROUP_END, 9, PF_Param_GROUP_END, "", 0, 0, true},
    {STROKE_GROUP_START, 10, PF_Param_GROUP_START, "Stroke", 0, 0, true},
    {LINE_WIDTH, 18, PF_Param_FLOAT_SLIDER, "Line Width", kCollapsed, 0, false},
    {LINE_COLOR, 19, PF_Param_COLOR, "Line Color", 0, 0, false},
    {LINE_OPACITY, 20, PF_Param_FLOAT_SLIDER, "Line Opacity", kCollapsed, 0, false},
    {BLEND_MODE, 21, PF_Param_POPUP, "Blend Mode", PF_ParamFlag_SUPERVISE, 0, true},
    {OPACITY, 22, PF_Param_FLOAT_SLIDER, "Opacity", kCollapsed, 0, false},
    {STROKE_GROUP_END, 23, PF_Param_GROUP_END, "", 0, 0, true},
    {RENDERING_GROUP_START, 24, PF_Param_GROUP_START, "Rendering", kCollapsed, 0, true},
    {ANTIALIASING, 25, PF_Param_CHECKBOX, "Antialiasing", kCollapsed, 0, true},
    {DITHER_SEED, 26, PF_Param_SLIDER, "Dither Seed", kCollapsed, PF_PUI_DISABLED, false},
    {RENDERING_GROUP_END, 27, PF_Param_GROUP_END, "", 0, 0, true},
};
// INPUT has no row, so 21 indices leave 20 rows.
static_assert(std::size(kDeclarations) == PARAM_COUNT - 1);
static_assert(
    [] {
        for (std::size_t i = 0; i < std::size(kDeclarations); ++i) {
            // Row 10 must hold LINE_WIDTH (11), for example. A misplaced row would make the
            // lookups below return another parameter's definition.
            if (kDeclarations[i].index != static_cast<int>(i) + GRID_GROUP_START) return false;
        }
        return true;
    }(),
    "declarations in ParamIndex order");

// Popup choices.
constexpr const char* kGeometryChoices = "Square|Diamond|Triangle|Hex";
// The number of choices in these two strings must match the counts passed in SetTypeValues, 4 and
// 2.
constexpr const char* kAnchorChoices = "Vertex|Face";

// The "Blend Mode" choices joined by '|', dividers included (they take a
// number too), with the terminating zero.
constexpr std::size_t BlendModeChoicesSize() {
    std::size_t size = 0;
    // "None" and "Normal" alone would give 5 + 7 = 12: eleven characters for "None|Normal" and the
    // zero.
    for (const BlendModeEntry& entry : kBlendModes) size += entry.label.size() + 1;
    return size;  // a '|' after every label but the last, and the zero
}

constexpr std::array<char, BlendModeChoicesSize()> JoinBlendModeChoices() {
    std::array<char, BlendModeChoicesSize()> joined{};
    std::size_t at = 0;
    for (const BlendModeEntry& entry : kBlendModes) {
        // Labels are never empty, so `at` is 0 only before the first one and each later label gets
        // its separator.
        if (at != 0) joined[at++] = '|';
        for (const char c : entry.label) joined[at++] = c;
    }
    joined[at] = '\0';
    return joined;
}

constexpr std::array<char, BlendModeChoicesSize()> kBlendModeChoices = JoinBlendModeChoices();
constexpr auto kBlendModeChoiceCount = static_cast<A_short>(kBlendModeCount);

// 50.0 in 16.16: the host reads a point default as a percentage of the layer.
constexpr PF_Fixed kLayerCentrePercent = 50 << 16;

// Popup values count from 1, so each popup starts on its first entry: "Square", "Vertex" or
// "None".
void SetPopup(PF_PopupDef& popup, A_short num_choices, const char* choices) {
    popup.num_choices = num_choices;
    popup.dephault = 1;
    popup.value = 1;
    // Only the pointer is stored, so the text must outlive the definition; the callers pass
    // constants with static storage.
    popup.namesptr = choices;
}

// Initialised by position, so the order of the fields matters. CELL_SIZE's {2, 8000, 4, 1000, 100}
// accepts 2 to 8000, spans 4 to 1000 on the slider and starts at 100.
struct FloatSliderRange {
    PF_FpShort valid_min, valid_max, slider_min, slider_max, dephault;
    A_short display_flags;
};

void SetFloatSlider(PF_FloatSliderDef& slider, const FloatSliderRange& range) {
    slider.value = range.dephault;
    slider.valid_min = range.valid_min;
    slider.valid_max = range.valid_max;
    slider.slider_min = range.slider_min;
    slider.slider_max = range.slider_max;
    slider.dephault = range.dephault;
    slider.precision = 1;
    slider.display_flags = range.display_flags;
}

constexpr FloatSliderRange kPercentRange = {0, 100, 0, 100, 100, PF_ValueDisplayFlag_PERCENT};
constexpr FloatSliderRange kCellScaleRange = {10, 1000, 10, 400, 100, PF_ValueDisplayFlag_PERCENT};

// The type-specific part of each definition; group boundaries have none.
void SetTypeValues(ParamIndex index, PF_ParamDefUnion& u) {
    // `u` is a union: each case must write the member that belongs to the type in the parameter's
    // row, such as fs_d for PF_Param_FLOAT_SLIDER but sd for PF_Param_SLIDER.
    switch (index) {
        case GRID_GEOMETRY: SetPopup(u.pd, 4, kGeometryChoices); break;
        case GRID_CENTER:
            u.td.x_value = u.td.x_dephault = kLayerCentrePercent;
            u.td.y_value = u.td.y_dephault = kLayerCentrePercent;
            u.td.restrict_bounds = 0;
            break;
        case GRID_ANCHOR: SetPopup(u.pd, 2, kAnchorChoices); break;
        case GRID_ROTATION:
            u.ad.value = 0;
            u.ad.dephault = 0;
            break;
        case CELL_SIZE:
            SetFloatSlider(u.fs_d, {2, 8000, 4, 1000, 100, PF_ValueDisplayFlag_NONE});
            break;
        case CELL_SCALE_U:
        case CELL_SCALE_V: SetFloatSlider(u.fs_d, kCellScaleRange); break;
        case LINE_WIDTH:
            SetFloatSlider(u.fs_d, {0, 8000, 0, 50, 2, PF_ValueDisplayFlag_NONE});
            break;
        case LINE_COLOR: u.cd.value = u.cd.dephault = PF_Pixel{255, 255, 255, 255}; break;
        case LINE_OPACITY:
        case OPACITY: SetFloatSlider(u.fs_d, kPercentRange); break;
        case BLEND_MODE: SetPopup(u.pd, kBlendModeChoiceCount, kBlendModeChoices.data()); break;
        case ANTIALIASING:
            u.bd.value = 1;
            u.bd.dephault = 1;
            u.bd.nameptr = "";
            break;
        case DITHER_SEED:
            u.sd.value = 1000;
            u.sd.dephault = 1000;
            u.sd.valid_min = 0;
            u.sd.valid_max = 9999;
            u.sd.slider_min = 0;
            u.sd.slider_max = 9999;
            break;
        default: break;
    }
}

PF_ParamDef MakeParamDef(const ParamDeclaration& declaration) {
    PF_ParamDef def;
    // Fields not set below stay zero, including the union for group boundaries. It has to come
    // before any assignment.
    std::memset(&def, 0, sizeof def);
    def.uu.id = declaration.id;
    def.param_type = declaration.type;
    def.flags = declaration.flags;
    def.ui_flags = declaration.ui_flags;
    // Copies at most one byte less than the array holds, so the last byte keeps its zero and a
    // longer name would be cut but still terminated.
    std::strncpy(def.name, declaration.name, sizeof def.name - 1);
    SetTypeValues(declaration.index, def.u);
    return def;
}

}  // namespace

PF_ParamDef DeclaredParamDef(ParamIndex index) {
    // Row 0 belongs to index 1, so LINE_WIDTH (11) reads row 10. INPUT and PARAM_COUNT have no row
    // and must not be passed.
    return MakeParamDef(kDeclarations[index - GRID_GROUP_START]);
}

bool DeclaredOptional(ParamIndex index) { return kDeclarations[index - GRID_GROUP_START].optional; }

const EffectParamDefs& DeclaredParamDefs() {
    // Initialised on the first call, once even with concurrent callers; the returned reference
    // stays valid until static objects are destroyed at exit.
    static const EffectParamDefs defs = [] {
        EffectParamDefs all{};
        // Entries keep their ParamIndex position, so the loop starts at 1 and leaves the layer's
        // entry as zero-filled above.
        for (int i = GRID_GROUP_START; i < PARAM_COUNT; ++i) {
            all[static_cast<std::size_t>(i)] = DeclaredParamDef(static_cast<ParamIndex>(i));
        }
        return all;
    }();
    return defs;
}

}  // namespace trellisant
