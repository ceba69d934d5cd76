#include "ofx/ofx_render.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "ofx/ofx_params.h"
#include "ofx/render_threads.h"
#include "renderer/access/row_functions.h"
#include "renderer/shading/render_settings.h"
#include "threading/row_bands.h"

namespace trellisant::ofx {
namespace {

// Pixels a band shades between two looks at the host's abort: a few
// milliseconds of work, and few enough calls of the row functions that what
// each call settles for its rows costs nothing.
constexpr int64_t kPixelsBetweenAbortChecks = 1 << 20;
// Below this many pixels a band is not worth a thread.
constexpr int64_t kPixelsPerBand = 1 << 15;
// Render scales below this (or above its inverse) are refused.
constexpr double kLeastScale = 1e-6;
// Coordinates beyond this are refused: layer positions must fit 32 bits.
constexpr double kCoordinateLimit = 1 << 30;

struct ImageView {
    unsigned char* data = nullptr;
    OfxRectI bounds{};
    int64_t row_bytes = 0;
    RowLayout layout = RowLayout::kRgba8;
};

struct RenderJob {
    const RenderSettings* settings;
    const HostSuites* suites;
    OfxImageEffectHandle instance;
    ImageView out;
    bool has_source;
    ImageView source;
    OfxRectI window;
    int64_t layer_left;  // output pixel X is layer column X - layer_left
    int64_t layer_top;   // output pixel Y is layer row layer_top - 1 - Y
    const unsigned char* zeros;
    std::atomic<bool> aborted{false};
};

// A host's image, released when the render ends.
class HeldImage {
public:
    HeldImage(const HostSuites& s, OfxImageClipHandle clip, OfxTime time) : s_(s) {
        if (clip != nullptr && s.effect->clipGetImage(clip, time, nullptr, &image_) != kOfxStatOK) {
            image_ = nullptr;
        }
    }
    ~HeldImage() {
        if (image_ != nullptr) s_.effect->clipReleaseImage(image_);
    }
    HeldImage(const HeldImage&) = delete;
    HeldImage& operator=(const HeldImage&) = delete;
    OfxPropertySetHandle get() const { return image_; }

private:
    const HostSuites& s_;
    OfxPropertySetHandle image_ = nullptr;
};

unsigned char* PixelAt(const ImageView& image, int64_t x, int64_t y) {
    const int64_t offset = (y - image.bounds.y1) * image.row_bytes +
                           (x - image.bounds.x1) * BytesPerPixel(image.layout);
    return image.data + offset;
}

// Rows top_y .. top_y - rows + 1 (going down the picture), columns
// [x1, x2): from the source where it has them, else from zeros.
void ShadeBlock(const RenderJob& job, int64_t top_y, int rows, int64_t x1, int64_t x2,
                bool from_source) {
    if (rows <= 0 || x2 <= x1) return;
    const void* in = job.zeros;
    int64_t in_row_bytes = 0;
    if (from_source) {
        in = PixelAt(job.source, x1, top_y);
        in_row_bytes = -job.source.row_bytes;
    }
    ShadeRows(*job.settings, job.out.layout, static_cast<A_long>(x1 - job.layer_left),
              static_cast<A_long>(job.layer_top - 1 - top_y), rows, static_cast<A_long>(x2 - x1),
              in, in_row_bytes, PixelAt(job.out, x1, top_y), -job.out.row_bytes);
}

// Rows of one kind (all inside the source's rows, or all outside) split
// into the columns left of, within and right of the source's.
void ShadeRun(const RenderJob& job, int64_t top_y, int rows, bool rows_in_source) {
    const OfxRectI& w = job.window;
    if (!rows_in_source || !job.has_source) {
        ShadeBlock(job, top_y, rows, w.x1, w.x2, false);
        return;
    }
    const OfxRectI& b = job.source.bounds;
    const int64_t inside_x1 = std::clamp<int64_t>(b.x1, w.x1, w.x2);
    const int64_t inside_x2 = std::clamp<int64_t>(b.x2, inside_x1, w.x2);
    ShadeBlock(job, top_y, rows, w.x1, inside_x1, false);
    ShadeBlock(job, top_y, rows, inside_x1, inside_x2, true);
    ShadeBlock(job, top_y, rows, inside_x2, w.x2, false);
}

// Rows top_y .. top_y - rows + 1, cut where the source's rows begin or end.
void ShadeWindowRows(const RenderJob& job, int64_t top_y, int rows) {
    while (rows > 0) {
        const bool inside =
            job.has_source && top_y >= job.source.bounds.y1 && top_y < job.source.bounds.y2;
        int64_t run = rows;
        if (inside) {
            run = std::min<int64_t>(run, top_y - job.source.bounds.y1 + 1);
        } else if (job.has_source && top_y >= job.source.bounds.y2) {
            run = std::min<int64_t>(run, top_y - job.source.bounds.y2 + 1);
        }
        ShadeRun(job, top_y, static_cast<int>(run), inside);
        top_y -= run;
        rows -= static_cast<int>(run);
    }
}

void ShadeBand(unsigned index, unsigned count, void* arg) {
    RenderJob& job = *static_cast<RenderJob*>(arg);
    const int height = job.window.y2 - job.window.y1;
    const std::vector<RowBand> bands = [&] {
        try {
            return SplitRowsEvenly(0, height, count);
        } catch (const std::bad_alloc&) {
            return std::vector<RowBand>{};
        }
    }();
    if (bands.empty() && index == 0) {  // no memory to cut: this call shades all
        ShadeWindowRows(job, job.window.y2 - 1, height);
        return;
    }
    if (index >= bands.size()) return;
    const int width = job.window.x2 - job.window.x1;
    const int rows_between_checks =
        static_cast<int>(std::clamp<int64_t>(kPixelsBetweenAbortChecks / width, 1, height));
    for (int first = bands[index].first_row; first < bands[index].end_row;
         first += rows_between_checks) {
        if (job.aborted.load(std::memory_order_relaxed)) return;
        if (job.suites->effect->abort != nullptr && job.suites->effect->abort(job.instance) != 0) {
            job.aborted.store(true, std::memory_order_relaxed);
            return;
        }
        const int rows = std::min(rows_between_checks, bands[index].end_row - first);
        ShadeWindowRows(job, job.window.y2 - 1 - first, rows);
    }
}

// Reads an image's data, bounds, row bytes and depth; the components must
// be RGBA (a host that leaves them out was asked for RGBA).
OfxStatus ReadImage(const HostSuites& s, OfxImageEffectHandle instance, OfxPropertySetHandle image,
                    ImageView& view) {
    const std::string components =
        GetString(s, image, kOfxImageEffectPropComponents, 0, kOfxImageComponentRGBA);
    const std::string depth = GetString(s, image, kOfxImageEffectPropPixelDepth, 0, "");
    if (components != kOfxImageComponentRGBA) {
        PostError(s, instance, "ZNTrellisant.components",
                  ("ZN Trellisant renders RGBA images only, not " + components).c_str());
        return kOfxStatErrImageFormat;
    }
    if (depth == kOfxBitDepthByte) {
        view.layout = RowLayout::kRgba8;
    } else if (depth == kOfxBitDepthShort) {
        view.layout = RowLayout::kRgba16;
    } else if (depth == kOfxBitDepthFloat) {
        view.layout = RowLayout::kRgbaFloat;
    } else {
        PostError(s, instance, "ZNTrellisant.depth",
                  ("ZN Trellisant renders 8-bit, 16-bit and float images, not " +
                   (depth.empty() ? std::string("an image of no stated depth") : depth))
                      .c_str());
        return kOfxStatErrImageFormat;
    }
    view.data = static_cast<unsigned char*>(GetPointer(s, image, kOfxImagePropData, 0));
    int b[4] = {0, 0, 0, 0};
    if (view.data == nullptr ||
        s.property->propGetIntN(image, kOfxImagePropBounds, 4, b) != kOfxStatOK) {
        return kOfxStatErrBadHandle;
    }
    view.bounds = {b[0], b[1], b[2], b[3]};
    view.row_bytes = GetInt(s, image, kOfxImagePropRowBytes, 0, 0);
    const int64_t width = int64_t{b[2]} - b[0];
    if (b[2] < b[0] || b[3] < b[1] ||
        (width > 0 && std::llabs(view.row_bytes) < width * BytesPerPixel(view.layout))) {
        return kOfxStatErrBadHandle;
    }
    return kOfxStatOK;
}

bool Usable(const OfxRectD& r) {
    auto ok = [](double v) { return std::isfinite(v) && std::fabs(v) < kCoordinateLimit; };
    return ok(r.x1) && ok(r.y1) && ok(r.x2) && ok(r.y2) && r.x1 < r.x2 && r.y1 < r.y2;
}

// An image's region of definition, in pixels at the render scale.
bool ImageRegion(const HostSuites& s, OfxPropertySetHandle image, OfxRectI& region) {
    int r[4] = {0, 0, 0, 0};
    if (image == nullptr ||
        s.property->propGetIntN(image, kOfxImagePropRegionOfDefinition, 4, r) != kOfxStatOK ||
        r[0] >= r[2] || r[1] >= r[3]) {
        return false;
    }
    region = {r[0], r[1], r[2], r[3]};
    return true;
}

// Whether a canonical region, scaled to pixels, lies within a pixel of one
// in pixels.
bool Agrees(const OfxRectD& canonical, const OfxRectI& pixels, double sx, double sy, double par) {
    return std::fabs(canonical.x1 / par * sx - pixels.x1) <= 1.0 &&
           std::fabs(canonical.x2 / par * sx - pixels.x2) <= 1.0 &&
           std::fabs(canonical.y1 * sy - pixels.y1) <= 1.0 &&
           std::fabs(canonical.y2 * sy - pixels.y2) <= 1.0;
}

// The layer, in canonical coordinates: the source clip's region of
// definition, else the output clip's. Images carry theirs in pixels; where
// the clip's, scaled, is not within a pixel of it (MLT's previews report the
// clip's in preview pixels), the image's is taken. Else the render window.
OfxRectD LayerRegion(const HostSuites& s, OfxImageClipHandle source, OfxImageClipHandle output,
                     OfxTime time, const OfxRectI* image_region, const OfxRectI& window, double sx,
                     double sy, double par) {
    OfxRectD rod{};
    bool have = false;
    for (OfxImageClipHandle clip : {source, output}) {
        if (clip != nullptr &&
            s.effect->clipGetRegionOfDefinition(clip, time, &rod) == kOfxStatOK && Usable(rod)) {
            have = true;
            break;
        }
    }
    if (image_region != nullptr && (!have || !Agrees(rod, *image_region, sx, sy, par))) {
        const OfxRectI& r = *image_region;
        return {r.x1 * par / sx, r.y1 / sy, r.x2 * par / sx, r.y2 / sy};
    }
    if (have) return rod;
    return {window.x1 * par / sx, window.y1 / sy, window.x2 * par / sx, window.y2 / sy};
}

OfxImageClipHandle ClipNamed(const HostSuites& s, OfxImageEffectHandle instance, const char* name) {
    OfxImageClipHandle clip = nullptr;
    if (s.effect->clipGetHandle(instance, name, &clip, nullptr) != kOfxStatOK) return nullptr;
    return clip;
}

bool Intersect(OfxRectI& window, const OfxRectI& bounds) {
    window.x1 = std::max(window.x1, bounds.x1);
    window.y1 = std::max(window.y1, bounds.y1);
    window.x2 = std::min(window.x2, bounds.x2);
    window.y2 = std::min(window.y2, bounds.y2);
    return window.x1 < window.x2 && window.y1 < window.y2;
}

}  // namespace

PF_RationalScale ScaleAsRatio(double scale) {
    if (!(scale > 0.0) || !std::isfinite(scale) || scale > 1e6) return {1, 1};
    const double inverse = 1.0 / scale;
    const double whole = std::round(inverse);
    if (whole >= 1.0 && whole < 2147483647.0 && std::fabs(inverse - whole) <= 1e-9 * inverse) {
        return {1, static_cast<A_u_long>(whole)};
    }
    // The continued fraction's convergents, while they fit.
    int64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    double rest = scale;
    for (int step = 0; step < 40; ++step) {
        const double a = std::floor(rest);
        const int64_t ai = static_cast<int64_t>(a);
        const int64_t h2 = ai * h1 + h0, k2 = ai * k1 + k0;
        if (h2 > 2147483647 || k2 > (1 << 30)) break;
        h0 = h1, h1 = h2, k0 = k1, k1 = k2;
        const double fraction = rest - a;
        if (fraction < 1e-12 ||
            std::fabs(static_cast<double>(h1) / static_cast<double>(k1) - scale) < 1e-12 * scale) {
            break;
        }
        rest = 1.0 / fraction;
    }
    if (h1 < 1 || k1 < 1) return {1, 1};
    return {static_cast<A_long>(h1), static_cast<A_u_long>(k1)};
}

OfxStatus Render(const HostSuites& s, OfxImageEffectHandle instance, OfxPropertySetHandle in_args) {
    const OfxTime time = GetDouble(s, in_args, kOfxPropTime, 0, 0.0);
    const double sx = GetDouble(s, in_args, kOfxImageEffectPropRenderScale, 0, 1.0);
    const double sy = GetDouble(s, in_args, kOfxImageEffectPropRenderScale, 1, sx);
    int w[4] = {0, 0, 0, 0};
    if (s.property->propGetIntN(in_args, kOfxImageEffectPropRenderWindow, 4, w) != kOfxStatOK) {
        return kOfxStatErrBadHandle;
    }
    // Thumbnails come at small scales, but never this small; past these,
    // positions would not fit the renderer's coordinates.
    if (!(sx >= kLeastScale && sx <= 1.0 / kLeastScale) ||
        !(sy >= kLeastScale && sy <= 1.0 / kLeastScale)) {
        return kOfxStatErrValue;
    }

    const OfxImageClipHandle output_clip = ClipNamed(s, instance, kOfxImageEffectOutputClipName);
    const OfxImageClipHandle source_clip =
        ClipNamed(s, instance, kOfxImageEffectSimpleSourceClipName);
    const HeldImage output(s, output_clip, time);
    if (output.get() == nullptr) return kOfxStatFailed;
    ImageView out;
    if (const OfxStatus status = ReadImage(s, instance, output.get(), out); status != kOfxStatOK) {
        return status;
    }
    const HeldImage source(s, source_clip, time);
    ImageView in;
    bool has_source = false;
    if (source.get() != nullptr) {
        if (const OfxStatus status = ReadImage(s, instance, source.get(), in);
            status != kOfxStatOK) {
            return status;
        }
        if (in.layout != out.layout) {
            PostError(s, instance, "ZNTrellisant.depth",
                      "ZN Trellisant needs its source and output at the same depth");
            return kOfxStatErrImageFormat;
        }
        has_source = in.bounds.x1 < in.bounds.x2 && in.bounds.y1 < in.bounds.y2;
    }
    OfxRectI window{w[0], w[1], w[2], w[3]};
    if (!Intersect(window, out.bounds)) return kOfxStatOK;
    const int64_t window_width = int64_t{window.x2} - window.x1;
    const int64_t window_height = int64_t{window.y2} - window.y1;
    if (window_width > std::numeric_limits<A_long>::max() ||
        window_height > std::numeric_limits<A_long>::max()) {
        return kOfxStatErrValue;  // no image is that large
    }

    double par = 1.0;
    if (source_clip != nullptr) {
        OfxPropertySetHandle clip_props = nullptr;
        if (s.effect->clipGetPropertySet(source_clip, &clip_props) == kOfxStatOK) {
            par = GetDouble(s, clip_props, kOfxImagePropPixelAspectRatio, 0, 1.0);
        }
    }
    if (!(par > 1e-3 && par < 1e3)) par = 1.0;
    OfxRectI image_region{};
    const bool has_image_region =
        ImageRegion(s, source.get(), image_region) || ImageRegion(s, output.get(), image_region);
    const OfxRectD rod =
        LayerRegion(s, source_clip, output_clip, time, has_image_region ? &image_region : nullptr,
                    window, sx, sy, par);
    LayerPlacement layer{rod.x1, rod.y2, (rod.x2 - rod.x1) / par, rod.y2 - rod.y1, par};

    OfxParamSetHandle params = nullptr;
    if (s.effect->getParamSet(instance, &params) != kOfxStatOK) return kOfxStatErrBadHandle;
    EffectParamDefs defs;
    if (const OfxStatus status = ReadParamDefs(s, params, time, layer, sx, sy, defs);
        status != kOfxStatOK) {
        return status;
    }
    PF_InData in_data{};
    in_data.downsample_x = ScaleAsRatio(sx);
    in_data.downsample_y = ScaleAsRatio(sy);
    std::array<PF_ParamDef*, PARAM_COUNT> list{};
    for (std::size_t i = 1; i < list.size(); ++i) list[i] = &defs[i];
    RenderSettings settings{};
    if (ResolveRenderSettings(&in_data, list.data(), &settings) != PF_Err_NONE) {
        return kOfxStatFailed;
    }

    RenderJob job{&settings,
                  &s,
                  instance,
                  out,
                  has_source,
                  in,
                  window,
                  static_cast<int64_t>(std::floor(rod.x1 / par * sx + 0.5)),
                  static_cast<int64_t>(std::floor(rod.y2 * sy + 0.5)),
                  nullptr};
    // Layer positions of the window must fit the renderer's 32-bit columns.
    const int64_t limit = std::numeric_limits<A_long>::max();
    if (std::llabs(window.x1 - job.layer_left) > limit ||
        std::llabs(window.x2 - job.layer_left) > limit ||
        std::llabs(job.layer_top - window.y1) > limit ||
        std::llabs(job.layer_top - window.y2) > limit) {
        return kOfxStatErrValue;
    }
    std::vector<unsigned char> zeros(
        static_cast<std::size_t>(window_width * BytesPerPixel(out.layout)), 0);
    job.zeros = zeros.data();
    const auto most_bands = static_cast<unsigned>(std::clamp<int64_t>(
        window_width * window_height / kPixelsPerBand, 1, std::min<int64_t>(window_height, 4096)));
    RunBands(s, most_bands, ShadeBand, &job);
    return kOfxStatOK;
}

}  // namespace trellisant::ofx
