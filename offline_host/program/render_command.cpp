/*
 * Declares the render command's options and turns their text into frames on disk. The parser fills
 * a RenderArguments, and Render first has it turned into a CheckedRender, so a wrong value ends
 * the run with a UsageError before the input is opened. Render then makes the effect host, tries
 * the parameter values and keys, reads or makes the input within the memory limit, applies the
 * values at the input's real size and hands the downsampled layer to RenderSequence. The
 * RenderMemoryShape that ReadInput fills is used again afterwards to decide how many frames may be
 * in flight.
 */
#include "offline_host/program/render_command.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "offline_host/hosting/host_suites.h"
#include "offline_host/hosting/path_text.h"
#include "offline_host/hosting/text_values.h"
#include "offline_host/image_files/image_encode.h"
#include "offline_host/image_files/image_io.h"
#include "offline_host/program/command_line_values.h"
#include "offline_host/program/frame_names.h"
#include "offline_host/program/memory_budget.h"
#include "offline_host/program/render_sequence.h"

namespace trellisant::offline {

namespace {

// The limit in bytes. Whether the option was given is asked of the parser, not read from the text,
// so an empty value given by the user is still parsed instead of passing for the default.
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
    // The product is taken in 64 bits, so it can exceed A_long's maximum and be compared instead
    // of wrapping. With a time_step of 1001 and a maximum of 2147483647, frame 2145338 starts at
    // 2147483338 and passes, while frame 2145339 is refused. The division in the message cannot be
    // by zero, because a zero step would give time 0 and never get there.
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
    // The first unknown name ends the check; an empty list passes.
    for (const std::string& name : names) {
        if (std::find(offered.begin(), offered.end(), name) != offered.end()) continue;
        std::string list;
        for (const std::string& known : offered) list += (list.empty() ? "" : ", ") + Quoted(known);
        throw UsageError("--without-suite " + Quoted(name) +
                         ": the host offers no suite of that name; it offers " + list);
    }
}

// What the render options ask for, every one checked.
struct CheckedRender {
    FrameRequest request;
    FrameRange frames;
    std::uint64_t memory_limit = 0;
    // Empty when --depth was not given: the input file's own depth then applies, or 8 bits for the
    // test chart.
    std::optional<PixelDepth> depth;
    // Width, then height, of the test chart. It is filled even when there is an input file,
    // because Render checks the parameter values against it before that file is read.
    std::array<int, 2> size{};
};

// Every option is checked before any file is read or written.
CheckedRender CheckRenderOptions(const EffectModule& effect, const RenderArguments& arguments,
                                 const CLI::App& command) {
    if (arguments.threads < 1 || arguments.threads > kMostThreads)
        throw UsageError("--threads: must be 1 to " + std::to_string(kMostThreads));
    CheckSuiteNames(arguments.without_suites);
    CheckedRender render;
    FrameRequest& request = render.request;
    // Anything but "single" means smart here; the IsMember check in AddRenderOptions has already
    // refused other words.
    request.path = arguments.path == "single" ? RenderPath::kSingle : RenderPath::kSmart;
    request.rate = ParseFrameRate(arguments.fps);
    if (command.count("--downsample") != 0) {
        // The two counts are added so that either per-axis option, or both, conflicts with the
        // common one.
        if (command.count("--downsample-x") + command.count("--downsample-y") != 0) {
            throw UsageError("--downsample and --downsample-x/-y exclude each other");
        }
        request.downsample_x = request.downsample_y =
            ParseFraction(arguments.downsample, "--downsample");
    }
    // Each axis is set on its own, so giving only --downsample-x leaves the vertical factor at the
    // FrameRequest default.
    if (command.count("--downsample-x") != 0)
        request.downsample_x = ParseFraction(arguments.downsample_x, "--downsample-x");
    if (command.count("--downsample-y") != 0)
        request.downsample_y = ParseFraction(arguments.downsample_y, "--downsample-y");
    if (command.count("--tile") != 0) {
        if (request.path == RenderPath::kSingle)
            throw UsageError("--tile needs the smart render path");
        request.tile = ParseSize(arguments.tile, "--tile");
    }
    render.frames = ParseFrameRange(arguments.frames);
    // Needs both the rate and the frame range, so it comes after the two are parsed.
    CheckTimeRange(render.frames, request.rate);
    render.memory_limit = MemoryLimitFrom(arguments, command);
    // The parser admits only 8, 16 or 32, so std::stoi cannot fail; the cast relies on
    // PixelDepth's values being those numbers.
    if (!arguments.depth.empty())
        render.depth = static_cast<PixelDepth>(std::stoi(arguments.depth));
    render.size = ParseSize(arguments.size, "--size");
    // arguments.size holds 1920x1080 even when the user gave nothing, so only the option count
    // tells a real conflict from the default.
    if (!arguments.input.empty() && command.count("--size") != 0) {
        throw UsageError(
            "--size sets the size of the built-in test image; it cannot be used with an input "
            "file");
    }
    RequireRenderPath(effect, request.path);
    // The second argument is true only for more than one frame: 0-9 gives true, a lone 5 gives
    // false.
    CheckFramePattern(arguments.output, render.frames.last > render.frames.first);
    // Looks at the pattern as typed; RenderAndEncode repeats the check on each frame's own file
    // name.
    CheckImageFileWritable(PathFromText(arguments.output));
    return render;
}

// The input image, or the built-in test chart. The memory a render needs is
// known from the declared size before any pixel is read or made, so an image
// too large for the machine is refused instead of exhausting it. For an
// input file, the header checked is that of the very file the reader has
// open (a file swapped in after some earlier look cannot slip past). `checked`
// is set to what the render holds, for the frames it may render at once.
HostImage ReadInput(const RenderArguments& arguments, const CheckedRender& render,
                    RenderMemoryShape& checked) {
    const FrameRequest& request = render.request;
    // Completes a shape with what the render options decide and tests it against the limit. The
    // shape is taken by value, so the caller passes only the facts about its input.
    const auto check_memory = [&](RenderMemoryShape shape, const std::string& what) {
        shape.tile = request.tile;
        shape.writer_copies = EncodedPixelCopies();
        // The output starts at the input's size and is replaced by the downsampled size only when
        // both sides are within kMaxImageSide. That guard comes before the casts to int, which
        // could otherwise cut a huge declared side down to a harmless looking number. An oversized
        // image is thus still measured, at its full size.
        shape.output_width = shape.input_width;
        shape.output_height = shape.input_height;
        if (shape.input_width <= kMaxImageSide && shape.input_height <= kMaxImageSide) {
            shape.output_width =
                DownsampledSize(static_cast<int>(shape.input_width), request.downsample_x);
            shape.output_height =
                DownsampledSize(static_cast<int>(shape.input_height), request.downsample_y);
        }
        // Rethrown as a UsageError that begins with the option or file the size came from.
        try {
            CheckMemoryLimit(shape, render.memory_limit);
        } catch (const MemoryLimitError& error) {
            throw UsageError(what + ": " + error.what());
        }
        // Reached only when the check passed, so the caller never receives the shape of a refused
        // image.
        checked = shape;
    };
    if (arguments.input.empty()) {
        RenderMemoryShape shape;
        // The chart has no file reader, so the reader's channel and byte fields keep their
        // defaults.
        shape.depth = render.depth.value_or(PixelDepth::k8);
        shape.input_width = render.size[0];
        shape.input_height = render.size[1];
        check_memory(shape, "--size " + arguments.size);
        return MakeTestImage(shape.depth, render.size[0], render.size[1]);
    }
    return ReadImageFile(PathFromText(arguments.input), render.depth,
                         [&](const DeclaredImage& declared) {
                             RenderMemoryShape shape;
                             // A depth the user asked for wins over the declared one, so memory is
                             // counted for the pixels the render will hold.
                             shape.depth = render.depth.value_or(declared.depth);
                             shape.input_width = declared.width;
                             shape.input_height = declared.height;
                             shape.input_file_channels = declared.buffered_channels;
                             shape.reader_bytes = declared.buffered_bytes;
                             check_memory(shape, arguments.input);
                         });
}

// What the program reads and writes: the Windows build has a TIFF back end
// of its own and nothing else.
#ifdef _WIN32
constexpr const char* kInputHelp =
    "Input TIFF image (8/16-bit or float, grey or RGB, with or without alpha); default: a "
    "built-in test chart";
constexpr const char* kOutputHelp =
    "Output TIFF image, or a pattern such as out_####.tif: a run of # in the file name (not in "
    "a folder) is the frame number, zero-padded to its length; a run beside a digit or a second "
    "run is refused";
#else
constexpr const char* kInputHelp =
    "Input image (PNG, TIFF, EXR, JPEG, ...); default: a built-in test chart";
constexpr const char* kOutputHelp =
    "Output image, or a pattern such as out_####.png: a run of # in the file name (not in a "
    "folder) is the frame number, zero-padded to its length; a run beside a digit or a second "
    "run is refused";
#endif

}  // namespace

