// Drives the OpenFX bundle given on the command line as real hosts do and
// checks every answer: the identity and description, the clips and
// parameter definitions, the "Dither Seed" control's state, the clip
// preferences, every action's status, clear failures for what the effect
// cannot render, and the pixels of every depth, render scale and tile split
// against the module's own per-pixel functions (8-bit and float, what
// `trellisant render` runs) and the plain rules at full scale 65535
// (16-bit). Orders of calls: MLT's (a new instance a frame, rows at
// negative row bytes, the whole frame, 15 threads), Natron's (general
// context, float, premultiplied, tiles, images not starting at (0, 0)) and
// an old host's (API 1.1, no multi-thread or message suite, properties
// left out, 8-bit images whatever was asked). Plain C++ without a test
// framework, so that the Windows build runs it under Wine too. Exits 0 when
// every check passed.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "tests/ofx/ofx_check_support.h"

using namespace trellisant;
using namespace trellisant::ofx_test;

namespace {

// Reads only what the binary exposes before any action is called: its plug-in count and the
// OfxPlugin record. The identifier and version are what a saved project refers to, so a change
// here breaks old projects even when rendering is unchanged.
void CheckIdentity(Bundle& b) {
    Expect(b.binary.count() == 1, "one plug-in in the bundle");
    // With one plug-in the valid index is 0. Index 1 is the first past the end and -1 lies below
    // the range; both must answer null, because a host may probe by index.
    Expect(b.binary.plugin(1) == nullptr && b.binary.plugin(-1) == nullptr,
           "no plug-in past the first");
    OfxPlugin* p = b.plugin;
    Expect(std::strcmp(p->pluginApi, kOfxImageEffectPluginApi) == 0 && p->apiVersion == 1,
           "image effect API version 1");
    Expect(std::strcmp(p->pluginIdentifier, "com.vorlenby.ZNTrellisant") == 0, "identifier");
    Expect(p->pluginVersionMajor == 1 && p->pluginVersionMinor == 0, "version 1.0");
}

// Compares the effect descriptor's properties with fixed values. The list properties are compared
// as whole vectors, so a missing entry, an extra one or a different order fails the check.
void CheckDescription(Bundle& b) {
    const PropertySet& d = b.descriptor.props;
    Expect(d.String(kOfxPropLabel) == "ZN Trellisant", "label");
    Expect(d.String(kOfxImageEffectPluginPropGrouping) == "Vorlenby", "grouping");
    Expect(
        Strings(d, kOfxImageEffectPropSupportedContexts) ==
            std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral},
        "filter and general contexts");
    Expect(Strings(d, kOfxImageEffectPropSupportedPixelDepths) ==
               std::vector<std::string>{kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat},
           "8-bit, 16-bit and float");
    Expect(d.String(kOfxImageEffectPluginRenderThreadSafety) == kOfxImageEffectRenderFullySafe,
           "fully thread safe");
    Expect(d.Int(kOfxImageEffectPropSupportsTiles) == 1 &&
               d.Int(kOfxImageEffectPropSupportsMultiResolution) == 1,
           "tiles and several resolutions");
    // 0 tells the host not to split a frame over threads itself; the effect divides the work
    // through the multi-thread suite or on its own.
    Expect(d.Int(kOfxImageEffectPluginPropHostFrameThreading) == 0, "threads of its own");
    for (const char* clip : {"Source", "Output"}) {
        // The null test comes first in the condition, so a clip that was never defined fails the
        // check instead of being dereferenced.
        Clip* c = b.descriptor.FindClip(clip);
        Expect(c != nullptr && Strings(c->props, kOfxImageEffectPropSupportedComponents) ==
                                   std::vector<std::string>{kOfxImageComponentRGBA},
               std::string("clip ") + clip + " takes RGBA");
    }
}

// One row of the expected parameter table. The fields are plain literals, but each is compared
// with a std::string, so the text is compared and not the address.
struct ParamExpectation {
    const char* name;
    const char* type;
    const char* label;
    const char* parent;
};

