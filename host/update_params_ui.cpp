#include "host/update_params_ui.h"

#include "host/scope_exit.h"
#include "host/suite_cache.h"
#include "params/param_layout.h"

namespace trellisant {

namespace {

constexpr AEGP_PluginID kNoPluginId = 0;

// Clears the hidden flag of the "Dither Seed" stream. Every AEGP suite here
// is optional: whatever is missing only skips the steps that need it. A
// handle is taken only once the suites that release it are held, so that no
// missing suite can leave one behind.
void ShowDitherSeedStream(SPBasicSuite* basic, PF_ProgPtr effect_ref) {
    const OptionalSuite<AEGP_EffectSuite5> effects(basic);
    if (effects.suite == nullptr) return;
    AEGP_EffectRefH effect = nullptr;
    {
        OptionalSuite<AEGP_PFInterfaceSuite1> pf_interface(basic);
        if (pf_interface.suite == nullptr) return;
        pf_interface.suite->AEGP_GetNewEffectForEffect(kNoPluginId, effect_ref, &effect);
    }
    if (effect == nullptr) return;
    // Runs after the stream suites are released.
    const ScopeExit dispose_effect(
        [&effects, effect] { effects.suite->AEGP_DisposeEffect(effect); });

    OptionalSuite<AEGP_StreamSuite11> streams(basic);
    OptionalSuite<AEGP_DynamicStreamSuite5> dynamic_streams(basic);
    if (streams.suite != nullptr && dynamic_streams.suite != nullptr) {
        AEGP_StreamRefH stream = nullptr;
        streams.suite->AEGP_GetNewEffectStreamByIndex(kNoPluginId, effect, DITHER_SEED, &stream);
        if (stream != nullptr) {
            const ScopeExit dispose_stream(
                [&streams, stream] { streams.suite->AEGP_DisposeStream(stream); });
            dynamic_streams.suite->AEGP_SetDynamicStreamFlag(stream, AEGP_DynStreamFlag_HIDDEN,
                                                             false, false);
        }
    }
    streams.Release();
    dynamic_streams.Release();
}

}  // namespace

PF_Err UpdateParamsUI(PF_InData* in_data, PF_ParamDef* const* params) {
    if (in_data == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    SuiteCache suites(in_data->pica_basicP);
    if (params == nullptr || params[BLEND_MODE] == nullptr || params[DITHER_SEED] == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const bool enable = UsesDitherSeed(params[BLEND_MODE]->u.pd.value);
    // The host's own definition is not written; it learns the change from the copy.
    PF_ParamDef seed = *params[DITHER_SEED];
    if (enable) {
        seed.ui_flags &= ~PF_PUI_DISABLED;
    } else {
        seed.ui_flags |= PF_PUI_DISABLED;
    }
    // Its code changes nothing in what follows.
    suites.Get<PF_ParamUtilsSuite3>().PF_UpdateParamUI(in_data->effect_ref, DITHER_SEED, &seed);
    ShowDitherSeedStream(in_data->pica_basicP, in_data->effect_ref);
    return PF_Err_NONE;
}

}  // namespace trellisant
