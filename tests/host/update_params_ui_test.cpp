/*
 * Sends the effect's parameter-UI update command through its real entry point to a fake host, then
 * judges the effect by what that host recorded. A TestHost holds the settings that make a suite, a
 * function, a handle or a call fail, along with logs of updates, flag changes, disposals and suite
 * traffic. A TestEffect built on that host supplies the parameter values and the in and out data.
 * The tests cover a complete host, a host lacking optional pieces, and a host lacking the pieces
 * the update cannot do without.
 */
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

// The last two arguments, the output world and the extra pointer, are null, so the update has to
// work from the in data and the parameters alone.
PF_Err RunUpdate(TestEffect& effect) {
    return EffectMain(PF_Cmd_UPDATE_PARAMS_UI, &effect.in_data, &effect.out_data,
                      effect.params.data(), nullptr, nullptr);
}

TEST(UpdateParamsUI, EnablesDitherSeedOnlyForTheDitherModes) {
    TestHost host;
    // Popup values count from 1, so the loop goes one step past the list at both ends. Value 0 and
    // kBlendModeCount + 1 expect the seed to be disabled, like any mode that does not dither.
    for (A_long value = 0; value <= kBlendModeCount + 1; ++value) {
        SCOPED_TRACE("Blend Mode " + std::to_string(value));
        // One host serves all the passes. Without this the log would hold two entries at the
        // second value and the size check below would fail.
        host.updated_params.clear();
        TestEffect effect(host);
        effect.param_values[BLEND_MODE].u.pd.value = value;
        PF_ParamDef& seed = effect.param_values[DITHER_SEED];
        // The id, name and flags get recognisable values so that the byte comparison further down
        // notices if the copy sent to the host loses one of them.
        seed.uu.id = 26;
        std::strcpy(seed.name, "Dither Seed");
        seed.flags = 0x20;
        // Other bits arrive unchanged; the disabled bit starts the other way.
        const bool enable = value == blend_mode::kDither || value == blend_mode::kDitherOnly;
        // Because the bit starts opposite to the expected result, an update that leaves the flags
        // alone fails for each value. With a dither mode the flags go from 0x101 plus the disabled
        // bit to 0x101, otherwise the reverse.
        seed.ui_flags = 0x01 | 0x100 | (enable ? PF_PUI_DISABLED : 0);
        // Taken before the call, as the reference for both the copy the host received and the
        // original it still owns.
        const PF_ParamDef host_definition = seed;

        ASSERT_EQ(RunUpdate(effect), PF_Err_NONE);
        ASSERT_EQ(host.updated_params.size(), 1u);
        const auto& [index, copy] = host.updated_params[0];
        // The index is a plain number instead of DITHER_SEED, so moving the parameter to another
        // position makes this fail.
        EXPECT_EQ(index, 19);
        EXPECT_EQ(copy.ui_flags, 0x01 | 0x100 | (enable ? 0 : PF_PUI_DISABLED));
        // ui_flags is the one field allowed to differ. With it set back, the remaining bytes must
        // match, so the effect has to start from a full copy of the host's definition.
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
    // The fake host's handles are the addresses of its own storage members, so equality below
    // shows that the effect passed on the very handles it was given.
    const auto stream = reinterpret_cast<AEGP_StreamRefH>(&host.stream_handle_storage);
    const auto effect_handle = reinterpret_cast<AEGP_EffectRefH>(&host.effect_handle_storage);
    EXPECT_EQ(call.stream, stream);
    EXPECT_EQ(call.flag, 2);
    // Undoable 0 asks for a change that adds no undo step, and set 0 for clearing the flag instead
    // of setting it.
    EXPECT_EQ(call.undoable, 0);
    EXPECT_EQ(call.set, 0);
    // Plug-in id 0 throughout; the effect handle of this effect_ref is the
    // one the stream is asked for and the one disposed.
    ASSERT_EQ(host.effect_requests.size(), 1u);
    EXPECT_EQ(host.effect_requests[0].plugin_id, 0);
    EXPECT_EQ(host.effect_requests[0].effect_ref, effect.in_data.effect_ref);
    ASSERT_EQ(host.stream_requests.size(), 1u);
    EXPECT_EQ(host.stream_requests[0].plugin_id, 0);
    EXPECT_EQ(host.stream_requests[0].effect, effect_handle);
    EXPECT_EQ(host.stream_requests[0].index, 19);
    // Comparing whole lists checks the count too: one disposal each, so neither a leaked handle
    // nor a double disposal passes.
    EXPECT_EQ(host.disposed_streams, std::vector<AEGP_StreamRefH>{stream});
    EXPECT_EQ(host.disposed_effects, std::vector<AEGP_EffectRefH>{effect_handle});
    // The Effect suite, which alone can dispose of the effect handle, is held
    // before the handle is taken.
    const std::vector<std::string> expected_suite_order = {
        "acquire PF Param Utils Suite 3",    "acquire AEGP Effect Suite 5",
        "acquire AEGP PF Interface Suite 1", "release AEGP PF Interface Suite 1",
        "acquire AEGP Stream Suite 11",      "acquire AEGP Dynamic Stream Suite 5",
        "release AEGP Stream Suite 11",      "release AEGP Dynamic Stream Suite 5",
        "release AEGP Effect Suite 5",       "release PF Param Utils Suite 3"};
    // The complete log is compared, so an extra, missing or reordered call fails. The PF Interface
    // suite is given back as soon as the effect handle is there, while both stream suites are held
    // together.
    EXPECT_EQ(host.suite_events, expected_suite_order);
}

// One way in which the host falls short, and how far the update must still get.
struct OptionalSuiteCase {
    const char* what;
    void (*arrange)(TestHost&);
    bool stream_requested;
    // Also stands for the disposal of the stream: in these cases a stream is obtained exactly when
    // its flag can be cleared.
    bool flag_cleared;
    bool effect_disposed;
};

// Every case also runs with "Dither", whose update a missing Effect suite
// once left holding an effect handle. A suite whose function is missing
// counts as missing.
TEST(UpdateParamsUI, MissingOptionalSuitesOnlySkipTheirSteps) {
    // The booleans follow the field order. Without a Stream suite the effect handle is already
    // taken, so it must be disposed although no stream is requested. Without an Effect suite
    // nothing could dispose of it, so none may be taken. An error from PF_UpdateParamUI stops none
    // of the later steps.
    const OptionalSuiteCase cases[] = {
        {"no PF Interface suite", [](TestHost& h) { h.refused_suites[kAEGPPFInterfaceSuite] = 1; },
         false, false, false},
        {"no effect handle", [](TestHost& h) { h.aegp_gives_no_effect = true; }, false, false,
         false},
        {"no Stream suite", [](TestHost& h) { h.refused_suites[kAEGPStreamSuite] = 1; }, false,
         false, true},
        {"no Dynamic Stream suite",
         [](TestHost& h) { h.refused_suites[kAEGPDynamicStreamSuite] = 0; }, false, false, true},
        {"no stream", [](TestHost& h) { h.aegp_gives_no_stream = true; }, true, false, true},
        {"no Effect suite: no effect handle is taken",
         [](TestHost& h) { h.refused_suites[kAEGPEffectSuite] = 1; }, false, false, false},
        {"PF_UpdateParamUI fails", [](TestHost& h) { h.update_param_ui_error = 9; }, true, true,
         true},
        {"PF Interface suite without its function",
         [](TestHost& h) { h.pf_interface.AEGP_GetNewEffectForEffect = nullptr; }, false, false,
         false},
        {"Stream suite without AEGP_DisposeStream",
         [](TestHost& h) { h.streams.AEGP_DisposeStream = nullptr; }, false, false, true},
        {"Dynamic Stream suite without its function",
         [](TestHost& h) { h.dynamic_streams.AEGP_SetDynamicStreamFlag = nullptr; }, false, false,
         true},
        {"Effect suite without AEGP_DisposeEffect",
         [](TestHost& h) { h.effects.AEGP_DisposeEffect = nullptr; }, false, false, false},
    };
    for (const OptionalSuiteCase& c : cases) {
        for (const A_long blend_mode : {1, 25}) {
            SCOPED_TRACE(std::string(c.what) + ", Blend Mode " + std::to_string(blend_mode));
            TestHost host;
            c.arrange(host);
            TestEffect effect(host);
            effect.param_values[BLEND_MODE].u.pd.value = blend_mode;
            EXPECT_EQ(RunUpdate(effect), PF_Err_NONE);
            // Stays 1 when PF_UpdateParamUI reports error 9, because the log counts calls made and
            // not calls that succeeded.
            EXPECT_EQ(host.updated_params.size(), 1u);
            EXPECT_EQ(host.stream_indices.size(), c.stream_requested ? 1u : 0u);
            EXPECT_EQ(host.dynamic_flag_calls.size(), c.flag_cleared ? 1u : 0u);
            EXPECT_EQ(host.disposed_streams.size(), c.flag_cleared ? 1u : 0u);
            EXPECT_EQ(host.disposed_effects.size(), c.effect_disposed ? 1u : 0u);
            // Measured against the host's own count of handles given out, so a wrong entry in the
            // table cannot hide a leak.
            EXPECT_EQ(host.disposed_effects.size(), static_cast<size_t>(host.effects_handed_out))
                << "an effect handle was left behind";
            EXPECT_TRUE(host.SuitesBalanced());
        }
    }
}

// 516 is the value of PF_Err_BAD_CALLBACK_PARAM.
TEST(UpdateParamsUI, WithoutRequiredSuitesRaises516AndChangesNothing) {
    {
        SCOPED_TRACE("no basic suite");
        TestHost host;
        TestEffect effect(host);
        // Suites are acquired through this pointer, so without it the effect cannot ask for even
        // one.
        effect.in_data.pica_basicP = nullptr;
        EXPECT_EQ(RunUpdate(effect), PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_TRUE(host.updated_params.empty());
    }
    for (const bool function_missing : {false, true}) {
        SCOPED_TRACE(function_missing ? "Param Utils suite without PF_UpdateParamUI"
                                      : "no Param Utils suite");
        TestHost host;
        if (function_missing) {
            host.param_utils.PF_UpdateParamUI = nullptr;
        } else {
            host.refused_suites[kPFParamUtilsSuite] = 1;
        }
        TestEffect effect(host);
        EXPECT_EQ(RunUpdate(effect), PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_TRUE(host.updated_params.empty());
        EXPECT_TRUE(host.dynamic_flag_calls.empty());
        // Matters most when only the function is missing: the suite itself can be acquired and
        // must be given back before the error is returned.
        EXPECT_TRUE(host.SuitesBalanced());
    }
}

}  // namespace
}  // namespace trellisant::testing
