// The `trellisant` program: `render`, `about` and `params` on top of the
// offline host. Parameter options come from what the loaded module declares,
// so the command line is parsed in two stages: first --module, then the rest.
#include "offline_host/program/command_line.h"

#include <CLI/CLI.hpp>

#include "offline_host/hosting/effect_host.h"
#include "offline_host/hosting/effect_module.h"
#include "offline_host/hosting/host_suites.h"
#include "offline_host/hosting/text_values.h"
#include "offline_host/image_files/image_io.h"
#include "offline_host/image_files/interrupt_cleanup.h"
#include "offline_host/program/command_line_values.h"
#include "offline_host/program/frei0r_equivalent.h"
#include "offline_host/program/memory_budget.h"

#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace trellisant::offline {

namespace {

constexpr const char* kModuleOption = "--module";

// Where the module is looked for when --module is not given: beside the
// program (a build folder, the Windows archive), then, for an installed
// program, in the module folder of its prefix. Never in the working directory
// or along the library search path.
std::vector<std::filesystem::path> DefaultModuleCandidates() {
    const std::filesystem::path directory = ExecutableDirectory();
    std::vector<std::filesystem::path> candidates = {directory / DefaultModuleFileName()};
#ifdef TRELLISANT_INSTALLED_MODULE_DIR
    candidates.push_back(
        (directory / TRELLISANT_INSTALLED_MODULE_DIR / DefaultModuleFileName()).lexically_normal());
#endif
    return candidates;
}

std::string DefaultModuleDescription() {
    std::string text = std::string(DefaultModuleFileName()) + " beside this program";
#ifdef TRELLISANT_INSTALLED_MODULE_DIR
    text += ", else in " + std::string(TRELLISANT_INSTALLED_MODULE_DIR) + "/ from it";
#endif
    return text;
}

std::filesystem::path ModulePathFrom(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == kModuleOption && i + 1 < argc) return argv[i + 1];
        if (argument.rfind(std::string(kModuleOption) + "=", 0) == 0)
            return argument.substr(std::strlen(kModuleOption) + 1);
    }
    const std::vector<std::filesystem::path> candidates = DefaultModuleCandidates();
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    std::string looked;
    for (const std::filesystem::path& candidate : candidates)
        looked += (looked.empty() ? "" : " or ") + candidate.string();
    throw ModuleError("no effect module: none at " + looked + "; name one with --module");
}

// Whether standard error is a terminal (for the progress bar).
bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// The long option names of the program itself and of every command, as the
// parser holds them.
std::set<std::string> HostOptionNames(const CLI::App& app) {
    std::set<std::string> names;
    std::vector<const CLI::App*> commands = app.get_subcommands({});
    commands.push_back(&app);
    for (const CLI::App* command : commands) {
        for (const CLI::Option* option : command->get_options()) {
            for (const std::string& name : option->get_lnames()) names.insert(name);
        }
    }
    return names;
}

// The option name of each parameter by index, "" for none; a name that
// would clash with an option of the host itself gets "param-".
std::vector<std::string> ParamOptionNames(const EffectModule& effect,
                                          const std::set<std::string>& host_options) {
    std::vector<std::string> names(effect.params.size());
    for (std::size_t i = 1; i < effect.params.size(); ++i) {
        if (!IsValueParam(effect.params[i])) continue;
        names[i] = OptionNameOf(effect.params[i].def);
        if (host_options.count(names[i]) != 0) names[i] = "param-" + names[i];
    }
    return names;
}

struct ParamOptions {
    std::vector<std::string> names;  // by parameter index
    std::vector<std::string> texts;
    std::vector<CLI::Option*> options;
};