// Checks the parameters twice over: first every one by name, type, label, parent and hint against
// the table, then the defaults and ranges of those whose values matter to other code or to saved
// projects.
void CheckParamDefinitions(Bundle& b) {
    // The rows stand in the order of definition, which is the order ParamDefine appends them in.
    // An empty parent means top level, as for the three groups. A parameter added to the plug-in
    // needs a row at the same position here.
    const ParamExpectation expected[] = {
        {"grid_group", kOfxParamTypeGroup, "Grid", ""},
        {"grid_geometry", kOfxParamTypeChoice, "Grid Geometry", "grid_group"},
        {"grid_center", kOfxParamTypeDouble2D, "Grid Center", "grid_group"},
        {"grid_anchor", kOfxParamTypeChoice, "Grid Anchor", "grid_group"},
        {"grid_rotation", kOfxParamTypeDouble, "Grid Rotation", "grid_group"},
        {"cell_size", kOfxParamTypeDouble, "Cell Size", "grid_group"},
        {"cell_scale_u", kOfxParamTypeDouble, "Cell Scale U", "grid_group"},
        {"cell_scale_v", kOfxParamTypeDouble, "Cell Scale V", "grid_group"},
        {"stroke_group", kOfxParamTypeGroup, "Stroke", ""},
        {"line_width", kOfxParamTypeDouble, "Line Width", "stroke_group"},
        {"line_color", kOfxParamTypeRGB, "Line Color", "stroke_group"},
        {"line_opacity", kOfxParamTypeDouble, "Line Opacity", "stroke_group"},
        {"blend_mode", kOfxParamTypeChoice, "Blend Mode", "stroke_group"},
        {"opacity", kOfxParamTypeDouble, "Opacity", "stroke_group"},
        {"rendering_group", kOfxParamTypeGroup, "Rendering", ""},
        {"antialiasing", kOfxParamTypeBoolean, "Antialiasing", "rendering_group"},
        {"dither_seed", kOfxParamTypeInteger, "Dither Seed", "rendering_group"},
    };
    const auto& params = b.descriptor.params.params;
    Expect(params.size() == std::size(expected), "17 parameters, groups included");
    // Stops at the shorter of the two lists, so a wrong count cannot read past either. Matching
    // goes by position: if the third parameter were missing, the fourth would be compared with the
    // third row and the rows after it would fail as well.
    for (std::size_t i = 0; i < params.size() && i < std::size(expected); ++i) {
        const Param& p = *params[i];
        const ParamExpectation& e = expected[i];
        Expect(p.name == e.name && p.type == e.type && p.props.String(kOfxPropLabel) == e.label &&
                   p.props.String(kOfxParamPropParent) == e.parent &&
                   p.props.String(kOfxParamPropScriptName) == e.name &&
                   !p.props.String(kOfxParamPropHint).empty(),
               std::string("parameter ") + e.name);
    }
    const PropertySet& blend = b.descriptor.params.Find("blend_mode")->props;
    const std::vector<std::string> modes = Strings(blend, kOfxParamPropChoiceOption);
    // The size is tested first, which makes the fixed indices valid. Options are numbered 0 to 20,
    // and CheckInstanceChanged relies on these numbers, so an option inserted in the middle has to
    // be followed there too.
    Expect(modes.size() == 21 && modes[1] == "Normal" && modes[20] == "Dither Only" &&
               modes[0] == "None",
           "21 blend modes without dividers");
    Expect(blend.Int(kOfxParamPropDefault) == 1, "Blend Mode defaults to Normal");
    // The default is given in normalised coordinates, so 0.5, 0.5 means half the project's width
    // and height: (960, 540) in a 1920 by 1080 project. The value 0.5 is exact in binary, which
    // makes the plain comparison sound.
    const PropertySet& center = b.descriptor.params.Find("grid_center")->props;
    Expect(
        center.String(kOfxParamPropDoubleType) == kOfxParamDoubleTypeXYAbsolute &&
            center.String(kOfxParamPropDefaultCoordinateSystem) == kOfxParamCoordinatesNormalised &&
            center.Double(kOfxParamPropDefault, 0) == 0.5 &&
            center.Double(kOfxParamPropDefault, 1) == 0.5,
        "Grid Center is a point defaulting to the image's centre");
    Expect(b.descriptor.params.Find("grid_rotation")->props.String(kOfxParamPropDoubleType) ==
               kOfxParamDoubleTypeAngle,
           "Grid Rotation is an angle");
    const PropertySet& cell = b.descriptor.params.Find("cell_size")->props;
    Expect(cell.Double(kOfxParamPropMin) == 2 && cell.Double(kOfxParamPropMax) == 8000 &&
               cell.Double(kOfxParamPropDisplayMin) == 4 &&
               cell.Double(kOfxParamPropDisplayMax) == 1000 &&
               cell.Double(kOfxParamPropDefault) == 100,
           "Cell Size: valid range as limit, slider range as display range");
    // The control starts disabled because the default blend mode, Normal, does not dither. The
    // switching itself is tested in CheckInstanceChanged.
    const PropertySet& seed = b.descriptor.params.Find("dither_seed")->props;
    Expect(seed.Int(kOfxParamPropDefault) == 1000 && seed.Int(kOfxParamPropMax) == 9999 &&
               seed.Int(kOfxParamPropEnabled) == 0,
           "Dither Seed 0..9999, default 1000, disabled");
    Expect(b.descriptor.params.Find("rendering_group")->props.Int(kOfxParamPropGroupOpen) == 0 &&
               b.descriptor.params.Find("grid_group")->props.Int(kOfxParamPropGroupOpen) == 1,
           "Rendering starts closed, Grid open");
}

