// Host suites, as the plug-in acquires them.
//
// A command that cannot do without a suite asks its SuiteCache, which
// acquires the suite on first use, hands out the same table afterwards and
// releases every suite it acquired when the command ends, also when the
// command leaves by a raised error code. A suite the host cannot supply
// raises PF_Err_BAD_CALLBACK_PARAM (516).
//
// Suites a command can do without are held by an OptionalSuite for as short
// a time as possible; their absence is no error.
//
// A table that lacks a function the plug-in calls counts as missing, as does
// a basic suite without AcquireSuite or ReleaseSuite.
#pragma once

#include <array>

#include "host_api/host_api.h"
#include "host_api/suite_tables.h"

namespace trellisant {

// Whether a table holds every function the plug-in calls in it.
inline bool HasFunctions(const PF_ANSICallbacksSuite1& s) { return s.sprintf != nullptr; }
inline bool HasFunctions(const PF_ParamUtilsSuite3& s) { return s.PF_UpdateParamUI != nullptr; }
inline bool HasFunctions(const PF_WorldSuite2& s) { return s.PF_GetPixelFormat != nullptr; }
inline bool HasFunctions(const PF_Iterate8Suite2& s) { return s.iterate != nullptr; }
inline bool HasFunctions(const PF_Iterate16Suite2& s) { return s.iterate != nullptr; }
inline bool HasFunctions(const PF_iterateFloatSuite1& s) { return s.iterate != nullptr; }
inline bool HasFunctions(const AEGP_PFInterfaceSuite1& s) {
    return s.AEGP_GetNewEffectForEffect != nullptr;
}
inline bool HasFunctions(const AEGP_StreamSuite11& s) {
    return s.AEGP_GetNewEffectStreamByIndex != nullptr && s.AEGP_DisposeStream != nullptr;
}
inline bool HasFunctions(const AEGP_DynamicStreamSuite5& s) {
    return s.AEGP_SetDynamicStreamFlag != nullptr;
}
inline bool HasFunctions(const AEGP_EffectSuite5& s) { return s.AEGP_DisposeEffect != nullptr; }

inline bool HasFunctions(const SPBasicSuite& basic) {
    return basic.AcquireSuite != nullptr && basic.ReleaseSuite != nullptr;
}

// The suites that go through the cache, one slot each.
enum class CachedSuite : int { kAnsi, kParamUtils, kIterate8, kIterate16, kIterateFloat, kCount };

template <typename Suite>
inline constexpr CachedSuite kCacheSlot = CachedSuite::kCount;  // not cached
template <>
inline constexpr CachedSuite kCacheSlot<PF_ANSICallbacksSuite1> = CachedSuite::kAnsi;
template <>
inline constexpr CachedSuite kCacheSlot<PF_ParamUtilsSuite3> = CachedSuite::kParamUtils;
template <>
inline constexpr CachedSuite kCacheSlot<PF_Iterate8Suite2> = CachedSuite::kIterate8;
template <>
inline constexpr CachedSuite kCacheSlot<PF_Iterate16Suite2> = CachedSuite::kIterate16;
template <>
inline constexpr CachedSuite kCacheSlot<PF_iterateFloatSuite1> = CachedSuite::kIterateFloat;

// Per-command holder of the suites the command needs. Lives on the stack of
// one command; never shared between threads.
struct SuiteCache {
    // Raises 516 when the host gave no basic suite, or one without its functions.
    explicit SuiteCache(SPBasicSuite* basic);
    ~SuiteCache();
    SuiteCache(const SuiteCache&) = delete;
    SuiteCache& operator=(const SuiteCache&) = delete;

    // The suite's function table; raises 516 when the host cannot supply it
    // or a function the plug-in calls in it is missing. Such a table stays in
    // the cache and is released with the others.
    template <typename Suite>
    const Suite& Get() {
        static_assert(kCacheSlot<Suite> != CachedSuite::kCount, "suite is not cached");
        const auto& suite = *static_cast<const Suite*>(Acquire(kCacheSlot<Suite>));
        if (!HasFunctions(suite)) throw PF_Err{PF_Err_BAD_CALLBACK_PARAM};
        return suite;
    }

    SPBasicSuite* basic;
    std::array<const void*, static_cast<int>(CachedSuite::kCount)> suites{};

private:
    const void* Acquire(CachedSuite which);
};

// A suite acquired straight from the basic suite, released by Release() or
// when the holder goes out of scope. suite is null when the host has none,
// or gave a table without the functions the plug-in calls.
template <typename Suite>
struct OptionalSuite {
    explicit OptionalSuite(SPBasicSuite* basic_suite) : basic(basic_suite) {
        if (basic == nullptr || !HasFunctions(*basic)) return;
        const void* table = nullptr;
        // Only whether a table came back matters, not the code.
        basic->AcquireSuite(SuiteName<Suite>::kName, SuiteName<Suite>::kVersion, &table);
        suite = static_cast<const Suite*>(table);
        if (suite != nullptr && !HasFunctions(*suite)) Release();
    }
    ~OptionalSuite() { Release(); }
    OptionalSuite(const OptionalSuite&) = delete;
    OptionalSuite& operator=(const OptionalSuite&) = delete;

    void Release() {
        if (suite == nullptr) return;
        suite = nullptr;
        basic->ReleaseSuite(SuiteName<Suite>::kName, SuiteName<Suite>::kVersion);
    }

    SPBasicSuite* basic;
    const Suite* suite = nullptr;
};

}  // namespace trellisant
