// The shared value rules at their edges: NaN, infinities and values far
// past any integer type, where a cast would be undefined.
#include "host_api/param_values.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace trellisant {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// About 1.8e308: finite, yet far beyond the 9.2e18 that a long long can hold, so it tests the
// range check apart from infinity.
constexpr double kHuge = std::numeric_limits<double>::max();
constexpr long long kLongLongMin = std::numeric_limits<long long>::min();
constexpr long long kLongLongMax = std::numeric_limits<long long>::max();

TEST(RoundWithin, NearestWithHalvesAwayFromZeroAndEveryDoubleInRange) {
    struct Case {
        double value;
        long long low, high, expected;
    };
    // The long long limits are the hard rows. kLongLongMax has no exact double; converted, it
    // becomes 2^63, one more than the type holds, so comparing with the converted limit does not
    // by itself make a cast valid.
    const Case cases[] = {
        {2.5, 0, 255, 3},
        {-2.5, -10, 10, -3},
        {254.5, 0, 255, 255},
        {255.49, 0, 255, 255},
        {1e300, 0, 255, 255},
        {-1e300, 0, 255, 0},
        {-0.4, 0, 255, 0},
        {kInf, -5, 5, 5},
        {-kInf, -5, 5, -5},
        {kNaN, -5, 5, -5},  // NaN gives low
        {kHuge, kLongLongMin, kLongLongMax, kLongLongMax},
        {-kHuge, kLongLongMin, kLongLongMax, kLongLongMin},
        {9.3e18, kLongLongMin, kLongLongMax, kLongLongMax},  // past 2^63
        {-9.3e18, kLongLongMin, kLongLongMax, kLongLongMin},
        {kNaN, kLongLongMin, kLongLongMax, kLongLongMin},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoundWithin(c.value, c.low, c.high), c.expected)
            << c.value << " in " << c.low << ".." << c.high;
    }
}

TEST(FixedPoint, RoundsSaturatesAndReadsBack) {
    EXPECT_EQ(ToFixed(1.0), 65536);
    // The product, -1474560, is a whole number that a double holds exactly, so comparing an
    // integer with a double is exact here.
    EXPECT_EQ(ToFixed(-22.5), -22.5 * 65536);
    EXPECT_EQ(ToFixed(0.5 / 65536), 1);  // half a step, away from zero
    EXPECT_EQ(ToFixed(-0.5 / 65536), -1);
    // 32767 * 65536 is 2147418112, which still fits in 32 bits. The next line's 40000 would need
    // 2621440000 and saturates instead.
    EXPECT_EQ(ToFixed(kFixedValueLimit), 32767 * 65536);
    EXPECT_EQ(ToFixed(40000.0), std::numeric_limits<PF_Fixed>::max());
    EXPECT_EQ(ToFixed(kInf), std::numeric_limits<PF_Fixed>::max());
    EXPECT_EQ(ToFixed(-kHuge), std::numeric_limits<PF_Fixed>::min());
    // NaN lands on the lowest value, the same choice RoundWithin makes.
    EXPECT_EQ(ToFixed(kNaN), std::numeric_limits<PF_Fixed>::min());
    // All of these are whole multiples of 1/65536, so the trip to fixed point and back loses
    // nothing.
    for (double value : {0.0, 1.0 / 65536, -1883.25, kFixedValueLimit, -kFixedValueLimit}) {
        EXPECT_EQ(FromFixed(ToFixed(value)), value);
    }
}

TEST(FixedPoint, PointsAndUndeclaredAnglesShareOneRange) {
    EXPECT_EQ(kPointRange.low, -32767.0);
    EXPECT_EQ(kPointRange.high, 32767.0);
    // With both limits zero the angle counts as having no declared range and takes the points'
    // range. A range of 0 to 0 therefore cannot be expressed.
    PF_AngleDef undeclared{};
    EXPECT_EQ(AngleRange(undeclared).low, kPointRange.low);
    EXPECT_EQ(AngleRange(undeclared).high, kPointRange.high);
    PF_AngleDef declared{};
    // -90 and 180.5 are exact in 16.16 fixed point, which is why the limits can be compared
    // without a tolerance.
    declared.valid_min = ToFixed(-90);
    declared.valid_max = ToFixed(180.5);
    EXPECT_EQ(AngleRange(declared).low, -90.0);
    EXPECT_EQ(AngleRange(declared).high, 180.5);
}

TEST(ShortestText, ReadsBackAsTheSameDouble) {
    EXPECT_EQ(ShortestText(0.1), "0.1");
    EXPECT_EQ(ShortestText(32767), "32767");
    EXPECT_EQ(ShortestText(-0.0), "-0");
    EXPECT_EQ(ShortestText(1e20), "1e+20");
    EXPECT_EQ(ShortestText(kInf), "inf");
    EXPECT_EQ(ShortestText(-kInf), "-inf");
    EXPECT_EQ(ShortestText(kNaN), "nan");
    // A value just past a limit does not print as the limit.
    const double past = 32767.000000000004;
    // Guards the literal itself: doubles near 32767 are about 3.6e-12 apart, so a smaller excess
    // would have been rounded to 32767 and the next check would prove nothing.
    ASSERT_GT(past, 32767.0);
    EXPECT_EQ(ShortestText(past), "32767.000000000004");
    // The extremes of the type, the smallest normal magnitude and a fraction without a finite
    // binary form, where too few digits would read back as a neighbouring double.
    for (double value : {kHuge, -kHuge, std::numeric_limits<double>::denorm_min(),
                         -2.2250738585072014e-308, 1.0 / 3}) {
        EXPECT_EQ(std::strtod(ShortestText(value).c_str(), nullptr), value);
    }
}

TEST(PopupChoices, SplitAtBarsWithDividersKeptInPlace) {
    EXPECT_EQ(SplitChoices("None|Normal|(-|Add"),
              (std::vector<std::string>{"None", "Normal", "(-", "Add"}));
    EXPECT_EQ(SplitChoices(""), std::vector<std::string>{""});
    // Three bars give four entries. Empty entries and dividers keep their places, because a popup
    // value is a position in this list.
    EXPECT_EQ(SplitChoices("A||B|"), (std::vector<std::string>{"A", "", "B", ""}));
    EXPECT_TRUE(IsDivider("(-"));
    // The two leading characters decide; whatever follows them does not matter, but a space in
    // front does.
    EXPECT_TRUE(IsDivider("(-----"));
    EXPECT_FALSE(IsDivider("("));
    EXPECT_FALSE(IsDivider(" (-"));
    EXPECT_FALSE(IsDivider(""));
}

}  // namespace
}  // namespace trellisant
