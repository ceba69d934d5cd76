/*
 * Runs ParamsSetup against the in-process host and checks the parameter definitions it hands over,
 * the parameter count it reports and what it does when the host refuses a definition. Each run has
 * its own host and effect; the effect's add_param callback records the definitions in call order,
 * and the tests read that record back by position or by identifier. One table holds the expected
 * identifiers, types, names and flags, while a separate test covers the values by type. The count
 * is preset to a marker, so a setup that leaves it alone can be told from one that writes it.
 */
#include "host/params_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "params/declared_params.h"
#include "tests/host/test_host.h"

namespace trellisant::testing {
namespace {

// One row of kExpected. Row i describes the parameter at index i + 1, because index 0 is the input
// layer, which the setup does not add. Identifiers are separate from indices: index 11 has
// identifier 18.
struct ExpectedDeclaration {
    A_long id;
    PF_ParamType type;
    const char* name;
    PF_ParamFlags flags;
    PF_ParamUIFlags ui_flags;
};

// Indices 1..20 in order.
const ExpectedDeclaration kExpected[] = {
    {1, PF_Param_GROUP_START, "Grid", 0, 0},
    {2, PF_Param_POPUP, "Grid Geometry", 0, 0},
    {3, PF_Param_POINT, "Grid Center", 0, 0},
    {4, PF_Param_POPUP, "Grid Anchor", 0x20, 0},
    {5, PF_Param_ANGLE, "Grid Rotation", 0x20, 0},
    {6, PF_Param_FLOAT_SLIDER, "Cell Size", 0x20, 0},
    {7, PF_Param_FLOAT_SLIDER, "Cell Scale U", 0x20, 0},
    {8, PF_Param_FLOAT_SLIDER, "Cell Scale V", 0x20, 0},
    {9, PF_Param_GROUP_END, "", 0, 0},
    {10, PF_Param_GROUP_START, "Stroke", 0, 0},
    {18, PF_Param_FLOAT_SLIDER, "Line Width", 0x20, 0},
    {19, PF_Param_COLOR, "Line Color", 0, 0},
    {20, PF_Param_FLOAT_SLIDER, "Line Opacity", 0x20, 0},
    {21, PF_Param_POPUP, "Blend Mode", 0x40, 0},
    {22, PF_Param_FLOAT_SLIDER, "Opacity", 0x20, 0},
    {23, PF_Param_GROUP_END, "", 0, 0},
    {24, PF_Param_GROUP_START, "Rendering", 0x20, 0},
    {25, PF_Param_CHECKBOX, "Antialiasing", 0x20, 0},
    {26, PF_Param_SLIDER, "Dither Seed", 0x20, 0x20},
    {27, PF_Param_GROUP_END, "", 0, 0},
};

// One completed setup: the constructor makes the call, and the tests then read the results. host
// is declared before effect because members are initialised in that order and effect is built from
// it.
struct ParamsSetupRun {
    TestHost host;
    TestEffect effect{host};
    PF_Err result = PF_Err_NONE;

