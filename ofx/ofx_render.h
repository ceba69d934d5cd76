// The render action: shades exactly the render window of the output image
// from the source image at the same pixels, in the image's own depth,
// passing pixel values through as the module does (no premultiplication
// added or removed). Source pixels outside the source image's bounds, or
// all of them when there is no source image, read as transparent black.
#pragma once

#include "host_api/host_api.h"
#include "ofx/ofx_suites.h"

namespace trellisant::ofx {

OfxStatus Render(const HostSuites& s, OfxImageEffectHandle instance, OfxPropertySetHandle in_args);

// The render scale as the module's downsample factor: a ratio of 32-bit
// integers equal to it, or the nearest one (1/n exactly for 1/n).
PF_RationalScale ScaleAsRatio(double scale);

}  // namespace trellisant::ofx
