// The command line's own values: option names of parameters, the option
// named in a parameter's error, frames, sizes, downsample factors, frame
// rates and keyframe options.
#include "offline_host/program/command_line_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

namespace trellisant::offline {
namespace {

// Checks how command-line text becomes typed values and which texts are refused with a UsageError.
// The parameter tests start from Declared, which zero-fills a definition and sets only type and
// name, add limits or choices where the type needs them, and register it with AddDeclaredParam, so
// a table index is the order of registration. ParseOptionValue then reads text against such an
// entry. The keyframe tests need no table: they parse a frame rate first and hand it to
// ParseKeyOption, which needs it to turn frames into seconds. Names given to Declared must fit
// def.name, since strcpy checks no length.
PF_ParamDef Declared(PF_ParamType type, const char* name) {
    PF_ParamDef def{};
    def.param_type = type;
    std::strcpy(def.name, name);
    return def;
}

TEST(ParamOptions, NamesFollowTheDeclaredNames) {
    // A layer and a group start take no value from the command line, so their option name is
    // empty.
    EXPECT_EQ(OptionNameOf(Declared(PF_Param_LAYER, "Input")), "");
    EXPECT_EQ(OptionNameOf(Declared(PF_Param_GROUP_START, "Grid")), "");
    EXPECT_EQ(OptionNameOf(Declared(PF_Param_POPUP, "Blend Mode")), "blend-mode");
    EXPECT_EQ(OptionNameOf(Declared(PF_Param_FLOAT_SLIDER, "Cell Size")), "cell-size");
    // Spaces, underscores and punctuation all act as separators: a run of them becomes one hyphen,
    // and those at either end are dropped.
    EXPECT_EQ(OptionNameOf(Declared(PF_Param_SLIDER, " Cell  Scale_U (%) ")), "cell-scale-u");
}

TEST(ParamOptions, ValueErrorsNameTheParameterAndTheOption) {
    std::vector<HostParam> table;
    PF_ParamDef def = Declared(PF_Param_FLOAT_SLIDER, "Cell Size");
    // Declared leaves both limits at zero, so a range that contains the 37 parsed below has to be
    // set before the definition is added.
    def.u.fs_d.valid_min = 2;
    def.u.fs_d.valid_max = 8000;
    AddDeclaredParam(table, def);
    EXPECT_EQ(ParseOptionValue(table[0], "cell-size", "37").v[0], 37);
    try {
        ParseOptionValue(table[0], "cell-size", "abc");
        // Reached only when the parse did not throw. An exception of another type passes the catch
        // and fails the test too.
        ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
        EXPECT_STREQ(error.what(), "\"Cell Size\" (--cell-size): \"abc\" is not a number");
    }
}

// The spellings the frei0r filter and the editors take, and the colour
// alpha that would otherwise be lost without a word.
TEST(ParamOptions, ValuesAsTheFilterAndTheEditorsWriteThem) {
    std::vector<HostParam> table;
    PF_ParamDef popup = Declared(PF_Param_POPUP, "Blend Mode");
    popup.u.pd.num_choices = 4;
    // Choices count from 1 and the divider "(-" uses up a number, so "Dither Only" is 4 and 3
    // can't be chosen.
    popup.u.pd.namesptr = "None|Soft Light|(-|Dither Only";
    AddDeclaredParam(table, popup);
    AddDeclaredParam(table, Declared(PF_Param_POINT, "Grid Center"));
    AddDeclaredParam(table, Declared(PF_Param_COLOR, "Line Color"));
    // Percentages are taken of this size: "25%, 7" gives 25% of 200 = 50 for x, while the plain 7
    // stays in pixels. Points outside the layer are allowed, so "-10%,150%" gives -20 and 150.
    const LayerSize layer{200, 100};
    struct Case {
        std::size_t param;
        const char* text;
        ParamValue expected;
    };
    for (const Case& c : {
             // Whole value arrays are compared, so slots a type does not use must be zero. Colours
             // are stored alpha first: "#102030" gives 255 for the absent alpha, then 16, 32 and
             // 48.
             Case{0, "soft_light", {{2}}},
             Case{0, "SoftLight", {{2}}},
             Case{0, "SOFT-LIGHT", {{2}}},
             Case{0, " dither only ", {{4}}},
             Case{0, "4", {{4}}},
             Case{1, "50%,50%", {{100, 50}}},
             Case{1, "25%, 7", {{50, 7}}},
             Case{1, "-10%,150%", {{-20, 150}}},
             Case{1, "3,4", {{3, 4}}},
             Case{2, "#ff102030", {{255, 16, 32, 48}}},
             Case{2, "#102030", {{255, 16, 32, 48}}},
         }) {
        EXPECT_EQ(ParseOptionValue(table[c.param], "x", c.text, layer).v, c.expected.v) << c.text;
    }
    // The first entry spells out the tuple type because the bare braces after it give the compiler
    // nothing to deduce it from.
    for (const auto& [param, option, text, message] :
         {std::tuple<std::size_t, const char*, const char*, const char*>{
              0, "blend-mode", "3", "\"Blend Mode\" (--blend-mode): choice 3 is a divider line"},
          {0, "blend-mode", "softlite", "\"Blend Mode\" (--blend-mode): unknown choice"},
          {1, "grid-center", "50%", "\"Grid Center\" (--grid-center): \"50%\" is not a point"},
          {1, "grid-center", "x%,1", "\"Grid Center\" (--grid-center): \"x%,1\" is not a point"},
          {2, "line-color", "#80FF0000",
           "\"Line Color\" (--line-color): \"#80FF0000\" sets an alpha of 80, but the colour has "
           "no "
           "alpha: give #RRGGBB and set the opacity with --line-opacity"}}) {
        try {
            ParseOptionValue(table[param], option, text, layer);
            ADD_FAILURE() << text << " accepted";
        } catch (const UsageError& error) {
            // Only the start is compared, so a message may go on with further help after the
            // expected part.
            EXPECT_EQ(std::string(error.what()).substr(0, std::strlen(message)), message);
        }
    }
}

TEST(ParamOptions, ClosestNameIsALikelyTypoOrNothing) {
    const std::vector<std::string> names = {"--cell-size", "--cell-scale-u", "--line-width"};
    EXPECT_EQ(ClosestName("--cell-sise", names), "--cell-size");
    EXPECT_EQ(ClosestName("--CELL-SIZE", names), "--cell-size");
    EXPECT_EQ(ClosestName("--lien-width", names), "--line-width");  // neighbours swapped
    // A name that merely begins like an option is no typo: "--cell" lacks five characters of
    // "--cell-size", too many for a suggestion.
    EXPECT_EQ(ClosestName("--cell", names), "");
    EXPECT_EQ(ClosestName("--frames", names), "");
    EXPECT_EQ(ClosestName("", names), "");
    EXPECT_EQ(ClosestName(std::string(100000, 'x'), names), "");
}

TEST(Keyframes, KeyOptionTimesInFramesOrSeconds) {
    const FrameRate rate = ParseFrameRate("30000/1001");
    EXPECT_EQ(rate.time_scale, 30000u);
    EXPECT_EQ(rate.time_step, 1001);
    // A decimal rate becomes a whole-number ratio: two decimals give a step of 100, so 29.97 is
    // 2997/100 and not 30000/1001.
    EXPECT_EQ(ParseFrameRate("29.97").time_scale, 2997u);
    EXPECT_EQ(ParseFrameRate("29.97").time_step, 100);
    EXPECT_EQ(ParseFrameRate("24").time_step, 1);
    EXPECT_THROW(ParseFrameRate("0"), UsageError);
    EXPECT_THROW(ParseFrameRate("fast"), UsageError);
    EXPECT_THROW(ParseFrameRate("1.00000000000000000000"),
                 UsageError);  // too many decimals, no overflow

    const FrameRate film = ParseFrameRate("24");
    // A bare number after the @ counts frames: 48 frames at 24 a second are 2.0 seconds.
    KeyOption key = ParseKeyOption("grid-rotation@48=90", film);
    EXPECT_EQ(key.name, "grid-rotation");
    EXPECT_DOUBLE_EQ(key.seconds, 2.0);
    EXPECT_EQ(key.value, "90");
    // With the suffix "s" the time is already in seconds and the frame rate plays no part. Leading
    // dashes are dropped from the name, so both spellings find the same parameter.
    key = ParseKeyOption("--line-color@1.5s=#FF0000", film);
    EXPECT_EQ(key.name, "line-color");
    EXPECT_DOUBLE_EQ(key.seconds, 1.5);
    EXPECT_EQ(key.value, "#FF0000");
    // In turn: no time, no name, a time that is not a number, and no value.
    for (const char* bad : {"grid-rotation=90", "@2=90", "grid-rotation@x=90", "grid-rotation@2"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseKeyOption(bad, film), UsageError);
    }
}

TEST(CommandLineValues, FramesSizesAndFractions) {
    EXPECT_EQ(ParseFrameRange("7").first, 7);
    EXPECT_EQ(ParseFrameRange("3-10").last, 10);
    // A reversed range is an error rather than being swapped or treated as empty.
    EXPECT_THROW(ParseFrameRange("10-3"), UsageError);
    EXPECT_THROW(ParseFrameRange("-3"), UsageError);
    // The parentheses around the array keep the macro from splitting its arguments at the comma
    // inside the braces.
    EXPECT_EQ(ParseSize("256x128", "--tile"), (std::array<int, 2>{256, 128}));
    EXPECT_THROW(ParseSize("0x10", "--tile"), UsageError);
    EXPECT_THROW(ParseSize("99999x10", "--size"), UsageError);
    const PF_RationalScale half = ParseFraction("1/2", "--downsample");
    EXPECT_EQ(half.num, 1);
    EXPECT_EQ(half.den, 2u);
    // A downsample factor can't enlarge, and a zero on either side is refused, so later size
    // arithmetic gets neither a zero divisor nor a zero scale.
    EXPECT_THROW(ParseFraction("2/1", "--downsample"), UsageError);
    EXPECT_THROW(ParseFraction("1/0", "--downsample"), UsageError);
    EXPECT_THROW(ParseFraction("0/3", "--downsample"), UsageError);
}

}  // namespace
}  // namespace trellisant::offline
