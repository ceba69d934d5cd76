/*
 * Answers the host's questions about the effect and keeps one control's enabled state in step.
 * MainEntry in ofx_plugin.cpp leads here: Describe fills the descriptor's property set, then
 * DescribeInContext defines the clips and hands the parameter set to DefineParams. For an
 * instance, GetClipPreferences states the pixel format, while CreateInstance and InstanceChanged
 * both lead to UpdateDitherSeedEnabled. The functions keep no state of their own: they work
 * through the suites on the handles passed in, and report failure as an OfxStatus.
 */
#include "ofx/ofx_describe.h"

#include <string>

#include "ofx/ofx_params.h"
#include "resources/identity.h"

namespace trellisant::ofx {
namespace {

constexpr const char* kVersionLabel = "1.0";

// Properties a host may not know (Nuke refuses those it does not know, and
// a host of API 1.1 has none of 1.2's): set where the host takes them.
void DescribeOptional(const OfxPropertySuiteV1& prop, OfxPropertySetHandle p) {
    // The statuses of these calls are dropped, so a host that refuses one property still gets the
    // rest and Describe still succeeds.
    prop.propSetString(p, kOfxPropPluginDescription, 0, TRELLISANT_DESCRIPTION);
    prop.propSetInt(p, kOfxPropVersion, 0, TRELLISANT_VERSION_MAJOR);
    prop.propSetInt(p, kOfxPropVersion, 1, TRELLISANT_VERSION_MINOR);
    prop.propSetString(p, kOfxPropVersionLabel, 0, kVersionLabel);
    prop.propSetInt(p, kOfxImageEffectPropTemporalClipAccess, 0, 0);
    prop.propSetInt(p, kOfxImageEffectPluginPropFieldRenderTwiceAlways, 0, 0);
    prop.propSetInt(p, kOfxImageEffectPropSupportsMultipleClipDepths, 0, 0);
    prop.propSetInt(p, kOfxImageEffectPropSupportsMultipleClipPARs, 0, 0);
}

// Defines one RGBA clip that accepts tiles. A host that reports success but gives no property set
// counts as a failure, because the properties below need the handle.
OfxStatus DefineClip(const HostSuites& s, OfxImageEffectHandle effect, const char* name) {
    OfxPropertySetHandle clip = nullptr;
    const OfxStatus status = s.effect->clipDefine(effect, name, &clip);
    if (status != kOfxStatOK) return status;
    if (clip == nullptr) return kOfxStatErrBadHandle;
    s.property->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0,
                              kOfxImageComponentRGBA);
    s.property->propSetInt(clip, kOfxImageEffectPropSupportsTiles, 0, 1);
    return kOfxStatOK;
}

}  // namespace

OfxStatus Describe(const HostSuites& s, OfxImageEffectHandle effect) {
    OfxPropertySetHandle p = nullptr;
    if (s.effect->getPropertySet(effect, &p) != kOfxStatOK || p == nullptr) {
        return kOfxStatErrBadHandle;
    }
    const OfxPropertySuiteV1& prop = *s.property;
    prop.propSetString(p, kOfxPropLabel, 0, TRELLISANT_DISPLAY_NAME);
    prop.propSetString(p, kOfxImageEffectPluginPropGrouping, 0, TRELLISANT_CATEGORY);
    prop.propSetString(p, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
    prop.propSetString(p, kOfxImageEffectPropSupportedContexts, 1, kOfxImageEffectContextGeneral);
    // These are the three depths ReadImage in ofx_render.cpp maps to a row layout. It ends a
    // render at another depth with kOfxStatErrImageFormat, so the two lists must change together.
    prop.propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthByte);
    prop.propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 1, kOfxBitDepthShort);
    prop.propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 2, kOfxBitDepthFloat);
    prop.propSetInt(p, kOfxImageEffectPluginPropSingleInstance, 0, 0);
    // Lets the host run several renders at once, even of one instance. Render fits this by keeping
    // its job, parameter records and settings in locals; state shared between renders would break
    // the promise.
    prop.propSetString(p, kOfxImageEffectPluginRenderThreadSafety, 0,
                       kOfxImageEffectRenderFullySafe);
    // The plug-in splits a frame's rows itself.
    prop.propSetInt(p, kOfxImageEffectPluginPropHostFrameThreading, 0, 0);
    // Source and output may differ in size and origin; ShadeRun feeds zeros to the columns and
    // rows the source does not cover.
    prop.propSetInt(p, kOfxImageEffectPropSupportsMultiResolution, 0, 1);
    prop.propSetInt(p, kOfxImageEffectPropSupportsTiles, 0, 1);
    DescribeOptional(prop, p);
    return kOfxStatOK;
}

