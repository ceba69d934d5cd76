#include "host/render_commands.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "host/suite_cache.h"
#include "renderer/access/pixel_access.h"

namespace trellisant {

namespace {

constexpr A_long kLongMax = std::numeric_limits<A_long>::max();
constexpr A_long kLongMin = std::numeric_limits<A_long>::min();

A_long SaturateToLong(std::int64_t value) {
    return static_cast<A_long>(std::clamp<std::int64_t>(value, kLongMin, kLongMax));
}

// Hosts may send a time step of 0 or less; checkouts need a positive one.
A_long PositiveTimeStep(const PF_InData& in_data) {
    return in_data.time_step > 0 ? in_data.time_step : 1;
}

// A layer dimension at the downsampled resolution: num * size / max(1, den),
// rounded half up, truncated, at least 1. The denominator is read as signed.
A_long DownsampledSize(PF_RationalScale scale, A_long size) {
    const auto den = static_cast<A_long>(scale.den);
    const double scaled =
        static_cast<double>(scale.num) * static_cast<double>(size) / std::max(1, den) + 0.5;
    if (!(scaled >= 1.0)) return 1;
    if (scaled >= static_cast<double>(kLongMax)) return kLongMax;  // keeps the conversion defined
    return static_cast<A_long>(scaled);
}

PF_PixelFormat QueryPixelFormat(SPBasicSuite* basic, PF_EffectWorld* world) {
    PF_PixelFormat format = PF_PixelFormat_ARGB32;
    OptionalSuite<PF_WorldSuite2> worlds(basic);
    if (worlds.suite != nullptr) worlds.suite->PF_GetPixelFormat(world, &format);
    return format;
}

struct PixelLayout {
    std::int64_t size;
    std::int64_t alignment;
};

// The pixels the per-pixel function of a depth reads and writes.
PixelLayout LayoutOf(PF_PixelFormat format) {
    switch (format) {
        case PF_PixelFormat_ARGB128: return {sizeof(PF_PixelFloat), alignof(PF_PixelFloat)};
        case PF_PixelFormat_ARGB64: return {sizeof(PF_Pixel16), alignof(PF_Pixel16)};
        default: return {sizeof(PF_Pixel), alignof(PF_Pixel)};
    }
}

// Whether the layer buffer the smart render reads by itself holds whole rows
// of the output's depth at addresses that depth may be read from. A negative
// stride (rows stored bottom-up) is as good as a positive one.
bool LayerRowsFit(const PF_EffectWorld& layer, PF_PixelFormat format) {
    const PixelLayout layout = LayoutOf(format);
    const std::int64_t stride = layer.rowbytes;  // 64-bit: INT_MIN has a magnitude
    if (std::abs(stride) < std::int64_t{layer.width} * layout.size) return false;
    if (stride % layout.alignment != 0) return false;
    return reinterpret_cast<std::uintptr_t>(layer.data) %
               static_cast<std::uintptr_t>(layout.alignment) ==
           0;
}

// Whether the per-pixel functions will read the layer through the input
// window, and so rely on its stride and alignment.
bool ReadsLayerThroughWindow(const RenderSettings& settings) {
    return settings.use_input_window != 0 && settings.input_world != nullptr &&
           settings.input_world->data != nullptr && settings.window_width > 0 &&
           settings.window_height > 0;
}

// Group boundaries carry no value, so resolution never reads them.
bool IsGroupBoundary(int index) {
    switch (index) {
        case GRID_GROUP_START:
        case GRID_GROUP_END:
        case STROKE_GROUP_START:
        case STROKE_GROUP_END:
        case RENDERING_GROUP_START:
        case RENDERING_GROUP_END: return true;
        default: return false;
    }
}

// Parameters 1..20 checked out by the smart render. Exactly those that came
// out are checked in, once: before the iteration, or when the command leaves
// early.
struct CheckedOutParams {
    explicit CheckedOutParams(const PF_InData& in) : in_data(in) {
        std::memset(defs.data(), 0, sizeof(PF_ParamDef) * defs.size());
    }
    ~CheckedOutParams() { CheckInAll(); }
    CheckedOutParams(const CheckedOutParams&) = delete;
    CheckedOutParams& operator=(const CheckedOutParams&) = delete;

    // Returns the code of the first failed checkout of a parameter that
    // carries a value, 0 if none failed: without a group boundary the
    // settings can still be resolved.
    PF_Err CheckOutAll() {
        PF_Err first_failure = PF_Err_NONE;
        for (int index = GRID_GROUP_START; index < PARAM_COUNT; ++index) {
            const PF_Err err = in_data.inter.checkout_param(
                in_data.effect_ref, index, in_data.current_time, PositiveTimeStep(in_data),
                in_data.time_scale, &defs[index]);
            if (err == PF_Err_NONE) {
                slots[index] = &defs[index];
            } else if (first_failure == PF_Err_NONE && !IsGroupBoundary(index)) {
                first_failure = err;
            }
        }
        return first_failure;
    }

