// The bundle's two exported functions and the action dispatch. Nothing is
// thrown across the interface: every action runs inside one wall that turns
// a failed allocation into kOfxStatErrMemory and anything else into
// kOfxStatErrUnknown.
#include <cstring>
#include <new>

#include "ofx/ofx_describe.h"
#include "ofx/ofx_render.h"
#include "ofx/ofx_suites.h"
#include "ofx/render_threads.h"
#include "ofx_api/ofx_api.h"
#include "resources/identity.h"

#if defined(_WIN32)
// Hosts find the two functions by name in the loaded binary, so they need C linkage for an
// unmangled name and must be exported.
#define TRELLISANT_OFX_EXPORT extern "C" __declspec(dllexport)
#else
#define TRELLISANT_OFX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace trellisant::ofx {
namespace {

// Compares the text, since the host's action string need not share an address with the constant
// here.
bool Is(const char* action, const char* name) { return std::strcmp(action, name) == 0; }

OfxStatus Dispatch(const char* action, const void* handle, OfxPropertySetHandle in_args,
                   OfxPropertySetHandle out_args) {
    if (Is(action, kOfxActionLoad)) return LoadSuites();
    if (Is(action, kOfxActionUnload)) {
        // The threads end before the suites go, because ShadeBand calls the host's abort through
        // them.
        StopOwnThreads();
        UnloadSuites();
        return kOfxStatOK;
    }
    // Load and unload are handled above, as they must work without suites; the actions below need
    // them.
    const HostSuites* suites = Suites();
    if (suites == nullptr) return kOfxStatErrMissingHostFeature;  // not loaded
    const HostSuites& s = *suites;
    // The handle is the effect (descriptor or instance) for every action here.
    auto* effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    if (effect == nullptr) return kOfxStatErrBadHandle;
    if (Is(action, kOfxImageEffectActionRender)) return Render(s, effect, in_args);
    if (Is(action, kOfxActionDescribe)) return Describe(s, effect);
    if (Is(action, kOfxImageEffectActionDescribeInContext)) {
        return DescribeInContext(s, effect, in_args);
    }
    if (Is(action, kOfxImageEffectActionGetClipPreferences)) {
        // The one action here that writes to out_args, hence the check.
        return out_args != nullptr ? GetClipPreferences(s, effect, out_args) : kOfxStatErrBadHandle;
    }
    if (Is(action, kOfxActionCreateInstance)) return CreateInstance(s, effect);
    if (Is(action, kOfxActionInstanceChanged)) return InstanceChanged(s, effect, in_args);
    // CreateInstance attaches no data to the instance, so there is nothing to free.
    if (Is(action, kOfxActionDestroyInstance)) return kOfxStatOK;
    // Tells the host that the action was not handled and its default applies.
    return kOfxStatReplyDefault;
}

OfxStatus MainEntry(const char* action, const void* handle, OfxPropertySetHandle in_args,
                    OfxPropertySetHandle out_args) {
    if (action == nullptr) return kOfxStatErrBadHandle;
    // The host calls through a C interface, where an escaping exception could end the whole
    // program.
    try {
        return Dispatch(action, handle, in_args, out_args);
    } catch (const std::bad_alloc&) {
        return kOfxStatErrMemory;
    } catch (...) {
        return kOfxStatErrUnknown;
    }
}

void SetHostEntry(OfxHost* host) { SetHost(host); }

// Has static storage because OfxGetPlugin hands out its address and the host keeps using it. The
// values follow the field order of OfxPlugin.
OfxPlugin g_plugin = {kOfxImageEffectPluginApi,
                      kOfxImageEffectPluginApiVersion,
                      kPluginIdentifier,
                      TRELLISANT_VERSION_MAJOR,
                      TRELLISANT_VERSION_MINOR,
                      SetHostEntry,
                      MainEntry};

}  // namespace
}  // namespace trellisant::ofx

// Must agree with OfxGetPlugin, which answers index 0 alone and gives null for others.
TRELLISANT_OFX_EXPORT int OfxGetNumberOfPlugins(void) { return 1; }

TRELLISANT_OFX_EXPORT OfxPlugin* OfxGetPlugin(int nth) {
    return nth == 0 ? &trellisant::ofx::g_plugin : nullptr;
}
