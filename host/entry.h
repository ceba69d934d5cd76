// The module's two exported entry points, and the handlers of the commands
// that need nothing beyond the effect's identity.
#pragma once

#include "host_api/host_api.h"

#if defined(_WIN32)
#define TRELLISANT_EXPORT __declspec(dllexport)
#else
#define TRELLISANT_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Routes a command number to its handler. The one place where raised codes
// are caught: an integer code is returned as it is, anything else as
// PF_Err_INTERNAL_STRUCT_DAMAGED. A command without a handler returns 0 and
// touches nothing.
TRELLISANT_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                    PF_ParamDef* params[], PF_LayerDef* output,
                                    void* extra) noexcept;

// Reports the effect's identity through the host's registration callback and
// returns the callback's result.
TRELLISANT_EXPORT PF_Err PluginDataEntryFunction2(PF_PluginDataPtr host_ptr,
                                                  PF_PluginDataCB2 callback, SPBasicSuite* basic,
                                                  const char* host_name,
                                                  const char* host_version) noexcept;

}  // extern "C"

namespace trellisant {

// PF_Cmd_ABOUT: formats the about text into return_msg through the ANSI suite.
PF_Err About(PF_InData* in_data, PF_OutData* out_data);

// PF_Cmd_GLOBAL_SETUP: version and capability flags, replacing what is there.
PF_Err GlobalSetup(PF_OutData* out_data);

}  // namespace trellisant
