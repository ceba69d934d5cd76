// The editors' files against the frei0r mapping they are made from: one
// control per frei0r parameter, in order, whose values the filter accepts;
// sliders over the plug-in's slider range, typing up to its valid range
// where the editor allows it.
#include "editors/kdenlive_effect.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "editors/editor_controls.h"
#include "editors/shotcut_filter.h"
#include "frei0r/frei0r_params.h"

namespace trellisant::editors {
namespace {

using Attributes = std::map<std::string, std::string>;

// One parameter element as Controls reads it back; display stays empty when the element has no
// such text.
struct Control {
    Attributes attributes;
    std::string display;  // paramlistdisplay
};

// The text between open and close at or after from; from moves past close,
// or becomes npos when there is none.
std::string Between(const std::string& text, const std::string& open, const std::string& close,
                    std::size_t& from) {
    const std::size_t start = text.find(open, from);
    // A missing open is passed on as npos, because npos + open.size() would wrap round to a small
    // position and search from there.
    const std::size_t end =
        start == std::string::npos ? start : text.find(close, start + open.size());
    if (end == std::string::npos) {
        from = std::string::npos;
        return {};
    }
    // from works as a cursor, so repeated calls walk through the text. With "[" and "]" on
    // "[x][y]", the first call returns x and leaves from at 3, and the second returns y.
    from = end + close.size();
    return text.substr(start + open.size(), end - start - open.size());
}

// The <parameter> elements: attributes (name="value", no '"' inside) and
// the paramlistdisplay text.
std::vector<Control> Controls(const std::string& xml) {
    std::vector<Control> controls;
    for (std::size_t at = 0;;) {
        // The space after the element name keeps longer names with the same beginning from
        // matching. The tag ends at the first closing angle bracket, so attribute values must not
        // contain one.
        const std::string tag = Between(xml, "<parameter ", ">", at);
        if (at == std::string::npos) break;
        // An empty open matches right at the cursor, so this takes everything up to the closing
        // tag. An element without a closing tag is still recorded, but at becomes npos and the
        // next round ends the loop.
        const std::string inside = Between(xml, "", "</parameter>", at);
        Control control;
        for (std::size_t a = 0;;) {
            // Finds each attribute by its equals sign and steps back to the space before it for
            // the name. In type="list" name="x" the first sign is at 4 with no space before it, so
            // the name starts at 0; the value ends at 10 and the search resumes at 11. Attributes
            // must therefore be separated by spaces.
            const std::size_t equals = tag.find("=\"", a);
            if (equals == std::string::npos) break;
            const std::size_t name = tag.rfind(' ', equals) + 1;  // npos + 1 is 0
            const std::size_t end = tag.find('"', equals + 2);
            control.attributes[tag.substr(name, equals - name)] =
                tag.substr(equals + 2, end - equals - 2);
            a = end + 1;
        }
        // A separate cursor, because inside is its own string; a missing list text must not end
        // the walk over the elements.
        std::size_t d = 0;
        control.display = Between(inside, "<paramlistdisplay>", "</paramlistdisplay>", d);
        controls.push_back(control);
    }
    return controls;
}

// Empty parts are kept: "a;;b" gives three parts, and an empty text gives one empty part. A stray
// separator in a generated list therefore shows up as a wrong count.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == separator) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// Reads the generated XML back through Controls and pairs controls with parameters by position.
// The expected values come from the parameter definitions, which are looked up by param.index, not
// by that position.
TEST(KdenliveEffect, DescribesEveryFrei0rParameterWithValuesTheFilterTakes) {
    const std::string xml = KdenliveEffectXml();
    EXPECT_NE(xml.find(R"(tag="frei0r.trellisant")"), std::string::npos);
    // Kdenlive's search reads the name only.
    EXPECT_NE(xml.find("<name>ZN Trellisant Grid</name>"), std::string::npos);
    std::size_t at = 0;
    EXPECT_NE(Between(xml, "<description>", "</description>", at).find("grid,"), std::string::npos);
    const std::vector<Control> controls = Controls(xml);
    const std::vector<frei0r::Frei0rParam>& params = frei0r::Frei0rParams();
    // Has to stop the test on a mismatch, since the loop below indexes controls by parameter
    // position.
    ASSERT_EQ(controls.size(), params.size());
    const frei0r::EffectParamDefs defs = frei0r::DefaultParamDefs({1, 1});

    for (std::size_t i = 0; i < params.size(); ++i) {
        const frei0r::Frei0rParam& param = params[i];
        // A copy, because operator[] inserts missing keys and so needs a map that can change. A
        // missing attribute reads as empty text, which fails a comparison and makes std::stod
        // throw.
        Attributes a = controls[i].attributes;
        SCOPED_TRACE(param.name);
        EXPECT_EQ(a["name"], param.name);
        const PF_ParamDef& def = defs[param.index];
        switch (def.param_type) {
            case PF_Param_POPUP: {
                ASSERT_EQ(a["type"], "list");
                const std::vector<std::string> values = Split(a["paramlist"], ';');
                // The stored values are separated by semicolons and the displayed ones by commas;
                // both must give the same texts in the same order.
                EXPECT_EQ(Split(controls[i].display, ','), values);
                // Every choice but the dividers, each one the filter knows.
                std::size_t selectable = 0;
                // Adds 0 or 1 per choice: a list of two names with an empty divider between them
                // counts 2.
                for (const std::string& choice : param.choices) selectable += !choice.empty();
                EXPECT_EQ(values.size(), selectable);
                for (const std::string& value : values) {
                    EXPECT_NE(frei0r::FindChoice(param, value.c_str()), 0) << value;
                }
                EXPECT_EQ(frei0r::FindChoice(param, a["default"].c_str()), def.u.pd.dephault);
                break;
            }
            case PF_Param_FLOAT_SLIDER:
                EXPECT_EQ(a["type"], "animated");
                EXPECT_EQ(std::stod(a["factor"]), param.scale);
                // Kdenlive types nothing beyond its slider: the slider range.
                EXPECT_EQ(std::stod(a["min"]), def.u.fs_d.slider_min);
                EXPECT_EQ(std::stod(a["max"]), def.u.fs_d.slider_max);
                // min and max are compared in display units, but the default is stored divided by
                // the factor: with factor 100, a default of 50 is written as 0.5. Multiplying back
                // can round, hence the comparison with a small tolerance.
                EXPECT_DOUBLE_EQ(std::stod(a["default"]) * param.scale, def.u.fs_d.dephault);
                EXPECT_EQ(a["suffix"],
                          def.u.fs_d.display_flags == PF_ValueDisplayFlag_PERCENT ? "%" : " px");
                break;
            case PF_Param_ANGLE:
                EXPECT_EQ(a["type"], "animated");
                EXPECT_EQ(std::stod(a["factor"]), param.scale);
                EXPECT_EQ(a["suffix"], "°");
                break;
            case PF_Param_POINT:
                EXPECT_EQ(a["type"], "animated");
                EXPECT_EQ(a["default"], "0.5");  // the frame's centre
                break;
            case PF_Param_SLIDER:
                // A whole number: not keyframed, no decimals, the whole range.
                EXPECT_EQ(a["type"], "constant");
                EXPECT_EQ(a["decimals"], "0");
                EXPECT_EQ(std::stod(a["factor"]), param.scale);
                EXPECT_EQ(std::stoi(a["min"]), def.u.sd.valid_min);
                EXPECT_EQ(std::stoi(a["max"]), def.u.sd.valid_max);
                EXPECT_DOUBLE_EQ(std::stod(a["default"]) * param.scale, def.u.sd.dephault);
                break;
            case PF_Param_COLOR: EXPECT_EQ(a["type"], "color"); break;
            case PF_Param_CHECKBOX:
                EXPECT_EQ(a["type"], "bool");
                EXPECT_EQ(a["default"], def.u.bd.dephault != 0 ? "1" : "0");
                break;
            // A parameter of a type without a case above fails here instead of passing unchecked.
            default: ADD_FAILURE() << "unexpected parameter type";
        }
    }
}

// The block of QML that starts at "id: <id>", up to its closing brace.
std::string QmlItem(const std::string& qml, const std::string& id) {
    // The line break after the id keeps a longer id with the same beginning from matching, so the
    // id must end its line in the QML.
    const std::size_t start = qml.find("id: " + id + "\n");
    if (start == std::string::npos) return {};
    // Stops at the first closing brace, so anything after a nested block is left out of the
    // result.
    return qml.substr(start, qml.find('}', start) - start);
}

TEST(ShotcutFilter, ListsTheFilterUnderGridWithItsKeyframableNumbers) {
    const std::string meta = ShotcutMetaQml();
    EXPECT_NE(meta.find("mlt_service: 'frei0r.trellisant'"), std::string::npos);
    EXPECT_NE(meta.find("keywords: 'grid,"), std::string::npos);
    // Sampled by name, not taken from the parameter list, so renaming one of these parameters
    // means changing it here as well.
    for (const char* keyframed : {"'Cell Size'", "'Grid Center X'", "'Grid Rotation'"}) {
        EXPECT_NE(meta.find(std::string("property: ") + keyframed), std::string::npos);
    }
    EXPECT_EQ(meta.find("property: 'Dither Seed'"), std::string::npos);  // rounded: not animated
}

// Searches the generated QML as text. Control ids are "p" plus the parameter's position in the
// list, so the generator has to number them in the same order.
TEST(ShotcutFilter, OneControlPerParameterInRealUnits) {
    const std::string ui = ShotcutUiQml();
    const std::vector<frei0r::Frei0rParam>& params = frei0r::Frei0rParams();
    const frei0r::EffectParamDefs defs = frei0r::DefaultParamDefs({1, 1});
    for (std::size_t i = 0; i < params.size(); ++i) {
        const frei0r::Frei0rParam& param = params[i];
        SCOPED_TRACE(param.name);
        const std::string id = "p" + std::to_string(i);
        EXPECT_NE(ui.find("text: '" + param.name + "'"), std::string::npos);
        const PF_ParamDef& def = defs[param.index];
        switch (def.param_type) {
            case PF_Param_POPUP: {
                const std::string combo = QmlItem(ui, id + "Combo");
                for (const std::string& choice : param.choices) {
                    if (choice.empty()) continue;
                    EXPECT_NE(combo.find("'" + choice + "'"), std::string::npos);
                }
                // dephault counts from 1, so a default of 1 is element 0 of choices, dividers
                // included. The text of the choice is what must be stored, not its number.
                EXPECT_NE(
                    ui.find("filter.set('" + param.name + "', '" +
                            param.choices[static_cast<std::size_t>(def.u.pd.dephault - 1)] + "');"),
                    std::string::npos);
                break;
            }
            case PF_Param_FLOAT_SLIDER: {
                const auto text = [](double v) { return Number(v); };
                // from and to are matched as one string, with line break and indentation, so a
                // change to the QML layout fails here even when the values are right.
                EXPECT_NE(QmlItem(ui, id + "Slider")
                              .find("from: " + text(def.u.fs_d.slider_min) +
                                    "\n                to: " + text(def.u.fs_d.slider_max)),
                          std::string::npos);
                EXPECT_NE(QmlItem(ui, id + "Spin")
                              .find("from: " + text(def.u.fs_d.valid_min) +
                                    "\n                to: " + text(def.u.fs_d.valid_max)),
                          std::string::npos);
                // The control shows real units and passes on the value divided by the scale: 50
                // with scale 100 becomes 0.5.
                EXPECT_NE(ui.find("value / " + text(param.scale) + ", " + id + "Keys"),
                          std::string::npos);
                break;
            }
            case PF_Param_COLOR: EXPECT_NE(QmlItem(ui, id + "Color"), ""); break;
            case PF_Param_CHECKBOX: EXPECT_NE(QmlItem(ui, id + "Check"), ""); break;
            // Angles, points and whole numbers end up here and need only a spin control that
            // exists; QmlItem returns empty text for an id it cannot find.
            default: EXPECT_NE(QmlItem(ui, id + "Spin"), ""); break;
        }
    }
    // The groups, in the plug-in's order, as headings.
    const std::size_t grid = ui.find("text: 'Grid'");
    const std::size_t stroke = ui.find("text: 'Stroke'");
    const std::size_t rendering = ui.find("text: 'Rendering'");
    // npos is the largest size_t, so a missing Grid or Stroke heading already breaks the order. A
    // missing Rendering heading would still compare as last, hence its own check.
    EXPECT_TRUE(grid < stroke && stroke < rendering && rendering != std::string::npos);
}

}  // namespace
}  // namespace trellisant::editors