// One option per settable parameter, grouped under the parameter groups.
void AddParamOptions(CLI::App& command, const EffectModule& effect,
                     const std::set<std::string>& host_options, ParamOptions& params) {
    params.names = ParamOptionNames(effect, host_options);
    params.texts.assign(effect.params.size(), {});
    params.options.assign(effect.params.size(), nullptr);
    std::string group = "Effect parameters";
    for (std::size_t i = 1; i < effect.params.size(); ++i) {
        const HostParam& param = effect.params[i];
        if (param.def.param_type == PF_Param_GROUP_START)
            group = std::string(param.def.name) + " parameters";
        if (param.def.param_type == PF_Param_GROUP_END) group = "Effect parameters";
        if (params.names[i].empty()) continue;
        const ParamValue fallback = DefaultValue(param, 100, 100);
        std::string description = "\"" + std::string(param.def.name) + "\", " + TypeName(param) +
                                  ": " + DescribeRange(param);
        if (param.def.param_type == PF_Param_POINT) {
            description += "; default " + FormatValue(param, fallback) + "% of the layer size";
        } else {
            description += "; default " + FormatValue(param, fallback);
        }
        params.options[i] =
            command.add_option("--" + params.names[i], params.texts[i], description)->group(group);
    }
}

// The tracks the options and keys ask for, by parameter index (none where
// the user set nothing), all checked before any reaches the effect.
// Throws UsageError.
std::vector<std::optional<ParamTrack>> UserTracks(const EffectHost& host,
                                                  const std::vector<ParamTrack>& defaults,
                                                  const ParamOptions& params,
                                                  const std::vector<std::string>& keys,
                                                  const FrameRate& rate) {
    std::vector<std::optional<ParamTrack>> tracks(host.params.size());
    for (std::size_t i = 1; i < host.params.size(); ++i) {
        if (!params.options[i] || params.options[i]->count() == 0) continue;
        tracks[i] = defaults[i];
        tracks[i]->value = ParseOptionValue(host.params[i], params.names[i], params.texts[i]);
    }
    for (const std::string& text : keys) {
        const KeyOption key = ParseKeyOption(text, rate);
        const auto named = std::find(params.names.begin() + 1, params.names.end(), key.name);
        if (key.name.empty() || named == params.names.end()) {
            throw UsageError("--key " + Quoted(text) + ": the effect has no parameter --" +
                             ShortenedText(key.name));
        }
        const auto index = static_cast<std::size_t>(named - params.names.begin());
        if (params.options[index] && params.options[index]->count() != 0) {
            throw UsageError("--key " + Quoted(text) + ": --" + key.name +
                             " is also given a fixed value; use one or the other");
        }
        if (!tracks[index]) tracks[index] = defaults[index];
        AddKeyframe(*tracks[index],
                    Keyframe{key.seconds,
                             ParseOptionValue(host.params[index], params.names[index], key.value)});
    }
    return tracks;
}

// The values the user set, each handed to the instance as a change.
std::vector<ParamTrack> ApplyUserValues(EffectHost& host, const ParamOptions& params,
                                        const std::vector<std::string>& keys, const FrameRate& rate,
                                        int layer_width, int layer_height) {
    std::vector<ParamTrack> tracks = DefaultTracks(host, layer_width, layer_height);
    std::vector<std::optional<ParamTrack>> changes = UserTracks(host, tracks, params, keys, rate);
    for (std::size_t i = 1; i < changes.size(); ++i) {
        if (changes[i])
            ChangeParam(host, tracks, i, std::move(*changes[i]), layer_width, layer_height);
    }
    return tracks;
}

// The option that renders without a capability the effect lacks.
const char* OptionAvoiding(Capability missing) {
    switch (missing) {
        case Capability::kSmartRender: return "use --path single";
        case Capability::kFloatPixels: return "use --depth 8 or 16";
    }
    return "";
}

std::filesystem::path FrameFileName(const std::string& pattern, int frame) {
    const std::size_t first = pattern.find('#');
    if (first == std::string::npos) return pattern;
    const std::size_t last = pattern.find_first_not_of('#', first);
    const std::size_t width = (last == std::string::npos ? pattern.size() : last) - first;
    std::string number = std::to_string(frame);
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    return pattern.substr(0, first) + number + pattern.substr(first + width);
}