    explicit ParamsSetupRun(A_long fail_id = -1, PF_Err error = PF_Err_NONE) {
        effect.fail_add_of_id = fail_id;
        effect.add_error = error;
        // 77 differs from the 21 a completed setup reports, so an untouched count stays visible.
        effect.out_data.num_params = 77;  // what the host had there
        result = ParamsSetup(&effect.in_data, &effect.out_data);
    }
    std::vector<A_long> AddedIds() const {
        // The record includes the refused definition too: with identifier 2 failing, the result is
        // {1, 2}.
        std::vector<A_long> ids;
        for (const PF_ParamDef& def : effect.added) ids.push_back(def.uu.id);
        return ids;
    }
    const PF_ParamDef& Added(A_long id) const {
        // The first match is returned by reference into effect.added, so it is valid while this
        // run lives. A missing identifier throws, which fails the test instead of letting it read
        // a wrong definition.
        for (const PF_ParamDef& def : effect.added) {
            if (def.uu.id == id) return def;
        }
        throw std::out_of_range("not added");
    }
};

// Whether the type-specific part of a definition is all zero bytes.
bool TypePartIsZero(const PF_ParamDef& def) {
    // Looking at the raw bytes covers whichever member of the union a leftover value was written
    // through.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&def.u);
    return std::all_of(bytes, bytes + sizeof def.u, [](unsigned char b) { return b == 0; });
}

TEST(ParamsSetup, DeclaresTwentyParametersInOrder) {
    ParamsSetupRun run;
    EXPECT_EQ(run.result, PF_Err_NONE);
    EXPECT_EQ(run.effect.out_data.num_params, 21);
    // Stops here on a size mismatch, since the loop indexes both sequences with the same i.
    ASSERT_EQ(run.effect.added.size(), std::size(kExpected));
    for (std::size_t i = 0; i < std::size(kExpected); ++i) {
        SCOPED_TRACE("parameter index " + std::to_string(i + 1));
        const PF_ParamDef& def = run.effect.added[i];
        const ExpectedDeclaration& expected = kExpected[i];
        // An index of -1 asks the host to append, so the call order alone fixes the parameter
        // indices.
        EXPECT_EQ(run.effect.add_indices[i], -1);
        EXPECT_EQ(def.uu.id, expected.id);
        EXPECT_EQ(def.param_type, expected.type);
        EXPECT_STREQ(def.name, expected.name);
        EXPECT_EQ(def.flags, expected.flags);
        EXPECT_EQ(def.ui_flags, expected.ui_flags);
    }
}

// The host is handed exactly the definitions the other faces read as the
// declared ones: same fields, same values, same choice texts.
TEST(ParamsSetup, AddsTheDeclaredDefinitions) {
    ParamsSetupRun run;
    ASSERT_EQ(run.effect.added.size(), std::size_t{PARAM_COUNT - 1});
    const EffectParamDefs& declared = DeclaredParamDefs();
    for (std::size_t i = 0; i < run.effect.added.size(); ++i) {
        SCOPED_TRACE("parameter index " + std::to_string(i + 1));
        const PF_ParamDef& added = run.effect.added[i];
        // The declared table keeps slot 0 for the input layer, hence the shift by one.
        const PF_ParamDef& def = declared[i + 1];
        EXPECT_EQ(added.uu.id, def.uu.id);
        EXPECT_EQ(added.param_type, def.param_type);
        EXPECT_STREQ(added.name, def.name);
        EXPECT_EQ(added.flags, def.flags);
        EXPECT_EQ(added.ui_flags, def.ui_flags);
        // The byte comparison includes text pointers such as namesptr, so both definitions must
        // point at the same string, not just at equal text.
        EXPECT_EQ(std::memcmp(&added.u, &def.u, sizeof def.u), 0);
    }
}

// A popup starting at its first choice.
void ExpectPopup(const PF_PopupDef& popup, A_short num_choices, const char* choices) {
    EXPECT_EQ(popup.num_choices, num_choices);
    // Popup choices are numbered from 1, so the first entry is 1, not 0.
    EXPECT_EQ(popup.dephault, 1);
    EXPECT_EQ(popup.value, 1);
    EXPECT_STREQ(popup.namesptr, choices);
}

TEST(ParamsSetup, DefinitionValuesByType) {
    ParamsSetupRun run;
    ExpectPopup(run.Added(2).u.pd, 4, "Square|Diamond|Triangle|Hex");

    const PF_ParamDef& center = run.Added(3);
    // Point defaults are 16.16 fixed-point percentages: 0x0032 in the upper half is 50, so
    // 0x00320000 means 50 %, the middle of the layer.
    EXPECT_EQ(center.u.td.x_value, 0x00320000);
    EXPECT_EQ(center.u.td.x_dephault, 0x00320000);
    EXPECT_EQ(center.u.td.y_value, 0x00320000);
    EXPECT_EQ(center.u.td.y_dephault, 0x00320000);
    EXPECT_EQ(center.u.td.restrict_bounds, 0);

    ExpectPopup(run.Added(4).u.pd, 2, "Vertex|Face");

    const PF_ParamDef& rotation = run.Added(5);
    EXPECT_EQ(rotation.u.ad.value, 0);
    EXPECT_EQ(rotation.u.ad.dephault, 0);

    struct FloatSlider {
        A_long id;
        double value;
        float valid_min, valid_max, slider_min, slider_max, dephault;
        A_short display_flags;
    };
    // The slider range lies within the valid range in each row: Cell Size accepts 2..8000, but its
    // slider spans 4..1000.
    const FloatSlider sliders[] = {
        {6, 100, 2, 8000, 4, 1000, 100, 0},   // Cell Size
        {7, 100, 10, 1000, 10, 400, 100, 1},  // Cell Scale U
        {8, 100, 10, 1000, 10, 400, 100, 1},  // Cell Scale V
        {18, 2, 0, 8000, 0, 50, 2, 0},        // Line Width
        {20, 100, 0, 100, 0, 100, 100, 1},    // Line Opacity
        {22, 100, 0, 100, 0, 100, 100, 1},    // Opacity
    };
    for (const FloatSlider& expected : sliders) {
        SCOPED_TRACE("identifier " + std::to_string(expected.id));
        const PF_FloatSliderDef& slider = run.Added(expected.id).u.fs_d;
        EXPECT_EQ(slider.value, expected.value);
        EXPECT_EQ(slider.valid_min, expected.valid_min);
        EXPECT_EQ(slider.valid_max, expected.valid_max);
        EXPECT_EQ(slider.slider_min, expected.slider_min);
        EXPECT_EQ(slider.slider_max, expected.slider_max);
        EXPECT_EQ(slider.dephault, expected.dephault);
        EXPECT_EQ(slider.precision, 1);
        EXPECT_EQ(slider.display_flags, expected.display_flags);
        EXPECT_EQ(slider.fs_flags, 0u);
        EXPECT_EQ(slider.curve_tolerance, 0.0f);
    }

    const PF_ColorDef& color = run.Added(19).u.cd;
    for (const PF_Pixel& pixel : {color.value, color.dephault}) {
        EXPECT_EQ(pixel.alpha, 255);
        EXPECT_EQ(pixel.red, 255);
        EXPECT_EQ(pixel.green, 255);
        EXPECT_EQ(pixel.blue, 255);
    }

    ExpectPopup(run.Added(21).u.pd, 26,
                "None|Normal|Stencil Alpha|Silhouette Alpha|(-|Add|Negative Add|Multiply|"
                "Screen|(-|Overlay|Soft Light|Hard Light|Linear Light|(-|Lighten|Darken|"
                "Difference|(-|Hue|Saturation|Color|Luminosity|(-|Dither|Dither Only");

    const PF_CheckBoxDef& antialiasing = run.Added(25).u.bd;
    EXPECT_EQ(antialiasing.value, 1);
    EXPECT_EQ(antialiasing.dephault, 1);
    // The label is empty, but its pointer must still be set.
    ASSERT_NE(antialiasing.nameptr, nullptr);
    EXPECT_STREQ(antialiasing.nameptr, "");

    const PF_ParamDef& seed_def = run.Added(26);
    const PF_SliderDef& seed = seed_def.u.sd;
    EXPECT_EQ(seed.value, 1000);
    EXPECT_EQ(seed.dephault, 1000);
    EXPECT_EQ(seed.valid_min, 0);
    EXPECT_EQ(seed.valid_max, 9999);
    EXPECT_EQ(seed.slider_min, 0);
    EXPECT_EQ(seed.slider_max, 9999);
    EXPECT_STREQ(seed.value_str, "");
    EXPECT_STREQ(seed.value_desc, "");

    // Group boundaries carry nothing beyond type, name, identifier and flags.
    for (A_long id : {1, 9, 10, 23, 24, 27}) {
        SCOPED_TRACE("group identifier " + std::to_string(id));
        EXPECT_TRUE(TypePartIsZero(run.Added(id)));
    }
}

// The choice numbers count the five dividers.
TEST(ParamsSetup, DitherChoicesAreNumbers25And26) {
    ParamsSetupRun run;
    std::vector<std::string> choices;
    std::string list = run.Added(21).u.pd.namesptr;
    for (std::size_t start = 0;;) {
        const std::size_t bar = list.find('|', start);
        // At the last choice bar is npos, and npos - start is still long enough for substr to take
        // the rest. For "a|b" the passes give "a" from position 0 and "b" from position 2.
        choices.push_back(list.substr(start, bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    ASSERT_EQ(choices.size(), 26u);
    // Number 25 sits at position 24; the dividers before it are numbers 5, 10, 15, 19 and 24.
    EXPECT_EQ(choices[25 - 1], "Dither");
    EXPECT_EQ(choices[26 - 1], "Dither Only");
}

// added_ids lists the identifiers the host was offered, the refused one included. num_params_set
// tells whether the count is written despite the error.
struct AddFailureCase {
    const char* what;
    A_long failing_id;
    std::vector<A_long> added_ids;
    bool num_params_set;
};

TEST(ParamsSetup, AddFailuresStopOrDefer) {
    constexpr PF_Err kError = 4;
    // Refusing 1 is deferred: 5, 9, 10, 21, 23, 24, 25 and 27 are then skipped while the others
    // are still offered, and the count is written although the error is returned. Refusing 2 or 26
    // ends the setup, so the count keeps its marker.
    const AddFailureCase cases[] = {
        {"a stop parameter returns at once", 2, {1, 2}, false},
        {"the first group defers every later deferrable one",
         1,
         {1, 2, 3, 4, 6, 7, 8, 18, 19, 20, 22, 26},
         true},
        {"a failed Blend Mode skips the deferrable ones after it",
         21,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 18, 19, 20, 21, 22, 26},
         true},
        {"the last stop parameter",
         26,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 18, 19, 20, 21, 22, 23, 24, 25, 26},
         false},
    };
    for (const AddFailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        ParamsSetupRun run(c.failing_id, kError);
        EXPECT_EQ(run.result, kError);
        EXPECT_EQ(run.AddedIds(), c.added_ids);
        EXPECT_EQ(run.effect.out_data.num_params, c.num_params_set ? 21 : 77);
    }
}

// A refused parameter the effect can do without is held back as the result;
// a refused one it cannot do without ends the setup, and its code wins.
TEST(ParamsSetup, TwoFailedAddsReturnTheStoppingOne) {
    TestHost host;
    TestEffect effect(host);
    effect.add_errors_by_id = {{5, 4}, {19, 7}};  // "Grid Rotation", then "Line Color"
    effect.out_data.num_params = 77;
    EXPECT_EQ(ParamsSetup(&effect.in_data, &effect.out_data), 7);
    // The setup got past the refused 5 but offers nothing after 19.
    EXPECT_EQ(effect.added.back().uu.id, 19);
    EXPECT_EQ(effect.out_data.num_params, 77);
}

}  // namespace
}  // namespace trellisant::testing
