/*
 * Plays the host's side of OpenFX for the tests: it keeps property sets, loads the plug-in
 * library, and builds the instances and images that actions work on. A Host makes itself known
 * through one process-wide pointer, so a test keeps a single Host alive at a time. Actions go
 * through Call, which turns the test's objects into the handles the plug-in sees. Messages and
 * thread counts may arrive from several threads and are recorded so that they can be read back
 * afterwards.
 */
#include "tests/ofx/ofx_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace trellisant::ofx_test {
namespace {

// Set by Host's constructor and cleared by its destructor. A second Host would take the first
// one's place, and the end of either leaves null.
std::atomic<Host*> g_host{nullptr};

}  // namespace

// ---- Property sets ----

void PropertySet::SetInt(const std::string& name, std::vector<int> values) {
    Property& p = props[name];
    // Each setter starts from an empty Property, so values of an earlier type do not stay behind:
    // a name set as int and then as string holds strings only.
    p = Property{};
    p.type = Property::Type::kInt;
    p.ints = std::move(values);
}
void PropertySet::SetDouble(const std::string& name, std::vector<double> values) {
    Property& p = props[name];
    p = Property{};
    p.type = Property::Type::kDouble;
    p.doubles = std::move(values);
}
void PropertySet::SetString(const std::string& name, std::vector<std::string> values) {
    Property& p = props[name];
    p = Property{};
    p.type = Property::Type::kString;
    p.strings = std::move(values);
}
void PropertySet::SetPointer(const std::string& name, void* value) {
    Property& p = props[name];
    p = Property{};
    p.type = Property::Type::kPointer;
    p.pointers = {value};
}
const Property* PropertySet::Find(const std::string& name) const {
    const auto it = props.find(name);
    return it == props.end() ? nullptr : &it->second;
}
int PropertySet::Int(const std::string& name, int index, int fallback) const {
    const Property* p = Find(name);
    // The cast turns a negative index into a huge one, so it falls back like any index past the
    // end. A property of another type has an empty int list and falls back too.
    return p != nullptr && static_cast<std::size_t>(index) < p->ints.size() ? p->ints[index]
                                                                            : fallback;
}
double PropertySet::Double(const std::string& name, int index, double fallback) const {
    const Property* p = Find(name);
    return p != nullptr && static_cast<std::size_t>(index) < p->doubles.size() ? p->doubles[index]
                                                                               : fallback;
}
std::string PropertySet::String(const std::string& name, int index) const {
    const Property* p = Find(name);
    // An absent value and a stored empty string look the same here; Find tells them apart.
    return p != nullptr && static_cast<std::size_t>(index) < p->strings.size() ? p->strings[index]
                                                                               : "";
}

Param* ParamSet::Find(const std::string& name) {
    for (auto& p : params) {
        if (p->name == name) return p.get();
    }
    return nullptr;
}

Clip* Effect::FindClip(const std::string& name) {
    const auto it = clips.find(name);
    return it == clips.end() ? nullptr : it->second.get();
}

// ---- Host ----

Host::Host(HostConfig config) : config_(config) {
    properties_.SetString(kOfxPropName, {"com.vorlenby.TestHost"});
    properties_.SetString(kOfxPropLabel, {"Test host"});
    properties_.SetInt(kOfxImageEffectHostPropIsBackground, {1});
    properties_.SetInt(kOfxImageEffectPropSupportsTiles, {1});
    properties_.SetInt(kOfxImageEffectPropSupportsMultiResolution, {1});
    // The version is published from 1.2 on. A host configured as 1.0 or 1.1 lacks the property
    // altogether, as hosts of that age do, while 1.2 gives {1, 2} and any 2.x is published as
    // well.
    if (config.api_major > 1 || config.api_minor >= 2) {
        properties_.SetInt(kOfxPropAPIVersion, {config.api_major, config.api_minor});
    }
    host_.host = properties_.handle();
    host_.fetchSuite = FetchHostSuite;
    // Last, so that whoever finds this Host through Current sees its properties and suite function
    // already in place.
    g_host.store(this);
}

Host::~Host() { g_host.store(nullptr); }

Host* Host::Current() { return g_host.load(); }

void Host::Record(Message message) {
    // A spin lock, held only for one push. The acquire here pairs with the release in clear, so
    // each thread sees the list as the one before left it.
    while (lock_.test_and_set(std::memory_order_acquire)) {
    }
    messages_.push_back(std::move(message));
    lock_.clear(std::memory_order_release);
}

std::vector<Message> Host::messages() const {
    while (lock_.test_and_set(std::memory_order_acquire)) {
    }
    // A copy made under the lock: the caller can walk it while other threads go on recording.
    std::vector<Message> copy = messages_;
    lock_.clear(std::memory_order_release);
    return copy;
}

void Host::SawThreads(unsigned n) {
    unsigned seen = max_threads_seen_.load();
    // Raises the maximum without a lock. A failed exchange reloads seen: with n = 4 and seen = 2,
    // if another thread stores 8 first, seen becomes 8 and the loop ends with 8 kept.
    while (n > seen && !max_threads_seen_.compare_exchange_weak(seen, n)) {
    }
}

// ---- Loading ----

PluginBinary::PluginBinary(const std::string& path) {
    OfxGetNumberOfPluginsFunction count_function = nullptr;
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) throw std::runtime_error(path + ": cannot be loaded");
    module_ = module;
    count_function = reinterpret_cast<OfxGetNumberOfPluginsFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "OfxGetNumberOfPlugins")));
    get_ = reinterpret_cast<OfxGetPluginFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "OfxGetPlugin")));
