// An OpenFX host for tests and benchmarks, written from the published
// standard: property sets, the property, image effect, parameter,
// multi-thread, memory and message suites, and a loader for a plug-in
// binary. It drives a plug-in the ways real hosts do, chosen by HostConfig:
// the API version it reports, which optional suites it offers, how many
// threads its multi-thread suite runs. One host per process at a time.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ofx_api/ofx_api.h"

namespace trellisant::ofx_test {

// One property: all values of one type.
struct Property {
    enum class Type { kInt, kDouble, kString, kPointer } type = Type::kInt;
    std::vector<int> ints;
    std::vector<double> doubles;
    std::vector<std::string> strings;
    std::vector<void*> pointers;
};

// A property set. Getting an unknown property is kOfxStatErrUnknown; setting
// one creates it unless the set is `closed` (then only known ones may be
// set, as Nuke behaves).
struct PropertySet {
    std::map<std::string, Property> props;
    bool closed = false;

    OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
    void SetInt(const std::string& name, std::vector<int> values);
    void SetDouble(const std::string& name, std::vector<double> values);
    void SetString(const std::string& name, std::vector<std::string> values);
    void SetPointer(const std::string& name, void* value);
    const Property* Find(const std::string& name) const;
    int Int(const std::string& name, int index = 0, int fallback = -1) const;
    double Double(const std::string& name, int index = 0, double fallback = -1.0) const;
    std::string String(const std::string& name, int index = 0) const;
};

struct Param {
    std::string type;
    std::string name;
    PropertySet props;
    std::vector<double> value;  // one per dimension; ints and booleans too
};

struct ParamSet {
    std::vector<std::unique_ptr<Param>> params;
    PropertySet props;
    Param* Find(const std::string& name);
};

// An image the host hands over: its own pixel memory, rows bottom-up or
// top-down in memory.
struct Image {
    PropertySet props;
    std::vector<unsigned char> memory;
    OfxRectI bounds{};
    int bytes_per_pixel = 4;
    int64_t row_bytes = 0;          // as reported
    unsigned char* data = nullptr;  // pixel (x1, y1)
    unsigned char* PixelAt(int x, int y) {
        return data + (int64_t{y} - bounds.y1) * row_bytes +
               (int64_t{x} - bounds.x1) * bytes_per_pixel;
    }
};

struct Clip {
    std::string name;
    PropertySet props;
    std::shared_ptr<Image> image;  // what clipGetImage hands out; may be empty
    OfxRectD rod{};
    bool has_rod = true;
    int images_out = 0;  // handed out and not released
};

struct Effect {
    PropertySet props;
    ParamSet params;
    std::map<std::string, std::unique_ptr<Clip>> clips;
    std::atomic<int> abort_after_calls{-1};  // abort() answers 1 once this many calls were made
    std::atomic<int> abort_calls{0};
    OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
    Clip* FindClip(const std::string& name);
};

struct HostConfig {
    int api_major = 1, api_minor = 4;  // 1.1 leaves out kOfxPropAPIVersion
    bool multi_thread_suite = true;
    unsigned cpus = 4;  // what multiThreadNumCPUs reports
    bool message_suite = true;
    bool parameter_suite = true;
    bool complete_property_suite = true;  // false: its propGetIntN slot is empty
    // As Nuke: descriptors (effect, clips, parameters) take only the
    // properties of API 1.0 and refuse any other.
    bool refuses_unknown_properties = false;
};

// Gives the set the properties of an API 1.0 descriptor of its kind
// (kOfxTypeImageEffect, kOfxTypeClip or kOfxTypeParameter), empty, and
// closes it to any other.
void CloseAsDescriptor(PropertySet& set, const std::string& kind);

struct Message {
    std::string type, id, text;
};

// The host: its descriptor, its suites, what the plug-in told it.
class Host {
public:
    explicit Host(HostConfig config);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    OfxHost* ofx_host() { return &host_; }
    const HostConfig& config() const { return config_; }
    std::vector<Message> messages() const;
    unsigned max_threads_seen() const { return max_threads_seen_.load(); }

    // Suite implementations reach the host through this.
    static Host* Current();
    void Record(Message message);
    void SawThreads(unsigned n);

private:
    HostConfig config_;
    PropertySet properties_;
    OfxHost host_{};
    mutable std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
    std::vector<Message> messages_;
    std::atomic<unsigned> max_threads_seen_{0};
};

// A plug-in binary, loaded by path; throws std::runtime_error naming the
// file and what is wrong.
class PluginBinary {
public:
    explicit PluginBinary(const std::string& path);
    ~PluginBinary();
    PluginBinary(const PluginBinary&) = delete;
    PluginBinary& operator=(const PluginBinary&) = delete;
    int count() const { return count_; }
    OfxPlugin* plugin(int nth) const { return get_(nth); }

private:
    void* module_ = nullptr;
    int count_ = 0;
    OfxGetPluginFunction get_ = nullptr;
};

// The host's fetchSuite; the values a parameter of this type has.
const void* FetchHostSuite(OfxPropertySetHandle host, const char* name, int version);
std::size_t ParamDimensions(const std::string& type);

// Calls the plug-in's entry point.
OfxStatus Call(OfxPlugin* plugin, const char* action, Effect* effect, PropertySet* in_args,
               PropertySet* out_args);

// Copies a descriptor into an instance, as a host does: properties,
// parameters with their defaults as values, clips.
std::unique_ptr<Effect> MakeInstance(Effect& descriptor, const std::string& context);

// A new image of depth ("OfxBitDepthByte", ...) and bounds, zero-filled;
// negative_row_bytes stores the top row first in memory, so that the rows
// from the bottom up lie at negative row bytes, as MLT hands them over.
// Rows are `padding` bytes longer than their pixels.
std::shared_ptr<Image> MakeImage(const std::string& depth, OfxRectI bounds, bool negative_row_bytes,
                                 const std::string& components = kOfxImageComponentRGBA,
                                 int padding = 16);

}  // namespace trellisant::ofx_test
