/*
 * Turns the parameters an effect declares into the host's own table, and moves values between
 * text, numbers and the records an effect reads. AddDeclaredParam fills the table. A value then
 * comes from ParseParamValue or DefaultValue, may be placed on a track with AddKeyframe, is looked
 * up for a time by ValueAt and is written into a PF_ParamDef by DeliverValue. ParamValue holds
 * plain doubles throughout, in full-resolution pixels for points, so that scaling and fixed-point
 * conversion happen only on delivery. Text that cannot be used is reported by throwing ValueError.
 */
#include "offline_host/hosting/host_params.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <utility>

#include "host_api/param_values.h"
#include "offline_host/hosting/text_values.h"

namespace trellisant::offline {

namespace {

// Folds case one byte at a time. The cast to unsigned char is needed because std::tolower is
// undefined for negative values, which a plain char can hold for non-ASCII text.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Ten significant digits without trailing zeros: 100.0 gives "100" and a third gives
// "0.3333333333". Very large or small numbers switch to exponent form, which still fits the
// buffer.
std::string Number(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    return buffer;
}

// Both limits are inclusive, so a value equal to either one passes. Nothing is clamped here: a
// value outside the limits throws, and the message shows the limit that was missed.
void CheckRange(const HostParam& param, double value, double low, double high) {
    if (value < low) {
        throw ValueError(param.def.name,
                         ShortestText(value) + " is below the valid minimum " + Number(low));
    }
    if (value > high) {
        throw ValueError(param.def.name,
                         ShortestText(value) + " is above the valid maximum " + Number(high));
    }
}

void CheckRange(const HostParam& param, double value, ValueRange range) {
    CheckRange(param, value, range.low, range.high);
}

// Returns -1 for a character that is no hex digit. The colour parser relies on that sign to reject
// the text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Leaves out divider lines, since ParseParamValue refuses them. The position in this list can
// therefore be lower than the choice's number: with A, a divider and B, the list reads "A, B" but
// B is choice 3.
std::string ChoiceList(const HostParam& param) {
    std::string list;
    for (const std::string& choice : param.choices) {
        if (IsDivider(choice)) continue;
        if (!list.empty()) list += ", ";
        list += choice;
    }
    return list;
}

}  // namespace

// The base class is initialised before the members, so the message is built from both strings
// while they are still intact. Only then are they moved into the fields.
ValueError::ValueError(std::string name, std::string why)
    : std::runtime_error(Quoted(name) + ": " + why),
      param_name(std::move(name)),
      reason(std::move(why)) {}

// Copies the choice and checkbox texts into strings of the table, so later readers do not depend
// on the effect's memory. A null text pointer becomes an empty string. The copied def still holds
// the effect's own pointers, and DeliverValue replaces them in the record it fills.
void AddDeclaredParam(std::vector<HostParam>& table, const PF_ParamDef& def) {
    HostParam param;
    param.def = def;
    // The name is later read as a C string, for instance by ValueError. Ending it at the last byte
    // keeps such reads inside the array even if the effect filled all of it.
    param.def.name[sizeof param.def.name - 1] = '\0';
    if (def.param_type == PF_Param_POPUP) {
        param.choices_text = def.u.pd.namesptr ? def.u.pd.namesptr : "";
        param.choices = SplitChoices(param.choices_text);
    }
    if (def.param_type == PF_Param_CHECKBOX && def.u.bd.nameptr)
        param.checkbox_text = def.u.bd.nameptr;
    table.push_back(std::move(param));
}

// Types that fall to the default, such as layers, group marks and the fixed slider, are ones
// ParseParamValue rejects and DeliverValue passes on as declared. A new type needs a case in those
// functions as well as here.
bool IsValueParam(const HostParam& param) {
    switch (param.def.param_type) {
        case PF_Param_POPUP:
        case PF_Param_CHECKBOX:
        case PF_Param_SLIDER:
        case PF_Param_FLOAT_SLIDER:
        case PF_Param_ANGLE:
        case PF_Param_POINT:
        case PF_Param_COLOR: return true;
        default: return false;
    }
}

// Popups and checkboxes are excluded because a blend of two choices has no meaning. ValueAt holds
// their earlier key instead.
bool IsNumericParam(const HostParam& param) {
    return IsValueParam(param) && param.def.param_type != PF_Param_POPUP &&
           param.def.param_type != PF_Param_CHECKBOX;
}

// The text is trimmed for parsing, while most messages quote it as it was given. Elements of v
// that a type does not use stay zero.
ParamValue ParseParamValue(const HostParam& param, std::string_view text) {
    const PF_ParamDef& def = param.def;
    ParamValue value;
    const std::string_view trimmed = Trim(text);
    switch (def.param_type) {
        case PF_Param_POPUP: {
            // A whole number is tried first and names second. A choice whose label is itself a
            // number is thus not reachable by that label: "3" means the third choice, whatever the
            // labels say.
            long long number = 0;
            if (ParseInteger(trimmed, number)) {
                // The declared count and the number of labels split from the text are separate
                // facts and may differ. Checking both keeps the index into choices valid in the
                // next test.
                if (number < 1 || number > def.u.pd.num_choices ||
                    number > static_cast<long long>(param.choices.size())) {
                    throw ValueError(param.def.name, "choice " + std::string(trimmed) +
                                                         " is outside 1.." +
                                                         std::to_string(def.u.pd.num_choices));
                }
                if (IsDivider(param.choices[static_cast<std::size_t>(number - 1)])) {
                    throw ValueError(param.def.name, "choice " + std::string(trimmed) +
                                                         " is a divider line and cannot be chosen");
                }
                value.v[0] = static_cast<double>(number);
                return value;
            }
            const std::string wanted = Lower(trimmed);
            // Dividers are skipped but still counted, so the result is the same number the effect
            // uses. With A, a divider and B, "b" matches at i = 2 and gives 3. If two labels
            // differ only in case, the first one wins.
            for (std::size_t i = 0;
                 i < param.choices.size() && i < static_cast<std::size_t>(def.u.pd.num_choices);
                 ++i) {
                if (!IsDivider(param.choices[i]) && Lower(param.choices[i]) == wanted) {
                    value.v[0] = static_cast<double>(i + 1);
                    return value;
                }
            }
            throw ValueError(param.def.name,
                             "unknown choice " + Quoted(text) + "; choices: " + ChoiceList(param));
        }
        case PF_Param_CHECKBOX: {
            // Case is ignored, so "On" and "TRUE" work too. Empty text matches none of the words
            // and throws.
            const std::string word = Lower(trimmed);
            if (word == "on" || word == "true" || word == "1") {
                value.v[0] = 1;
            } else if (word == "off" || word == "false" || word == "0") {
                value.v[0] = 0;
            } else {
                throw ValueError(param.def.name,
                                 Quoted(text) + " is not on, off, true, false, 1 or 0");
            }
            return value;
        }
        case PF_Param_SLIDER: {
            long long number = 0;
            if (!ParseInteger(trimmed, number))
                throw ValueError(param.def.name, Quoted(text) + " is not a whole number");
            // The check compares doubles, but the number was parsed as an integer first, so a
            // fraction is reported as not whole rather than rounded.
            CheckRange(param, static_cast<double>(number), def.u.sd.valid_min, def.u.sd.valid_max);
            value.v[0] = static_cast<double>(number);
            return value;
        }
        case PF_Param_FLOAT_SLIDER: {
            if (!ParseDouble(trimmed, value.v[0]))
                throw ValueError(param.def.name, Quoted(text) + " is not a number");
            CheckRange(param, value.v[0], def.u.fs_d.valid_min, def.u.fs_d.valid_max);
            return value;
        }
        case PF_Param_ANGLE: {
            if (!ParseDouble(trimmed, value.v[0])) {
                throw ValueError(param.def.name, Quoted(text) + " is not an angle in degrees");
            }
            // The limits come from the declaration through AngleRange, and the value is compared
            // in degrees, before any conversion to fixed point.
            CheckRange(param, value.v[0], AngleRange(def.u.ad));
            return value;
        }
        case PF_Param_POINT: {
            // Splits at the first comma, and both halves must parse: "640,360" gives v[0] = 640
            // and v[1] = 360. Without a comma the later tests are not evaluated, so substr never
            // sees npos as a position.
            const std::size_t comma = trimmed.find(',');
            if (comma == std::string_view::npos ||
                !ParseDouble(trimmed.substr(0, comma), value.v[0]) ||
                !ParseDouble(trimmed.substr(comma + 1), value.v[1])) {
                throw ValueError(param.def.name,
                                 Quoted(text) + " is not a point x,y in layer pixels");
            }
            // Each axis is checked against the same fixed range, as points declare no limits of
            // their own that are read here. The check is on full-resolution pixels, before
            // DeliverValue applies its scale.
            CheckRange(param, value.v[0], kPointRange);
            CheckRange(param, value.v[1], kPointRange);
            return value;
        }
        case PF_Param_COLOR: {
            // For empty text this subtraction wraps to a huge number. That does no harm, because
            // the test for emptiness makes valid false and the loop never starts.
            const std::size_t digits = trimmed.size() - 1;
            bool valid = !trimmed.empty() && trimmed.front() == '#' && (digits == 6 || digits == 8);
            // Alpha starts at 255 for the short form, whose pairs are stored from index 1.
            // "#FF8000" gives 255, 255, 128, 0, while "#80FF8000" fills from index 0 and gives
            // 128, 255, 128, 0.
            int bytes[4] = {255, 0, 0, 0};
            for (std::size_t i = 0; valid && i < digits; i += 2) {
                const int high = HexDigit(trimmed[1 + i]);
                const int low = HexDigit(trimmed[2 + i]);
                // A bad digit ends the loop through its condition. The byte stored just below is
                // then meaningless, but the throw after the loop keeps it from being returned.
                valid = high >= 0 && low >= 0;
                bytes[(digits == 6 ? 1 : 0) + i / 2] = high * 16 + low;
            }
            if (!valid)
                throw ValueError(param.def.name,
                                 Quoted(text) + " is not a colour #RRGGBB or #AARRGGBB");
            for (int i = 0; i < 4; ++i) value.v[static_cast<std::size_t>(i)] = bytes[i];
            return value;
        }
        default: throw ValueError(param.def.name, "this parameter type cannot be set");
    }
}

// The result is in the same units ParseParamValue produces, so the two are interchangeable on a
// track. The default is not checked against the declared range, and a type without a value gives
// all zeros.
ParamValue DefaultValue(const HostParam& param, int layer_width, int layer_height) {
    const PF_ParamDef& def = param.def;
    ParamValue value;
    switch (def.param_type) {
        case PF_Param_POPUP: value.v[0] = def.u.pd.dephault; break;
        case PF_Param_CHECKBOX: value.v[0] = def.u.bd.dephault != 0 ? 1 : 0; break;
        case PF_Param_SLIDER: value.v[0] = def.u.sd.dephault; break;
        case PF_Param_FLOAT_SLIDER: value.v[0] = def.u.fs_d.dephault; break;
        case PF_Param_ANGLE: value.v[0] = FromFixed(def.u.ad.dephault); break;
        case PF_Param_POINT:
            // The declared point is a percentage: 50 on a layer 1920 wide becomes 50 / 100 * 1920
            // = 960 pixels. The caller must pass the full-resolution size, because DeliverValue
            // scales the result down later.
            value.v[0] = FromFixed(def.u.td.x_dephault) / 100.0 * layer_width;
            value.v[1] = FromFixed(def.u.td.y_dephault) / 100.0 * layer_height;
            break;
        case PF_Param_COLOR:
            value.v = {static_cast<double>(def.u.cd.dephault.alpha),
                       static_cast<double>(def.u.cd.dephault.red),
                       static_cast<double>(def.u.cd.dephault.green),
                       static_cast<double>(def.u.cd.dephault.blue)};
            break;
        default: break;
    }
    return value;
}

// ValueAt depends on what this keeps: times strictly rising, with no two equal. Times are compared
// exactly, so keys that differ by a rounding error remain two keys.
void AddKeyframe(ParamTrack& track, const Keyframe& key) {
    auto at = std::lower_bound(track.keys.begin(), track.keys.end(), key.seconds,
                               [](const Keyframe& k, double t) { return k.seconds < t; });
    if (at != track.keys.end() && at->seconds == key.seconds) {
        *at = key;
    } else {
        track.keys.insert(at, key);
    }
}

ParamValue ValueAt(const HostParam& param, const ParamTrack& track, double seconds) {
    if (track.keys.empty()) return track.value;
    // Covers a time before or exactly at the first key. Written as a negation, it also catches a
    // NaN time, for which every comparison is false.
    if (!(seconds > track.keys.front().seconds)) return track.keys.front().value;
    // First key after the time; the one before it is at or before the time.
    auto after = std::upper_bound(track.keys.begin(), track.keys.end(), seconds,
                                  [](double t, const Keyframe& k) { return t < k.seconds; });
    if (after == track.keys.end()) return track.keys.back().value;
    // At least one key lies at or before the time, because the first key was ruled out above, so
    // stepping back from after is valid.
    const Keyframe& before = *(after - 1);
    if (!IsNumericParam(param)) return before.value;
    // The divisor is above zero since key times strictly rise. Keys of 10 at 1 s and 20 at 3 s,
    // read at 1.5 s, give t = 0.25 and a value of 12.5. Exactly on a key t is 0 and that key's
    // value comes back.
    const double t = (seconds - before.seconds) / (after->seconds - before.seconds);
    ParamValue value;
    for (std::size_t i = 0; i < value.v.size(); ++i) {
        value.v[i] = before.value.v[i] + (after->value.v[i] - before.value.v[i]) * t;
    }
    return value;
}

void DeliverValue(const HostParam& param, const ParamValue& value, double scale_x, double scale_y,
                  PF_ParamDef& def) {
    // Overwrites the whole record, so anything the caller had in def is lost. The text pointers
    // set below point into param, which must therefore outlive the use of def and keep its strings
    // unchanged.
    def = param.def;
    constexpr long long kLongMin = std::numeric_limits<A_long>::min();
    constexpr long long kLongMax = std::numeric_limits<A_long>::max();
    switch (def.param_type) {
        case PF_Param_POPUP:
            def.u.pd.namesptr = param.choices_text.c_str();
            def.u.pd.value = static_cast<A_long>(RoundWithin(value.v[0], kLongMin, kLongMax));
            break;
        case PF_Param_CHECKBOX:
            def.u.bd.nameptr = param.checkbox_text.c_str();
            def.u.bd.value = value.v[0] != 0 ? 1 : 0;
            break;
        case PF_Param_SLIDER:
            def.u.sd.value = static_cast<A_long>(RoundWithin(value.v[0], kLongMin, kLongMax));
            break;
        case PF_Param_FLOAT_SLIDER: def.u.fs_d.value = value.v[0]; break;
        case PF_Param_ANGLE: def.u.ad.value = ToFixed(value.v[0]); break;
        case PF_Param_POINT:
            // The scale is applied before the conversion to fixed point: x = 960 at half
            // resolution is delivered as 480.
            def.u.td.x_value = ToFixed(value.v[0] * scale_x);
            def.u.td.y_value = ToFixed(value.v[1] * scale_y);
            break;
        case PF_Param_COLOR:
            def.u.cd.value.alpha = static_cast<A_u_char>(RoundWithin(value.v[0], 0, 255));
            def.u.cd.value.red = static_cast<A_u_char>(RoundWithin(value.v[1], 0, 255));
            def.u.cd.value.green = static_cast<A_u_char>(RoundWithin(value.v[2], 0, 255));
            def.u.cd.value.blue = static_cast<A_u_char>(RoundWithin(value.v[3], 0, 255));
            break;
        default: break;
    }
}

std::string TypeName(const HostParam& param) {
    switch (param.def.param_type) {
        case PF_Param_LAYER: return "layer";
        case PF_Param_SLIDER: return "slider";
        case PF_Param_FIX_SLIDER: return "fixed slider";
        case PF_Param_ANGLE: return "angle";
        case PF_Param_CHECKBOX: return "checkbox";
        case PF_Param_COLOR: return "colour";
        case PF_Param_POINT: return "point";
        case PF_Param_POPUP: return "popup";
        case PF_Param_FLOAT_SLIDER: return "float slider";
        case PF_Param_GROUP_START: return "group start";
        case PF_Param_GROUP_END: return "group end";
        default: return "type " + std::to_string(param.def.param_type);
    }
}

// Takes values in the units ParseParamValue returns. Types without a case of their own, such as
// sliders and angles, print v[0] as a plain number.
std::string FormatValue(const HostParam& param, const ParamValue& value) {
    switch (param.def.param_type) {
        case PF_Param_POPUP: {
            const long long n = RoundWithin(value.v[0], 0, 1 << 16);
            // A number with no label, such as 0 or one past the last choice, is printed as a
            // number instead of being used as an index.
            if (n >= 1 && n <= static_cast<long long>(param.choices.size())) {
                return param.choices[static_cast<std::size_t>(n - 1)];
            }
            return std::to_string(n);
        }
        case PF_Param_CHECKBOX: return value.v[0] != 0 ? "on" : "off";
        case PF_Param_POINT: return Number(value.v[0]) + "," + Number(value.v[1]);
        case PF_Param_FLOAT_SLIDER:
            return Number(value.v[0]) +
                   ((param.def.u.fs_d.display_flags & PF_ValueDisplayFlag_PERCENT) ? "%" : "");
        case PF_Param_COLOR: {
            char buffer[16];
            const auto byte = [&](std::size_t i) {
                return static_cast<unsigned>(RoundWithin(value.v[i], 0, 255));
            };
            // Opaque colours use the short form, which ParseParamValue reads back with alpha 255.
            // Any other alpha needs the long form to survive the round trip, at most nine
            // characters and the terminator.
            if (byte(0) == 255) {
                std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", byte(1), byte(2), byte(3));
            } else {
                std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", byte(0), byte(1), byte(2),
                              byte(3));
            }
            return buffer;
        }
        default: return Number(value.v[0]);
    }
}

// For both slider types the first range is the one ParseParamValue enforces. The range in brackets
// is only shown, and values outside it are accepted. Types without a value give an empty string.
std::string DescribeRange(const HostParam& param) {
    const PF_ParamDef& def = param.def;
    switch (def.param_type) {
        case PF_Param_POPUP: return "choices " + ChoiceList(param);
        case PF_Param_SLIDER:
            return Number(def.u.sd.valid_min) + ".." + Number(def.u.sd.valid_max) + " (slider " +
                   Number(def.u.sd.slider_min) + ".." + Number(def.u.sd.slider_max) + ")";
        case PF_Param_FLOAT_SLIDER:
            return Number(def.u.fs_d.valid_min) + ".." + Number(def.u.fs_d.valid_max) +
                   " (slider " + Number(def.u.fs_d.slider_min) + ".." +
                   Number(def.u.fs_d.slider_max) + ")";
        case PF_Param_ANGLE: return "degrees";
        case PF_Param_POINT: return "x,y in layer pixels";
        case PF_Param_COLOR: return "#RRGGBB or #AARRGGBB";
        case PF_Param_CHECKBOX: return "on or off";
        default: return {};
    }
}

}  // namespace trellisant::offline
