// Rules for parameter values that every side of the host interface follows
// alike: the offline host when it delivers values, the frei0r filter when it
// turns its own values into the plug-in's, and the tests that build
// parameter records. Standard library only, so that the plug-in module may
// include it too.
#pragma once

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host_api/host_api.h"

namespace trellisant {

// ---- Numbers ---------------------------------------------------------------

// Rounds to the nearest integer within [low, high], halves away from zero.
// Values below low, -infinity and NaN give low; values above high and
// +infinity give high. Callers for which NaN means "no value" test for it
// first; nothing here is undefined for any double.
inline long long RoundWithin(double value, long long low, long long high) {
    if (!(value >= static_cast<double>(low))) return low;
    if (value >= static_cast<double>(high)) return high;
    return std::llround(value);
}

// The shortest text that reads back as the same double ("0.1", "1e+20",
// "-0"). Where a value is refused for lying past a limit, the message must
// not print it as the limit itself, as a fixed precision could.
inline std::string ShortestText(double value) {
    char text[32];  // the longest double, "-2.2250738585072014e-308", is 24
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    return result.ec == std::errc{} ? std::string(text, result.ptr) : std::string();
}

// ---- 16.16 fixed point: points and angles ------------------------------------

inline constexpr double kFixedOne = 65536.0;

// The largest magnitude of a point coordinate (layer pixels) or of an angle
// without a declared range (degrees) that a value may have: the largest
// whole number that 16.16 fixed point holds in both signs. The offline host
// refuses values past it, the frei0r filter clamps to it.
inline constexpr double kFixedValueLimit = 32767.0;

// The values a point coordinate may take, in layer pixels, and those of an
// angle, in degrees: the angle's declared range, or the fixed limit when it
// declares none (valid_min not below valid_max).
struct ValueRange {
    double low, high;
};
inline constexpr ValueRange kPointRange = {-kFixedValueLimit, kFixedValueLimit};
inline ValueRange AngleRange(const PF_AngleDef& angle) {
    if (angle.valid_min < angle.valid_max) {
        return {static_cast<double>(angle.valid_min) / kFixedOne,
                static_cast<double>(angle.valid_max) / kFixedOne};
    }
    return kPointRange;
}

// value in 16.16 fixed point, rounded, saturated to the type's range; NaN
// gives the least value, as RoundWithin says.
inline PF_Fixed ToFixed(double value) {
    return static_cast<PF_Fixed>(RoundWithin(value * kFixedOne,
                                             std::numeric_limits<PF_Fixed>::min(),
                                             std::numeric_limits<PF_Fixed>::max()));
}

inline double FromFixed(PF_Fixed value) { return static_cast<double>(value) / kFixedOne; }

// ---- Popup choices -------------------------------------------------------------

// A popup's choices are one string, separated by '|'. The host draws a
// choice that begins with this text as a divider line, which cannot be
// chosen.
inline constexpr std::string_view kDividerLabel = "(-";

inline bool IsDivider(std::string_view choice) { return choice.starts_with(kDividerLabel); }

// The choices of a popup's string, in order: choice n (the popup value n,
// 1-based) is element n - 1. An empty string holds one empty choice.
inline std::vector<std::string> SplitChoices(std::string_view names) {
    std::vector<std::string> choices;
    for (;;) {
        const std::size_t bar = names.find('|');
        choices.emplace_back(names.substr(0, bar));
        if (bar == std::string_view::npos) return choices;
        names.remove_prefix(bar + 1);
    }
}

}  // namespace trellisant
