#include "host/update_params_ui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/entry.h"
#include "params/param_layout.h"
#include "tests/host/test_host.h"

namespace trellisant::testing {
namespace {

PF_Err RunUpdate(TestEffect& effect) {
    return EffectMain(PF_Cmd_UPDATE_PARAMS_UI, &effect.in_data, &effect.out_data,
                      effect.params.data(), nullptr, nullptr);
}

TEST(UpdateParamsUI, EnablesDitherSeedOnlyForTheDitherModes) {
    TestHost host;
    for (A_long value = 0; value <= kBlendModeCount + 1; ++value) {
        SCOPED_TRACE("Blend Mode " + std::to_string(value));
        host.updated_params.clear();
        TestEffect effect(host);
        effect.param_values[BLEND_MODE].u.pd.value = value;
        PF_ParamDef& seed = effect.param_values[DITHER_SEED];
        seed.uu.id = 26;
        std::strcpy(seed.name, "Dither Seed");
        seed.flags = 0x20;
        // Other bits arrive unchanged; the disabled bit starts the other way.
        const bool enable = value == blend_mode::kDither || value == blend_mode::kDitherOnly;
        seed.ui_flags = 0x01 | 0x100 | (enable ? PF_PUI_DISABLED : 0);
        const PF_ParamDef host_definition = seed;

        ASSERT_EQ(RunUpdate(effect), PF_Err_NONE);
        ASSERT_EQ(host.updated_params.size(), 1u);
        const auto& [index, copy] = host.updated_params[0];
        EXPECT_EQ(index, 19);
        EXPECT_EQ(copy.ui_flags, 0x01 | 0x100 | (enable ? 0 : PF_PUI_DISABLED));
        PF_ParamDef copy_without_ui_flags = copy;
        copy_without_ui_flags.ui_flags = host_definition.ui_flags;
        EXPECT_EQ(std::memcmp(&copy_without_ui_flags, &host_definition, sizeof copy), 0);
        EXPECT_EQ(std::memcmp(&seed, &host_definition, sizeof seed), 0)
            << "the host's own definition was written";
    }
}

TEST(UpdateParamsUI, ClearsTheHiddenFlagOfTheSeedStream) {
    TestHost host;
    TestEffect effect(host);
    ASSERT_EQ(RunUpdate(effect), PF_Err_NONE);
    ASSERT_EQ(host.dynamic_flag_calls.size(), 1u);
    const DynamicStreamFlagCall& call = host.dynamic_flag_calls[0];
    const auto stream = reinterpret_cast<AEGP_StreamRefH>(&host.stream_handle_storage);
    const auto effect_handle = reinterpret_cast<AEGP_EffectRefH>(&host.effect_handle_storage);
    EXPECT_EQ(call.stream, stream);
    EXPECT_EQ(call.flag, 2);
    EXPECT_EQ(call.undoable, 0);
    EXPECT_EQ(call.set, 0);
    EXPECT_EQ(host.stream_indices, std::vector<PF_ParamIndex>{19});
    EXPECT_EQ(host.disposed_streams, std::vector<AEGP_StreamRefH>{stream});
    EXPECT_EQ(host.disposed_effects, std::vector<AEGP_EffectRefH>{effect_handle});
    const std::vector<std::string> expected_suite_order = {
        "acquire PF Param Utils Suite 3",      "acquire AEGP PF Interface Suite 1",
        "release AEGP PF Interface Suite 1",   "acquire AEGP Stream Suite 11",
        "acquire AEGP Dynamic Stream Suite 5", "release AEGP Stream Suite 11",
        "release AEGP Dynamic Stream Suite 5", "acquire AEGP Effect Suite 5",
        "release AEGP Effect Suite 5",         "release PF Param Utils Suite 3"};
    EXPECT_EQ(host.suite_events, expected_suite_order);
}

struct OptionalSuiteCase {
    const char* what;
    void (*arrange)(TestHost&);
    bool stream_requested;
    bool flag_cleared;
    bool effect_disposed;
};

TEST(UpdateParamsUI, MissingOptionalSuitesOnlySkipTheirSteps) {
    const OptionalSuiteCase cases[] = {
        {"no PF Interface suite",
         [](TestHost& h) { h.refused_suites[kAEGPPFInterfaceSuite] = 1; }, false, false, false},
        {"no effect handle", [](TestHost& h) { h.aegp_gives_no_effect = true; }, false, false,
         false},
        {"no Stream suite", [](TestHost& h) { h.refused_suites[kAEGPStreamSuite] = 1; }, false,
         false, true},
        {"no Dynamic Stream suite",
         [](TestHost& h) { h.refused_suites[kAEGPDynamicStreamSuite] = 0; }, false, false, true},
        {"no stream", [](TestHost& h) { h.aegp_gives_no_stream = true; }, true, false, true},
        {"no Effect suite", [](TestHost& h) { h.refused_suites[kAEGPEffectSuite] = 1; }, true,
         true, false},
        {"PF_UpdateParamUI fails", [](TestHost& h) { h.update_param_ui_error = 9; }, true, true,
         true},
    };
    for (const OptionalSuiteCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host;
        c.arrange(host);
        TestEffect effect(host);
        EXPECT_EQ(RunUpdate(effect), PF_Err_NONE);
        EXPECT_EQ(host.updated_params.size(), 1u);
        EXPECT_EQ(host.stream_indices.size(), c.stream_requested ? 1u : 0u);
        EXPECT_EQ(host.dynamic_flag_calls.size(), c.flag_cleared ? 1u : 0u);
        EXPECT_EQ(host.disposed_streams.size(), c.flag_cleared ? 1u : 0u);
        EXPECT_EQ(host.disposed_effects.size(), c.effect_disposed ? 1u : 0u);
        EXPECT_TRUE(host.SuitesBalanced());
    }
}

TEST(UpdateParamsUI, WithoutRequiredSuitesRaises516AndChangesNothing) {
    {
        SCOPED_TRACE("no basic suite");
        TestHost host;
        TestEffect effect(host);
        effect.in_data.pica_basicP = nullptr;
        EXPECT_EQ(RunUpdate(effect), PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_TRUE(host.updated_params.empty());
    }
    {
        SCOPED_TRACE("no Param Utils suite");
        TestHost host;
        host.refused_suites[kPFParamUtilsSuite] = 1;
        TestEffect effect(host);
        EXPECT_EQ(RunUpdate(effect), PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_TRUE(host.updated_params.empty());
        EXPECT_TRUE(host.dynamic_flag_calls.empty());
        EXPECT_TRUE(host.SuitesBalanced());
    }
}

}  // namespace
}  // namespace trellisant::testing
