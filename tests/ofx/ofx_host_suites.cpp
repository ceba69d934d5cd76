// The host's suites: property sets, image effect, parameters, multi-thread,
// memory and messages, as the standard describes them; what they answer
// comes from the records of tests/ofx/ofx_host.h and the host's HostConfig.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "tests/ofx/ofx_host.h"

namespace trellisant::ofx_test {
namespace {

// Handles are plain addresses of the host's own records, cast to the opaque types of the API, and
// these five helpers cast them back. Nothing checks the kind, so a handle must come from the
// matching record: a parameter's handle given to the clip functions would be read as a Clip.
PropertySet* P(OfxPropertySetHandle h) { return reinterpret_cast<PropertySet*>(h); }
Effect* E(OfxImageEffectHandle h) { return reinterpret_cast<Effect*>(h); }
Clip* C(OfxImageClipHandle h) { return reinterpret_cast<Clip*>(h); }
ParamSet* PS(OfxParamSetHandle h) { return reinterpret_cast<ParamSet*>(h); }
Param* PA(OfxParamHandle h) { return reinterpret_cast<Param*>(h); }
// ---- Property suite ----

Property* Settable(OfxPropertySetHandle h, const char* name, Property::Type type) {
    if (h == nullptr || name == nullptr) return nullptr;
    PropertySet& set = *P(h);
    auto it = set.props.find(name);
    if (it == set.props.end()) {
        if (set.closed) return nullptr;
        it = set.props.emplace(name, Property{}).first;
        // The first setter to name a property fixes its type. If "x" is first set as an int, a
        // later SetDouble on "x" is refused.
        it->second.type = type;
    }
    return it->second.type == type ? &it->second : nullptr;
}

template <typename T>
OfxStatus SetAt(std::vector<T>& values, int index, T value) {
    if (index < 0 || index > 64) return kOfxStatErrBadIndex;
    if (values.size() <= static_cast<std::size_t>(index)) values.resize(index + 1);
    values[index] = value;
    return kOfxStatOK;
}

template <typename T>
OfxStatus GetAt(const std::vector<T>& values, int index, T* value) {
    if (value == nullptr) return kOfxStatErrBadHandle;
    if (index < 0 || static_cast<std::size_t>(index) >= values.size()) return kOfxStatErrBadIndex;
    *value = values[index];
    return kOfxStatOK;
}

// The reading counterpart of Settable: it never creates anything, and a request for the wrong type
// looks the same to the caller as an unknown name.
const Property* Gettable(OfxPropertySetHandle h, const char* name, Property::Type type) {
    if (h == nullptr || name == nullptr) return nullptr;
    const Property* p = P(h)->Find(name);
    return p != nullptr && p->type == type ? p : nullptr;
}

OfxStatus SetPointer(OfxPropertySetHandle h, const char* n, int i, void* v) {
    Property* p = Settable(h, n, Property::Type::kPointer);
    return p ? SetAt(p->pointers, i, v) : kOfxStatErrUnknown;
}
OfxStatus SetString(OfxPropertySetHandle h, const char* n, int i, const char* v) {
    Property* p = Settable(h, n, Property::Type::kString);
    if (v == nullptr) return kOfxStatErrValue;
    // The std::string holds a copy, so the plug-in may reuse its buffer after the call. It also
    // gives both arguments of SetAt the same element type, which the template needs.
    return p ? SetAt(p->strings, i, std::string(v)) : kOfxStatErrUnknown;
}
OfxStatus SetDouble(OfxPropertySetHandle h, const char* n, int i, double v) {
    Property* p = Settable(h, n, Property::Type::kDouble);
    return p ? SetAt(p->doubles, i, v) : kOfxStatErrUnknown;
}
OfxStatus SetInt(OfxPropertySetHandle h, const char* n, int i, int v) {
    Property* p = Settable(h, n, Property::Type::kInt);
    return p ? SetAt(p->ints, i, v) : kOfxStatErrUnknown;
}
// The four N setters write element by element through the single setter and stop at the first
// failure, leaving the values before it written. They do not shorten the list: after four values,
// setting two replaces the first two and keeps the others. A count of 0 answers OK without looking
// at the name.
OfxStatus SetPointerN(OfxPropertySetHandle h, const char* n, int count, void* const* v) {
    for (int i = 0; i < count; ++i) {
        if (OfxStatus s = SetPointer(h, n, i, v[i]); s != kOfxStatOK) return s;
    }
    return kOfxStatOK;
}
OfxStatus SetStringN(OfxPropertySetHandle h, const char* n, int count, const char* const* v) {
    for (int i = 0; i < count; ++i) {
        if (OfxStatus s = SetString(h, n, i, v[i]); s != kOfxStatOK) return s;
    }
    return kOfxStatOK;
}
OfxStatus SetDoubleN(OfxPropertySetHandle h, const char* n, int count, const double* v) {
    for (int i = 0; i < count; ++i) {
        if (OfxStatus s = SetDouble(h, n, i, v[i]); s != kOfxStatOK) return s;
    }
    return kOfxStatOK;
}
OfxStatus SetIntN(OfxPropertySetHandle h, const char* n, int count, const int* v) {
    for (int i = 0; i < count; ++i) {
        if (OfxStatus s = SetInt(h, n, i, v[i]); s != kOfxStatOK) return s;
    }
    return kOfxStatOK;
}
OfxStatus GetPointer(OfxPropertySetHandle h, const char* n, int i, void** v) {
    const Property* p = Gettable(h, n, Property::Type::kPointer);
    return p ? GetAt(p->pointers, i, v) : kOfxStatErrUnknown;
}
// Does its own index test instead of using GetAt, because the stored element is a std::string
// while the API wants a char*. The const_cast is there only to fit the API's signature. The
// pointer goes stale once that string is changed.
OfxStatus GetString(OfxPropertySetHandle h, const char* n, int i, char** v) {
    const Property* p = Gettable(h, n, Property::Type::kString);
    if (p == nullptr) return kOfxStatErrUnknown;
    if (v == nullptr) return kOfxStatErrBadHandle;
    if (i < 0 || static_cast<std::size_t>(i) >= p->strings.size()) return kOfxStatErrBadIndex;
    *v = const_cast<char*>(p->strings[i].c_str());  // lives as long as the property
    return kOfxStatOK;
}
OfxStatus GetDouble(OfxPropertySetHandle h, const char* n, int i, double* v) {
    const Property* p = Gettable(h, n, Property::Type::kDouble);
    return p ? GetAt(p->doubles, i, v) : kOfxStatErrUnknown;
}
OfxStatus GetInt(OfxPropertySetHandle h, const char* n, int i, int* v) {
    const Property* p = Gettable(h, n, Property::Type::kInt);
    return p ? GetAt(p->ints, i, v) : kOfxStatErrUnknown;
}
// The N getters fill the array from the front and return the first error. Asking for 3 values of a
// property with 2 writes two of them and then answers kOfxStatErrBadIndex, so a caller must not
// use the array unless the answer is OK.
OfxStatus GetPointerN(OfxPropertySetHandle h, const char* n, int count, void** v) {
    for (int i = 0; i < count; ++i) {
        if (OfxStatus s = GetPointer(h, n, i, v + i); s != kOfxStatOK) return s;
    }
    return kOfxStatOK;
}
OfxStatus GetStringN(OfxPropertySetHandle h, const char* n, int count, char** v) {
    for (int i = 0; i < count; ++i) {
        if (OfxStatus s = GetString(h, n, i, v + i); s != kOfxStatOK) return s;
    }
    return kOfxStatOK;
}
OfxStatus GetDoubleN(OfxPropertySetHandle h, const char* n, int count, double* v) {
    for (int i = 0; i < count; ++i) {
        if (OfxStatus s = GetDouble(h, n, i, v + i); s != kOfxStatOK) return s;
    }
    return kOfxStatOK;
}
OfxStatus GetIntN(OfxPropertySetHandle h, const char* n, int count, int* v) {
    for (int i = 0; i < count; ++i) {
        if (OfxStatus s = GetInt(h, n, i, v + i); s != kOfxStatOK) return s;
    }
    return kOfxStatOK;
}
OfxStatus Reset(OfxPropertySetHandle h, const char* n) {
    return h != nullptr && n != nullptr && P(h)->Find(n) ? kOfxStatOK : kOfxStatErrUnknown;
}
// Counts the values in the one list that belongs to the property's type. A known but empty
// property answers OK with 0, which differs from an unknown one.
OfxStatus Dimension(OfxPropertySetHandle h, const char* n, int* count) {
    const Property* p = h != nullptr && n != nullptr ? P(h)->Find(n) : nullptr;
    if (p == nullptr || count == nullptr) return kOfxStatErrUnknown;
    // The order must follow Property::Type (int, double, string, pointer), since the enum value is
    // used as the index.
    const std::size_t sizes[] = {p->ints.size(), p->doubles.size(), p->strings.size(),
                                 p->pointers.size()};
    *count = static_cast<int>(sizes[static_cast<int>(p->type)]);
    return kOfxStatOK;
}

// Filled by position, in the order the API declares the functions. FetchHostSuite copies this
// table to make the variant with a missing function.
const OfxPropertySuiteV1 kPropertySuite = {
    SetPointer,  SetString,  SetDouble,  SetInt,    SetPointerN, SetStringN,
    SetDoubleN,  SetIntN,    GetPointer, GetString, GetDouble,   GetInt,
    GetPointerN, GetStringN, GetDoubleN, GetIntN,   Reset,       Dimension};

// ---- Image effect suite ----

OfxStatus EffectProps(OfxImageEffectHandle e, OfxPropertySetHandle* out) {
    if (e == nullptr || out == nullptr) return kOfxStatErrBadHandle;
    *out = E(e)->props.handle();
    return kOfxStatOK;
}
// The handle is the address of the ParamSet inside the Effect, so it is valid exactly as long as
// the effect is.
OfxStatus EffectParams(OfxImageEffectHandle e, OfxParamSetHandle* out) {
    if (e == nullptr || out == nullptr) return kOfxStatErrBadHandle;
    *out = reinterpret_cast<OfxParamSetHandle>(&E(e)->params);
    return kOfxStatOK;
}
OfxStatus ClipDefine(OfxImageEffectHandle e, const char* name, OfxPropertySetHandle* out) {
    if (e == nullptr || name == nullptr) return kOfxStatErrBadHandle;
    // Indexing the map creates an empty slot for a new name, so a slot that already holds a Clip
    // means the name was defined before. The Clip lives on the heap and its address, which serves
    // as the handle, stays the same as more clips are added.
    auto& clip = E(e)->clips[name];
    if (clip) return kOfxStatErrExists;
    clip = std::make_unique<Clip>();
    clip->name = name;
    // The name is stored before the set may be closed, because it is not among the clip properties
    // that CloseAsDescriptor adds.
    clip->props.SetString(kOfxPropName, {name});
    if (Host::Current() != nullptr && Host::Current()->config().refuses_unknown_properties) {
        CloseAsDescriptor(clip->props, kOfxTypeClip);
    }
    if (out != nullptr) *out = clip->props.handle();
    return kOfxStatOK;
}
// Both handles come from the same Clip record. The property handle is optional and is skipped when
// the caller passes null, while the clip handle is required.
OfxStatus ClipGetHandle(OfxImageEffectHandle e, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props) {
    if (e == nullptr || name == nullptr || clip == nullptr) return kOfxStatErrBadHandle;
    Clip* found = E(e)->FindClip(name);
    if (found == nullptr) return kOfxStatErrUnknown;
    *clip = reinterpret_cast<OfxImageClipHandle>(found);
    if (props != nullptr) *props = found->props.handle();
    return kOfxStatOK;
}
OfxStatus ClipProps(OfxImageClipHandle c, OfxPropertySetHandle* out) {
    if (c == nullptr || out == nullptr) return kOfxStatErrBadHandle;
    *out = C(c)->props.handle();
    return kOfxStatOK;
}
// Images hand out a holder that keeps the image alive until released.
struct HeldImage {
    std::shared_ptr<Image> image;
    Clip* clip;
};
OfxStatus ClipGetImage(OfxImageClipHandle c, OfxTime, const OfxRectD*, OfxPropertySetHandle* out) {
    if (c == nullptr || out == nullptr) return kOfxStatErrBadHandle;
    // A clip without an image answers kOfxStatFailed, which is how a test plays a source that is
    // not connected or has no frame.
    if (!C(c)->image) return kOfxStatFailed;
    // The holder shares ownership, so a test may give the clip another image while the plug-in
    // still works on this one.
    auto* held = new HeldImage{C(c)->image, C(c)};
    ++C(c)->images_out;
    // The property set is the image's; the holder is found through a pointer in it.
    held->image->props.SetPointer("TestHostHolder", held);
    *out = held->image->props.handle();
    return kOfxStatOK;
}
OfxStatus ClipReleaseImage(OfxPropertySetHandle h) {
    void* holder = nullptr;
    if (h == nullptr || GetPointer(h, "TestHostHolder", 0, &holder) != kOfxStatOK || !holder) {
        return kOfxStatErrBadHandle;
    }
    auto* held = static_cast<HeldImage*>(holder);
    // The count drops before the delete, while the holder can still be read. The delete may free
    // the image together with the property set that the handle points to, so nothing may touch the
    // handle afterwards. A test can compare images_out with 0 to find images that were not given
    // back.
    --held->clip->images_out;
    delete held;
    return kOfxStatOK;
}
OfxStatus ClipRod(OfxImageClipHandle c, OfxTime, OfxRectD* bounds) {
    if (c == nullptr || bounds == nullptr) return kOfxStatErrBadHandle;
    if (!C(c)->has_rod) return kOfxStatFailed;
    *bounds = C(c)->rod;
    return kOfxStatOK;
}
// Counts every call and answers 1 once more than abort_after_calls were made. With 3, calls one to
// three answer 0 and the fourth answers 1; with 0 the very first answers 1; with -1 none does. The
// counter is atomic because render threads may ask at the same time.
int Abort(OfxImageEffectHandle e) {
    if (e == nullptr) return 0;
    const int calls = E(e)->abort_calls.fetch_add(1) + 1;
    const int after = E(e)->abort_after_calls.load();
    return after >= 0 && calls > after ? 1 : 0;
}
// This host has no image memory, so allocation fails as if memory had run out. No valid handle
// ever exists, which is why the functions below refuse whatever they are given.
OfxStatus NoImageMemory(OfxImageEffectHandle, size_t, OfxImageMemoryHandle*) {
    return kOfxStatErrMemory;
}
OfxStatus ImageMemoryHandleOnly(OfxImageMemoryHandle) { return kOfxStatErrBadHandle; }
OfxStatus ImageMemoryLock(OfxImageMemoryHandle, void**) { return kOfxStatErrBadHandle; }

// By position again. ImageMemoryHandleOnly stands twice because freeing and unlocking both take
// just the handle.
const OfxImageEffectSuiteV1 kEffectSuite = {EffectProps,
                                            EffectParams,
                                            ClipDefine,
                                            ClipGetHandle,
                                            ClipProps,
                                            ClipGetImage,
                                            ClipReleaseImage,
                                            ClipRod,
                                            Abort,
                                            NoImageMemory,
                                            ImageMemoryHandleOnly,
                                            ImageMemoryLock,
                                            ImageMemoryHandleOnly};

// ---- Parameter suite ----

bool IsIntType(const std::string& type) {
    return type == kOfxParamTypeInteger || type == kOfxParamTypeBoolean ||
           type == kOfxParamTypeChoice || type == kOfxParamTypeInteger2D;
}
}  // namespace

// The number of values a parameter has, and so the number of pointers a plug-in passes to read it.
// Groups and pages have none. It stands outside the unnamed namespace because the header declares
// it for other files.
std::size_t ParamDimensions(const std::string& type) {
    if (type == kOfxParamTypeDouble2D || type == kOfxParamTypeInteger2D) return 2;
    if (type == kOfxParamTypeRGB) return 3;
    if (type == kOfxParamTypeRGBA) return 4;
    return type == kOfxParamTypeGroup || type == kOfxParamTypePage ? 0 : 1;
}

namespace {

// Appends to the list, so the order of definition is kept and CheckParamDefinitions can compare
// it. A name already in use is refused and the first definition stays as it was.
OfxStatus ParamDefine(OfxParamSetHandle ps, const char* type, const char* name,
                      OfxPropertySetHandle* out) {
    if (ps == nullptr || type == nullptr || name == nullptr) return kOfxStatErrBadHandle;
    if (PS(ps)->Find(name) != nullptr) return kOfxStatErrExists;
    auto param = std::make_unique<Param>();
    param->type = type;
    param->name = name;
    param->props.SetString(kOfxPropName, {name});
    // The type has to be in the set before CloseAsDescriptor runs, as that function reads it to
    // choose between int and double for the default and the limits.
    param->props.SetString(kOfxPropType, {type});
    if (Host::Current() != nullptr && Host::Current()->config().refuses_unknown_properties) {
        CloseAsDescriptor(param->props, kOfxTypeParameter);
    }
    // The handle stays valid when the list grows, because the list moves only the owning pointers
    // and not the Param itself.
    if (out != nullptr) *out = param->props.handle();
    PS(ps)->params.push_back(std::move(param));
    return kOfxStatOK;
}
OfxStatus ParamGetHandle(OfxParamSetHandle ps, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* props) {
    if (ps == nullptr || name == nullptr || param == nullptr) return kOfxStatErrBadHandle;
    Param* found = PS(ps)->Find(name);
    if (found == nullptr) return kOfxStatErrUnknown;
    *param = reinterpret_cast<OfxParamHandle>(found);
    if (props != nullptr) *props = found->props.handle();
    return kOfxStatOK;
}
OfxStatus ParamSetProps(OfxParamSetHandle ps, OfxPropertySetHandle* out) {
    if (ps == nullptr || out == nullptr) return kOfxStatErrBadHandle;
    *out = PS(ps)->props.handle();
    return kOfxStatOK;
}
OfxStatus ParamProps(OfxParamHandle p, OfxPropertySetHandle* out) {
    if (p == nullptr || out == nullptr) return kOfxStatErrBadHandle;
    *out = PA(p)->props.handle();
    return kOfxStatOK;
}
// Shared by the two reading functions, which differ only in how their argument lists start. It
// takes one pointer for each dimension: three double pointers for an RGB parameter, one int
// pointer for a choice, none for a group.
OfxStatus ReadValues(Param* p, va_list args) {
    if (p == nullptr) return kOfxStatErrBadHandle;
    const std::size_t n = ParamDimensions(p->type);
    for (std::size_t i = 0; i < n; ++i) {
        // A value list shorter than the type needs is filled up with 0, so every pointer the
        // caller passed is written.
        const double v = i < p->value.size() ? p->value[i] : 0.0;
        // The type given to va_arg must be the pointer type the caller passed, or the behaviour is
        // undefined. The range test keeps the cast to int defined, and NaN fails it and reads as
        // 0. A fraction within range is cut off: 2.9 reads as 2.
        if (IsIntType(p->type)) {
            // Integer values are whole and within int; anything else reads as 0.
            *va_arg(args, int*) = v >= -2147483648.0 && v <= 2147483647.0 ? static_cast<int>(v) : 0;
        } else {
            *va_arg(args, double*) = v;
        }
    }
    return kOfxStatOK;
}
OfxStatus ParamGetValue(OfxParamHandle p, ...) {
    va_list args;
    va_start(args, p);
    // The result is kept in a variable so that va_end runs on every path before the function
    // returns.
    const OfxStatus s = ReadValues(PA(p), args);
    va_end(args);
    return s;
}
// Three refusals with different fixed parameters, because each slot of the suite has its own
// signature. They serve for derivatives, integrals and setting values, so a plug-in cannot change
// a parameter's value through this host.
OfxStatus Unsupported(OfxParamHandle, ...) { return kOfxStatErrUnsupported; }
OfxStatus UnsupportedAt(OfxParamHandle, OfxTime, ...) { return kOfxStatErrUnsupported; }
OfxStatus UnsupportedBetween(OfxParamHandle, OfxTime, OfxTime, ...) {
    return kOfxStatErrUnsupported;
}
// No parameter is animated here. Having no keys is a normal answer and not an error, and with a
// count of 0 any key index is out of range, which is what NoKeyTime replies.
OfxStatus NoKeys(OfxParamHandle, unsigned int* n) {
    if (n != nullptr) *n = 0;
    return kOfxStatOK;
}
OfxStatus NoKeyTime(OfxParamHandle, unsigned int, OfxTime*) { return kOfxStatErrBadIndex; }
OfxStatus NoKeyIndex(OfxParamHandle, OfxTime, int, int*) { return kOfxStatFailed; }
OfxStatus NoKeyDelete(OfxParamHandle, OfxTime) { return kOfxStatErrUnsupported; }
OfxStatus NoKeysDelete(OfxParamHandle) { return kOfxStatErrUnsupported; }
OfxStatus NoCopy(OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) {
    return kOfxStatErrUnsupported;
}
// Edit blocks only group changes for undo in a real host, so accepting them without doing anything
// is enough here.
OfxStatus EditBegin(OfxParamSetHandle, const char*) { return kOfxStatOK; }
OfxStatus EditEnd(OfxParamSetHandle) { return kOfxStatOK; }

// Declared ahead because the table below takes its address before the definition.
OfxStatus ParamGetValueAt(OfxParamHandle p, OfxTime time, ...);

const OfxParameterSuiteV1 kParameterSuite = {
    ParamDefine,   ParamGetHandle,     ParamSetProps, ParamProps,    ParamGetValue, ParamGetValueAt,
    UnsupportedAt, UnsupportedBetween, Unsupported,   UnsupportedAt, NoKeys,        NoKeyTime,
    NoKeyIndex,    NoKeyDelete,        NoKeysDelete,  NoCopy,        EditBegin,     EditEnd};

// The time is accepted and not used: values are constant, so every time gives what ParamGetValue
// gives.
OfxStatus ParamGetValueAt(OfxParamHandle p, OfxTime time, ...) {
    va_list args;
    va_start(args, time);
    const OfxStatus s = ReadValues(PA(p), args);
    va_end(args);
    return s;
}

// ---- Multi-thread suite ----

OfxStatus MultiThread(OfxThreadFunctionV1 func, unsigned int n, void* arg) {
    if (func == nullptr) return kOfxStatErrBadHandle;
    Host* host = Host::Current();
    // Recorded before the early return, so that a request for 0 threads reaches the host's record
    // as well.
    if (host != nullptr) host->SawThreads(n);
    if (n == 0) return kOfxStatOK;  // runs nothing, as Natron does
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread takes index 0 itself. For n = 4 three threads are
    // started, and for n = 1 none.
    for (unsigned i = 1; i < n; ++i) threads.emplace_back(func, i, n, arg);
    func(0, n, arg);
    // All threads must have ended before the return: arg often points to the caller's stack, and
    // destroying a std::thread that was not joined ends the process.
    for (std::thread& t : threads) t.join();
    return kOfxStatOK;
}
// Reports the configured figure and not the machine's, so a test behaves the same everywhere.
// Without a current host the answer is 1.
OfxStatus NumCpus(unsigned int* n) {
    Host* host = Host::Current();
    if (n == nullptr) return kOfxStatErrBadHandle;
    *n = host != nullptr ? host->config().cpus : 1;
    return kOfxStatOK;
}
OfxStatus ThreadIndex(unsigned int* i) {
    if (i != nullptr) *i = 0;
    return kOfxStatOK;
}
int IsSpawned() { return 0; }
// The suite is offered without mutexes. A plug-in that needs one has to bring its own or handle
// the refusal.
OfxStatus NoMutex(OfxMutexHandle*, int) { return kOfxStatErrUnsupported; }
OfxStatus MutexOp(const OfxMutexHandle) { return kOfxStatErrUnsupported; }

// The last four slots, destroying, locking, unlocking and trying a mutex, share one signature and
// so one function.
const OfxMultiThreadSuiteV1 kThreadSuite = {MultiThread, NumCpus, ThreadIndex, IsSpawned, NoMutex,
                                            MutexOp,     MutexOp, MutexOp,     MutexOp};

// ---- Memory and message suites ----

OfxStatus MemoryAlloc(void*, size_t n, void** out) {
    if (out == nullptr) return kOfxStatErrBadHandle;
    *out = ::operator new(n, std::nothrow);
    return *out != nullptr ? kOfxStatOK : kOfxStatErrMemory;
}
// Must pair with the operator new above, so only pointers from MemoryAlloc belong here. Null is
// allowed and does nothing.
OfxStatus MemoryFree(void* p) {
    ::operator delete(p);
    return kOfxStatOK;
}
const OfxMemorySuiteV1 kMemorySuite = {MemoryAlloc, MemoryFree};

// Formats the text as printf does and hands it to the current host, where a test can look up what
// the plug-in reported. Null strings are replaced by empty ones, and with no current host the
// message is dropped and the answer is still OK.
OfxStatus PostHostMessage(void*, const char* type, const char* id, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer texts are cut to 1023 characters plus the terminator; the buffer is not overrun.
    std::vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
    va_end(args);
    if (Host* host = Host::Current()) {
        host->Record({type != nullptr ? type : "", id != nullptr ? id : "", text});
    }
    return kOfxStatOK;
}
const OfxMessageSuiteV1 kMessageSuite = {PostHostMessage};

}  // namespace

// Closing needs the known names to exist already, since Settable refuses any name a closed set
// does not hold. Each is therefore added with its type but no values, and a plug-in can fill it
// while anything outside the table answers kOfxStatErrUnknown.
void CloseAsDescriptor(PropertySet& set, const std::string& kind) {
    using T = Property::Type;
    struct Known {
        const char* name;
        T type;
    };
    static const Known effect[] = {
        {kOfxPropLabel, T::kString},
        {kOfxPropPluginDescription, T::kString},
        {kOfxImageEffectPluginPropGrouping, T::kString},
        {kOfxImageEffectPropSupportedContexts, T::kString},
        {kOfxImageEffectPropSupportedPixelDepths, T::kString},
        {kOfxImageEffectPluginPropSingleInstance, T::kInt},
        {kOfxImageEffectPluginRenderThreadSafety, T::kString},
        {kOfxImageEffectPluginPropHostFrameThreading, T::kInt},
        {kOfxImageEffectPropSupportsMultiResolution, T::kInt},
        {kOfxImageEffectPropSupportsTiles, T::kInt},
        {kOfxImageEffectPropTemporalClipAccess, T::kInt},
        {kOfxImageEffectPluginPropFieldRenderTwiceAlways, T::kInt},
        {kOfxImageEffectPropSupportsMultipleClipDepths, T::kInt},
        {kOfxImageEffectPropSupportsMultipleClipPARs, T::kInt},
    };
    static const Known clip[] = {
        {kOfxImageEffectPropSupportedComponents, T::kString},
        {kOfxImageEffectPropSupportsTiles, T::kInt},
        {kOfxImageClipPropOptional, T::kInt},
        {kOfxImageClipPropIsMask, T::kInt},
        {kOfxImageClipPropFieldExtraction, T::kString},
    };
    static const Known param[] = {
        {kOfxPropLabel, T::kString},
        {kOfxParamPropScriptName, T::kString},
        {kOfxParamPropParent, T::kString},
        {kOfxParamPropHint, T::kString},
        {kOfxParamPropEnabled, T::kInt},
        {kOfxParamPropAnimates, T::kInt},
        {kOfxParamPropChoiceOption, T::kString},
        {kOfxParamPropDoubleType, T::kString},
        {kOfxParamPropDigits, T::kInt},
        // Typed by the parameter: doubles for all but the integer ones.
        {kOfxParamPropDefault, T::kDouble},
        {kOfxParamPropMin, T::kDouble},
        {kOfxParamPropMax, T::kDouble},
        {kOfxParamPropDisplayMin, T::kDouble},
        {kOfxParamPropDisplayMax, T::kDouble},
    };
    const std::string type = set.String(kOfxPropType);
    // Decides how the default and the limits of a parameter are typed. For a choice they become
    // int, so SetInt on its default works and SetDouble is refused. Only the param table has
    // entries marked kDouble, so this has no effect on effects and clips.
    const bool ints =
        type == kOfxParamTypeInteger || type == kOfxParamTypeChoice || type == kOfxParamTypeBoolean;
    auto add = [&](const Known& k) {
        // Properties already present, such as the label if it was set earlier, keep their type and
        // values.
        if (set.Find(k.name) != nullptr) return;
        Property p;
        p.type = k.type == T::kDouble && ints ? T::kInt : k.type;
        set.props.emplace(k.name, p);
    };
    if (kind == kOfxTypeImageEffect) {
        for (const Known& k : effect) add(k);
    } else if (kind == kOfxTypeClip) {
        for (const Known& k : clip) add(k);
    } else {
        for (const Known& k : param) add(k);
    }
    // Comes last, after every known name is in place.
    set.closed = true;
}

// The host's answers follow from its HostConfig: a suite that is switched off falls through to the
// null at the end, just as an unknown name or a version other than 1 does. The tables are static,
// so a plug-in may keep the pointers for as long as the process runs.
const void* FetchHostSuite(OfxPropertySetHandle, const char* name, int version) {
    Host* host = Host::Current();
    if (host == nullptr || name == nullptr) return nullptr;
    const std::string n = name;
    const HostConfig& c = host->config();
    if (n == kOfxPropertySuite && version == 1) {
        // Built once, on first use, as a copy of the full table with one slot emptied. The full
        // table stays untouched, so hosts with and without the gap can follow each other in one
        // process.
        static const OfxPropertySuiteV1 incomplete = [] {
            OfxPropertySuiteV1 suite = kPropertySuite;
            suite.propGetIntN = nullptr;
            return suite;
        }();
        return c.complete_property_suite ? &kPropertySuite : &incomplete;
    }
    if (n == kOfxImageEffectSuite && version == 1) return &kEffectSuite;
    if (n == kOfxParameterSuite && version == 1 && c.parameter_suite) return &kParameterSuite;
    if (n == kOfxMultiThreadSuite && version == 1 && c.multi_thread_suite) return &kThreadSuite;
    if (n == kOfxMemorySuite && version == 1) return &kMemorySuite;
    if (n == kOfxMessageSuite && version == 1 && c.message_suite) return &kMessageSuite;
    return nullptr;
}

}  // namespace trellisant::ofx_test