// Works in a fixed order: context, source clip, output clip, parameters. The first failure is
// returned at once, and what was defined before it is not undone here.
OfxStatus DescribeInContext(const HostSuites& s, OfxImageEffectHandle effect,
                            OfxPropertySetHandle in_args) {
    // A context that cannot be read comes back as the empty string, which matches neither name
    // below and is refused.
    const std::string context = GetString(s, in_args, kOfxImageEffectPropContext, 0, "");
    if (context != kOfxImageEffectContextFilter && context != kOfxImageEffectContextGeneral) {
        return kOfxStatErrUnsupported;
    }
    if (const OfxStatus status = DefineClip(s, effect, kOfxImageEffectSimpleSourceClipName);
        status != kOfxStatOK) {
        return status;
    }
    if (const OfxStatus status = DefineClip(s, effect, kOfxImageEffectOutputClipName);
        status != kOfxStatOK) {
        return status;
    }
    OfxParamSetHandle params = nullptr;
    if (s.effect->getParamSet(effect, &params) != kOfxStatOK || params == nullptr) {
        return kOfxStatErrBadHandle;
    }
    return DefineParams(s, params);
}

OfxStatus GetClipPreferences(const HostSuites& s, OfxImageEffectHandle instance,
                             OfxPropertySetHandle out_args) {
    const OfxPropertySuiteV1& prop = *s.property;
    for (const char* clip : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
        // The property's name is the prefix joined with the clip's name, so Source and Output each
        // get a request of their own.
        const std::string name = std::string(kOfxImageClipPropComponentsPrefix) + clip;
        prop.propSetString(out_args, name.c_str(), 0, kOfxImageComponentRGBA);
    }
    // The output is premultiplied as the source is: pixels pass through.
    OfxImageClipHandle source = nullptr;
    // If a step from here on fails, the output's premultiplication stays as the host handed it
    // over and the action still returns kOfxStatOK.
    OfxPropertySetHandle source_props = nullptr;
    if (s.effect->clipGetHandle(instance, kOfxImageEffectSimpleSourceClipName, &source,
                                &source_props) == kOfxStatOK &&
        source_props != nullptr) {
        char* premultiplication = nullptr;
        if (prop.propGetString(source_props, kOfxImageEffectPropPreMultiplication, 0,
                               &premultiplication) == kOfxStatOK &&
            premultiplication != nullptr) {
            // Copied first, because the pointer belongs to the host and the write below is another
            // call into it.
            const std::string value = premultiplication;
            prop.propSetString(out_args, kOfxImageEffectPropPreMultiplication, 0, value.c_str());
        }
    }
    return kOfxStatOK;
}

// An instance may start with a dither mode already chosen, for example from a saved project, while
// DefineParams declares the seed disabled. Without this call the seed would stay disabled until
// Blend Mode next changed. A missing parameter set is not an error here, unlike in
// InstanceChanged.
OfxStatus CreateInstance(const HostSuites& s, OfxImageEffectHandle instance) {
    OfxParamSetHandle params = nullptr;
    if (s.effect->getParamSet(instance, &params) == kOfxStatOK && params != nullptr) {
        UpdateDitherSeedEnabled(s, params);
    }
    return kOfxStatOK;
}

OfxStatus InstanceChanged(const HostSuites& s, OfxImageEffectHandle instance,
                          OfxPropertySetHandle in_args) {
    const std::string type = GetString(s, in_args, kOfxPropType, 0, "");
    const std::string name = GetString(s, in_args, kOfxPropName, 0, "");
    // Both type and name are checked, since a clip change arrives through the same action. A
    // change of "opacity" returns the default reply; only "blend_mode" goes on.
    if (type != kOfxTypeParameter || name != OfxParamName(BLEND_MODE)) {
        return kOfxStatReplyDefault;
    }
    OfxParamSetHandle params = nullptr;
    if (s.effect->getParamSet(instance, &params) != kOfxStatOK || params == nullptr) {
        return kOfxStatErrBadHandle;
    }
    UpdateDitherSeedEnabled(s, params);
    return kOfxStatOK;
}

}  // namespace trellisant::ofx
