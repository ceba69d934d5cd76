// The suites of the host interface that this project's plug-in asks for:
// the name and version under which a host supplies each table, and one
// record holding a table of each, which a host fills with its functions.
// The plug-in names its suites from here; the offline host, the in-process
// test host and the fuzzer's host each fill a SuiteTables and answer
// AcquireSuite through FindSuite, so the four cannot disagree on a name or
// a version. Standard library only: the plug-in module includes it.
#pragma once

#include <array>
#include <cstring>

#include "host_api/host_api.h"

namespace trellisant {

// Name and version under which a host supplies each suite table.
template <typename Suite>
struct SuiteName;

#define TRELLISANT_SUITE_NAME(Suite, name, version) \
    template <>                                     \
    struct SuiteName<Suite> {                       \
        static constexpr const char* kName = name;  \
        static constexpr A_long kVersion = version; \
    }

TRELLISANT_SUITE_NAME(PF_ANSICallbacksSuite1, kPFANSISuite, kPFANSISuiteVersion1);
TRELLISANT_SUITE_NAME(PF_ParamUtilsSuite3, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3);
TRELLISANT_SUITE_NAME(PF_WorldSuite2, kPFWorldSuite, kPFWorldSuiteVersion2);
TRELLISANT_SUITE_NAME(PF_Iterate8Suite2, kPFIterate8Suite, kPFIterate8SuiteVersion2);
TRELLISANT_SUITE_NAME(PF_Iterate16Suite2, kPFIterate16Suite, kPFIterate16SuiteVersion2);
TRELLISANT_SUITE_NAME(PF_iterateFloatSuite1, kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1);
TRELLISANT_SUITE_NAME(AEGP_PFInterfaceSuite1, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
TRELLISANT_SUITE_NAME(AEGP_StreamSuite11, kAEGPStreamSuite, kAEGPStreamSuiteVersion11);
TRELLISANT_SUITE_NAME(AEGP_DynamicStreamSuite5, kAEGPDynamicStreamSuite,
                      kAEGPDynamicStreamSuiteVersion5);
TRELLISANT_SUITE_NAME(AEGP_EffectSuite5, kAEGPEffectSuite, kAEGPEffectSuiteVersion5);

#undef TRELLISANT_SUITE_NAME

// One table of each suite the plug-in asks for. Members keep this order:
// it is the suites' numbering (SuiteIndex) for hosts that keep a count or a
// flag per suite.
struct SuiteTables {
    PF_ANSICallbacksSuite1 ansi{};
    PF_ParamUtilsSuite3 param_utils{};
    PF_WorldSuite2 world{};
    PF_Iterate8Suite2 iterate8{};
    PF_Iterate16Suite2 iterate16{};
    PF_iterateFloatSuite1 iterate_float{};
    AEGP_PFInterfaceSuite1 pf_interface{};
    AEGP_StreamSuite11 streams{};
    AEGP_DynamicStreamSuite5 dynamic_streams{};
    AEGP_EffectSuite5 effects{};
};

inline constexpr int kSuiteCount = 10;

struct SuiteEntry {
    const char* name;
    A_long version;
    const void* table;
};

template <typename Suite>
constexpr SuiteEntry EntryOf(const Suite& table) {
    return {SuiteName<Suite>::kName, SuiteName<Suite>::kVersion, &table};
}

// Every table of `tables` with its name and version, in member order.
constexpr std::array<SuiteEntry, kSuiteCount> SuiteEntries(const SuiteTables& tables) {
    return {
        EntryOf(tables.ansi),         EntryOf(tables.param_utils), EntryOf(tables.world),
        EntryOf(tables.iterate8),     EntryOf(tables.iterate16),   EntryOf(tables.iterate_float),
        EntryOf(tables.pf_interface), EntryOf(tables.streams),     EntryOf(tables.dynamic_streams),
        EntryOf(tables.effects)};
}

// The number of the suite named so (its member's place in SuiteTables), or
// -1 for a name or version the plug-in never asks for.
inline int SuiteIndex(const char* name, A_long version) {
    static constexpr SuiteTables kNone{};
    const std::array<SuiteEntry, kSuiteCount> entries = SuiteEntries(kNone);
    for (int i = 0; i < kSuiteCount; ++i) {
        if (name != nullptr && std::strcmp(entries[i].name, name) == 0 &&
            entries[i].version == version) {
            return i;
        }
    }
    return -1;
}

// The table of `tables` named so, or null as SuiteIndex says.
inline const void* FindSuite(const SuiteTables& tables, const char* name, A_long version) {
    const int index = SuiteIndex(name, version);
    return index < 0 ? nullptr : SuiteEntries(tables)[static_cast<std::size_t>(index)].table;
}

}  // namespace trellisant
