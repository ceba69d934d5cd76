// The frei0r parameter mapping: what each frei0r value means in the
// plug-in's units, what is ignored or clamped, and the ffmpeg parameter
// string that reproduces a set of plug-in values.
#include "frei0r/frei0r_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "host_api/param_values.h"

namespace trellisant::frei0r {
namespace {

// Checks the conversion between frei0r values and the plug-in's parameter definitions, in both
// directions. A test usually starts from DefaultParamDefs for a frame, looks up a table entry with
// Param, applies SetDouble, SetColor or SetChoice, and then inspects the definition that entry's
// index selects. The later tests go the other way: FfmpegFilterParams turns definitions into text,
// and a small reader feeds that text back through the same setters. The frame size goes into these
// calls because positions are fractions of it. Width and height differ here, so mixing up the axes
// changes the results.
constexpr FrameSize kFrame{96, 64};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Searches the table linearly and throws on an unknown name, so a misspelt name fails the test
// instead of picking another entry. The reference points into the table, which therefore has to
// outlive the call.
const Frei0rParam& Param(const std::string& name) {
    for (const Frei0rParam& param : Frei0rParams()) {
        if (param.name == name) return param;
    }
    throw std::invalid_argument("no frei0r parameter " + name);
}

// The value fields of a definition, as text, to compare and to print.
std::string ValueOf(const PF_ParamDef& def) {
    char text[96];
    switch (def.param_type) {
        case PF_Param_POPUP: std::snprintf(text, sizeof text, "choice %d", def.u.pd.value); break;
        case PF_Param_POINT:
            std::snprintf(text, sizeof text, "point %d,%d", def.u.td.x_value, def.u.td.y_value);
            break;
        case PF_Param_ANGLE: std::snprintf(text, sizeof text, "angle %d", def.u.ad.value); break;
        // Hexadecimal floating point shows the exact double, so two texts match only if the values
        // do; a rounded decimal form would hide small round-trip errors.
        case PF_Param_FLOAT_SLIDER: std::snprintf(text, sizeof text, "%a", def.u.fs_d.value); break;
        case PF_Param_SLIDER: std::snprintf(text, sizeof text, "slider %d", def.u.sd.value); break;
        case PF_Param_CHECKBOX:
            std::snprintf(text, sizeof text, "checkbox %d", def.u.bd.value);
            break;
        case PF_Param_COLOR: {
            const PF_Pixel& c = def.u.cd.value;
            // Alpha is left out because a frei0r colour carries only red, green and blue.
            std::snprintf(text, sizeof text, "colour %d %d %d", c.red, c.green, c.blue);
            break;
        }
        // Types not listed above all give an empty text, so two such definitions compare equal
        // whatever they hold.
        default: text[0] = '\0';
    }
    return text;
}

TEST(Frei0rParams, EveryUserParameterInThePluginOrderWithItsFrei0rType) {
    const std::pair<const char*, Frei0rType> expected[] = {
        {"Grid Geometry", Frei0rType::kString}, {"Grid Center X", Frei0rType::kDouble},
        {"Grid Center Y", Frei0rType::kDouble}, {"Grid Anchor", Frei0rType::kString},
        {"Grid Rotation", Frei0rType::kDouble}, {"Cell Size", Frei0rType::kDouble},
        {"Cell Scale U", Frei0rType::kDouble},  {"Cell Scale V", Frei0rType::kDouble},
        {"Line Width", Frei0rType::kDouble},    {"Line Color", Frei0rType::kColor},
        {"Line Opacity", Frei0rType::kDouble},  {"Blend Mode", Frei0rType::kString},
        {"Opacity", Frei0rType::kDouble},       {"Antialiasing", Frei0rType::kBool},
        {"Dither Seed", Frei0rType::kDouble},
    };
    const auto& params = Frei0rParams();
    // This has to stop the test on a mismatch, because the loop below indexes expected with the
    // table's own size.
    ASSERT_EQ(params.size(), std::size(expected));
    for (std::size_t i = 0; i < params.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(params[i].name, expected[i].first);
        EXPECT_EQ(params[i].type, expected[i].second);
        EXPECT_FALSE(params[i].explanation.empty());
    }
    // The popups keep the plug-in's numbering, dividers included, so a
    // choice's number is the value the plug-in stores.
    EXPECT_EQ(FindChoice(Param("Blend Mode"), "Dither"), 25);
    EXPECT_EQ(FindChoice(Param("Blend Mode"), "Dither Only"), 26);
    EXPECT_EQ(FindChoice(Param("Blend Mode"), "Soft Light"), 12);
    // Numbering starts at 1, so 26 entries make "Dither Only", number 26, the last one.
    EXPECT_EQ(Param("Blend Mode").choices.size(), 26u);
    EXPECT_EQ(FindChoice(Param("Grid Geometry"), "Hex"), 4);
    EXPECT_EQ(FindChoice(Param("Grid Anchor"), "Face"), 2);
}

// The plug-in's defaults, but for Blend Mode: on a clip the lines are drawn
// over the picture.
TEST(Frei0rParams, DefaultsAreThePluginsWithTheCentreInTheMiddleOfTheFrame) {
    const EffectParamDefs defs = DefaultParamDefs(kFrame);
    // Point coordinates are 16.16 fixed point in whole-frame pixels: half of 96 is 48, stored as
    // 48 * 65536.
    EXPECT_EQ(defs[GRID_CENTER].u.td.x_value, ToFixed(48));
    EXPECT_EQ(defs[GRID_CENTER].u.td.y_value, ToFixed(32));
    EXPECT_EQ(defs[CELL_SIZE].u.fs_d.value, 100.0);
    EXPECT_EQ(defs[LINE_WIDTH].u.fs_d.value, 2.0);
    EXPECT_EQ(defs[BLEND_MODE].u.pd.value, blend_mode::kNormal);
    // The popup's default has to change along with its value, or the definition would still
    // advertise another mode as its default.
    EXPECT_EQ(defs[BLEND_MODE].u.pd.dephault, blend_mode::kNormal);
    EXPECT_EQ(defs[DITHER_SEED].u.sd.value, 1000);
    // And in frei0r's terms, as hosts read them back for their interfaces.
    EXPECT_EQ(GetDouble(Param("Cell Size"), kFrame, defs), 0.1);
    // The seed is scaled by 10000, so 1000 reads back as 0.1, while Cell Size reaches the same 0.1
    // from 100 / 1000.
    EXPECT_EQ(GetDouble(Param("Dither Seed"), kFrame, defs), 0.1);
    EXPECT_EQ(GetDouble(Param("Antialiasing"), kFrame, defs), 1.0);
    EXPECT_EQ(GetDouble(Param("Grid Center X"), kFrame, defs), 0.5);
    EXPECT_EQ(GetDouble(Param("Grid Center Y"), kFrame, defs), 0.5);
    EXPECT_EQ(GetChoice(Param("Blend Mode"), defs), "Normal");
    EXPECT_NE(Param("Blend Mode").explanation.find("default Normal"), std::string::npos);
}

// A frei0r double, and what the plug-in receives.
struct DoubleCase {
    const char* name;
    double value;
    double plugin;  // float slider value, degrees, seed, checkbox or pixels
};

// Reads back the one number that a frei0r double controls. Two table entries share the single
// point definition, so param.axis decides which coordinate belongs to this entry; the other types
// hold one value each. A popup or colour gives NaN, which equals nothing and so fails the
// comparison in the caller.
double PluginValue(const Frei0rParam& param, const PF_ParamDef& def) {
    switch (def.param_type) {
        case PF_Param_POINT:
            return FromFixed(param.axis == 0 ? def.u.td.x_value : def.u.td.y_value);
        case PF_Param_FLOAT_SLIDER: return def.u.fs_d.value;
        case PF_Param_ANGLE: return FromFixed(def.u.ad.value);
        case PF_Param_SLIDER: return def.u.sd.value;
        case PF_Param_CHECKBOX: return def.u.bd.value;
        default: return kNaN;
    }
}

TEST(Frei0rParams, DoublesScaleIntoThePluginsUnitsAndClampToItsValidRange) {
    // Positions are fractions of the frame. Positions and angles stop at
    // -32767..32767 pixels and degrees, where `trellisant` stops too.
    const DoubleCase cases[] = {
        {"Grid Rotation", 0.125, 45.0},
        {"Grid Rotation", -0.25, -90.0},
        {"Grid Rotation", 2.5, 900.0},
        {"Cell Size", 0.1, 100.0},
        {"Cell Size", 0.0625, 62.5},
        {"Cell Size", 0.0, 2.0},
        {"Cell Size", 8.0, 8000.0},
        {"Cell Size", 100.0, 8000.0},
        {"Cell Scale U", 0.25, 250.0},
        {"Cell Scale V", 0.005, 10.0},
        {"Cell Scale V", 1.0, 1000.0},
        {"Line Width", 0.04, 4.0},
        {"Line Width", -1.0, 0.0},
        {"Line Opacity", 0.8, 80.0},
        {"Opacity", 1.5, 100.0},
        {"Dither Seed", 0.12346, 1235.0},
        {"Dither Seed", 1.0, 9999.0},
        {"Dither Seed", -0.1, 0.0},
        {"Antialiasing", 0.49, 0.0},
        {"Antialiasing", 0.5, 1.0},
        {"Antialiasing", 7.0, 1.0},
        {"Grid Center X", 0.25, 24.0},
        {"Grid Center Y", 0.75, 48.0},
        {"Grid Center Y", 1.5, 96.0},  // off the frame
        {"Grid Center X", -1e12, -32767.0},
        {"Grid Center Y", 1e12, 32767.0},
        {"Grid Center X", 32767.5 / 96, 32767.0},
        {"Grid Rotation", 91.0, 32760.0},
        {"Grid Rotation", 92.0, 32767.0},
        {"Grid Rotation", -1e300, -32767.0},
    };
    for (const DoubleCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        // Fresh defaults for each case keep a value set by an earlier one from making a later one
        // pass.
        EffectParamDefs defs = DefaultParamDefs(kFrame);
        const Frei0rParam& param = Param(c.name);
        // A clamped value still counts as accepted, so the setter returns true for the
        // out-of-range cases too.
        ASSERT_TRUE(SetDouble(param, c.value, kFrame, defs));
        EXPECT_DOUBLE_EQ(PluginValue(param, defs[param.index]), c.plugin);
    }
}

TEST(Frei0rParams, ColoursAndChoicesReachThePlugin) {
    EffectParamDefs defs = DefaultParamDefs(kFrame);
    ASSERT_TRUE(SetColor(Param("Line Color"), {1.0f, 0.5f, 0.0f}, defs));
    // A reference into defs, so the checks after the second SetColor see the new colour without
    // fetching it again.
    const PF_Pixel& colour = defs[LINE_COLOR].u.cd.value;
    EXPECT_EQ(colour.red, 255);
    // 0.5 * 255 is 127.5, which rounds up to 128.
    EXPECT_EQ(colour.green, 128);
    EXPECT_EQ(colour.blue, 0);
    // Channels are clamped one by one: 2.0 becomes 255 and -1.0 becomes 0, while 0.2 still
    // converts normally to 51.
    ASSERT_TRUE(SetColor(Param("Line Color"), {2.0f, -1.0f, 0.2f}, defs));
    EXPECT_EQ(colour.red, 255);
    EXPECT_EQ(colour.green, 0);
    EXPECT_EQ(colour.blue, 51);

    const Frei0rParam& blend = Param("Blend Mode");
    for (const char* spelling :
         {"soft light", "SOFT_LIGHT", "SoftLight", "soft-light", " Soft Light "}) {
        SCOPED_TRACE(spelling);
        // Choice 1 is put back before each spelling, so the 12 expected below must come from this
        // call and not from the previous round.
        defs[BLEND_MODE].u.pd.value = 1;
        ASSERT_TRUE(SetChoice(blend, spelling, defs));
        EXPECT_EQ(defs[BLEND_MODE].u.pd.value, 12);
        // Whatever spelling was given, reading back yields the table's own name.
        EXPECT_EQ(GetChoice(blend, defs), "Soft Light");
    }
}

TEST(Frei0rParams, NonFiniteNumbersAndUnknownChoicesKeepTheLastGoodValue) {
    EffectParamDefs defs = DefaultParamDefs(kFrame);
    ASSERT_TRUE(SetDouble(Param("Cell Size"), 0.05, kFrame, defs));
    ASSERT_TRUE(SetChoice(Param("Blend Mode"), "Dither", defs));
    ASSERT_TRUE(SetDouble(Param("Grid Center X"), 0.25, kFrame, defs));
    ASSERT_TRUE(SetColor(Param("Line Color"), {0.0f, 1.0f, 0.0f}, defs));
    // Copied after four parameters were moved off their defaults, so a setter that resets to the
    // default on bad input is caught as well as one that stores the bad value.
    const EffectParamDefs good = defs;

    for (const Frei0rParam& param : Frei0rParams()) {
        if (param.type == Frei0rType::kDouble || param.type == Frei0rType::kBool) {
            for (double bad : {kNaN, kInf, -kInf}) {
                EXPECT_FALSE(SetDouble(param, bad, kFrame, defs)) << param.name;
            }
        }
    }
    const float nan_f = std::numeric_limits<float>::quiet_NaN();
    // Only the middle channel is bad, yet the whole colour must stay as it was; storing red before
    // checking green would show up in the final comparison.
    EXPECT_FALSE(SetColor(Param("Line Color"), {0.5f, nan_f, 0.5f}, defs));
    EXPECT_FALSE(
        SetColor(Param("Line Color"), {0.5f, 0.5f, std::numeric_limits<float>::infinity()}, defs));
    // These cover an empty text, a valid name with extra words or letters, two names joined by
    // ffmpeg's separator, and a byte outside ASCII. A match on the beginning of a name alone would
    // wrongly accept some of them.
    for (const char* bad : {"", "(-", "Dither Only Please", "Ditherr", "Normal|Add", "None\xff"}) {
        EXPECT_FALSE(SetChoice(Param("Blend Mode"), bad, defs)) << bad;
    }
    EXPECT_FALSE(SetChoice(Param("Blend Mode"), nullptr, defs));
    // A value of one type given to a parameter of another changes nothing.
    EXPECT_FALSE(SetDouble(Param("Blend Mode"), 0.5, kFrame, defs));
    EXPECT_FALSE(SetDouble(Param("Line Color"), 0.5, kFrame, defs));
    EXPECT_FALSE(SetChoice(Param("Cell Size"), "Hex", defs));

    // Starts at 1 because index 0 is the input layer, which holds no user value.
    for (int i = 1; i < PARAM_COUNT; ++i) EXPECT_EQ(ValueOf(defs[i]), ValueOf(good[i])) << i;
}

// What the filter reports about a value it refused or clamped: the
// parameter, the value given, what is allowed, and what it holds now.
TEST(Frei0rParams, RefusedAndClampedValuesAreExplained) {
    struct Case {
        const char* param;
        double value;
        const char* expected;  // "" when the value is taken as given
    };
    // Messages give each number in frei0r's terms first and in the plug-in's units in brackets: 60
    // * 1000 is 60000 px, and the range 2..8000 px appears as 0.002..8. The last three cases must
    // stay silent: -0.5 puts the centre at -48 px, which is off the frame but within the limits,
    // and 7 simply switches the checkbox on.
    const Case cases[] = {
        {"Cell Size", 60,
         "\"Cell Size\": 60 (60000 px) is outside 0.002..8 (2..8000 px); "
         "clamped to 8"},
        {"Line Width", -1,
         "\"Line Width\": -1 (-100 px) is outside 0..80 (0..8000 px); "
         "clamped to 0"},
        {"Opacity", 1.5, "\"Opacity\": 1.5 (150 %) is outside 0..1 (0..100 %); clamped to 1"},
        {"Grid Center X", 1000, "\"Grid Center X\": 1000 (96000 px) is outside"},
        {"Dither Seed", 2,
         "\"Dither Seed\": 2 (20000) is outside 0..0.9999 (0..9999); "
         "clamped to 0.9999"},
        {"Cell Size", kNaN, "\"Cell Size\": nan is not a finite number; kept 0.1"},
        {"Cell Size", 0.06, ""},
        {"Grid Center X", -0.5, ""},
        {"Antialiasing", 7, ""},
    };
    for (const Case& c : cases) {
        EffectParamDefs defs = DefaultParamDefs(kFrame);
        std::string problem;
        // The result is ignored because the cases mix refused values, which return false, with
        // clamped and plain ones, which return true.
        SetDouble(Param(c.param), c.value, kFrame, defs, &problem);
        // Only the beginning is compared, which lets the Grid Center X case omit the rest of its
        // message.
        EXPECT_EQ(problem.substr(0, std::string_view(c.expected).size()), c.expected) << problem;
        // An empty expectation matches the beginning of any text, so silence needs its own check.
        if (*c.expected == '\0') {
            EXPECT_EQ(problem, "");
        }
    }
    EffectParamDefs defs = DefaultParamDefs(kFrame);
    std::string problem;
    EXPECT_FALSE(SetChoice(Param("Grid Geometry"), "Hexagon", defs, &problem));
    EXPECT_EQ(problem,
              "\"Grid Geometry\": \"Hexagon\" is not one of Square, Diamond, Triangle, Hex; "
              "kept Square");
    // The escape byte has to appear as '?', so that printing the message cannot send a control
    // sequence to a terminal. The same string is reused from the call above, so a message must
    // replace the old text, not extend it.
    EXPECT_FALSE(SetChoice(Param("Blend Mode"), "\x1b[2J", defs, &problem));
    EXPECT_EQ(problem.substr(0, 20), "\"Blend Mode\": \"?[2J\"");
    // The message reports what is now held, not what was given: 0.5 is stored as 128, and 128 /
    // 255 prints as 0.502.
    ASSERT_TRUE(SetColor(Param("Line Color"), {2.0f, 0.5f, -1.0f}, defs, &problem));
    EXPECT_EQ(problem,
              "\"Line Color\": 2/0.5/-1 is outside 0..1 per channel; clamped to 1/0.502/0");
}

// Reads ffmpeg's filter_params the way ffmpeg's frei0r filter does ('|'
// between values; strtod, "r/g/b" as floats, y/n) into the defs.
EffectParamDefs ReadLikeFfmpeg(const std::string& text, FrameSize frame) {
    EffectParamDefs defs = DefaultParamDefs(frame);
    std::size_t start = 0;
    for (const Frei0rParam& param : Frei0rParams()) {
        // The last value has no separator after it, so a failed search is cut back to the end of
        // the text.
        const std::size_t end = std::min(text.find('|', start), text.size());
        const std::string value = text.substr(start, end - start);
        // After the last value this lies one past the end of the text, so a string with too few
        // values makes the next substr throw std::out_of_range.
        start = end + 1;
        // Stays false unless a setter accepts the value, so a type without a conversion below is
        // reported as a failure.
        bool ok = false;
        switch (param.type) {
            case Frei0rType::kBool:
                ok = SetDouble(param, value == "y" ? 1.0 : 0.0, frame, defs);
                break;
            case Frei0rType::kDouble:
                ok = SetDouble(param, std::strtod(value.c_str(), nullptr), frame, defs);
                break;
            case Frei0rType::kColor: {
                Frei0rColor c{};
                ok = std::sscanf(value.c_str(), "%f/%f/%f", &c.r, &c.g, &c.b) == 3 &&
                     SetColor(param, c, defs);
                break;
            }
            case Frei0rType::kPosition: break;
            case Frei0rType::kString: ok = SetChoice(param, value.c_str(), defs); break;
        }
        EXPECT_TRUE(ok) << param.name << ": " << value;
    }
    return defs;
}

TEST(Frei0rParams, FfmpegFilterParamsOfTheDefaults) {
    // Values follow the table's order, with no names, so reordering the table changes what a given
    // string means. The single centre point yields two values, 48 / 96 and 32 / 64, and the line
    // width of 2 becomes 2 / 100.
    EXPECT_EQ(FfmpegFilterParams(DefaultParamDefs(kFrame), kFrame),
              "Square|0.5|0.5|Vertex|0|0.1|0.1|0.1|0.02|1/1/1|1|Normal|1|y|0.1");
}

TEST(Frei0rParams, FfmpegFilterParamsGiveTheSameValuesBackExactly) {
    // Dividing by 1919 or 1077 rarely gives an exact binary fraction, so the printed positions
    // must carry enough digits to return to the same fixed-point value.
    constexpr FrameSize kOdd{1919, 1077};
    EffectParamDefs defs = DefaultParamDefs(kOdd);
    defs[GRID_GEOMETRY].u.pd.value = 3;
    defs[GRID_CENTER].u.td.x_value = 123456789;  // 1883.77... px
    defs[GRID_CENTER].u.td.y_value = -987654;
    defs[GRID_ANCHOR].u.pd.value = 2;
    // That is 13 units of 1/65536 degree past -350, which is lost if the number of turns is
    // printed too coarsely.
    defs[GRID_ROTATION].u.ad.value = -22937613;  // -350.0001... degrees
    defs[LINE_OPACITY].u.fs_d.value = 33.3;
    defs[OPACITY].u.fs_d.value = 0.1;
    defs[BLEND_MODE].u.pd.value = 26;
    defs[ANTIALIASING].u.bd.value = 0;
    defs[DITHER_SEED].u.sd.value = 9999;
    // Values as typed, whose quotients by the scale do not all multiply back
    // exactly.
    const std::pair<double, double> sizes_and_widths[] = {
        {2.0, 0.0},         {33.3, 0.5},           {123.456, 33.3},
        {0.3 * 1000, 7.77}, {7999.999, 1234.5678}, {8000.0, 8000.0}};
    for (const auto& [size, width] : sizes_and_widths) {
        // Both ends and the middle of the byte range, where a slip in rounding between a byte and
        // a fraction would show.
        for (int level : {0, 1, 127, 128, 254, 255}) {
            SCOPED_TRACE(std::to_string(size) + " " + std::to_string(level));
            defs[CELL_SIZE].u.fs_d.value = size;
            // The scale must not go below its minimum of 10, or the text would be refused: 33.3 /
            // 8 is about 4.2 and becomes 10, while 8000 / 8 stays 1000.
            defs[CELL_SCALE_U].u.fs_d.value = size / 8.0 > 10 ? size / 8.0 : 10.0;
            defs[LINE_WIDTH].u.fs_d.value = width;
            // The pixel's order is alpha, red, green, blue. Alpha stays at 255, and red and blue
            // run in opposite directions so that swapping them is noticed.
            defs[LINE_COLOR].u.cd.value = {255, static_cast<A_u_char>(level), 0,
                                           static_cast<A_u_char>(255 - level)};
            const std::string text = FfmpegFilterParams(defs, kOdd);
            const EffectParamDefs back = ReadLikeFfmpeg(text, kOdd);
            for (int i = 1; i < PARAM_COUNT; ++i) {
                // Compares the stored values exactly, through their text form, with no tolerance.
                EXPECT_EQ(ValueOf(back[i]), ValueOf(defs[i]))
                    << "parameter " << i << " from " << text;
            }
        }
    }
}

// Unlike the setters, which clamp, writing the string must throw when a definition holds something
// that could not be read back unchanged. The values are therefore written straight into the
// definitions, as SetDouble would have limited them first.
TEST(Frei0rParams, FfmpegFilterParamsRefuseWhatTheFilterCannotExpress) {
    struct Refusal {
        ParamIndex index;
        double value;
        const char* named;
    };
    // Most numeric cases sit just past a limit, such as 8000.5 against 8000 or a seed of 10000
    // against 9999. Popup numbers start at 1, so 0 is refused, as is 27 after the last blend mode.
    const Refusal refusals[] = {
        {BLEND_MODE, 5, "\"Blend Mode\""},
        {BLEND_MODE, 27, "\"Blend Mode\""},
        {GRID_GEOMETRY, 0, "\"Grid Geometry\""},
        {CELL_SIZE, 8000.5, "\"Cell Size\""},
        {LINE_WIDTH, kNaN, "\"Line Width\""},
        {DITHER_SEED, 10000, "\"Dither Seed\""},
        {GRID_CENTER, -32767.5, "\"Grid Center X\""},
        {GRID_ROTATION, 32768, "\"Grid Rotation\""},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.named);
        EffectParamDefs defs = DefaultParamDefs(kFrame);
        // The value fields share a union, so the definition's type decides which member receives
        // the number; popups fall through to the last branch.
        if (defs[r.index].param_type == PF_Param_FLOAT_SLIDER) {
            defs[r.index].u.fs_d.value = r.value;
        } else if (defs[r.index].param_type == PF_Param_SLIDER) {
            defs[r.index].u.sd.value = static_cast<A_long>(r.value);
        } else if (defs[r.index].param_type == PF_Param_POINT) {
            // Only x is changed, which is why the message must name Grid Center X and not the Y
            // entry that shares the point.
            defs[r.index].u.td.x_value = ToFixed(r.value);
        } else if (defs[r.index].param_type == PF_Param_ANGLE) {
            defs[r.index].u.ad.value = ToFixed(r.value);
        } else {
            defs[r.index].u.pd.value = static_cast<A_long>(r.value);
        }
        try {
            FfmpegFilterParams(defs, kFrame);
            // Reached only when nothing was thrown; without it, a string that was wrongly accepted
            // would pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(r.named), std::string::npos) << e.what();
        }
    }
    // Positions are divided by the frame size, so a width of 0 leaves no fraction to write, even
    // with default values.
    EXPECT_THROW(FfmpegFilterParams(DefaultParamDefs(kFrame), {0, 64}), std::invalid_argument);
}

}  // namespace
}  // namespace trellisant::frei0r