    void CheckInAll() {
        for (int index = GRID_GROUP_START; index < PARAM_COUNT; ++index) {
            if (slots[index] == nullptr) continue;
            slots[index] = nullptr;
            in_data.inter.checkin_param(in_data.effect_ref, &defs[index]);
        }
    }

    const PF_InData& in_data;
    std::array<PF_ParamDef, PARAM_COUNT> defs;
    // Indexed by ParamIndex; null where nothing was checked out. INPUT stays null.
    std::array<PF_ParamDef*, PARAM_COUNT> slots{};
};

// The layer pixels of the smart render, checked in when the command ends if
// the checkout succeeded.
struct CheckedOutLayer {
    CheckedOutLayer(const PF_InData& in, const PF_SmartRenderCallbacks& callbacks)
        : in_data(in), cb(callbacks) {
        err = cb.checkout_layer_pixels(in_data.effect_ref, 0, &world);
    }
    ~CheckedOutLayer() {
        if (err == PF_Err_NONE) cb.checkin_layer_pixels(in_data.effect_ref, 0);
    }
    CheckedOutLayer(const CheckedOutLayer&) = delete;
    CheckedOutLayer& operator=(const CheckedOutLayer&) = delete;

    // Null unless the checkout succeeded and delivered a buffer.
    PF_EffectWorld* Pixels() const { return err == PF_Err_NONE ? world : nullptr; }

