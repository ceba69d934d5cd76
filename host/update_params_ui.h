// PF_Cmd_UPDATE_PARAMS_UI: "Dither Seed" is enabled only while "Blend Mode"
// is one of the two dither modes, and its stream is never hidden.
#pragma once

#include "host_api/host_api.h"

namespace trellisant {

// Hands the host a copy of the "Dither Seed" definition with PF_PUI_DISABLED
// set or cleared, then clears the hidden flag of its stream through the AEGP
// suites when the host has them. Returns 0; raises 516 without the basic
// suite or the Param Utils suite.
PF_Err UpdateParamsUI(PF_InData* in_data, PF_ParamDef* const* params);

}  // namespace trellisant
