/*
 * Maps the plug-in's declared parameters to a table of frei0r parameters and converts values in
 * both directions. BuildParams walks the declared definitions, and the conversions then work from
 * a table entry's index, scale, axis or choices. The setters bring a host value into plug-in
 * units, refuse or clamp it, and store it in the caller's definitions; their messages quote the
 * getters, so a clamped value has to be stored before its message is put together.
 * FfmpegFilterParams goes the other way for a whole set of values and throws where a setter would
 * clamp or ignore. Shared data sits in constant function-local statics built on first use, while
 * parameter values belong to the caller.
 */
#include "frei0r/frei0r_params.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "host_api/param_values.h"

namespace trellisant::frei0r {

namespace {

// Plug-in units per frei0r unit of the float sliders: round numbers that
// put the slider's useful range inside 0..1.
double FloatSliderScale(ParamIndex index) {
    switch (index) {
        case CELL_SIZE: return 1000.0;  // pixels
        case CELL_SCALE_U:
        case CELL_SCALE_V: return 1000.0;  // percent
        case LINE_WIDTH: return 100.0;     // pixels
        case LINE_OPACITY:
        case OPACITY: return 100.0;  // percent
        // Zero marks an index without a scale. BuildParams throws on it, because Explain and
        // GetDouble divide by the scale, so a new float slider needs a case of its own above.
        default: return 0.0;
    }
}
// These two factors are also written out as 360 and 10000 in the texts of Explain, which have to
// change along with them. A value of 0.25 gives 90 degrees or seed 2500.
constexpr double kDegreesPerUnit = 360.0;
constexpr double kSeedPerUnit = 10000.0;

// The filter sits on a clip, which is the layer it draws over: unlike the
// module, whose host composites the layer over what lies below it, its
// default blend shows the lines over the picture ("Normal"), not the lines
// alone over transparency ("None").
EffectParamDefs FilterDefs() {
    EffectParamDefs defs = DeclaredParamDefs();
    // Both fields have to change: Explain prints dephault, while DefaultParamDefs hands out value
    // as the starting state.
    defs[BLEND_MODE].u.pd.dephault = blend_mode::kNormal;
    defs[BLEND_MODE].u.pd.value = blend_mode::kNormal;
    return defs;
}

// The definitions with the filter's own blend default, copied once. The table, the defaults and
// the ranges checked by FfmpegFilterParams all come from here, so they agree with one another.
const EffectParamDefs& Declared() {
    static const EffectParamDefs defs = FilterDefs();
    return defs;
}

// The popup's choices; dividers, which cannot be chosen, left empty.
std::vector<std::string> ChoicesOf(const char* names) {
    std::vector<std::string> choices = SplitChoices(names != nullptr ? names : "");
    for (std::string& choice : choices) {
        // The entry is emptied rather than erased, so that position plus one stays the popup's
        // value: with a divider in second place, the third entry is still choice 3.
        if (IsDivider(choice)) choice.clear();
    }
    return choices;
}

std::string JoinChoices(const std::vector<std::string>& choices) {
    std::string text;
    for (const std::string& choice : choices) {
        if (choice.empty()) continue;
        if (!text.empty()) text += ", ";
        text += choice;
    }
    return text;
}

// Composes the help text of one table entry. BuildParams has to fill in scale, choices and axis
// first, since they are read here.
std::string Explain(const Frei0rParam& param, const PF_ParamDef& def) {
    switch (def.param_type) {
        case PF_Param_POPUP:
            // Popup values count from 1, hence the minus one. at() throws std::out_of_range if the
            // declared default lies outside the choices, instead of reading past the end.
            return "one of " + JoinChoices(param.choices) + " (any case); default " +
                   param.choices.at(static_cast<std::size_t>(def.u.pd.dephault - 1));
        case PF_Param_POINT:
            return std::string(param.axis == 0 ? "x = value x frame width"
                                               : "y = value x frame height") +
                   " (0 left/top, 1 right/bottom; beyond is off the frame); default " +
                   ShortestText((param.axis == 0 ? def.u.td.x_dephault : def.u.td.y_dephault) /
                                kFixedOne / 100.0);
        case PF_Param_ANGLE:
            return "degrees clockwise = 360 x value; default " +
                   ShortestText(def.u.ad.dephault / kFixedOne / kDegreesPerUnit);
        case PF_Param_FLOAT_SLIDER: {
            // The display flag only picks the wording; the number comes from the scale. With a
            // scale of 100 and a default of 50, the text ends in "default 0.5 (50 %)" or "default
            // 0.5 (50 px)".
            const bool percent = def.u.fs_d.display_flags == PF_ValueDisplayFlag_PERCENT;
            const std::string unit = percent ? " %" : " px";
            return (percent ? "percent" : "pixels") + std::string(" = ") +
                   ShortestText(param.scale) + " x value, " + ShortestText(def.u.fs_d.valid_min) +
                   ".." + ShortestText(def.u.fs_d.valid_max) + unit + "; default " +
                   ShortestText(def.u.fs_d.dephault / param.scale) + " (" +
                   ShortestText(def.u.fs_d.dephault) + unit + ")";
        }
        case PF_Param_COLOR:
            return "red/green/blue, each 0..1 to the nearest 8-bit level; default " +
                   ShortestText(def.u.cd.dephault.red / 255.0) + "/" +
                   ShortestText(def.u.cd.dephault.green / 255.0) + "/" +
                   ShortestText(def.u.cd.dephault.blue / 255.0);
        case PF_Param_CHECKBOX:
            return std::string("on from 0.5; default ") + (def.u.bd.dephault != 0 ? "on" : "off");
        case PF_Param_SLIDER:
            return "seed = 10000 x value, rounded, " + std::to_string(def.u.sd.valid_min) + ".." +
                   std::to_string(def.u.sd.valid_max) + "; default " +
                   ShortestText(def.u.sd.dephault / kSeedPerUnit) + " (" +
                   std::to_string(def.u.sd.dephault) + ")";
        default: return {};
    }
}

// Builds the table in declaration order, which is also the frei0r index order. A point yields two
// entries and a group none, so a position in the table is not a ParamIndex; param.index links the
// two.
std::vector<Frei0rParam> BuildParams() {
    const EffectParamDefs& defs = Declared();
    std::vector<Frei0rParam> params;
    for (int i = GRID_GROUP_START; i < PARAM_COUNT; ++i) {
        const PF_ParamDef& def = defs[static_cast<std::size_t>(i)];
        Frei0rParam param{static_cast<ParamIndex>(i), Frei0rType::kDouble, def.name, {}, 1.0, {}};
        switch (def.param_type) {
            case PF_Param_POPUP:
                param.type = Frei0rType::kString;
                param.choices = ChoicesOf(def.u.pd.namesptr);
                break;
            case PF_Param_POINT:
                // Two doubles: MLT's frei0r host never sets a position.
                for (int axis : {0, 1}) {
                    // Each component is a copy with its own name and axis but the same index, so X
                    // and Y write into the same definition without touching each other's half.
                    Frei0rParam component = param;
                    component.name += axis == 0 ? " X" : " Y";
                    component.axis = axis;
                    component.explanation = Explain(component, def);
                    params.push_back(std::move(component));
                }
                // Continues the outer loop, passing over the shared push below, which would
                // otherwise add a third entry without an axis.
                continue;
            case PF_Param_ANGLE: param.scale = kDegreesPerUnit; break;
            case PF_Param_FLOAT_SLIDER:
                param.scale = FloatSliderScale(param.index);
                // The exception leaves through the first call of Frei0rParams, and as the static
                // there is then not initialised, the next call builds the table again.
                if (param.scale == 0.0) {
                    throw std::logic_error(param.name + " has no frei0r scale");
                }
                break;
            case PF_Param_SLIDER: param.scale = kSeedPerUnit; break;
            case PF_Param_COLOR: param.type = Frei0rType::kColor; break;
            case PF_Param_CHECKBOX: param.type = Frei0rType::kBool; break;
            default: continue;  // groups: nothing to set
        }
        param.explanation = Explain(param, def);
        params.push_back(std::move(param));
    }
    return params;
}

// 16.16 fixed point of value clamped to range: the values `trellisant`
// accepts, so that both give the same render.
PF_Fixed FixedWithin(double value, ValueRange range) {
    // std::clamp passes NaN through, so callers have to rule it out first, as SetDouble does. An
    // infinite product of a huge finite value ends at the limit.
    return ToFixed(std::clamp(value, range.low, range.high));
}

// std::tolower is undefined for negative arguments other than EOF, which a plain char above 127
// can be; the cast to unsigned char avoids that.
char Folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool Ignored(char c) { return c == ' ' || c == '_' || c == '-'; }

// Walks both texts at once, skipping ignored characters on either side before each comparison. For
// "Soft Light" and "soft_light", the space and the underscore are both passed over after the "t",
// and "L" then meets "l".
bool SameName(const std::string& choice, const char* name) {
    std::size_t i = 0;
    const char* n = name;
    for (;;) {
        while (i < choice.size() && Ignored(choice[i])) ++i;
        while (*n != '\0' && Ignored(*n)) ++n;
        // Equal only if both texts end together, so a mere prefix such as "soft" does not match
        // "Soft Light". Trailing separators have already been skipped here.
        if (i == choice.size() || *n == '\0') return i == choice.size() && *n == '\0';
        if (Folded(choice[i]) != Folded(*n)) return false;
        ++i;
        ++n;
    }
}

// A double v for which v * scale, as the module computes it, gives value
// back exactly; where none exists (products of scale skip some doubles),
// the v whose product comes nearest.
double Frei0rValueFor(double value, double scale) {
    const double quotient = value / scale;
    double best = quotient;
    for (double toward :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        double candidate = quotient;
        // Step 0 tries the quotient itself, so up to seven neighbouring doubles are tried in each
        // direction. The strict comparison keeps the earlier candidate on a tie, and an exact
        // product ends the search at once.
        for (int step = 0; step < 8; ++step) {
            if (std::abs(candidate * scale - value) < std::abs(best * scale - value)) {
                best = candidate;
            }
            if (best * scale == value) return best;
            candidate = std::nextafter(candidate, toward);
        }
    }
    return best;
}

// Has to be [[noreturn]] in fact as well as in name: the popup case of FfmpegFilterParams indexes
// the choices right after calling it for a bad number.
[[noreturn]] void Unexpressible(const Frei0rParam& param, const std::string& why) {
    throw std::invalid_argument("\"" + param.name + "\": " + why);
}

// The filter clamps its values to the range, so a value outside it could not
// be given: the render would differ.
void RequireWithin(const Frei0rParam& param, double value, ValueRange range) {
    // Written as a negated "inside" test because comparisons with NaN are false: NaN fails it and
    // is rejected, whereas testing for "below or above" would let it through.
    if (!(value >= range.low && value <= range.high)) {
        Unexpressible(param, ShortestText(value) + " is outside " + ShortestText(range.low) + ".." +
                                 ShortestText(range.high));
    }
}

// A host's text as far as it can be shown on one line: at most 40
// characters, control and non-ASCII bytes as '?'.
std::string Printable(const char* text) {
    std::string shown;
    for (const char* c = text; *c != '\0'; ++c) {
        // Tested before a byte is added, so a text of exactly 40 bytes is shown whole and only a
        // 41st brings the dots. A character of two UTF-8 bytes takes up two '?'.
        if (shown.size() == 40) return shown + "...";
        const auto byte = static_cast<unsigned char>(*c);
        shown += byte >= 0x20 && byte < 0x7f ? *c : '?';
    }
    return shown;
}

// r/g/b to three digits, as people write them.
std::string ColorText(Frei0rColor c) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3g/%.3g/%.3g", static_cast<double>(c.r),
                  static_cast<double>(c.g), static_cast<double>(c.b));
    return text;
}

