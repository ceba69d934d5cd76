// The host's suites as the plug-in holds them, fetched once when the host
// loads the plug-in, and small readers of properties that answer with a
// fallback where a host leaves a property out (older hosts know fewer).
#pragma once

#include <string>

#include "ofx_api/ofx_api.h"

namespace trellisant::ofx {

// Required suites are never null while loaded; optional ones may be.
struct HostSuites {
    const OfxPropertySuiteV1* property = nullptr;
    const OfxImageEffectSuiteV1* effect = nullptr;
    const OfxParameterSuiteV1* param = nullptr;
    const OfxMultiThreadSuiteV1* thread = nullptr;  // optional
    const OfxMessageSuiteV1* message = nullptr;     // optional; V2 starts alike
    OfxPropertySetHandle host_properties = nullptr;
};

// Called by the host (setHost) before anything else; may be null.
void SetHost(const OfxHost* host);

// The load action: fetches the suites. kOfxStatErrMissingHostFeature when
// a required one is missing (then nothing is held).
OfxStatus LoadSuites();
void UnloadSuites();

// The suites while loaded; null before the load action and after unload.
const HostSuites* Suites();

int GetInt(const HostSuites& s, OfxPropertySetHandle props, const char* name, int index,
           int fallback);
double GetDouble(const HostSuites& s, OfxPropertySetHandle props, const char* name, int index,
                 double fallback);
std::string GetString(const HostSuites& s, OfxPropertySetHandle props, const char* name, int index,
                      const char* fallback);
void* GetPointer(const HostSuites& s, OfxPropertySetHandle props, const char* name, int index);

// Tells the user through the message suite, where the host has one.
void PostError(const HostSuites& s, OfxImageEffectHandle instance, const char* id,
               const char* text);

}  // namespace trellisant::ofx
