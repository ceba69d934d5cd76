/*
 * Keeps the host's suite tables in one shared record and reads properties through them. SetHost
 * stores the host pointer, LoadSuites fetches and checks the tables, and Suites hands out the
 * finished record, so they must run in that order. The atomic pointer g_loaded marks whether the
 * record counts as loaded; the lock keeps loading and unloading apart. The property readers take
 * the record as an argument and rely on its property table being present, which loading has
 * checked.
 */
#include "ofx/ofx_suites.h"

#include <atomic>
#include <mutex>

namespace trellisant::ofx {
namespace {

std::atomic<const OfxHost*> g_host{nullptr};
// Filled by the load action under the lock, then only read; published by
// the pointer, so a render never sees a half-filled record.
std::mutex g_load_lock;
HostSuites g_suites;
std::atomic<const HostSuites*> g_loaded{nullptr};

template <typename Suite>
const Suite* Fetch(const OfxHost& host, const char* name, int version) {
    // A null here is not an error yet: Complete decides which missing tables matter.
    if (host.fetchSuite == nullptr) return nullptr;
    return static_cast<const Suite*>(host.fetchSuite(host.host, name, version));
}

// Every function of the required suites that the plug-in calls is there
// (the image effect suite's abort, the multi-thread and message suites are
// tested where they are used).
bool Complete(const HostSuites& s) {
    // The tables must be tested before the references below are bound to them.
    if (s.property == nullptr || s.effect == nullptr || s.param == nullptr) return false;
    const OfxPropertySuiteV1& p = *s.property;
    const OfxImageEffectSuiteV1& e = *s.effect;
    const OfxParameterSuiteV1& a = *s.param;
    return p.propSetString && p.propSetDouble && p.propSetInt && p.propGetPointer &&
           p.propGetString && p.propGetDouble && p.propGetInt && p.propGetIntN &&
           e.getPropertySet && e.getParamSet && e.clipDefine && e.clipGetHandle &&
           e.clipGetPropertySet && e.clipGetImage && e.clipReleaseImage &&
           e.clipGetRegionOfDefinition && a.paramDefine && a.paramGetHandle &&
           a.paramGetPropertySet && a.paramGetValue && a.paramGetValueAtTime;
}

}  // namespace

void SetHost(const OfxHost* host) { g_host.store(host, std::memory_order_release); }

OfxStatus LoadSuites() {
    const OfxHost* host = g_host.load(std::memory_order_acquire);
    if (host == nullptr) return kOfxStatErrMissingHostFeature;
    std::lock_guard<std::mutex> lock(g_load_lock);
    // A second load without an unload between changes nothing. Once published, g_suites may be in
    // use by a render, so it must not be written again.
    if (g_loaded.load(std::memory_order_acquire) != nullptr) return kOfxStatOK;
    HostSuites s;
    s.host_properties = host->host;
    s.property = Fetch<OfxPropertySuiteV1>(*host, kOfxPropertySuite, 1);
    s.effect = Fetch<OfxImageEffectSuiteV1>(*host, kOfxImageEffectSuite, 1);
    s.param = Fetch<OfxParameterSuiteV1>(*host, kOfxParameterSuite, 1);
    // Returns before g_suites is touched, so Suites() goes on answering null after a failed load.
    if (!Complete(s)) return kOfxStatErrMissingHostFeature;
    s.thread = Fetch<OfxMultiThreadSuiteV1>(*host, kOfxMultiThreadSuite, 1);
    s.message = Fetch<OfxMessageSuiteV1>(*host, kOfxMessageSuite, 1);
    g_suites = s;
    g_loaded.store(&g_suites, std::memory_order_release);
    return kOfxStatOK;
}

void UnloadSuites() {
    std::lock_guard<std::mutex> lock(g_load_lock);
    // Clears only the pointer. The record keeps its old contents until the next load overwrites
    // it, so a pointer taken from Suites() must not be used across an unload.
    g_loaded.store(nullptr, std::memory_order_release);
}

const HostSuites* Suites() { return g_loaded.load(std::memory_order_acquire); }

int GetInt(const HostSuites& s, OfxPropertySetHandle props, const char* name, int index,
           int fallback) {
    int value = fallback;
    if (props == nullptr || s.property->propGetInt(props, name, index, &value) != kOfxStatOK) {
        // Returns fallback rather than value, since a failing call may have written to value.
        return fallback;
    }
    return value;
}

double GetDouble(const HostSuites& s, OfxPropertySetHandle props, const char* name, int index,
                 double fallback) {
    double value = fallback;
    if (props == nullptr || s.property->propGetDouble(props, name, index, &value) != kOfxStatOK) {
        return fallback;
    }
    return value;
}

// The fallback must not be null, because a std::string is made from it. The host's text is copied,
// so the result does not depend on how long the host keeps it.
std::string GetString(const HostSuites& s, OfxPropertySetHandle props, const char* name, int index,
                      const char* fallback) {
    char* value = nullptr;
    if (props == nullptr || s.property->propGetString(props, name, index, &value) != kOfxStatOK ||
        value == nullptr) {
        return fallback;
    }
    return value;
}

void* GetPointer(const HostSuites& s, OfxPropertySetHandle props, const char* name, int index) {
    void* value = nullptr;
    if (props == nullptr || s.property->propGetPointer(props, name, index, &value) != kOfxStatOK) {
        return nullptr;
    }
    return value;
}

void PostError(const HostSuites& s, OfxImageEffectHandle instance, const char* id,
               const char* text) {
    if (s.message == nullptr || s.message->message == nullptr) return;
    // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
    // stands.
    s.message->message(instance, kOfxMessageError, id, "%s", text);
}

}  // namespace trellisant::ofx