void Note(std::string* problem, const Frei0rParam& param, const std::string& what) {
    if (problem != nullptr) *problem = "\"" + param.name + "\": " + what;
}

// Notes a value that lay outside range in the plug-in's units (given there
// as units); now is the frei0r value kept.
void NoteClamp(std::string* problem, const Frei0rParam& param, double value, double in_units,
               ValueRange range, const char* unit, double now) {
    // Expects value to be finite and the clamped result to be stored already, as now is read back
    // from it. Values on the limits count as inside and leave *problem alone.
    if (in_units >= range.low && in_units <= range.high) return;
    // A point's scale is the frame size, which is not passed in, so it is recovered by division:
    // 20 on a frame 1920 wide gives 38400 px, and 38400 / 20 is 1920 again. The division cannot be
    // by zero, since a zero value gives zero pixels and has returned above.
    const double frei0r_scale = param.axis >= 0 ? in_units / value : param.scale;
    Note(problem, param,
         ShortestText(value) + " (" + ShortestText(in_units) + unit + ") is outside " +
             ShortestText(range.low / frei0r_scale) + ".." +
             ShortestText(range.high / frei0r_scale) + " (" + ShortestText(range.low) + ".." +
             ShortestText(range.high) + unit + "); clamped to " + ShortestText(now));
}

}  // namespace

