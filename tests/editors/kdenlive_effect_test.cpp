// Kdenlive's description against the frei0r mapping it is made from: one
// control per frei0r parameter, in order, whose values the filter accepts
// and whose shown range is the plug-in's whole valid range.
#include "editors/kdenlive_effect.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "frei0r/frei0r_params.h"

namespace trellisant::editors {
namespace {

using Attributes = std::map<std::string, std::string>;

// One control as Controls reads it. An attribute absent from the element is absent from the map
// too, and the test's lookups then read it as an empty string.
struct Control {
    Attributes attributes;
    std::string display;  // paramlistdisplay
};

// The text between open and close at or after from; from moves past close,
// or becomes npos when there is none.
std::string Between(const std::string& text, const std::string& open, const std::string& close,
                    std::size_t& from) {
    const std::size_t start = text.find(open, from);
    // A missing open passes its npos on to end, so the single check below covers both a missing
    // open and a missing close.
    const std::size_t end =
        start == std::string::npos ? start : text.find(close, start + open.size());
    if (end == std::string::npos) {
        from = std::string::npos;
        return {};
    }
    from = end + close.size();
    return text.substr(start + open.size(), end - start - open.size());
}

// The <parameter> elements: attributes (name="value", no '"' inside) and
// the paramlistdisplay text.
std::vector<Control> Controls(const std::string& xml) {
    std::vector<Control> controls;
    // The loop has no step of its own: each Between call moves at past what it read, and npos from
    // a failed search ends the loop.
    for (std::size_t at = 0;;) {
        const std::string tag = Between(xml, "<parameter ", ">", at);
        if (at == std::string::npos) break;
        // The empty open matches right at at, just after the tag's '>', so this takes all the text
        // up to the closing tag and leaves at behind it.
        const std::string inside = Between(xml, "", "</parameter>", at);
        Control control;
        for (std::size_t a = 0;;) {
            const std::size_t equals = tag.find("=\"", a);
            if (equals == std::string::npos) break;
            const std::size_t name = tag.rfind(' ', equals) + 1;  // npos + 1 is 0
            const std::size_t end = tag.find('"', equals + 2);
            control.attributes[tag.substr(name, equals - name)] =
                tag.substr(equals + 2, end - equals - 2);
            a = end + 1;
        }
        std::size_t d = 0;
        control.display = Between(inside, "<paramlistdisplay>", "</paramlistdisplay>", d);
        controls.push_back(control);
    }
    return controls;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    // Starting with one part gives n separators n + 1 parts: "a;;b" yields "a", "" and "b", and an
    // empty text yields one empty part.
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

TEST(KdenliveEffect, DescribesEveryFrei0rParameterWithValuesTheFilterTakes) {
    const std::string xml = KdenliveEffectXml();
    EXPECT_NE(xml.find(R"(tag="frei0r.trellisant")"), std::string::npos);
    const std::vector<Control> controls = Controls(xml);
    const std::vector<frei0r::Frei0rParam>& params = frei0r::Frei0rParams();
    // Fatal on a mismatch, because the loop below indexes controls by the parameter's position.
    ASSERT_EQ(controls.size(), params.size());
    const frei0r::EffectParamDefs defs = frei0r::DefaultParamDefs({1, 1});

    for (std::size_t i = 0; i < params.size(); ++i) {
        const frei0r::Frei0rParam& param = params[i];
        // A copy, since operator[] inserts missing keys and so needs a map that isn't const.
        Attributes a = controls[i].attributes;
        SCOPED_TRACE(param.name);
        EXPECT_EQ(a["name"], param.name);
        // The definitions are looked up by param.index, not by i, which only counts frei0r
        // parameters.
        const PF_ParamDef& def = defs[param.index];
        switch (def.param_type) {
            case PF_Param_POPUP: {
                ASSERT_EQ(a["type"], "list");
                const std::vector<std::string> values = Split(a["paramlist"], ';');
                // Values are separated by ';' and shown texts by ',', so a choice containing
                // either character would split and fail here.
                EXPECT_EQ(Split(controls[i].display, ','), values);
                // Every choice but the dividers, each one the filter knows.
                std::size_t selectable = 0;
                for (const std::string& choice : param.choices) selectable += !choice.empty();
                EXPECT_EQ(values.size(), selectable);
                for (const std::string& value : values) {
                    // FindChoice's 0 counts as no match here.
                    EXPECT_NE(frei0r::FindChoice(param, value.c_str()), 0) << value;
                }
                EXPECT_EQ(frei0r::FindChoice(param, a["default"].c_str()), def.u.pd.dephault);
                break;
            }
            case PF_Param_FLOAT_SLIDER:
                EXPECT_EQ(a["type"], "animated");
                EXPECT_EQ(std::stod(a["factor"]), param.scale);
                EXPECT_EQ(std::stod(a["min"]), def.u.fs_d.valid_min);
                EXPECT_EQ(std::stod(a["max"]), def.u.fs_d.valid_max);
                // The default is in frei0r's units while min and max are in the effect's: with a
                // scale of 100, an effect default of 50 is written as 0.5. The comparison allows
                // for the rounding of the product.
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
            // A parameter type without a case above fails here, yet the loop still checks the
            // remaining parameters.
            default: ADD_FAILURE() << "unexpected parameter type";
        }
    }
}

}  // namespace
}  // namespace trellisant::editors