// Plays a user changing Blend Mode. The host stores the new value first and then sends the action,
// since the arguments carry only the parameter's name and the plug-in has to read the value back
// through the parameter suite.
void CheckInstanceChanged(Bundle& b) {
    auto instance = b.NewInstance(kOfxImageEffectContextFilter);
    Param* blend = instance->params.Find("blend_mode");
    Param* seed = instance->params.Find("dither_seed");
    const struct {
        int option;
        int enabled;
    } cases[] = {{19, 1}, {20, 1}, {1, 0}, {0, 0}, {18, 0}, {99, 0}};
    // The order matters: 19 turns the control on, 20 must keep it on, and 1 must turn it off
    // again. Options 0 and 18 must leave it off, 18 being the neighbour just below the dither
    // modes. 99 lies outside the list of 0 to 20 and must count as no dither mode.
    for (const auto& c : cases) {
        blend->value = {static_cast<double>(c.option)};
        PropertySet in;
        in.SetString(kOfxPropType, {kOfxTypeParameter});
        in.SetString(kOfxPropName, {"blend_mode"});
        in.SetString(kOfxPropChangeReason, {kOfxChangeUserEdited});
        in.SetDouble(kOfxPropTime, {0});
        in.SetDouble(kOfxImageEffectPropRenderScale, {1, 1});
        Expect(
            Call(b.plugin, kOfxActionInstanceChanged, instance.get(), &in, nullptr) == kOfxStatOK,
            "instance changed of blend_mode: OK");
        Expect(seed->props.Int(kOfxParamPropEnabled) == c.enabled,
               "Dither Seed enabled only for the dither modes (option " + std::to_string(c.option) +
                   ")");
    }
    // These arguments hold only a type and a name. For a parameter that controls nothing else, the
    // answer has to be reply default, which tells the host that the plug-in did nothing.
    PropertySet other;
    other.SetString(kOfxPropType, {kOfxTypeParameter});
    other.SetString(kOfxPropName, {"cell_size"});
    Expect(Call(b.plugin, kOfxActionInstanceChanged, instance.get(), &other, nullptr) ==
               kOfxStatReplyDefault,
           "instance changed of another parameter: reply default");
    // A project saved with "Dither" opens with the control enabled.
    blend->value = {19};
    // Put back to 0 by hand, so that a 1 afterwards can only come from the create action and not
    // from an earlier change.
    seed->props.SetInt(kOfxParamPropEnabled, {0});
    Expect(
        Call(b.plugin, kOfxActionCreateInstance, instance.get(), nullptr, nullptr) == kOfxStatOK &&
            seed->props.Int(kOfxParamPropEnabled) == 1,
        "create instance enables Dither Seed for a dither mode");
    b.Destroy(std::move(instance));
}

// Runs once for each premultiplication state, with a new instance each time, so that an answer
// left from the first pass cannot satisfy the second.
void CheckClipPreferences(Bundle& b) {
    for (const char* premult : {kOfxImagePreMultiplied, kOfxImageUnPreMultiplied}) {
        auto instance = b.NewInstance(kOfxImageEffectContextGeneral);
        instance->FindClip("Source")->props.SetString(kOfxImageEffectPropPreMultiplication,
                                                      {premult});
        // The set starts empty and open, so every property found in it after the call was put
        // there by the plug-in.
        PropertySet out;
        Expect(Call(b.plugin, kOfxImageEffectActionGetClipPreferences, instance.get(), nullptr,
                    &out) == kOfxStatOK,
               "clip preferences: OK");
        // The property names are a fixed prefix followed by the clip's name, so they depend on the
        // clips being called Source and Output.
        Expect(out.String("OfxImageClipPropComponents_Source") == kOfxImageComponentRGBA &&
                   out.String("OfxImageClipPropComponents_Output") == kOfxImageComponentRGBA,
               "RGBA asked for both clips");
        Expect(out.String(kOfxImageEffectPropPreMultiplication) == premult,
               std::string("output premultiplication is the source's: ") + premult);
        b.Destroy(std::move(instance));
    }
}