const std::vector<Frei0rParam>& Frei0rParams() {
    static const std::vector<Frei0rParam> params = BuildParams();
    return params;
}

EffectParamDefs DefaultParamDefs(FrameSize frame) {
    // Works on a copy, so the shared definitions keep the centre as a percentage. For a declared
    // 50 and a width of 1920, x_value becomes 960 pixels, while x_dephault stays at 50.
    EffectParamDefs defs = Declared();
    PF_PointDef& center = defs[GRID_CENTER].u.td;
    // A point's default is a percentage of the layer size.
    center.x_value = FixedWithin(FromFixed(center.x_dephault) / 100.0 * frame.width, kPointRange);
    center.y_value = FixedWithin(FromFixed(center.y_dephault) / 100.0 * frame.height, kPointRange);
    return defs;
}

bool SetDouble(const Frei0rParam& param, double value, FrameSize frame, EffectParamDefs& defs,
               std::string* problem) {
    if (param.type != Frei0rType::kDouble && param.type != Frei0rType::kBool) return false;
    // Has to come before any conversion: NaN would pass through std::clamp into the stored value.
    // The message quotes GetDouble, which still returns the old value here.
    if (!std::isfinite(value)) {
        Note(problem, param,
             ShortestText(value) + " is not a finite number; kept " +
                 ShortestText(GetDouble(param, frame, defs)));
        return false;
    }
    PF_ParamDef& def = defs[param.index];
    switch (def.param_type) {
        case PF_Param_POINT: {
            const double pixels = value * (param.axis == 0 ? frame.width : frame.height);
            (param.axis == 0 ? def.u.td.x_value : def.u.td.y_value) =
                FixedWithin(pixels, kPointRange);
            NoteClamp(problem, param, value, pixels, kPointRange, " px",
                      GetDouble(param, frame, defs));
            return true;
        }
        case PF_Param_ANGLE: {
            const ValueRange range = AngleRange(def.u.ad);
            def.u.ad.value = FixedWithin(value * param.scale, range);
            NoteClamp(problem, param, value, value * param.scale, range, " degrees",
                      GetDouble(param, frame, defs));
            return true;
        }
        case PF_Param_FLOAT_SLIDER: {
            const ValueRange range = {def.u.fs_d.valid_min, def.u.fs_d.valid_max};
            // Kept as a double, not in fixed point, so an in-range product is stored exactly as
            // computed. FfmpegFilterParams relies on this when it looks for a value whose product
            // is exact.
            def.u.fs_d.value = std::clamp(value * param.scale, range.low, range.high);
            NoteClamp(problem, param, value, value * param.scale, range,
                      def.u.fs_d.display_flags == PF_ValueDisplayFlag_PERCENT ? " %" : " px",
                      GetDouble(param, frame, defs));
            return true;
        }
        case PF_Param_SLIDER:
            def.u.sd.value = static_cast<A_long>(
                RoundWithin(value * param.scale, def.u.sd.valid_min, def.u.sd.valid_max));
            // The message is judged by the rounded number, the one that is stored. A value that
            // passes a limit by less than half a seed step rounds back onto it and is not
            // reported.
            NoteClamp(
                problem, param, value, std::round(value * param.scale),
                {static_cast<double>(def.u.sd.valid_min), static_cast<double>(def.u.sd.valid_max)},
                "", GetDouble(param, frame, defs));
            return true;
        // Any finite number has a meaning here, so nothing is clamped or reported: -3 is off and 7
        // is on.
        case PF_Param_CHECKBOX: def.u.bd.value = value >= 0.5 ? 1 : 0; return true;
        default: return false;
    }
}