void AddRenderOptions(CLI::App& render, RenderArguments& arguments) {
    // CLI11 accepts options written with a slash on Windows by default; turned off, an argument
    // that starts with a slash is taken as a path.
    render.allow_windows_style_options(false);
    render.add_option("input", arguments.input, kInputHelp);
    render.add_option("-o,--output", arguments.output, kOutputHelp)->required();
    render.add_option("--path", arguments.path, "Render path: smart (default) or single")
        ->check(CLI::IsMember({"smart", "single"}));
    // CheckRenderOptions converts this text without a check of its own and depends on the list
    // here.
    render
        .add_option("--depth", arguments.depth,
                    "Pixel depth 8, 16 or 32 (float); default: the input's")
        ->check(CLI::IsMember({"8", "16", "32"}));
    render.add_option("--size", arguments.size,
                      "Size WxH of the built-in test image (default 1920x1080)");
    render.add_option(
        "--threads", arguments.threads,
        "Threads: a sequence renders and encodes that many frames at once where memory allows, "
        "a single frame iterates its pixels on them (default: every processor the process may "
        "use)");
    render.add_option("--downsample", arguments.downsample,
                      "Preview downsample factor n/d for both axes, e.g. 1/2");
    render.add_option("--downsample-x", arguments.downsample_x, "Horizontal downsample factor n/d");
    render.add_option("--downsample-y", arguments.downsample_y, "Vertical downsample factor n/d");
    render.add_option("--tile", arguments.tile,
                      "Render in tiles WxH, each its own smart pre-render and render");
    render.add_option("--frames", arguments.frames, "Frame N or frames A-B (default 0)");
    render.add_option("--fps", arguments.fps,
                      "Frame rate, e.g. 24, 29.97 or 30000/1001 (default 24)");
    render.add_option("--key", arguments.keys,
                      "Keyframe name@time=value; time a frame number or seconds such as 2s; "
                      "linear between keys");
    render.add_option("--without-suite", arguments.without_suites,
                      "Act as a host that lacks this suite (by name), to see how the effect copes");
    // The help text is built when the option is added, so DefaultMemoryLimit runs here even if the
    // option is never used.
    render.add_option("--memory-limit", arguments.memory_limit,
                      "Largest memory a render may need, e.g. 16GB or 8GiB (default: " +
                          FormatBytes(DefaultMemoryLimit()) + ", three quarters of the machine's)");
}

