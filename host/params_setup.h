// PF_Cmd_PARAMS_SETUP: declares the effect's 20 parameters in three groups.
#pragma once

#include "host_api/host_api.h"

namespace trellisant {

// Adds the parameters of indices 1..20 in order through add_param. The first
// failed add of a parameter the effect can be declared without (the group
// boundaries, "Grid Rotation", "Blend Mode", "Antialiasing") becomes the
// result and skips every later one of that kind; a failed add of any other
// parameter is returned at once, leaving num_params unset. Otherwise
// num_params becomes PARAM_COUNT.
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data);

}  // namespace trellisant
