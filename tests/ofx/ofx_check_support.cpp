/*
 * Counts checks for the whole test program and leads a plug-in through its life: set host, load,
 * describe, create and destroy instances, unload. NewInstance copies the descriptor that the
 * describe actions fill, so it needs a Bundle built with describe set. Failed checks are printed
 * and counted without stopping the run, and ReportChecks turns the count into an exit status at
 * the end.
 */
#include "tests/ofx/ofx_check_support.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace trellisant::ofx_test {
namespace {
std::atomic<int> g_checks{0};
std::atomic<int> g_failures{0};
}  // namespace

void Expect(bool ok, const std::string& what) {
    ++g_checks;
    if (ok) return;
    ++g_failures;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
}

int ReportChecks() {
    std::printf("%d checks, %d failed\n", g_checks.load(), g_failures.load());
    return g_failures == 0 ? 0 : 1;
}

// A property that is absent gives an empty list, the same as one that holds no strings.
std::vector<std::string> Strings(const PropertySet& set, const std::string& name) {
    const Property* p = set.Find(name);
    return p != nullptr ? p->strings : std::vector<std::string>{};
}

// The members' order matters: the plug-in comes from the binary, and on the way out the library is
// closed before the host goes away.
Bundle::Bundle(const std::string& path, HostConfig config, bool describe, const char* context)
    : host(config), binary(path), plugin(binary.plugin(0)) {
    if (plugin == nullptr) throw std::runtime_error(path + ": OfxGetPlugin(0) returned nothing");
    // OpenFX wants the host set before the first action, load included.
    plugin->setHost(host.ofx_host());
    if (!describe) return;
    descriptor.props.SetString(kOfxPropType, {kOfxTypeImageEffect});
    if (config.refuses_unknown_properties) CloseAsDescriptor(descriptor.props, kOfxTypeImageEffect);
    Expect(Call(plugin, kOfxActionLoad, nullptr, nullptr, nullptr) == kOfxStatOK, "load: OK");
    Expect(Call(plugin, kOfxActionDescribe, &descriptor, nullptr, nullptr) == kOfxStatOK,
           "describe: OK");
    PropertySet in;
    in.SetString(kOfxImageEffectPropContext, {context});
    Expect(Call(plugin, kOfxImageEffectActionDescribeInContext, &descriptor, &in, nullptr) ==
               kOfxStatOK,
           std::string("describe in context ") + context + ": OK");
}

// Runs before the members are destroyed, so the library is still open for this last action.
Bundle::~Bundle() { Call(plugin, kOfxActionUnload, nullptr, nullptr, nullptr); }

std::unique_ptr<Effect> Bundle::NewInstance(const std::string& context) {
    std::unique_ptr<Effect> instance = MakeInstance(descriptor, context);
    Expect(Call(plugin, kOfxActionCreateInstance, instance.get(), nullptr, nullptr) == kOfxStatOK,
           "create instance: OK");
    return instance;
}

void Bundle::Destroy(std::unique_ptr<Effect> instance) {
    Expect(Call(plugin, kOfxActionDestroyInstance, instance.get(), nullptr, nullptr) == kOfxStatOK,
           "destroy instance: OK");
    // Counted after the destroy action, the plug-in's last chance to release, and before the
    // instance is freed on return.
    for (const auto& [name, clip] : instance->clips) {
        Expect(clip->images_out == 0, "every image of clip " + name + " released");
    }
}

}  // namespace trellisant::ofx_test