#else
    // RTLD_NOW resolves the library's functions at once, so a missing one fails here with a
    // message and not in the middle of a render. RTLD_LOCAL keeps its symbols from serving
    // libraries loaded later.
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) throw std::runtime_error(path + ": " + dlerror());
    count_function =
        reinterpret_cast<OfxGetNumberOfPluginsFunction>(dlsym(module_, "OfxGetNumberOfPlugins"));
    get_ = reinterpret_cast<OfxGetPluginFunction>(dlsym(module_, "OfxGetPlugin"));
#endif
    if (count_function == nullptr || get_ == nullptr) {
        throw std::runtime_error(path + ": does not export OfxGetNumberOfPlugins and OfxGetPlugin");
    }
    count_ = count_function();
}

PluginBinary::~PluginBinary() {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(module_));
#else
    // Plug-in pointers handed out by the library point into it, so none may be used after this.
    dlclose(module_);
#endif
}

OfxStatus Call(OfxPlugin* plugin, const char* action, Effect* effect, PropertySet* in_args,
               PropertySet* out_args) {
    // Null objects become null handles, as load and unload need, which concern no effect and take
    // no arguments.
    return plugin->mainEntry(action, effect != nullptr ? effect->handle() : nullptr,
                             in_args != nullptr ? in_args->handle() : nullptr,
                             out_args != nullptr ? out_args->handle() : nullptr);
}

std::unique_ptr<Effect> MakeInstance(Effect& descriptor, const std::string& context) {
    auto instance = std::make_unique<Effect>();
    // The copy comes first; the type and context set next then replace what the descriptor had.
    instance->props = descriptor.props;
    instance->props.SetString(kOfxPropType, {kOfxTypeImageEffectInstance});
    instance->props.SetString(kOfxImageEffectPropContext, {context});
    for (const auto& p : descriptor.params.params) {
        auto copy = std::make_unique<Param>(*p);
        const Property* def = p->props.Find(kOfxParamPropDefault);
        const std::size_t n = ParamDimensions(p->type);
        // Every dimension starts at 0 and takes the default where there is one. A two-dimensional
        // parameter with the single default 0.5 becomes {0.5, 0}. Int defaults are stored as
        // doubles; a default of any other type leaves the zeros.
        copy->value.assign(n, 0.0);
        for (std::size_t i = 0; def != nullptr && i < n; ++i) {
            if (def->type == Property::Type::kInt && i < def->ints.size())
                copy->value[i] = def->ints[i];
            if (def->type == Property::Type::kDouble && i < def->doubles.size()) {
                copy->value[i] = def->doubles[i];
            }
        }
        instance->params.params.push_back(std::move(copy));
    }
    for (const auto& [name, clip] : descriptor.clips) {
        // Only the name and properties are taken over, so each instance starts with clips of its
        // own, and the test gives them their extent and image.
        auto copy = std::make_unique<Clip>();
        copy->name = name;
        copy->props = clip->props;
        instance->clips[name] = std::move(copy);
    }
    return instance;
}

std::shared_ptr<Image> MakeImage(const std::string& depth, OfxRectI bounds, bool negative_row_bytes,
                                 const std::string& components, int padding) {
    auto image = std::make_shared<Image>();
    const int channels = components == kOfxImageComponentRGB ? 3 : 4;
    const int bytes = depth == kOfxBitDepthFloat ? 4 : (depth == kOfxBitDepthShort ? 2 : 1);
    image->bounds = bounds;
    image->bytes_per_pixel = channels * bytes;
    const int64_t width = bounds.x2 - bounds.x1, height = bounds.y2 - bounds.y1;
    // For 64 x 40 float RGBA without padding a pixel is 16 bytes, a row 1024 and the image 40960.
    // Padding is added to the end of each row.
    const int64_t stride = width * image->bytes_per_pixel + padding;
    image->memory.assign(static_cast<std::size_t>(stride * height), 0);
    // data always points at the row y1. With negative row bytes that row lies last in memory: for
    // 3 rows of 100 bytes, data is at 200 and each step up goes back 100, ending at 0. An image
    // without rows takes the other branch, since (height - 1) would put data before the buffer.
    if (negative_row_bytes && height > 0) {
        image->row_bytes = -stride;
        image->data = image->memory.data() + (height - 1) * stride;
    } else {
        image->row_bytes = stride;
        image->data = image->memory.data();
    }
    image->props.SetString(kOfxPropType, {kOfxTypeImage});
    // The plug-in gets the address inside memory itself, so memory must not be resized once the
    // image is made.
    image->props.SetPointer(kOfxImagePropData, image->data);
    image->props.SetInt(kOfxImagePropBounds, {bounds.x1, bounds.y1, bounds.x2, bounds.y2});
    image->props.SetInt(kOfxImagePropRegionOfDefinition,
                        {bounds.x1, bounds.y1, bounds.x2, bounds.y2});
    // OpenFX carries row bytes as an int, so a row, padding included, has to fit in one.
    image->props.SetInt(kOfxImagePropRowBytes, {static_cast<int>(image->row_bytes)});
    image->props.SetString(kOfxImageEffectPropPixelDepth, {depth});
    image->props.SetString(kOfxImageEffectPropComponents, {components});
    image->props.SetString(kOfxImageEffectPropPreMultiplication, {kOfxImageUnPreMultiplied});
    image->props.SetDouble(kOfxImagePropPixelAspectRatio, {1.0});
    image->props.SetString(kOfxImagePropField, {kOfxImageFieldNone});
    return image;
}

}  // namespace trellisant::ofx_test
