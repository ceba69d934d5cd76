// The offline host's reading of command-line values: frame ranges, sizes,
// downsample factors, frame rates, memory sizes, keyframe options, and
// parameter values of every settable kind, then keyframes built from them,
// evaluated at any time and delivered into parameter records.
//
// Every text must either parse into a value inside the documented bounds or
// be refused with UsageError / ValueError; anything else (another
// exception, a value out of bounds, a non-finite number) aborts. Undefined
// behaviour is the sanitizers' to report.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_api/param_values.h"
#include "offline_host/hosting/host_params.h"
#include "offline_host/program/command_line_values.h"
#include "offline_host/program/memory_budget.h"

namespace {

using namespace trellisant::offline;

// Ends the process so that libFuzzer keeps the input as a crash. The abort cannot be mistaken for
// a refusal, because no catch block sees it.
[[noreturn]] void Broken(const char* rule, int line) {
    std::fprintf(stderr, "option_values_fuzzer.cpp:%d: %s\n", line, rule);
    std::abort();
}
// Stays active in builds that define NDEBUG, unlike assert. It has to be a macro so that the
// condition's text and the line of the failing check reach Broken.
#define REQUIRE(condition)                              \
    do {                                                \
        if (!(condition)) Broken(#condition, __LINE__); \
    } while (0)

PF_ParamDef Named(PF_ParamType type, const char* name) {
    PF_ParamDef def{};
    def.param_type = type;
    std::snprintf(def.name, sizeof def.name, "%s", name);
    return def;
}

// One parameter of each settable kind; ranges partly from the input, so
// that odd declarations (min above max, huge or NaN bounds) are read too.
std::vector<HostParam> ParamTable(FuzzedDataProvider& data) {
    // The bounds of all three ranged parameters are drawn whichever parameter is tested later, so
    // the bytes after them keep their meaning when the choice changes.
    std::vector<HostParam> table;
    PF_ParamDef popup = Named(PF_Param_POPUP, "Geometry");
    popup.u.pd.num_choices = 5;
    popup.u.pd.dephault = 1;
    // The divider "(-" takes number 3, which makes Hex number 5 and num_choices 5.
    // CheckParsedValue relies on this entry to catch a parser that accepts a divider.
    popup.u.pd.namesptr = "Square|Diamond|(-|Triangle|Hex";
    AddDeclaredParam(table, popup);
    PF_ParamDef checkbox = Named(PF_Param_CHECKBOX, "Antialiasing");
    checkbox.u.bd.nameptr = "On";
    AddDeclaredParam(table, checkbox);
    PF_ParamDef slider = Named(PF_Param_SLIDER, "Dither Seed");
    slider.u.sd.valid_min = data.ConsumeIntegral<A_long>();
    slider.u.sd.valid_max = data.ConsumeIntegral<A_long>();
    AddDeclaredParam(table, slider);
    PF_ParamDef floating = Named(PF_Param_FLOAT_SLIDER, "Cell Size");
    floating.u.fs_d.valid_min = data.ConsumeFloatingPoint<float>();
    floating.u.fs_d.valid_max = data.ConsumeFloatingPoint<float>();
    AddDeclaredParam(table, floating);
    PF_ParamDef angle = Named(PF_Param_ANGLE, "Grid Rotation");
    angle.u.ad.valid_min = data.ConsumeIntegral<PF_Fixed>();
    angle.u.ad.valid_max = data.ConsumeIntegral<PF_Fixed>();
    AddDeclaredParam(table, angle);
    AddDeclaredParam(table, Named(PF_Param_POINT, "Grid Center"));
    AddDeclaredParam(table, Named(PF_Param_COLOR, "Line Color"));
    return table;
}

// A parsed value lies inside what its parameter declares.
void CheckParsedValue(const HostParam& param, const ParamValue& value) {
    // Has to run first: the popup case converts v[0] to an index, and converting a NaN or an
    // infinity to an integer is undefined.
    for (const double v : value.v) REQUIRE(std::isfinite(v));
    const PF_ParamDef& def = param.def;
    switch (def.param_type) {
        case PF_Param_POPUP: {
            REQUIRE(value.v[0] >= 1 && value.v[0] <= static_cast<double>(param.choices.size()));
            // Choice numbers start at 1, hence the subtraction. The range check above keeps a 0
            // from wrapping round to a huge index.
            REQUIRE(
                !trellisant::IsDivider(param.choices[static_cast<std::size_t>(value.v[0]) - 1]));
            break;
        }
        case PF_Param_CHECKBOX: REQUIRE(value.v[0] == 0 || value.v[0] == 1); break;
        case PF_Param_SLIDER:
            // When valid_min is above valid_max no number passes, so for such a slider every text
            // has to be refused.
            REQUIRE(value.v[0] >= def.u.sd.valid_min && value.v[0] <= def.u.sd.valid_max);
            break;
        case PF_Param_FLOAT_SLIDER:
            REQUIRE(value.v[0] >= def.u.fs_d.valid_min && value.v[0] <= def.u.fs_d.valid_max);
            break;
        case PF_Param_COLOR:
            // Colour components are doubles holding whole numbers, so 127 passes and 127.5 aborts.
            for (const double v : value.v) REQUIRE(v >= 0 && v <= 255 && v == std::floor(v));
            break;
        // Points and angles get only the finiteness check, although the table declares bounds for
        // the angle.
        default: break;
    }
}

void FuzzParamValues(FuzzedDataProvider& data) {
    const std::vector<HostParam> table = ParamTable(data);
    const HostParam& param = table[data.ConsumeIntegralInRange<std::size_t>(0, table.size() - 1)];
    ParamTrack track;
    const int keys = data.ConsumeIntegralInRange(0, 4);
    // Runs keys + 1 times, so one to five texts are read. The first gives the track's base value
    // and the later ones become keyframes.
    for (int k = 0; k <= keys; ++k) {
        const std::string text = data.ConsumeRandomLengthString(64);
        // The try block sits inside the loop so that one refused text does not end the run. If the
        // first text is refused, track.value stays as constructed and keyframes can still follow.
        try {
            const ParamValue value = ParseOptionValue(param, "option", text);
            CheckParsedValue(param, value);
            if (k == 0) {
                track.value = value;
            } else {
                AddKeyframe(track, Keyframe{data.ConsumeFloatingPointInRange(-1e7, 1e7), value});
            }
        } catch (const UsageError&) {
        }
    }
    // Times are drawn in no order, so this holds AddKeyframe to keeping the keys sorted, and to
    // never leaving two keys at the same time. A track with no key or one key passes.
    for (std::size_t i = 1; i < track.keys.size(); ++i)
        REQUIRE(track.keys[i - 1].seconds < track.keys[i].seconds);
    // The time may lie anywhere in the finite double range, far outside the keys' limits of -1e7
    // and 1e7, so evaluation before the first key and after the last is reached too.
    const ParamValue at = ValueAt(param, track, data.ConsumeFloatingPoint<double>());
    if (std::isfinite(at.v[0])) {
        PF_ParamDef delivered{};
        // Neither the delivered record nor the formatted text is compared with anything. The calls
        // are made so that the sanitizers can watch them.
        DeliverValue(param, at, data.ConsumeFloatingPointInRange(0.0, 1.0),
                     data.ConsumeFloatingPointInRange(0.0, 1.0), delivered);
        (void)FormatValue(param, at);
    }
}

void FuzzCommandValues(FuzzedDataProvider& data) {
    const std::string text = data.ConsumeRandomLengthString(64);
    try {
        // FuzzedDataProvider takes integers from the end of the input and strings from the front,
        // so a mutation can send the same text to another parser.
        switch (data.ConsumeIntegralInRange(0, 5)) {
            case 0: {
                const FrameRange range = ParseFrameRange(text);
                REQUIRE(range.first >= 0 && range.first <= range.last && range.last <= 1000000);
                break;
            }
            case 1: {
                const auto size = ParseSize(text, "--size");
                REQUIRE(size[0] >= 1 && size[1] >= 1 && size[0] <= 30000 && size[1] <= 30000);
                break;
            }
            case 2: {
                const PF_RationalScale scale = ParseFraction(text, "--downsample");
                // num is known to be positive before the cast; a -1 would otherwise turn into a
                // huge unsigned number. Together the conditions also rule out a zero den.
                REQUIRE(scale.num >= 1 && static_cast<A_u_long>(scale.num) <= scale.den &&
                        scale.den <= 1024);
                break;
            }
            case 3: {
                const FrameRate rate = ParseFrameRate(text);
                REQUIRE(rate.time_scale >= 1 && rate.time_step >= 1);
                // Divides as double so that a fraction above the limit counts: 2001/2 is 1000.5
                // and aborts, while integer division would give 1000 and pass.
                REQUIRE(static_cast<double>(rate.time_scale) / rate.time_step <= 1000.0);
                break;
            }
            case 4: {
                FrameRate rate;
                // A refused rate is swallowed here and the default FrameRate is used, so the key
                // text is still parsed instead of being lost to the outer catch.
                try {
                    rate = ParseFrameRate(data.ConsumeRandomLengthString(16));
                } catch (const UsageError&) {
                }
                const KeyOption key = ParseKeyOption(text, rate);
                REQUIRE(std::isfinite(key.seconds));
                break;
            }
            case 5: {
                // An empty optional is an accepted answer; only a size that is actually given has
                // to be at least 1.
                if (const auto bytes = ParseMemorySize(text)) REQUIRE(*bytes >= 1);
                break;
            }
        }
    } catch (const UsageError&) {
    }
}

}  // namespace

// Once the input runs out the provider returns zeros and empty strings, so an empty input ends up
// in ParseFrameRange with an empty text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    if (data.ConsumeBool()) {
        FuzzParamValues(data);
    } else {
        FuzzCommandValues(data);
    }
    return 0;
}