bool SetColor(const Frei0rParam& param, Frei0rColor value, EffectParamDefs& defs,
              std::string* problem) {
    PF_ParamDef& def = defs[param.index];
    if (def.param_type != PF_Param_COLOR) return false;
    const float channels[] = {value.r, value.g, value.b};
    bool within = true;
    // All channels are checked before any is stored, so a colour with one NaN is refused as a
    // whole and the old one stays intact.
    for (float c : channels) {
        if (!std::isfinite(c)) {
            Note(problem, param,
                 ColorText(value) + " is not a colour of finite numbers; kept " +
                     ColorText(GetColor(param, defs)));
            return false;
        }
        within = within && c >= 0.0F && c <= 1.0F;
    }
    const auto byte = [](float c) {
        // Scales to 0..255, rounds and limits: 0.2 becomes 51 and 1.5 ends at 255. The limit also
        // keeps the cast to an 8-bit type within its range.
        return static_cast<A_u_char>(RoundWithin(static_cast<double>(c) * 255.0, 0, 255));
    };
    def.u.cd.value.red = byte(value.r);
    def.u.cd.value.green = byte(value.g);
    def.u.cd.value.blue = byte(value.b);
    if (!within) {
        Note(problem, param,
             ColorText(value) + " is outside 0..1 per channel; clamped to " +
                 ColorText(GetColor(param, defs)));
    }
    return true;
}

