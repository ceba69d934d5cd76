// A Windows effect module that crashes as soon as the host registers it: an
// access violation raised during PluginDataEntryFunction2. The offline host
// must end with its fixed crash code rather than hang or report success.
#include <windows.h>

#include "host_api/host_api.h"

extern "C" __declspec(dllexport) PF_Err
    PluginDataEntryFunction2(PF_PluginDataPtr, PF_PluginDataCB2, SPBasicSuite*, const char*,
                             const char*) {
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
}

extern "C" __declspec(dllexport) PF_Err
    EffectMain(PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, void*) {
    return PF_Err_NONE;
}