void ListParams(const EffectHost& host, const std::vector<ParamTrack>& tracks,
                const std::vector<std::string>& names) {
    int depth = 0;
    for (std::size_t i = 1; i < host.params.size(); ++i) {
        const HostParam& param = host.params[i];
        const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
        if (param.def.param_type == PF_Param_GROUP_END) {
            depth = std::max(0, depth - 1);
            continue;
        }
        std::string line = indent + param.def.name;
        if (param.def.param_type == PF_Param_GROUP_START) {
            const bool collapsed =
                (param.def.flags & PF_ParamFlag_COLLAPSE_TWIRLY) != 0 &&
                (host.effect->out_flags2 & PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG) != 0;
            std::printf("%s  (group%s)\n", line.c_str(), collapsed ? ", starts collapsed" : "");
            ++depth;
            continue;
        }
        line.resize(std::max<std::size_t>(line.size() + 2, 22), ' ');
        line += names[i].empty() ? "" : "--" + names[i];
        line.resize(std::max<std::size_t>(line.size() + 2, 42), ' ');
        line += TypeName(param);
        line.resize(std::max<std::size_t>(line.size() + 2, 56), ' ');
        if (IsValueParam(param)) {
            // A point's default is a percentage of the layer size.
            line += "default " + FormatValue(param, DefaultValue(param, 100, 100));
            if (param.def.param_type == PF_Param_POINT) line += " (% of the layer)";
            const std::string range = DescribeRange(param);
            if (!range.empty()) line += "; " + range;
            if (tracks[i].set_by_user && tracks[i].keys.empty())
                line += "; set to " + FormatValue(param, tracks[i].value);
        }
        line += (param.def.ui_flags & PF_PUI_DISABLED) != 0 ? "; disabled" : "; enabled";
        if (param.hidden) line += "; hidden";
        if ((param.def.flags & PF_ParamFlag_SUPERVISE) != 0) line += "; supervised";
        std::printf("%s\n", line.c_str());
    }
}

void ReportProgress(int done, int total, const std::filesystem::path& file, bool terminal) {
    if (total <= 1) return;
    if (terminal) {
        constexpr int kWidth = 30;
        const int filled = done * kWidth / total;
        std::fprintf(stderr, "\r[%s%s] %d/%d frames",
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), done,
                     total);
        if (done == total) std::fputc('\n', stderr);
    } else {
        std::fprintf(stderr, "frame %d/%d written: %s\n", done, total, file.string().c_str());
    }
    std::fflush(stderr);
}

struct RenderArguments {
    std::string input;
    std::string output;
    std::string path = "smart";
    std::string depth;
    std::string size = "1920x1080";
    int threads = DefaultThreadCount();
    std::string downsample;
    std::string downsample_x;
    std::string downsample_y;
    std::string tile;
    std::string frames = "0";
    std::string fps = "24";
    std::vector<std::string> keys;
    std::vector<std::string> without_suites;
    std::string memory_limit;
};

std::uint64_t MemoryLimitFrom(const RenderArguments& arguments, const CLI::App& command) {
    if (command.count("--memory-limit") == 0) return DefaultMemoryLimit();
    const std::optional<std::uint64_t> limit = ParseMemorySize(arguments.memory_limit);
    if (!limit) {
        throw UsageError("--memory-limit: " + Quoted(arguments.memory_limit) +
                         " is not a memory size such as 8GB, 512MiB or 2000000000");
    }
    return *limit;
}

// Every frame's time must fit the host's time type; checked before the
// first frame so that a sequence never stops part-way for it.
void CheckTimeRange(const FrameRange& frames, const FrameRate& rate) {
    constexpr std::int64_t kMaxTime = std::numeric_limits<A_long>::max();
    const std::int64_t last_time = std::int64_t{frames.last} * rate.time_step;
    if (last_time > kMaxTime) {
        throw UsageError("--frames: frame " + std::to_string(frames.last) + " starts at time " +
                         std::to_string(last_time) + " (frame x " + std::to_string(rate.time_step) +
                         " time units at this --fps), beyond the host's largest time " +
                         std::to_string(kMaxTime) + "; the last frame at this rate is " +
                         std::to_string(kMaxTime / rate.time_step));
    }
}

