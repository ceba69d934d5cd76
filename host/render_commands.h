// The render commands: the single-call render, the smart pre-render and the
// smart render, and the iteration over the output buffer they share.
//
// Every render resolves the parameter values once into a RenderSettings
// record, which the per-pixel functions share read only and which is freed
// before the command returns. Everything borrowed from the host (suites,
// parameters, layer pixels) is given back before the command returns, also
// when it leaves by a raised code.
#pragma once

#include "host_api/host_api.h"
#include "renderer/shading/render_settings.h"

namespace trellisant {

// The layer rectangle the host granted to the pre-render, in downsampled
// layer pixels. Handed to the host as pre-render data; the host frees it
// through DeletePreRenderRect.
struct PreRenderRect {
    A_long left;
    A_long top;
    A_long right;
    A_long bottom;
};

void DeletePreRenderRect(void* pre_render_data);

// Runs the host's iterate suite for the destination's pixel depth over the
// whole destination with the matching per-pixel function and settings as the
// refcon. Returns the iteration's code; raises 516 when the basic suite or
// the iterate suite is missing. A host without a World suite is iterated as
// 8-bit. Returns 516 without iterating when the settings read a layer
// through the input window whose rows do not fit the destination's depth.
PF_Err IterateOutput(PF_InData* in_data, RenderSettings* settings, PF_EffectWorld* source,
                     PF_EffectWorld* destination);

// PF_Cmd_RENDER: the layer comes as params[INPUT], every pixel reads the
// layer pixel the iterator hands it. 512 when the record cannot be allocated.
PF_Err Render(PF_InData* in_data, PF_ParamDef* const* params, PF_LayerDef* output);

// PF_Cmd_SMART_PRE_RENDER: declares the requested rectangle clipped to the
// downsampled layer, asks for the layer over exactly that rectangle and
// keeps the granted rectangle as pre-render data. Returns 0.
PF_Err SmartPreRender(PF_InData* in_data, PF_PreRenderExtra* extra);

// PF_Cmd_SMART_RENDER: checks out the layer, the output and parameters 1..20,
// resolves the settings, checks the parameters in and renders the output
// over the layer seen through the granted rectangle. When a parameter with a
// value cannot be checked out nothing is rendered and that checkout's code is
// returned; a group boundary that cannot be checked out is passed over. A
// layer whose rows are shorter than its width or misaligned for the depth,
// and a host callback that is missing, give PF_Err_BAD_CALLBACK_PARAM.
PF_Err SmartRender(PF_InData* in_data, PF_SmartRenderExtra* extra);

}  // namespace trellisant
