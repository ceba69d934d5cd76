// What the checks of the OpenFX bundle share: recording a check, a loaded
// and described bundle, and the render checks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/ofx/ofx_host.h"

namespace trellisant::ofx_test {

// Records a check; prints it when it fails.
void Expect(bool ok, const std::string& what);
// Prints the count of checks and failures; 0 when none failed.
int ReportChecks();

std::vector<std::string> Strings(const PropertySet& set, const std::string& name);

// A host with the bundle loaded; `describe` also runs the load, describe
// and describe-in-context (general) actions, checking their status.
struct Bundle {
    Host host;
    PluginBinary binary;
    OfxPlugin* plugin;
    Effect descriptor;

    Bundle(const std::string& path, HostConfig config, bool describe,
           const char* context = kOfxImageEffectContextGeneral);
    ~Bundle();
    std::unique_ptr<Effect> NewInstance(const std::string& context);
    void Destroy(std::unique_ptr<Effect> instance);
};

// The pixel checks and the host orders (ofx_render_checks.cpp), and the
// edge cases (ofx_edge_checks.cpp).
void CheckRenders(const std::string& path);
void CheckEdgeRenders(const std::string& path);

}  // namespace trellisant::ofx_test
