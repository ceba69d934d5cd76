// The effect's parameters as OpenFX parameters, and their values at a time
// turned into the module's own parameter records, so that the renderer
// resolves them exactly as it does for the module.
//
// Names are lower case with underscores ("grid_geometry"), valid in every
// host's scripting; hosts store values under them, so they never change.
// Labels, defaults and ranges come from the module's declaration. Mapping:
//  - popup: a choice, 0-based; "Blend Mode" lists its 21 modes without the
//    dividers and defaults to "Normal" (the effect sits on a clip with
//    nothing below it, where "None" would hide the picture);
//  - point: a 2D position in canonical coordinates (x right, y up from the
//    bottom of the image). Its default is the normalised (0.5, 0.5), which
//    hosts that convert it turn into the project format's centre (the
//    image's, when the clip fills the format); a host that hands the value
//    back unconverted (it ignores normalised defaults) gets the image's
//    centre;
//  - angle: degrees, any number of turns (past the module's +-32767 degrees
//    an angle counts by its remainder of whole turns); float sliders and the slider: the module's
//    units (pixels at full resolution, percent), limited to the valid range and shown over the
//    slider range; a value that is not a number takes the default;
//  - colour: RGB, each channel to the nearest of the 256 levels;
//  - checkbox: a boolean.
#pragma once

#include <array>

#include "host_api/host_api.h"
#include "ofx/ofx_suites.h"
#include "params/declared_params.h"
#include "params/param_layout.h"

namespace trellisant::ofx {

// The module's declaration, indexed by ParamIndex.
const EffectParamDefs& ModuleParamDefs();

// The OpenFX name of a parameter (group starts included); null for the
// input and the group ends.
const char* OfxParamName(ParamIndex index);

// Defines every parameter in the parameter set of a descriptor.
OfxStatus DefineParams(const HostSuites& s, OfxParamSetHandle params);

// Where the layer lies, for the point: its left and top edges in canonical
// coordinates and the pixel aspect ratio.
struct LayerPlacement {
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
    double pixel_aspect = 1.0;
};

// The values at `time` as the module's records; the point in layer pixels
// (y down) at full resolution times (scale_x, scale_y), as the module's host
// delivers it at a downsample factor. kOfxStatErrBadHandle when a
// parameter is missing from the instance.
OfxStatus ReadParamDefs(const HostSuites& s, OfxParamSetHandle params, OfxTime time,
                        const LayerPlacement& layer, double scale_x, double scale_y,
                        EffectParamDefs& defs);

// Enables "Dither Seed" while "Blend Mode" is a dither mode.
void UpdateDitherSeedEnabled(const HostSuites& s, OfxParamSetHandle params);

// The OpenFX "Blend Mode" option that selects a popup value, and back.
int BlendOptionOfPopup(int32_t popup_value);
int32_t PopupOfBlendOption(int option);

}  // namespace trellisant::ofx
