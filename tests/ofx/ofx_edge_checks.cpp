// The render checks of edge cases: what the effect cannot render fails
// clearly, with a message; an aborted render stops; angles of many turns.
#include <cmath>
#include <string>
#include <vector>

#include "tests/ofx/ofx_check_support.h"
#include "tests/ofx/ofx_render_looks.h"

namespace trellisant::ofx_test {
namespace {

// What the effect cannot render fails clearly, with a message.
void CheckFailures(const std::string& path) {
    Bundle b(path, HostConfig{}, true);
    struct Failure {
        // The depths are set for source and output apart, but components apply to the source
        // alone; the output keeps MakeImage's default.
        const char* what;
        const char* source_depth;
        const char* output_depth;
        const char* components;
    } cases[] = {
        {"RGB source", kOfxBitDepthByte, kOfxBitDepthByte, kOfxImageComponentRGB},
        {"half float", kOfxBitDepthHalf, kOfxBitDepthHalf, kOfxImageComponentRGBA},
        {"mixed depths", kOfxBitDepthByte, kOfxBitDepthFloat, kOfxImageComponentRGBA},
    };
    for (const Failure& f : cases) {
        // A new instance for each case, so no image or state from one refusal reaches the next.
        auto instance = b.NewInstance(kOfxImageEffectContextFilter);
        Clip* source = instance->FindClip("Source");
        Clip* output = instance->FindClip("Output");
        source->rod = output->rod = {0, 0, 8, 8};
        source->image = MakeImage(f.source_depth, {0, 0, 8, 8}, false, f.components);
        output->image = MakeImage(f.output_depth, {0, 0, 8, 8}, false);
        PropertySet in;
        in.SetDouble(kOfxPropTime, {0});
        in.SetDouble(kOfxImageEffectPropRenderScale, {1, 1});
        in.SetInt(kOfxImageEffectPropRenderWindow, {0, 0, 8, 8});
        // The host keeps the messages of all cases so far, so the check is for exactly one more
        // than before. That catches a silent failure as well as a message sent twice.
        const std::size_t before = b.host.messages().size();
        Expect(Call(b.plugin, kOfxImageEffectActionRender, instance.get(), &in, nullptr) ==
                   kOfxStatErrImageFormat,
               std::string(f.what) + ": image format error");
        const std::vector<Message> messages = b.host.messages();
        Expect(messages.size() == before + 1 && messages.back().type == kOfxMessageError &&
                   messages.back().text.find("ZN Trellisant") != std::string::npos,
               std::string(f.what) + ": an error message to the user");
        b.Destroy(std::move(instance));
    }
    // Abort at once: the render stops and answers OK; no image is left out.
    auto instance = b.NewInstance(kOfxImageEffectContextFilter);
    instance->abort_after_calls = 0;
    Clip* output = instance->FindClip("Output");
    instance->FindClip("Source")->rod = output->rod = {0, 0, 400, 300};
    output->image = MakeImage(kOfxBitDepthByte, {0, 0, 400, 300}, false);
    PropertySet in;
    in.SetInt(kOfxImageEffectPropRenderWindow, {0, 0, 400, 300});
    // A scale of 0 is tried first, on the instance and arguments that the aborted render then
    // uses. Only the scale changes in between, so the second call also shows that the refusal left
    // the instance usable.
    in.SetDouble(kOfxImageEffectPropRenderScale, {0, 0});
    Expect(Call(b.plugin, kOfxImageEffectActionRender, instance.get(), &in, nullptr) ==
               kOfxStatErrValue,
           "render scale 0: value error");
    in.SetDouble(kOfxImageEffectPropRenderScale, {1, 1});
    // OK alone proves little, since a render that ran to its end answers the same. The count of
    // abort calls shows that the effect did ask.
    Expect(
        Call(b.plugin, kOfxImageEffectActionRender, instance.get(), &in, nullptr) == kOfxStatOK &&
            instance->abort_calls.load() >= 1,
        "an aborted render: OK, abort asked");
    b.Destroy(std::move(instance));
}

// The bundle's output for the first look with the given rotation, bytes.
std::vector<unsigned char> RenderRotated(Bundle& b, double degrees) {
    auto instance = b.NewInstance(kOfxImageEffectContextFilter);
    // A copy, so that the shared table of looks keeps its own rotation.
    Look look = kLooks[0];
    look.rotation = degrees;
    SetLook(*instance, look);
    Clip* source = instance->FindClip("Source");
    Clip* output = instance->FindClip("Output");
    source->rod = output->rod = {0, 0, 64, 40};
    source->image = MakeImage(kOfxBitDepthFloat, {0, 0, 64, 40}, false);
    // The source needs a picture in it: with one even colour, two different rotations could give
    // the same bytes and the comparison would prove nothing.
    FillSource(*source->image, kOfxBitDepthFloat);
    output->image = MakeImage(kOfxBitDepthFloat, {0, 0, 64, 40}, false);
    PropertySet in;
    in.SetDouble(kOfxPropTime, {0});
    in.SetDouble(kOfxImageEffectPropRenderScale, {1, 1});
    in.SetInt(kOfxImageEffectPropRenderWindow, {0, 0, 64, 40});
    Expect(Call(b.plugin, kOfxImageEffectActionRender, instance.get(), &in, nullptr) == kOfxStatOK,
           "render rotated: OK");
    // Copied out before Destroy, which takes the instance and its hold on the output image.
    std::vector<unsigned char> pixels = output->image->memory;
    b.Destroy(std::move(instance));
    return pixels;
}

// Angles past the module's +-32767 degrees keep turning, by whole turns;
// those within it are exact (the pixel checks above, 3045 degrees among them).
void CheckLargeRotations(const std::string& path) {
    Bundle b(path, HostConfig{}, true);
    // 36000 is 100 whole turns; 40000 is 111 turns (39960) and 40 degrees; -36000.5 leaves -0.5,
    // keeping its sign. For 1e300 std::fmod gives the exact remainder. Infinity and NaN have no
    // remainder and must render as no rotation.
    const struct {
        double degrees, same_as;
    } cases[] = {{36000, 0},    {40000, 40}, {-36000.5, -0.5}, {1e300, std::fmod(1e300, 360.0)},
                 {INFINITY, 0}, {NAN, 0}};
    for (const auto& c : cases) {
        // Compares the float pixels byte for byte, with no tolerance: the reduced angle has to be
        // the very same number, not a close one.
        Expect(RenderRotated(b, c.degrees) == RenderRotated(b, c.same_as),
               "rotation " + std::to_string(c.degrees) + " turns as " + std::to_string(c.same_as));
    }
}

}  // namespace

// One after the other, since each opens a Bundle with a Host of its own and only one Host can be
// current at a time.
void CheckEdgeRenders(const std::string& path) {
    CheckFailures(path);
    CheckLargeRotations(path);
}

}  // namespace trellisant::ofx_test