    const PF_InData& in_data;
    const PF_SmartRenderCallbacks& cb;
    PF_EffectWorld* world = nullptr;
    PF_Err err = PF_Err_NONE;
};

// Places the output buffer (a tile of the layer) and the layer pixels in one
// frame: output pixel (x, y) is layer pixel (x + tile_x, y + tile_y), and the
// layer buffer's pixel (0, 0) is the granted rectangle's top left corner.
void SetInputWindow(RenderSettings& settings, const PF_SmartRenderInput& input,
                    PF_EffectWorld* layer) {
    const PF_LRect& requested = input.output_request.rect;
    const A_long tile_x = std::max<A_long>(0, requested.left);
    const A_long tile_y = std::max<A_long>(0, requested.top);
    settings.use_input_window = 1;
    settings.tile_x = static_cast<std::uint32_t>(tile_x);
    settings.tile_y = static_cast<std::uint32_t>(tile_y);
    settings.origin_x -= tile_x;
    settings.origin_y -= tile_y;
    settings.input_world = layer;

    const auto* granted = static_cast<const PreRenderRect*>(input.pre_render_data);
    if (layer == nullptr || granted == nullptr) return;  // transparent black everywhere
    // 64-bit: the differences of two 32-bit values may not fit in 32 bits.
    const std::int64_t granted_width = std::int64_t{granted->right} - granted->left;
    const std::int64_t granted_height = std::int64_t{granted->bottom} - granted->top;
    settings.window_x = SaturateToLong(std::int64_t{granted->left} - tile_x);
    settings.window_y = SaturateToLong(std::int64_t{granted->top} - tile_y);
    settings.window_width = static_cast<A_long>(
        std::max<std::int64_t>(0, std::min<std::int64_t>(granted_width, layer->width)));
    settings.window_height = static_cast<A_long>(
        std::max<std::int64_t>(0, std::min<std::int64_t>(granted_height, layer->height)));
}

}  // namespace

void DeletePreRenderRect(void* pre_render_data) {
    delete static_cast<PreRenderRect*>(pre_render_data);
}

PF_Err IterateOutput(PF_InData* in_data, RenderSettings* settings, PF_EffectWorld* source,
                     PF_EffectWorld* destination) {
    SuiteCache suites(in_data->pica_basicP);
    const PF_PixelFormat format = QueryPixelFormat(in_data->pica_basicP, destination);
    // The layer the per-pixel functions read: the input window's (smart
    // render), or the source handed to the iteration (single-call render).
    // Checked once here rather than per pixel: a host that hands over too
    // short or misaligned rows gets its bad-parameter error back.
    const PF_EffectWorld* layer = ReadsLayerThroughWindow(*settings) ? settings->input_world
                                  : source != destination            ? source
                                                                     : nullptr;
    if (layer != nullptr && layer->data != nullptr && !LayerRowsFit(*layer, format)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const A_long rows = destination->height;
    switch (format) {
        case PF_PixelFormat_ARGB128:
            return suites.Get<PF_iterateFloatSuite1>().iterate(
                in_data, 0, rows, source, nullptr, settings, PixelFuncFloat, destination);
        case PF_PixelFormat_ARGB64:
            return suites.Get<PF_Iterate16Suite2>().iterate(in_data, 0, rows, source, nullptr,
                                                            settings, PixelFunc16, destination);
        default:
            return suites.Get<PF_Iterate8Suite2>().iterate(in_data, 0, rows, source, nullptr,
                                                           settings, PixelFunc8, destination);
    }
}

PF_Err Render(PF_InData* in_data, PF_ParamDef* const* params, PF_LayerDef* output) {
    if (in_data == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const std::unique_ptr<RenderSettings> settings(new (std::nothrow) RenderSettings{});
    if (settings == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    PF_Err err = ResolveRenderSettings(in_data, params, settings.get());
    // Without both buffers there is nothing to iterate over.
    if (err == PF_Err_NONE && (output == nullptr || params[INPUT] == nullptr)) {
        err = PF_Err_BAD_CALLBACK_PARAM;
    }
    if (err == PF_Err_NONE)
        err = IterateOutput(in_data, settings.get(), &params[INPUT]->u.ld, output);
    return err;
}

PF_Err SmartPreRender(PF_InData* in_data, PF_PreRenderExtra* extra) {
    if (in_data == nullptr || extra == nullptr || extra->input == nullptr ||
        extra->output == nullptr || extra->cb == nullptr || extra->cb->checkout_layer == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const A_long width = DownsampledSize(in_data->downsample_x, in_data->width);
    const A_long height = DownsampledSize(in_data->downsample_y, in_data->height);
    const PF_RenderRequest& requested = extra->input->output_request;
    PF_PreRenderOutput& output = *extra->output;
    output.result_rect = {
        std::max<A_long>(0, requested.rect.left), std::max<A_long>(0, requested.rect.top),
        std::min(requested.rect.right, width), std::min(requested.rect.bottom, height)};
    output.max_result_rect = {0, 0, width, height};
    output.solid = false;

    // The layer over exactly the produced rectangle; every other request
    // field as the host asked for the output.
    PF_RenderRequest layer_request = requested;
    layer_request.rect = output.result_rect;
    PF_CheckoutResult checkout;
    std::memset(&checkout, 0, sizeof checkout);
    // A failed checkout leaves the granted rectangle as the host wrote it.
    extra->cb->checkout_layer(in_data->effect_ref, INPUT, 0, &layer_request, in_data->current_time,
                              PositiveTimeStep(*in_data), in_data->time_scale, &checkout);

    auto* granted =
        new (std::nothrow) PreRenderRect{checkout.result_rect.left, checkout.result_rect.top,
                                         checkout.result_rect.right, checkout.result_rect.bottom};
    if (granted != nullptr) {
        output.pre_render_data = granted;
        output.delete_pre_render_data_func = DeletePreRenderRect;
    }
    return PF_Err_NONE;
}

PF_Err SmartRender(PF_InData* in_data, PF_SmartRenderExtra* extra) {
    if (in_data == nullptr || extra == nullptr || extra->input == nullptr || extra->cb == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Everything taken must be given back: refuse before taking anything.
    const PF_SmartRenderCallbacks& cb = *extra->cb;
    if (cb.checkout_layer_pixels == nullptr || cb.checkin_layer_pixels == nullptr ||
        cb.checkout_output == nullptr || in_data->inter.checkout_param == nullptr ||
        in_data->inter.checkin_param == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Declared before the layer so that it is freed after the check-in.
    std::unique_ptr<RenderSettings> settings;
    const CheckedOutLayer layer(*in_data, *extra->cb);

    PF_EffectWorld* output = nullptr;
    const PF_Err output_err = extra->cb->checkout_output(in_data->effect_ref, &output);
    if (output_err != PF_Err_NONE || output == nullptr) return output_err;

    PF_Err err = PF_Err_NONE;
    {
        CheckedOutParams params(*in_data);
        // A value that did not come out cannot be read, so nothing is
        // resolved or rendered then.
        err = params.CheckOutAll();
        if (err == PF_Err_NONE) {
            settings.reset(new (std::nothrow) RenderSettings{});
            if (settings == nullptr) {
                err = PF_Err_INTERNAL_STRUCT_DAMAGED;
            } else {
                err = ResolveRenderSettings(in_data, params.slots.data(), settings.get());
                SetInputWindow(*settings, *extra->input, layer.Pixels());
            }
        }
        // The record keeps no reference into the parameters.
        params.CheckInAll();
    }
    if (err == PF_Err_NONE) err = IterateOutput(in_data, settings.get(), output, output);
    return err;
}

}  // namespace trellisant
