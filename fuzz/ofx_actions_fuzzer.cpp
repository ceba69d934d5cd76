// Drives the OpenFX plug-in through its entry point the way a careless host
// might: any sequence of actions, contexts and instance-changed arguments,
// renders with any window, render scale, depth, components, bounds, row
// bytes of either sign, parameter values (NaN and infinities included), with
// properties left out, images missing, suites missing and the multi-thread
// suite reporting any processor count.
//
// The host keeps the rules a real host keeps for its own part: every image
// is as large as its bounds and row bytes say. It checks the plug-in's
// part and aborts on the first rule broken: every action answers a status
// the standard lists, every image taken is released, and a render writes no
// pixel outside its window. Reads outside a buffer and undefined behaviour
// are the sanitizers' to report.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ofx_api/ofx_api.h"
#include "tests/ofx/ofx_host.h"

extern "C" OfxPlugin* OfxGetPlugin(int nth);

namespace {

using namespace trellisant::ofx_test;

// Prints the failed condition and its line, then aborts, which libFuzzer reports as a crash and
// for which it saves the input.
[[noreturn]] void RuleBroken(const char* rule, int line) {
    std::fprintf(stderr, "host rule broken (ofx_actions_fuzzer.cpp:%d): %s\n", line, rule);
    std::abort();
}
// A macro, so that the condition's text and line are those of the place of use. The do/while makes
// it a single statement that can stand as the body of an unbraced loop, and unlike assert it stays
// active under NDEBUG.
#define REQUIRE(condition)                                  \
    do {                                                    \
        if (!(condition)) RuleBroken(#condition, __LINE__); \
    } while (0)

// Images are filled with this byte before a render; a different byte outside the window afterwards
// shows that the plug-in wrote there.
constexpr unsigned char kUntouched = 0x5A;

bool KnownStatus(OfxStatus s) {
    return (s >= kOfxStatOK && s <= kOfxStatReplyDefault) || s == kOfxStatErrImageFormat;
}

// One pick in eight is an arbitrary text of up to 24 bytes, the others come from known, which must
// not be empty or size() - 1 wraps around. Once the input is used up, the first draw gives 0 and
// the result is an empty string.
std::string PickString(FuzzedDataProvider& in, const std::vector<std::string>& known) {
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return in.ConsumeRandomLengthString(24);
    return known[in.ConsumeIntegralInRange<std::size_t>(0, known.size() - 1)];
}

// NaN and the infinities need cases of their own because ConsumeFloatingPoint only yields finite
// numbers. Half of the choices fall to the default, whose moderate values get further into the
// rendering code than huge ones.
double AnyDouble(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return in.ConsumeBool() ? INFINITY : -INFINITY;
        case 2: return in.ConsumeFloatingPoint<double>();
        default: return in.ConsumeFloatingPointInRange<double>(-200.0, 200.0);
    }
}

void FuzzParams(FuzzedDataProvider& in, Effect& e) {
    for (auto& p : e.params.params) {
        // About half of the parameters keep what they had, including values from earlier steps on
        // the same instance.
        if (!in.ConsumeBool()) continue;
        for (double& v : p->value) {
            // Whole-number types get integers on purpose beyond what a popup or checkbox offers,
            // such as -3; the remaining types may receive NaN or an infinity.
            v = p->type == kOfxParamTypeChoice || p->type == kOfxParamTypeInteger ||
                        p->type == kOfxParamTypeBoolean
                    ? in.ConsumeIntegralInRange<int>(-3, 30)
                    : AnyDouble(in);
        }
    }
}

const std::vector<std::string> kDepths = {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat,
                                          kOfxBitDepthHalf, kOfxBitDepthNone};
const std::vector<std::string> kComponents = {kOfxImageComponentRGBA, kOfxImageComponentRGB,
                                              kOfxImageComponentAlpha};

std::shared_ptr<Image> FuzzImage(FuzzedDataProvider& in, const std::string& depth) {
    const int x1 = in.ConsumeIntegralInRange<int>(-40, 40);
    const int y1 = in.ConsumeIntegralInRange<int>(-40, 40);
    // The sizes are never negative but can be 0, so empty images occur. Braced initialisers are
    // evaluated from left to right, which keeps the decoding of an input fixed.
    const OfxRectI bounds{x1, y1, x1 + in.ConsumeIntegralInRange<int>(0, 48),
                          y1 + in.ConsumeIntegralInRange<int>(0, 48)};
    auto image = MakeImage(depth, bounds, in.ConsumeBool(), PickString(in, kComponents));
    if (!image->memory.empty()) std::memset(image->memory.data(), kUntouched, image->memory.size());
    for (const char* prop : {kOfxImageEffectPropComponents, kOfxImagePropPixelAspectRatio,
                             kOfxImagePropRowBytes, kOfxImageEffectPropPixelDepth}) {
        // Drops each property with a chance of one in sixteen. Only the plug-in's view is
        // affected: the image's own bounds and pixel size remain for the check in FuzzRender.
        if (in.ConsumeIntegralInRange<int>(0, 15) == 0) image->props.props.erase(prop);
    }
    return image;
}

void FuzzRender(FuzzedDataProvider& in, OfxPlugin* plugin, Effect& e) {
    const std::string depth = PickString(in, kDepths);
    Clip* source = e.FindClip(kOfxImageEffectSimpleSourceClipName);
    Clip* output = e.FindClip(kOfxImageEffectOutputClipName);
    // Actions come in any order, so an instance may have been made from a descriptor that never
    // had these clips defined; there is nothing to render then.
    if (source == nullptr || output == nullptr) return;
    source->image = in.ConsumeBool()
                        ? FuzzImage(in, in.ConsumeBool() ? depth : PickString(in, kDepths))
                        : nullptr;
    output->image = in.ConsumeIntegralInRange<int>(0, 9) != 0 ? FuzzImage(in, depth) : nullptr;
    source->has_rod = in.ConsumeBool();
    source->rod = {AnyDouble(in), AnyDouble(in), AnyDouble(in), AnyDouble(in)};
    output->rod = {0, 0, in.ConsumeFloatingPointInRange<double>(-10, 100),
                   in.ConsumeFloatingPointInRange<double>(-10, 100)};
    FuzzParams(in, e);
    PropertySet args;
    const int wx = in.ConsumeIntegralInRange<int>(-60, 60);
    const int wy = in.ConsumeIntegralInRange<int>(-60, 60);
    // Extents start at -4, so a window may be empty or inverted. No pixel lies inside such a
    // window, and the check below then allows no write at all.
    const OfxRectI window{wx, wy, wx + in.ConsumeIntegralInRange<int>(-4, 60),
                          wy + in.ConsumeIntegralInRange<int>(-4, 60)};
    if (in.ConsumeIntegralInRange<int>(0, 15) != 0) {
        args.SetInt(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
    }
    if (in.ConsumeBool())
        args.SetDouble(kOfxImageEffectPropRenderScale, {AnyDouble(in), AnyDouble(in)});
    if (in.ConsumeBool()) args.SetDouble(kOfxPropTime, {AnyDouble(in)});
    e.abort_after_calls = in.ConsumeIntegralInRange<int>(-1, 3);
    const OfxStatus status = Call(plugin, kOfxImageEffectActionRender, &e, &args, nullptr);
    REQUIRE(KnownStatus(status));
    // Holds for every status: a render that failed or stopped early has to give its images back
    // too. It is tested before the return for a missing output, so that case is covered as well.
    REQUIRE(source->images_out == 0 && output->images_out == 0);
    if (!output->image) return;
    Image& out = *output->image;
    // Without a window in the arguments, every pixel of the output has to remain untouched,
    // whatever status came back.
    const bool has_window = args.Find(kOfxImageEffectPropRenderWindow) != nullptr;
    for (int y = out.bounds.y1; y < out.bounds.y2; ++y) {
        for (int x = out.bounds.x1; x < out.bounds.x2; ++x) {
            if (has_window && x >= window.x1 && x < window.x2 && y >= window.y1 && y < window.y2) {
                continue;
            }
            const unsigned char* p = out.PixelAt(x, y);
            for (int i = 0; i < out.bytes_per_pixel; ++i) REQUIRE(p[i] == kUntouched);
        }
    }
}

void FuzzInstanceChanged(FuzzedDataProvider& in, OfxPlugin* plugin, Effect& e) {
    FuzzParams(in, e);
    PropertySet args;
    if (in.ConsumeBool())
        args.SetString(kOfxPropType, {PickString(in, {kOfxTypeParameter, kOfxTypeClip})});
    if (in.ConsumeBool()) {
        // Type and name are drawn independently, so a clip type may arrive with a parameter's
        // name, or either may be absent.
        args.SetString(kOfxPropName,
                       {PickString(in, {"blend_mode", "dither_seed", "cell_size", "Source"})});
    }
    REQUIRE(KnownStatus(Call(plugin, kOfxActionInstanceChanged, &e, &args, nullptr)));
}

}  // namespace

// Each run plays up to 24 actions against a fresh host. The order of the draws defines what an
// input means, so inserting or moving one changes what saved inputs do.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    HostConfig config;
    config.api_minor = in.ConsumeIntegralInRange<int>(0, 5);
    config.multi_thread_suite = in.ConsumeBool();
    config.cpus = in.ConsumeIntegralInRange<unsigned>(0, 8);
    config.message_suite = in.ConsumeBool();
    config.parameter_suite = in.ConsumeIntegralInRange<int>(0, 15) != 0;
    Host host(config);
    OfxPlugin* plugin = OfxGetPlugin(0);
    REQUIRE(plugin != nullptr && OfxGetPlugin(1) == nullptr);
    // Comes before any action, since the host of the previous run no longer exists. One run in
    // sixteen passes null.
    plugin->setHost(in.ConsumeIntegralInRange<int>(0, 15) != 0 ? host.ofx_host() : nullptr);
    Effect descriptor;
    std::vector<std::unique_ptr<Effect>> instances;
    const std::vector<std::string> contexts = {kOfxImageEffectContextFilter,
                                               kOfxImageEffectContextGeneral};
    for (int step = 0; step < 24 && in.remaining_bytes() > 0; ++step) {
        // Stays OK for steps that do nothing and for the render and instance-changed steps, which
        // check their status themselves.
        OfxStatus status = kOfxStatOK;
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
            case 0: status = Call(plugin, kOfxActionLoad, nullptr, nullptr, nullptr); break;
            case 1: status = Call(plugin, kOfxActionDescribe, &descriptor, nullptr, nullptr); break;
            case 2: {
                PropertySet args;
                args.SetString(kOfxImageEffectPropContext, {PickString(in, contexts)});
                status = Call(plugin, kOfxImageEffectActionDescribeInContext, &descriptor, &args,
                              nullptr);
                break;
            }
            case 3:
                // Kept even if creation fails, so later steps may render with or destroy an
                // instance the plug-in refused. The other cases use the newest instance only.
                instances.push_back(MakeInstance(descriptor, PickString(in, contexts)));
                status = Call(plugin, kOfxActionCreateInstance, instances.back().get(), nullptr,
                              nullptr);
                break;
            case 4:
            case 5:
                if (!instances.empty()) FuzzRender(in, plugin, *instances.back());
                break;
            case 6:
                if (!instances.empty()) FuzzInstanceChanged(in, plugin, *instances.back());
                break;
            case 7:
                if (!instances.empty()) {
                    PropertySet out;
                    status =
                        Call(plugin, kOfxImageEffectActionGetClipPreferences,
                             instances.back().get(), nullptr, in.ConsumeBool() ? &out : nullptr);
                }
                break;
            case 8:
                if (!instances.empty()) {
                    // The action has to run before pop_back, which frees the effect it is given.
                    status = Call(plugin, kOfxActionDestroyInstance, instances.back().get(),
                                  nullptr, nullptr);
                    instances.pop_back();
                }
                break;
            default:
                // Unload may come in the middle of a run, with instances alive and more actions to
                // follow.
                status = Call(plugin, in.ConsumeBool() ? kOfxActionUnload : "OfxActionNotKnown",
                              nullptr, nullptr, nullptr);
                break;
        }
        REQUIRE(KnownStatus(status));
    }
    // Instances still in the vector are freed on return, after this call, without a destroy
    // action.
    Call(plugin, kOfxActionUnload, nullptr, nullptr, nullptr);
    return 0;
}
