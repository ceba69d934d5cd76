// The actions that tell the host what the effect is: its description, its
// clips and parameters in a context, the clip preferences, and the
// "Dither Seed" control's state as "Blend Mode" changes.
#pragma once

#include "ofx/ofx_suites.h"

namespace trellisant::ofx {

// Stored in projects: never changes.
inline constexpr const char* kPluginIdentifier = "com.vorlenby.ZNTrellisant";

OfxStatus Describe(const HostSuites& s, OfxImageEffectHandle effect);
OfxStatus DescribeInContext(const HostSuites& s, OfxImageEffectHandle effect,
                            OfxPropertySetHandle in_args);
OfxStatus GetClipPreferences(const HostSuites& s, OfxImageEffectHandle instance,
                             OfxPropertySetHandle out_args);
OfxStatus CreateInstance(const HostSuites& s, OfxImageEffectHandle instance);
OfxStatus InstanceChanged(const HostSuites& s, OfxImageEffectHandle instance,
                          OfxPropertySetHandle in_args);

}  // namespace trellisant::ofx
