// The render checks: the bundle's pixels against the module's per-pixel
// functions (8-bit, float) and the plain rules at full scale 65535 (16-bit),
// over layers at every render scale, whole or in tiles, with rows either way
// in memory and source images that do not cover the window.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "params/param_layout.h"
#include "renderer/access/pixel_access.h"
#include "tests/ofx/ofx_check_support.h"
#include "tests/ofx/ofx_render_looks.h"
#include "tests/renderer/effect_params.h"
#include "tests/renderer/reference_shading.h"

namespace trellisant::ofx_test {
namespace {

// 16-bit at full scale 65535, the plain way.
struct PlainRules65535 {
    using Pixel = PF_Pixel16;
    static double Read(A_u_short v) { return v / 65535.0; }
    static A_u_short Write(double v) {
        return static_cast<A_u_short>(testing::ReferenceClampedUnit(v) * 65535 + 0.5);
    }
};

A_u_char Level8(double v) { return static_cast<A_u_char>(std::lround(v * 255.0)); }

// The module's settings for the look on a layer whose canonical region is
// rod, at a render scale of 1/n.
RenderSettings Expected(const Look& l, const OfxRectD& rod, int n) {
    testing::EffectValues v;
    v.geometry = l.geometry + 1;
    double cx = l.center_x - rod.x1, cy = rod.y2 - l.center_y;
    if (l.center_x == 0.5 && l.center_y == 0.5) {
        cx = (rod.x2 - rod.x1) * 0.5;
        cy = (rod.y2 - rod.y1) * 0.5;
    }
    v.center_x = cx / n;
    v.center_y = cy / n;
    v.anchor = l.anchor + 1;
    v.rotation_degrees = l.rotation;
    v.cell_size = l.cell;
    v.cell_scale_u = l.scale_u;
    v.cell_scale_v = l.scale_v;
    v.line_width = l.line_width;
    v.line_color = {255, Level8(l.red), Level8(l.green), Level8(l.blue)};
    v.line_opacity = l.line_opacity;
    v.blend_mode = PopupOfOption(l.blend);
    v.opacity = l.opacity;
    v.antialiasing = l.antialiasing;
    v.dither_seed = l.seed;
    testing::RenderContext context;
    context.downsample_den = static_cast<A_u_long>(n);
    return testing::Resolve(v, context);
}

// The expected output pixel, as bytes, for layer position (x, y) and source
// pixel src (null: transparent black).
void ExpectedPixel(const RenderSettings& s, const std::string& depth, A_long x, A_long y,
                   const unsigned char* src, unsigned char* out) {
    void* refcon = const_cast<RenderSettings*>(&s);
    if (depth == kOfxBitDepthByte) {
        PF_Pixel in{};
        if (src != nullptr) in = {src[3], src[0], src[1], src[2]};
        PF_Pixel o{};
        PixelFunc8(refcon, x, y, &in, &o);
        const unsigned char bytes[4] = {o.red, o.green, o.blue, o.alpha};
        std::memcpy(out, bytes, 4);
    } else if (depth == kOfxBitDepthShort) {
        uint16_t c[4] = {0, 0, 0, 0};
        if (src != nullptr) std::memcpy(c, src, 8);
        PF_Pixel16 in{c[3], c[0], c[1], c[2]};
        PF_Pixel16 o{};
        testing::ReferencePixelFunc<PlainRules65535>(refcon, x, y, &in, &o);
        const uint16_t r[4] = {o.red, o.green, o.blue, o.alpha};
        std::memcpy(out, r, 8);
    } else {
        float c[4] = {0, 0, 0, 0};
        if (src != nullptr) std::memcpy(c, src, 16);
        PF_PixelFloat in{c[3], c[0], c[1], c[2]};
        PF_PixelFloat o{};
        PixelFuncFloat(refcon, x, y, &in, &o);
        const float r[4] = {o.red, o.green, o.blue, o.alpha};
        std::memcpy(out, r, 16);
    }
}

struct RenderCase {
    std::string depth;
    int n;  // render scale 1/n
    int tiles_x, tiles_y;
    bool negative_rows;
    OfxRectD rod;          // canonical
    int source_inset = 0;  // the source image lacks this many pixels on the left and bottom
    bool no_source = false;
    bool clip_rod_in_pixels = false;  // as MLT's previews report it
    const char* context = kOfxImageEffectContextFilter;
};

int Rounded(double v) { return static_cast<int>(std::floor(v + 0.5)); }

std::string Describe(const RenderCase& c, int look) {
    return c.depth + " 1/" + std::to_string(c.n) + " tiles " + std::to_string(c.tiles_x) + "x" +
           std::to_string(c.tiles_y) + (c.negative_rows ? " negative rows" : "") + " look " +
           std::to_string(look) + (c.no_source ? " no source" : "") +
           (c.source_inset ? " inset source" : "") +
           (c.clip_rod_in_pixels ? " clip regions in pixels" : "");
}

// Renders the case tile by tile, each into an output image one pixel larger
// all round, and compares every pixel.
void RenderAndCompare(Bundle& b, const RenderCase& c, int look_index) {
    const Look& look = kLooks[look_index];
    const double s = 1.0 / c.n;
    const OfxRectI frame{Rounded(c.rod.x1 * s), Rounded(c.rod.y1 * s), Rounded(c.rod.x2 * s),
                         Rounded(c.rod.y2 * s)};
    auto instance = b.NewInstance(c.context);
    SetLook(*instance, look);
    Clip* source = instance->FindClip("Source");
    Clip* output = instance->FindClip("Output");
    source->rod = output->rod = c.rod;
    if (c.clip_rod_in_pixels) {
        source->rod = output->rod = {static_cast<double>(frame.x1), static_cast<double>(frame.y1),
                                     static_cast<double>(frame.x2), static_cast<double>(frame.y2)};
    }
    // Every image's region of definition is the frame's, in pixels.
    const std::vector<int> frame_region{frame.x1, frame.y1, frame.x2, frame.y2};
    if (!c.no_source) {
        const OfxRectI sb{frame.x1 + c.source_inset, frame.y1 + c.source_inset, frame.x2, frame.y2};
        source->image = MakeImage(c.depth, sb, c.negative_rows);
        source->image->props.SetInt(kOfxImagePropRegionOfDefinition, frame_region);
        FillSource(*source->image, c.depth);
    }
    const RenderSettings expected = Expected(look, c.rod, c.n);
    const std::string what = Describe(c, look_index);
    const int w = frame.x2 - frame.x1, h = frame.y2 - frame.y1;
    bool same = true, untouched = true;
    for (int ty = 0; ty < c.tiles_y; ++ty) {
        for (int tx = 0; tx < c.tiles_x; ++tx) {
            const OfxRectI tile{frame.x1 + w * tx / c.tiles_x, frame.y1 + h * ty / c.tiles_y,
                                frame.x1 + w * (tx + 1) / c.tiles_x,
                                frame.y1 + h * (ty + 1) / c.tiles_y};
            const OfxRectI ob{tile.x1 - 1, tile.y1 - 1, tile.x2 + 1, tile.y2 + 1};
            output->image = MakeImage(c.depth, ob, c.negative_rows);
            output->image->props.SetInt(kOfxImagePropRegionOfDefinition, frame_region);
            std::memset(output->image->memory.data(), 0xA5, output->image->memory.size());
            PropertySet in;
            in.SetDouble(kOfxPropTime, {0});
            in.SetDouble(kOfxImageEffectPropRenderScale, {s, s});
            in.SetInt(kOfxImageEffectPropRenderWindow, {tile.x1, tile.y1, tile.x2, tile.y2});
            in.SetString(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
            Expect(Call(b.plugin, kOfxImageEffectActionRender, instance.get(), &in, nullptr) ==
                       kOfxStatOK,
                   "render " + what + ": OK");
            const int bpp = output->image->bytes_per_pixel;
            std::vector<unsigned char> want(bpp);
            for (int y = ob.y1; y < ob.y2; ++y) {
                for (int x = ob.x1; x < ob.x2; ++x) {
                    const unsigned char* got = output->image->PixelAt(x, y);
                    if (x < tile.x1 || x >= tile.x2 || y < tile.y1 || y >= tile.y2) {
                        for (int i = 0; i < bpp; ++i) untouched = untouched && got[i] == 0xA5;
                        continue;
                    }
                    const Image* src = source->image.get();
                    const bool inside = src != nullptr && x >= src->bounds.x1 &&
                                        x < src->bounds.x2 && y >= src->bounds.y1 &&
                                        y < src->bounds.y2;
                    ExpectedPixel(expected, c.depth, x - frame.x1, frame.y2 - 1 - y,
                                  inside ? source->image->PixelAt(x, y) : nullptr, want.data());
                    same = same && std::memcmp(got, want.data(), bpp) == 0;
                }
            }
        }
    }
    Expect(same, "pixels equal the module's " + what);
    Expect(untouched, "nothing written outside the render window " + what);
    output->image.reset();
    b.Destroy(std::move(instance));
}

void CheckPixelMatrix(const std::string& path) {
    Bundle b(path, HostConfig{}, true);
    int look = 0;
    for (const char* depth : {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat}) {
        for (int n : {1, 2, 3}) {
            for (bool tiles : {false, true}) {
                for (bool negative : {false, true}) {
                    RenderCase c{depth, n, tiles ? 3 : 1, tiles ? 2 : 1, negative, {0, 0, 97, 61}};
                    RenderAndCompare(b, c, look++ % 4);
                }
            }
        }
        RenderCase inset{depth, 1, 2, 2, false, {0, 0, 64, 40}};
        inset.source_inset = 5;
        RenderAndCompare(b, inset, 0);
        RenderCase none{depth, 2, 1, 1, true, {0, 0, 64, 40}};
        none.no_source = true;
        RenderAndCompare(b, none, 1);
    }
}

// Natron: general context, float, premultiplied, tiles, a region that does
// not start at (0, 0).
void CheckNatronOrder(const std::string& path) {
    Bundle b(path, HostConfig{}, true, kOfxImageEffectContextGeneral);
    for (int n : {1, 2}) {
        RenderCase c{kOfxBitDepthFloat, n, 4, 3, false, {-20, 14, 100, 90}};
        c.context = kOfxImageEffectContextGeneral;
        for (int look = 0; look < 4; ++look) RenderAndCompare(b, c, look);
    }
}

// MLT: a new instance a frame, the whole frame at negative row bytes, its
// multi-thread suite with all 15 processors.
void CheckMltOrder(const std::string& path) {
    HostConfig mlt;
    mlt.cpus = 15;
    Bundle b(path, mlt, true, kOfxImageEffectContextFilter);
    for (int frame = 0; frame < 3; ++frame) {
        RenderCase c{kOfxBitDepthByte, 1, 1, 1, true, {0, 0, 960, 540}};
        RenderAndCompare(b, c, frame);
    }
    Expect(b.host.max_threads_seen() == 15, "a whole frame runs on the host's 15 threads");
    // A preview at half size, whose clip regions MLT reports in preview
    // pixels: the images' regions (in pixels, as they should be) place the
    // layer, for the default Grid Center and Dither's positions alike. (A
    // frame of odd size has no exact half: MLT's preview sizes are even.)
    for (int look : {1, 3}) {
        RenderCase c{kOfxBitDepthByte, 2, 1, 1, true, {0, 0, 320, 180}};
        c.clip_rod_in_pixels = true;
        RenderAndCompare(b, c, look);
    }
}

// An old host: API 1.1, no multi-thread or message suite, images without
// components or pixel aspect ratio, 8-bit however the clips were asked.
void CheckOldHost(const std::string& path) {
    HostConfig old;
    old.api_minor = 1;
    old.multi_thread_suite = false;
    old.message_suite = false;
    Bundle b(path, old, true, kOfxImageEffectContextFilter);
    // Large enough for several bands: the plug-in's own threads.
    RenderCase c{kOfxBitDepthByte, 1, 1, 1, false, {0, 0, 640, 400}};
    RenderAndCompare(b, c, 0);
    auto instance = b.NewInstance(kOfxImageEffectContextFilter);
    Clip* source = instance->FindClip("Source");
    Clip* output = instance->FindClip("Output");
    source->rod = output->rod = {0, 0, 16, 8};
    source->image = MakeImage(kOfxBitDepthByte, {0, 0, 16, 8}, false);
    output->image = MakeImage(kOfxBitDepthByte, {0, 0, 16, 8}, false);
    for (Image* image : {source->image.get(), output->image.get()}) {
        image->props.props.erase(kOfxImageEffectPropComponents);
        image->props.props.erase(kOfxImagePropPixelAspectRatio);
    }
    PropertySet in;
    in.SetInt(kOfxImageEffectPropRenderWindow, {0, 0, 16, 8});
    Expect(Call(b.plugin, kOfxImageEffectActionRender, instance.get(), &in, nullptr) == kOfxStatOK,
           "render with no time, scale or components: OK");
    output->image = MakeImage(kOfxBitDepthHalf, {0, 0, 16, 8}, false);
    Expect(Call(b.plugin, kOfxImageEffectActionRender, instance.get(), &in, nullptr) ==
               kOfxStatErrImageFormat,
           "half float without a message suite: image format error");
    b.Destroy(std::move(instance));
}

// Fully thread safe: instances rendering at once on several host threads,
// with the host's threads and without (then the plug-in's own are busy with
// one render, and the others shade on their callers' threads).
void CheckConcurrentRenders(const std::string& path) {
    for (bool host_threads : {true, false}) {
        HostConfig config;
        config.multi_thread_suite = host_threads;
        Bundle b(path, config, true, kOfxImageEffectContextFilter);
        std::vector<std::thread> renders;
        for (int i = 0; i < 4; ++i) {
            renders.emplace_back([&b, i] {
                const char* depths[] = {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat,
                                        kOfxBitDepthByte};
                RenderCase c{depths[i], 1 + i % 2, 1 + i % 2, 1, i % 2 == 0, {0, 0, 480, 300}};
                RenderAndCompare(b, c, i);
            });
        }
        for (std::thread& t : renders) t.join();
    }
}

// A host that refuses every property it does not know (as Nuke does): the
// effect still describes itself, its parameters keep their defaults, and
// it renders as anywhere else.
void CheckStrictHost(const std::string& path) {
    HostConfig strict;
    strict.refuses_unknown_properties = true;
    Bundle b(path, strict, true, kOfxImageEffectContextFilter);
    Expect(b.descriptor.props.String(kOfxPropLabel) == "ZN Trellisant" &&
               b.descriptor.props.Find(kOfxPropVersionLabel) == nullptr,
           "a strict host: described without the properties it refused");
    Expect(
        b.descriptor.params.params.size() == 17 &&
            b.descriptor.params.Find("grid_center")->props.Double(kOfxParamPropDefault, 1) == 0.5 &&
            b.descriptor.params.Find("grid_group")->props.Find(kOfxParamPropGroupOpen) == nullptr,
        "a strict host: every parameter, with its default");
    for (int look = 0; look < 4; ++look) {
        RenderAndCompare(b, RenderCase{kOfxBitDepthFloat, 1, 2, 2, false, {0, 0, 97, 61}}, look);
    }
}

}  // namespace

void CheckRenders(const std::string& path) {
    CheckPixelMatrix(path);
    CheckNatronOrder(path);
    CheckMltOrder(path);
    CheckOldHost(path);
    CheckConcurrentRenders(path);
    CheckStrictHost(path);
    CheckEdgeRenders(path);
}

}  // namespace trellisant::ofx_test