// Refuses a suite name this host does not offer, naming those it does.
void CheckSuiteNames(const std::vector<std::string>& names) {
    const std::vector<std::string> offered = SuiteNames();
    for (const std::string& name : names) {
        if (std::find(offered.begin(), offered.end(), name) != offered.end()) continue;
        std::string list;
        for (const std::string& known : offered) list += (list.empty() ? "" : ", ") + Quoted(known);
        throw UsageError("--without-suite " + Quoted(name) +
                         ": the host offers no suite of that name; it offers " + list);
    }
}

int Render(const EffectModule& effect, const RenderArguments& arguments, const ParamOptions& params,
           const CLI::App& command) {
    // Every option is checked before any file is read or written.
    if (arguments.threads < 1 || arguments.threads > kMostThreads)
        throw UsageError("--threads: must be 1 to " + std::to_string(kMostThreads));
    CheckSuiteNames(arguments.without_suites);
    FrameRequest request;
    request.path = arguments.path == "single" ? RenderPath::kSingle : RenderPath::kSmart;
    request.rate = ParseFrameRate(arguments.fps);
    if (command.count("--downsample") != 0) {
        if (command.count("--downsample-x") + command.count("--downsample-y") != 0) {
            throw UsageError("--downsample and --downsample-x/-y exclude each other");
        }
        request.downsample_x = request.downsample_y =
            ParseFraction(arguments.downsample, "--downsample");
    }
    if (command.count("--downsample-x") != 0)
        request.downsample_x = ParseFraction(arguments.downsample_x, "--downsample-x");
    if (command.count("--downsample-y") != 0)
        request.downsample_y = ParseFraction(arguments.downsample_y, "--downsample-y");
    if (command.count("--tile") != 0) {
        if (request.path == RenderPath::kSingle)
            throw UsageError("--tile needs the smart render path");
        request.tile = ParseSize(arguments.tile, "--tile");
    }
    const FrameRange frames = ParseFrameRange(arguments.frames);
    CheckTimeRange(frames, request.rate);
    const std::uint64_t memory_limit = MemoryLimitFrom(arguments, command);
    std::optional<PixelDepth> depth;
    if (!arguments.depth.empty()) depth = static_cast<PixelDepth>(std::stoi(arguments.depth));
    const std::array<int, 2> size = ParseSize(arguments.size, "--size");
    if (!arguments.input.empty() && command.count("--size") != 0) {
        throw UsageError(
            "--size sets the size of the built-in test image; it cannot be used with an input "
            "file");
    }
    RequireRenderPath(effect, request.path);
    if (frames.last > frames.first && arguments.output.find('#') == std::string::npos) {
        throw UsageError("-o " + Quoted(arguments.output) +
                         ": several frames need a name pattern with #### for the frame number");
    }
    CheckImageFileWritable(arguments.output);

    HostOptions options;
    options.threads = arguments.threads;
    options.withheld_suites = {arguments.without_suites.begin(), arguments.without_suites.end()};
    options.notice = [](const std::string& text) {
        std::fprintf(stderr, "warning: %s\n", text.c_str());
    };
    EffectHost host = MakeEffectHost(effect, std::move(options));
    // The parameter values and keys, checked here at the test image's size;
    // applied below at the layer's.
    UserTracks(host, DefaultTracks(host, size[0], size[1]), params, arguments.keys, request.rate);

    // The memory a render needs is known from the declared size before any
    // pixel is read or made, so an image too large for the machine is refused
    // instead of exhausting it. For an input file, the header checked is that
    // of the very file the reader has open (a file swapped in after some
    // earlier look cannot slip past).
    const auto check_memory = [&](RenderMemoryShape shape, const std::string& what) {
        shape.tile = request.tile;
        shape.output_width = shape.input_width;
        shape.output_height = shape.input_height;
        if (shape.input_width <= kMaxImageSide && shape.input_height <= kMaxImageSide) {
            shape.output_width =
                DownsampledSize(static_cast<int>(shape.input_width), request.downsample_x);
            shape.output_height =
                DownsampledSize(static_cast<int>(shape.input_height), request.downsample_y);
        }
        try {
            CheckMemoryLimit(shape, memory_limit);
        } catch (const MemoryLimitError& error) {
            throw UsageError(what + ": " + error.what());
        }
    };
    HostImage input;
    if (arguments.input.empty()) {
        RenderMemoryShape shape;
        shape.depth = depth.value_or(PixelDepth::k8);
        shape.input_width = size[0];
        shape.input_height = size[1];
        check_memory(shape, "--size " + arguments.size);
        input = MakeTestImage(shape.depth, size[0], size[1]);
    } else {
        input = ReadImageFile(arguments.input, depth, [&](const DeclaredImage& declared) {
            RenderMemoryShape shape;
            shape.depth = depth.value_or(declared.depth);
            shape.input_width = declared.width;
            shape.input_height = declared.height;
            shape.input_file_channels = declared.channels;
            check_memory(shape, arguments.input);
        });
    }
    RequirePixelDepth(effect, input.depth);
    const std::vector<ParamTrack> tracks =
        ApplyUserValues(host, params, arguments.keys, request.rate, input.width, input.height);

    const HostImage layer =
        DownsampleNearest(input, DownsampledSize(input.width, request.downsample_x),
                          DownsampledSize(input.height, request.downsample_y));
    const bool terminal = StderrIsTerminal();
    const int total = frames.last - frames.first + 1;
    for (int frame = frames.first; frame <= frames.last; ++frame) {
        request.frame = frame;
        HostImage output = RenderFrame(host, tracks, layer, input.width, input.height, request);
        const std::filesystem::path file = FrameFileName(arguments.output, frame);
        WriteImageReplacing(file, output);
        RecycleFrame(host, std::move(output));
        ReportProgress(frame - frames.first + 1, total, file, terminal);
    }
    return 0;
}

