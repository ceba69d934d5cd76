// The `trellisant` program: `render`, `about` and `params` on top of the
// offline host. Parameter options come from what the loaded module declares,
// so the command line is parsed in two stages by the same parser: first with
// only --module defined (up to the command, never past "--"), then whole.
#include "offline_host/program/command_line.h"

#include <CLI/CLI.hpp>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "offline_host/hosting/effect_host.h"
#include "offline_host/hosting/effect_module.h"
#include "offline_host/hosting/text_values.h"
#include "offline_host/image_files/interrupt_cleanup.h"
#include "offline_host/program/command_line_values.h"
#include "offline_host/program/frei0r_equivalent.h"
#include "offline_host/program/module_choice.h"
#include "offline_host/program/param_options.h"
#include "offline_host/program/render_command.h"

namespace trellisant::offline {

namespace {

// The parser, its commands and where their values land.
struct Commands {
    CLI::App app{"", "trellisant"};
    std::string module_text;
    CLI::App* render = nullptr;
    RenderArguments render_arguments;
    ParamOptions render_params;
    CLI::App* about = nullptr;
    CLI::App* params = nullptr;
    ParamOptions list_params;
    std::string list_size = "1920x1080";
    bool as_frei0r = false;
};

// A command line that cannot be parsed, as for every other usage error.
constexpr int kUsageExitCode = 2;

// `trellisant --version`: the program's version, then the loaded module's.
std::string VersionText(const EffectModule& effect) {
    const std::string about = AboutText(effect);
    return std::string("trellisant ") + TRELLISANT_PROGRAM_VERSION +
           "\neffect module: " + about.substr(0, about.find('\n'));
}

void DefineCommands(Commands& commands, const EffectModule& effect) {
    CLI::App& app = commands.app;
    app.set_version_flag("--version", VersionText(effect));
    app.description("Offline host for effect modules: renders the effect \"" +
                    effect.identity.name + "\" over images and image sequences.");
    AddModuleOption(app, commands.module_text);
    app.require_subcommand(1);
    // "/data/in.tif" is a path on Windows too, never an option.
    app.allow_windows_style_options(false);

    commands.render = app.add_subcommand("render", "Render frames of the effect into image files");
    AddRenderOptions(*commands.render, commands.render_arguments);

    commands.about = app.add_subcommand("about", "Print the effect's about text");
    commands.about->allow_windows_style_options(false);

    CLI::App* params = app.add_subcommand("params", "List the effect's parameters as declared");
    commands.params = params;
    params->allow_windows_style_options(false);
    params->add_option("--size", commands.list_size,
                       "Layer size WxH for point defaults (default 1920x1080)");
    if (CanDescribeAsFrei0r()) {
        params->add_flag("--frei0r", commands.as_frei0r,
                         "Print only the ffmpeg frei0r filter's filter_params that give this look: "
                         "ffmpeg -vf \"frei0r=filter_name=trellisant:filter_params=...\" "
                         "(--size is the video's frame size)");
    }
    // Parameter options last, named around every option of the host.
    const std::set<std::string> host_options = HostOptionNames(app);
    AddParamOptions(*commands.render, effect, host_options, commands.render_params);
    AddParamOptions(*params, effect, host_options, commands.list_params);
}

int ListParamsCommand(const Commands& commands, const EffectModule& effect) {
    const std::array<int, 2> size = ParseSize(commands.list_size, "--size");
    EffectHost host = MakeEffectHost(effect, HostOptions{});
    const std::vector<ParamTrack> tracks =
        ApplyUserValues(host, commands.list_params, {}, FrameRate{}, size[0], size[1]);
    if (commands.as_frei0r) {
        std::printf("%s\n", Frei0rFilterParams(host, tracks, size[0], size[1]).c_str());
    } else {
        ListParams(host, tracks, commands.list_params.names);
    }
    return 0;
}

int RunParsedCommand(const Commands& commands, const EffectModule& effect) {
    if (commands.about->parsed()) {
        std::printf("%s\n", AboutText(effect).c_str());
        return 0;
    }
    if (commands.params->parsed()) return ListParamsCommand(commands, effect);
    return Render(effect, commands.render_arguments, commands.render_params, *commands.render);
}

void ReportError(const std::string& message) {
    std::fprintf(stderr, "error: %s\n", ShortenedWords(message).c_str());
}

// Standard output written to the end: a full disk or a closed file must not
// pass for success (a script saving `params --frei0r` would get nothing).
int FinishStandardOutput(int exit_code) {
    // Cleared first, so that an old value is not taken for the reason of a failed flush. An
    // earlier write may have failed when the buffer filled up; ferror still reports that even if
    // this flush succeeds, and errno may then be 0, which gets the general wording.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && !std::ferror(stdout)) return exit_code;
    std::fprintf(stderr, "error: cannot write the standard output: %s\n",
                 error != 0 ? std::strerror(error) : "the write failed");
    // A command that had already failed keeps its own code; success becomes 1.
    return exit_code == 0 ? 1 : exit_code;
}

// The commands by name, and "render, about and params" for messages.
std::vector<std::string> CommandNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
    return names;
}

std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

std::string UnknownCommand(const CLI::App& app, const std::string& word) {
    const std::vector<std::string> commands = CommandNames(app);
    const std::string closest = ClosestName(word, commands);
    return "unknown command " + Quoted(word) +
           (closest.empty() ? "" : "; did you mean " + closest + "?") + " The commands are " +
           Listed(commands) + " (trellisant --help)";
}

// The command given, if any.
const CLI::App* ParsedCommand(const CLI::App& app) {
    for (const CLI::App* sub : app.get_subcommands({})) {
        if (sub->parsed()) return sub;
    }
    return nullptr;
}

std::string HelpFor(const CLI::App* command) {
    return command != nullptr ? "trellisant " + command->get_name() : "trellisant";
}

// A word the parser did not expect: an option of the command, or a command.
std::string Unexpected(const CLI::App& app, const std::string& word) {
    const CLI::App* command = ParsedCommand(app);
    const std::string where = HelpFor(command);
    if (!word.starts_with("-")) {
        if (command == nullptr) return UnknownCommand(app, word);
        return "unexpected argument " + Quoted(word) + " for " + where + " (" + where + " --help)";
    }
    const std::string name = word.substr(0, word.find('='));
    std::vector<std::string> options;
    for (const CLI::App* scope : {&app, command}) {
        if (scope == nullptr) continue;
        for (const CLI::Option* option : scope->get_options()) {
            for (const std::string& long_name : option->get_lnames())
                options.push_back("--" + long_name);
        }
    }
    const std::string closest = ClosestName(name, options);
    return "unknown option " + Quoted(name) + " for " + where +
           (closest.empty() ? "" : "; did you mean " + closest + "?") + " (" + where + " --help)";
}

// The parser's error in the words and form of the program's own messages.
std::string UsageMessage(const CLI::App& app, const CLI::ParseError& error) {
    const std::string what = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        // The parser lists the words last first; an option is the likelier typo.
        const std::size_t colon = what.find(": ");
        std::vector<std::string> words;
        std::istringstream list(colon == std::string::npos ? "" : what.substr(colon + 2));
        for (std::string word; list >> word;) words.insert(words.begin(), word);
        for (const std::string& word : words) {
            if (word.starts_with("-")) return Unexpected(app, word);
        }
        if (!words.empty()) return Unexpected(app, words.front());
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
        what.find("subcommand") != std::string::npos) {
        const std::vector<std::string> rest = app.remaining();
        if (!rest.empty()) return Unexpected(app, rest.front());
        return "no command given: the commands are " + Listed(CommandNames(app)) +
               " (trellisant --help)";
    }
    std::string message = what;
    if (!message.empty()) {
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    }
    return message + " (" + HelpFor(ParsedCommand(app)) + " --help)";
}

