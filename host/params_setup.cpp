/*
 * Builds each parameter's definition from its index and hands it to the host straight away, in
 * index order.
 */
#include "host/params_setup.h"

#include "params/declared_params.h"

namespace trellisant {

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data) {
    if (in_data == nullptr || out_data == nullptr || in_data->inter.add_param == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    PF_Err pending = PF_Err_NONE;
    for (int i = GRID_GROUP_START; i < PARAM_COUNT; ++i) {
        const auto index = static_cast<ParamIndex>(i);
        const bool stop = !DeclaredOptional(index);
        if (!stop && pending != PF_Err_NONE) continue;
        PF_ParamDef def = DeclaredParamDef(index);
        const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
        if (stop && err != PF_Err_NONE) return err;
        // Reached only while pending is still 0, so a later success cannot erase the first
        // failure.
        if (!stop) pending = err;
    }
    // Counts the input layer at index 0 too, hence 21.
    out_data->num_params = PARAM_COUNT;
    return pending;
}

}  // namespace trellisant