int Render(const EffectModule& effect, const RenderArguments& arguments, const ParamOptions& params,
           const CLI::App& command) {
    const CheckedRender render = CheckRenderOptions(effect, arguments, command);

    HostOptions options;
    options.threads = arguments.threads;
    options.withheld_suites = {arguments.without_suites.begin(), arguments.without_suites.end()};
    options.notice = [](const std::string& text) {
        std::fprintf(stderr, "warning: %s\n", text.c_str());
    };
    // The host has to exist before the values can be checked, since the parameters are looked up
    // in it. The tracks UserTracks returns are dropped: the call is made for the UsageError it
    // throws on a bad value or key, ahead of reading what may be a large input.
    EffectHost host = MakeEffectHost(effect, std::move(options));
    // The parameter values and keys, checked here at the test image's size;
    // applied below at the layer's.
    UserTracks(host, DefaultTracks(host, render.size[0], render.size[1]), params, arguments.keys,
               render.request.rate);

    RenderMemoryShape shape;
    const HostImage input = ReadInput(arguments, render, shape);
    // Waits until the input is read, because without --depth the file decides the depth.
    RequirePixelDepth(effect, input.depth);
    // Takes the input's full size, not the downsampled one: for a 1920 pixel wide image at
    // --downsample 1/2, shares in percent are still taken of 1920.
    const std::vector<ParamTrack> tracks = ApplyUserValues(
        host, params, arguments.keys, render.request.rate, input.width, input.height);
    const HostImage layer =
        DownsampleNearest(input, DownsampledSize(input.width, render.request.downsample_x),
                          DownsampledSize(input.height, render.request.downsample_y));
    // The frames in flight share the memory limit with the input and layer.
    const int frames_in_flight = FramesInFlight(shape, render.memory_limit, arguments.threads);
    // Gets the full input size beside the reduced layer. frames_in_flight is an upper bound: an
    // effect that does not declare threaded rendering gets one frame at a time.
    RenderSequence(host, tracks, layer, input.width, input.height, render.request, render.frames,
                   arguments.output, frames_in_flight);
    // A failed frame leaves RenderSequence as an exception, so 0 is returned only once every
    // frame's file is written.
    return 0;
}

const char* OptionAvoiding(Capability missing) {
    // With no default case, compilers that warn about unhandled enumerators point here when a
    // Capability is added; until then such a value yields the empty text below.
    switch (missing) {
        case Capability::kSmartRender: return "use --path single";
        case Capability::kFloatPixels: return "use --depth 8 or 16";
    }
    return "";
}

}  // namespace trellisant::offline