// Covers the answers to calls that come too early, lack something or name something unknown. Each
// block has its own Bundle, and the braces end it before the next begins, because only one host
// may exist at a time.
void CheckStatuses(const std::string& path) {
    {
        // With false as the last argument the Bundle leaves the load action to the test, which is
        // what makes a call before load possible.
        Bundle b(path, HostConfig{}, false);
        Effect e;
        Expect(Call(b.plugin, kOfxActionDescribe, &e, nullptr, nullptr) ==
                   kOfxStatErrMissingHostFeature,
               "an action before load: missing host feature");
        // Goes to the entry point directly, with a null action and no other arguments; the plug-in
        // must test the action before comparing it with any name.
        Expect(b.plugin->mainEntry(nullptr, nullptr, nullptr, nullptr) == kOfxStatErrBadHandle,
               "no action: bad handle");
        // From here on the plug-in has its suites, so the statuses below are about the call itself
        // and no longer about a missing host feature.
        Expect(Call(b.plugin, kOfxActionLoad, nullptr, nullptr, nullptr) == kOfxStatOK, "load: OK");
        Expect(
            Call(b.plugin, kOfxActionDescribe, nullptr, nullptr, nullptr) == kOfxStatErrBadHandle,
            "describe without a handle: bad handle");
        Expect(Call(b.plugin, "OfxActionNotKnown", &e, nullptr, nullptr) == kOfxStatReplyDefault,
               "an unknown action: reply default");
        PropertySet in;
        in.SetString(kOfxImageEffectPropContext, {"OfxImageEffectContextGenerator"});
        Expect(Call(b.plugin, kOfxImageEffectActionDescribeInContext, &e, &in, nullptr) ==
                   kOfxStatErrUnsupported,
               "generator context: unsupported");
        Expect(Call(b.plugin, kOfxActionUnload, nullptr, nullptr, nullptr) == kOfxStatOK,
               "unload: OK");
    }
    {
        HostConfig no_params;
        no_params.parameter_suite = false;
        Bundle b(path, no_params, false);
        Expect(Call(b.plugin, kOfxActionLoad, nullptr, nullptr, nullptr) ==
                   kOfxStatErrMissingHostFeature,
               "load without the parameter suite: missing host feature");
    }
    {
        // The suite is offered here, but one function pointer in it is null. The plug-in has to
        // look at the single functions during load, since a null suite pointer is not the only way
        // a host can fall short.
        HostConfig incomplete;
        incomplete.complete_property_suite = false;
        Bundle b(path, incomplete, false);
        Expect(Call(b.plugin, kOfxActionLoad, nullptr, nullptr, nullptr) ==
                   kOfxStatErrMissingHostFeature,
               "load with a property suite lacking a function: missing host feature");
        // A refused load must leave the plug-in as it was before loading: later actions are
        // answered with the same status and must not use a half-fetched set of suites.
        Effect e;
        Expect(Call(b.plugin, kOfxActionDescribe, &e, nullptr, nullptr) ==
                   kOfxStatErrMissingHostFeature,
               "describe after a refused load: missing host feature");
    }
}

}  // namespace

// Exit codes tell the failures apart: 2 for wrong usage, 3 for an exception, and otherwise what
// ReportChecks returns.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH/ZN_Trellisant.ofx\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    try {
        {
            // These checks share one Bundle because they need the same described effect. The block
            // closes it before CheckStatuses and CheckRenders make hosts of their own.
            Bundle b(path, HostConfig{}, true);
            CheckIdentity(b);
            CheckDescription(b);
            CheckParamDefinitions(b);
            CheckInstanceChanged(b);
            CheckClipPreferences(b);
        }
        CheckStatuses(path);
        CheckRenders(path);
    } catch (const std::exception& e) {
        // Reached, for instance, when the path names no loadable plug-in, as PluginBinary throws
        // with the file's name in the text.
        std::fprintf(stderr, "error: %s\n", e.what());
        return 3;
    }
    return ReportChecks();
}