void ReportError(const std::string& message) {
    std::fprintf(stderr, "error: %s\n", ShortenedWords(message).c_str());
}

// Standard output written to the end: a full disk or a closed file must not
// pass for success (a script saving `params --frei0r` would get nothing).
int FinishStandardOutput(int exit_code) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && !std::ferror(stdout)) return exit_code;
    std::fprintf(stderr, "error: cannot write the standard output: %s\n",
                 error != 0 ? std::strerror(error) : "the write failed");
    return exit_code == 0 ? 1 : exit_code;
}

int RunCommands(int argc, char** argv) {
    try {
        std::unique_ptr<EffectModule> effect;
        try {
            effect = OpenEffect(ModulePathFrom(argc, argv));
        } catch (const std::exception& error) {
            ReportError(error.what());
            return 1;
        }

        CLI::App app{"Offline host for effect modules: renders the effect \"" +
                         effect->identity.name + "\" over images and image sequences.",
                     "trellisant"};
        std::string module_text;
        app.add_option(kModuleOption, module_text,
                       "Effect module to load (default: " + DefaultModuleDescription() + ")");
        app.require_subcommand(1);
        // "/data/in.tif" is a path on Windows too, never an option.
        app.allow_windows_style_options(false);

        RenderArguments arguments;
        ParamOptions render_params;
        CLI::App* render =
            app.add_subcommand("render", "Render frames of the effect into image files");
        render->allow_windows_style_options(false);
        render->add_option(
            "input", arguments.input,
            "Input image (PNG, TIFF, EXR, JPEG, ...); default: a built-in test chart");
        render
            ->add_option("-o,--output", arguments.output,
                         "Output image, or a pattern such as out_####.png")
            ->required();
        render->add_option("--path", arguments.path, "Render path: smart (default) or single")
            ->check(CLI::IsMember({"smart", "single"}));
        render
            ->add_option("--depth", arguments.depth,
                         "Pixel depth 8, 16 or 32 (float); default: the input's")
            ->check(CLI::IsMember({"8", "16", "32"}));
        render->add_option("--size", arguments.size,
                           "Size WxH of the built-in test image (default 1920x1080)");
        render->add_option(
            "--threads", arguments.threads,
            "Threads for the pixel iteration (default: every processor the process may use)");
        render->add_option("--downsample", arguments.downsample,
                           "Preview downsample factor n/d for both axes, e.g. 1/2");
        render->add_option("--downsample-x", arguments.downsample_x,
                           "Horizontal downsample factor n/d");
        render->add_option("--downsample-y", arguments.downsample_y,
                           "Vertical downsample factor n/d");
        render->add_option("--tile", arguments.tile,
                           "Render in tiles WxH, each its own smart pre-render and render");
        render->add_option("--frames", arguments.frames, "Frame N or frames A-B (default 0)");
        render->add_option("--fps", arguments.fps,
                           "Frame rate, e.g. 24, 29.97 or 30000/1001 (default 24)");
        render->add_option("--key", arguments.keys,
                           "Keyframe name@time=value; time a frame number or seconds such as 2s; "
                           "linear between keys");
        render->add_option(
            "--without-suite", arguments.without_suites,
            "Act as a host that lacks this suite (by name), to see how the effect copes");
        render->add_option("--memory-limit", arguments.memory_limit,
                           "Largest memory a render may need, e.g. 16GB or 8GiB (default: " +
                               FormatBytes(DefaultMemoryLimit()) +
                               ", three quarters of the machine's)");

        CLI::App* about = app.add_subcommand("about", "Print the effect's about text");
        about->allow_windows_style_options(false);
        ParamOptions list_params;
        std::string list_size = "1920x1080";
        CLI::App* params = app.add_subcommand("params", "List the effect's parameters as declared");
        params->allow_windows_style_options(false);
        params->add_option("--size", list_size,
                           "Layer size WxH for point defaults (default 1920x1080)");
        bool as_frei0r = false;
        if (CanDescribeAsFrei0r()) {
            params->add_flag(
                "--frei0r", as_frei0r,
                "Print only the ffmpeg frei0r filter's filter_params that give this look: "
                "ffmpeg -vf \"frei0r=filter_name=trellisant:filter_params=...\" "
                "(--size is the video's frame size)");
        }
        // Parameter options last, named around every option of the host.
        const std::set<std::string> host_options = HostOptionNames(app);
        AddParamOptions(*render, *effect, host_options, render_params);
        AddParamOptions(*params, *effect, host_options, list_params);

        try {
            app.parse(argc, argv);
        } catch (const CLI::ParseError& error) {
            if (error.get_exit_code() == 0) return app.exit(error);  // --help
            // The parser's own message may echo a whole value.
            std::fputs(ShortenedWords(CLI::FailureMessage::simple(&app, error)).c_str(), stderr);
            return error.get_exit_code();
        }

        if (about->parsed()) {
            std::printf("%s\n", AboutText(*effect).c_str());
            return 0;
        }
        if (params->parsed()) {
            const std::array<int, 2> size = ParseSize(list_size, "--size");
            EffectHost host = MakeEffectHost(*effect, HostOptions{});
            const std::vector<ParamTrack> tracks =
                ApplyUserValues(host, list_params, {}, FrameRate{}, size[0], size[1]);
            if (as_frei0r) {
                std::printf("%s\n", Frei0rFilterParams(host, tracks, size[0], size[1]).c_str());
            } else {
                ListParams(host, tracks, list_params.names);
            }
            return 0;
        }
        return Render(*effect, arguments, render_params, *render);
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
    InstallInterruptCleanup();
    return FinishStandardOutput(RunCommands(argc, argv));
}

}  // namespace trellisant::offline