int ParseAndRun(int argc, char** argv) {
    std::unique_ptr<EffectModule> effect;
    try {
        effect = OpenEffect(ModulePathFrom(argc, argv));
    } catch (const CLI::ParseError& error) {
        const CLI::App app{"", "trellisant"};
        ReportError(UsageMessage(app, error));
        return kUsageExitCode;
    } catch (const std::exception& error) {
        ReportError(error.what());
        return 1;
    }
    Commands commands;
    DefineCommands(commands, *effect);
    try {
        commands.app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return commands.app.exit(error);  // --help, --version
        // The message may echo a whole value: ReportError shortens it.
        ReportError(UsageMessage(commands.app, error));
        return kUsageExitCode;
    }
    return RunParsedCommand(commands, *effect);
}

// The one place errors become messages and exit codes.
int RunCommands(int argc, char** argv) {
    try {
        return ParseAndRun(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(
            stderr,
            "error: out of memory: the machine could not provide the memory this render needs; "
            "try a smaller image, --downsample or --tile\n");
        return 1;
    } catch (const std::system_error& error) {
        // The worker pool goes on with the threads it has; only a thread
        // that something else cannot do without ends up here.
        ReportError(error.code() == std::errc::resource_unavailable_try_again
                        ? "threads could not be created: " + error.code().message()
                        : std::string(error.what()));
        return 1;
    } catch (const CapabilityError& error) {
        ReportError(std::string(error.what()) + "; " + OptionAvoiding(error.missing));
        return 1;
    } catch (const std::exception& error) {
        ReportError(error.what());
        return 1;
    }
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    // Comes first, so the handlers are in place before a command creates a temporary file; files
    // registered without them are not covered.
    InstallInterruptCleanup();
    // RunCommands has returned by the time the output is flushed, so what every command printed is
    // included in the check.
    return FinishStandardOutput(RunCommands(argc, argv));
}

}  // namespace trellisant::offline