bool SetChoice(const Frei0rParam& param, const char* choice, EffectParamDefs& defs,
               std::string* problem) {
    const int value = FindChoice(param, choice);
    if (value == 0) {
        // Parameters other than popups have no choices, so FindChoice gives 0 for them too. They
        // are refused without a message, as is a null choice.
        if (choice != nullptr && param.type == Frei0rType::kString) {
            Note(problem, param,
                 "\"" + Printable(choice) + "\" is not one of " + JoinChoices(param.choices) +
                     "; kept " + GetChoice(param, defs));
        }
        return false;
    }
    defs[param.index].u.pd.value = value;
    return true;
}

double GetDouble(const Frei0rParam& param, FrameSize frame, const EffectParamDefs& defs) {
    const PF_ParamDef& def = defs[param.index];
    switch (def.param_type) {
        case PF_Param_POINT:
            // The lower bound of 1 avoids a division by zero for an empty frame. Otherwise this
            // undoes SetDouble up to the precision of the 16.16 value: 960 pixels of 1920 read as
            // 0.5.
            return param.axis == 0 ? def.u.td.x_value / kFixedOne / std::max(1, frame.width)
                                   : def.u.td.y_value / kFixedOne / std::max(1, frame.height);
        case PF_Param_ANGLE: return def.u.ad.value / kFixedOne / param.scale;
        case PF_Param_FLOAT_SLIDER: return def.u.fs_d.value / param.scale;
        case PF_Param_SLIDER: return def.u.sd.value / param.scale;
        case PF_Param_CHECKBOX: return def.u.bd.value != 0 ? 1.0 : 0.0;
        default: return 0.0;
    }
}

Frei0rColor GetColor(const Frei0rParam& param, const EffectParamDefs& defs) {
    const PF_Pixel& c = defs[param.index].u.cd.value;
    return {static_cast<float>(c.red / 255.0), static_cast<float>(c.green / 255.0),
            static_cast<float>(c.blue / 255.0)};
}

