/*
 * Offers an effect's parameters as command-line options and turns what was given back into
 * parameter tracks. HostOptionNames has to collect the names already taken before AddParamOptions
 * adds its own. AddParamOptions fills the vectors of ParamOptions, which are indexed like the
 * effect's parameters. After the parser has run, ApplyUserValues reads them through UserTracks and
 * hands each changed track to ChangeParam. ListParams prints the parameters under the names it is
 * given.
 */
#include "offline_host/program/param_options.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "host_api/param_values.h"
#include "offline_host/hosting/text_values.h"
#include "offline_host/program/command_line_values.h"

namespace trellisant::offline {

std::set<std::string> HostOptionNames(const CLI::App& app) {
    std::set<std::string> names;
    // The overload with an empty filter returns all subcommands; the call without arguments would
    // return just those parsed.
    std::vector<const CLI::App*> commands = app.get_subcommands({});
    commands.push_back(&app);
    for (const CLI::App* command : commands) {
        for (const CLI::Option* option : command->get_options()) {
            for (const std::string& name : option->get_lnames()) names.insert(name);
        }
    }
    return names;
}

namespace {

// The option name of each parameter by index, "" for none; a name that
// would clash with an option of the host itself gets "param-".
std::vector<std::string> ParamOptionNames(const EffectModule& effect,
                                          const std::set<std::string>& host_options) {
    // Entry 0 and parameters without a value keep "", which the functions below take as having no
    // option.
    std::vector<std::string> names(effect.params.size());
    for (std::size_t i = 1; i < effect.params.size(); ++i) {
        if (!IsValueParam(effect.params[i])) continue;
        names[i] = OptionNameOf(effect.params[i].def);
        // If the host has --module, a parameter that would be named "module" becomes
        // "param-module".
        if (host_options.count(names[i]) != 0) names[i] = "param-" + names[i];
    }
    return names;
}

// What a value may be, in the forms the command line takes (see
// ParseOptionValue): choices with the numbers they may be given by.
std::string AcceptedValues(const HostParam& param) {
    switch (param.def.param_type) {
        case PF_Param_POPUP: {
            std::string list;
            for (std::size_t i = 0; i < param.choices.size(); ++i) {
                // A divider is left out but keeps its number, as numbers are positions in the
                // popup: None, a divider and Add are listed as "1 None, 3 Add".
                if (IsDivider(param.choices[i])) continue;
                list += (list.empty() ? "" : ", ") + std::to_string(i + 1) + " " + param.choices[i];
            }
            return "choices (by name or number) " + list;
        }
        case PF_Param_POINT: return "x,y in layer pixels, or in percent of the layer (50%,50%)";
        case PF_Param_COLOR: return "#RRGGBB (the colour has no alpha: opacity is set apart)";
        default: return DescribeRange(param);
    }
}

// The default as text, a point's in percent of the layer; what a default
// that draws nothing over the layer means.
std::string DefaultText(const HostParam& param) {
    // On a layer of 100 x 100 a pixel is one percent, so a point's coordinates can be printed as
    // percentages unchanged.
    const ParamValue fallback = DefaultValue(param, 100, 100);
    if (param.def.param_type == PF_Param_POINT) {
        return ShortestText(fallback.v[0]) + "%," + ShortestText(fallback.v[1]) + "%";
    }
    std::string text = FormatValue(param, fallback);
    if (param.def.param_type == PF_Param_POPUP && text == "None" &&
        std::string_view(param.def.name) == "Blend Mode") {
        text += " (the lines alone, over transparency; Normal draws them over the layer)";
    }
    return text;
}

}  // namespace

void AddParamOptions(CLI::App& command, const EffectModule& effect,
                     const std::set<std::string>& host_options, ParamOptions& params) {
    params.names = ParamOptionNames(effect, host_options);
    // The parser keeps a reference to each text it fills, so the vector gets its full size before
    // any option is added. Resizing it later, or destroying params before the parse, would leave
    // those references dangling.
    params.texts.assign(effect.params.size(), {});
    params.options.assign(effect.params.size(), nullptr);
    std::string group = "Effect parameters";
    for (std::size_t i = 1; i < effect.params.size(); ++i) {
        const HostParam& param = effect.params[i];
        if (param.def.param_type == PF_Param_GROUP_START)
            group = std::string(param.def.name) + " parameters";
        if (param.def.param_type == PF_Param_GROUP_END) group = "Effect parameters";
        // Comes after the group tests: a group has no option name, and skipping it earlier would
        // leave the heading unchanged.
        if (params.names[i].empty()) continue;
        const std::string description = "\"" + std::string(param.def.name) + "\", " +
                                        TypeName(param) + ": " + AcceptedValues(param) +
                                        "; default " + DefaultText(param);
        params.options[i] =
            command.add_option("--" + params.names[i], params.texts[i], description)->group(group);
    }
}

// Leaves nullopt for a parameter the command line does not mention. Fixed values are taken first,
// so that each --key can then be checked against them.
std::vector<std::optional<ParamTrack>> UserTracks(const EffectHost& host,
                                                  const std::vector<ParamTrack>& defaults,
                                                  const ParamOptions& params,
                                                  const std::vector<std::string>& keys,
                                                  const FrameRate& rate, LayerSize layer) {
    std::vector<std::optional<ParamTrack>> tracks(host.params.size());
    for (std::size_t i = 1; i < host.params.size(); ++i) {
        // The count is asked because the text alone is empty both for an option left out and for
        // one given an empty value.
        if (!params.options[i] || params.options[i]->count() == 0) continue;
        tracks[i] = defaults[i];
        tracks[i]->value =
            ParseOptionValue(host.params[i], params.names[i], params.texts[i], layer);
    }
    for (const std::string& text : keys) {
        const KeyOption key = ParseKeyOption(text, rate);
        const auto named = std::find(params.names.begin() + 1, params.names.end(), key.name);
        // An empty name is tested by itself because find could match it to the "" of a parameter
        // without an option.
        if (key.name.empty() || named == params.names.end()) {
            throw UsageError("--key " + Quoted(text) + ": the effect has no parameter --" +
                             ShortenedText(key.name));
        }
        const auto index = static_cast<std::size_t>(named - params.names.begin());
        if (params.options[index] && params.options[index]->count() != 0) {
            throw UsageError("--key " + Quoted(text) + ": --" + key.name +
                             " is also given a fixed value; use one or the other");
        }
        // The first key of a parameter starts its track from the default; later keys for the same
        // name add to that track.
        if (!tracks[index]) tracks[index] = defaults[index];
        AddKeyframe(*tracks[index],
                    Keyframe{key.seconds, ParseOptionValue(host.params[index], params.names[index],
                                                           key.value, layer)});
    }
    return tracks;
}

std::vector<ParamTrack> ApplyUserValues(EffectHost& host, const ParamOptions& params,
                                        const std::vector<std::string>& keys, const FrameRate& rate,
                                        int layer_width, int layer_height) {
    std::vector<ParamTrack> tracks = DefaultTracks(host, layer_width, layer_height);
    // All values are parsed before the first ChangeParam, so a bad one throws with no user value
    // applied. Changes then go in parameter order, not in the order of the command line.
    std::vector<std::optional<ParamTrack>> changes =
        UserTracks(host, tracks, params, keys, rate, {layer_width, layer_height});
    for (std::size_t i = 1; i < changes.size(); ++i) {
        if (changes[i])
            ChangeParam(host, tracks, i, std::move(*changes[i]), layer_width, layer_height);
    }
    return tracks;
}

void ListParams(const EffectHost& host, const std::vector<ParamTrack>& tracks,
                const std::vector<std::string>& names) {
    int depth = 0;
    for (std::size_t i = 1; i < host.params.size(); ++i) {
        const HostParam& param = host.params[i];
        const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
        if (param.def.param_type == PF_Param_GROUP_END) {
            // Clamped because a negative depth, cast to size_t, would ask for an enormous indent.
            depth = std::max(0, depth - 1);
            continue;
        }
        std::string line = indent + param.def.name;
        if (param.def.param_type == PF_Param_GROUP_START) {
            // The parameter's own flag counts only when the effect also sets its flag for
            // collapsed groups.
            const bool collapsed =
                (param.def.flags & PF_ParamFlag_COLLAPSE_TWIRLY) != 0 &&
                (host.effect->out_flags2 & PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG) != 0;
            std::printf("%s  (group%s)\n", line.c_str(), collapsed ? ", starts collapsed" : "");
            ++depth;
            continue;
        }
        // Columns begin at 22, 42 and 56, with at least two spaces after the text before: a line
        // of 10 characters is padded to 22, one of 30 to 32.
        line.resize(std::max<std::size_t>(line.size() + 2, 22), ' ');
        line += names[i].empty() ? "" : "--" + names[i];
        line.resize(std::max<std::size_t>(line.size() + 2, 42), ' ');
        line += TypeName(param);
        line.resize(std::max<std::size_t>(line.size() + 2, 56), ' ');
        if (IsValueParam(param)) {
            line += "default " + DefaultText(param);
            const std::string range = AcceptedValues(param);
            if (!range.empty()) line += "; " + range;
            // A parameter with keyframes has no single value to show, so nothing is added for it.
            if (tracks[i].set_by_user && tracks[i].keys.empty())
                line += "; set to " + FormatValue(param, tracks[i].value);
        }
        line += (param.def.ui_flags & PF_PUI_DISABLED) != 0 ? "; disabled" : "; enabled";
        if (param.hidden) line += "; hidden";
        if ((param.def.flags & PF_ParamFlag_SUPERVISE) != 0) line += "; supervised";
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace trellisant::offline