const std::string& GetChoice(const Frei0rParam& param, const EffectParamDefs& defs) {
    // Static because a reference to it is returned. The other return refers into param.choices, so
    // that result lives only as long as param does.
    static const std::string kNone;
    const A_long value = defs[param.index].u.pd.value;
    if (value < 1 || static_cast<std::size_t>(value) > param.choices.size()) return kNone;
    return param.choices[static_cast<std::size_t>(value - 1)];
}

int FindChoice(const Frei0rParam& param, const char* name) {
    if (name == nullptr) return 0;
    for (std::size_t i = 0; i < param.choices.size(); ++i) {
        // Emptied divider entries are skipped first; otherwise an empty name, or one made only of
        // separators, would match a divider and select it.
        if (!param.choices[i].empty() && SameName(param.choices[i], name)) {
            return static_cast<int>(i + 1);
        }
    }
    return 0;
}

std::string FfmpegFilterParams(std::span<const PF_ParamDef, PARAM_COUNT> params, FrameSize layer) {
    if (layer.width < 1 || layer.height < 1) {
        throw std::invalid_argument("the layer size " + std::to_string(layer.width) + "x" +
                                    std::to_string(layer.height) + " is not positive");
    }
    std::string text;
    for (const Frei0rParam& param : Frei0rParams()) {
        const PF_ParamDef& def = params[param.index];
        // The type and the ranges come from the declared definitions and only the value from the
        // caller's, so a caller's altered param_type or valid_min has no influence on the checks.
        const PF_ParamDef& declared = Declared()[param.index];
        std::string value;
        switch (declared.param_type) {
            case PF_Param_POPUP: {
                const A_long number = def.u.pd.value;
                if (number < 1 || static_cast<std::size_t>(number) > param.choices.size() ||
                    param.choices[static_cast<std::size_t>(number - 1)].empty()) {
                    Unexpressible(param, "choice " + std::to_string(number) + " cannot be chosen");
                }
                value = param.choices[static_cast<std::size_t>(number - 1)];
                break;
            }
            case PF_Param_POINT: {
                const PF_Fixed v = param.axis == 0 ? def.u.td.x_value : def.u.td.y_value;
                RequireWithin(param, FromFixed(v), kPointRange);
                value = ShortestText(param.axis == 0 ? v / kFixedOne / layer.width
                                                     : v / kFixedOne / layer.height);
                break;
            }
            case PF_Param_ANGLE:
                RequireWithin(param, FromFixed(def.u.ad.value), AngleRange(declared.u.ad));
                value = ShortestText(def.u.ad.value / kFixedOne / param.scale);
                break;
            case PF_Param_FLOAT_SLIDER: {
                const double v = def.u.fs_d.value;
                RequireWithin(param, v, {declared.u.fs_d.valid_min, declared.u.fs_d.valid_max});
                // A plain quotient could miss v by a rounding error once multiplied again, and
                // nothing rounds a float slider afterwards. The seed below needs no such search:
                // 1234 is written as 0.1234, and SetDouble rounds the product back to 1234.
                value = ShortestText(Frei0rValueFor(v, param.scale));
                break;
            }
            case PF_Param_SLIDER: {
                const A_long v = def.u.sd.value;
                RequireWithin(param, v,
                              {static_cast<double>(declared.u.sd.valid_min),
                               static_cast<double>(declared.u.sd.valid_max)});
                value = ShortestText(v / param.scale);
                break;
            }
            case PF_Param_COLOR: {
                const PF_Pixel& c = def.u.cd.value;
                // Read back as floats by ffmpeg: 9 digits identify each.
                char rgb[64];
                std::snprintf(rgb, sizeof rgb, "%.9g/%.9g/%.9g", c.red / 255.0, c.green / 255.0,
                              c.blue / 255.0);
                value = rgb;
                break;
            }
            case PF_Param_CHECKBOX: value = def.u.bd.value != 0 ? "y" : "n"; break;
            default: break;
        }
        // Table entries all come from the cases above that write something, so an empty text can
        // only mean the first value, and no separator is lost.
        if (!text.empty()) text += '|';
        text += value;
    }
    return text;
}

}  // namespace trellisant::frei0r
