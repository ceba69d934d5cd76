// An in-process stand-in for the effect host, for driving the plug-in's
// handlers and EffectMain directly. It supplies the basic suite and every
// suite the plug-in uses, the parameter and smart-render callbacks, records
// what the plug-in asked for, and can be told to fail in chosen places.
//
// A TestHost holds the suites and what is recorded about them; the basic
// suite has no context argument, so exactly one TestHost may exist at a time.
// A TestEffect is one effect instance in one command: its in_data.effect_ref
// points back to it, so the callbacks that receive effect_ref record into it.
// Several TestEffects may run commands on several threads at once.
//
// The fuzzer keeps a host of its own, with the same suite tables;
// fuzz/effect_main_fuzzer.cpp says why.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host_api/host_api.h"
#include "host_api/suite_tables.h"
#include "renderer/shading/render_settings.h"
#include "tests/renderer/effect_params.h"

namespace trellisant::testing {

// A pixel buffer owned by the test, in one of the three depths.
struct TestWorld {
    TestWorld(A_long width, A_long height, PF_PixelFormat format, A_long padding_pixels = 3);
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    template <typename Pixel>
    Pixel& At(A_long x, A_long y) {
        auto* row =
            storage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(world.rowbytes);
        return reinterpret_cast<Pixel*>(row)[x];
    }
    // Fills every pixel with a pattern that differs from pixel to pixel.
    void FillPattern(unsigned seed);
    // The pixel bytes row by row, without the row padding.
    std::vector<unsigned char> PixelBytes() const;

    std::vector<unsigned char> storage;
    PF_EffectWorld world;
    A_long bytes_per_pixel;
};

// One iterate call as the host saw it.
struct IterateCall {
    std::string suite;
    A_long progress_base;
    A_long progress_final;
    PF_EffectWorld* src;
    const PF_Rect* area;
    void* refcon;
    PF_EffectWorld* dst;
    RenderSettings settings;  // a copy of the refcon's record, zero without one
};

// A request for an effect handle or for a stream, with what identified it.
struct EffectRequest {
    AEGP_PluginID plugin_id;
    PF_ProgPtr effect_ref;
};
struct StreamRequest {
    AEGP_PluginID plugin_id;
    AEGP_EffectRefH effect;
    PF_ParamIndex index;
};

// The time arguments of one parameter or layer checkout.
struct CheckoutTime {
    A_long time;
    A_long time_step;
    A_u_long time_scale;
    bool operator==(const CheckoutTime&) const = default;
};

struct DynamicStreamFlagCall {
    AEGP_StreamRefH stream;
    AEGP_DynStreamFlags flag;
    A_Boolean undoable;
    A_Boolean set;
};

// The suite tables (SuiteTables' members: ansi, iterate8, ...) hold this
// host's functions; a test may clear one to play a host that lacks it.
struct TestHost : SuiteTables {
    TestHost();
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // Suites the host refuses, by name, with the code AcquireSuite returns
    // (0 means: success, but no table).
    std::map<std::string, SPErr> refused_suites;
    // Suites the host hands out and still answers with an error code.
    std::map<std::string, SPErr> suites_with_error;
    // The per-pixel calls of one iterate run on this many threads.
    int iterate_threads = 1;
    // Returned by iterate once the pixels are done.
    PF_Err iterate_error = PF_Err_NONE;
    // Host functions that raise a std::runtime_error instead of answering:
    // "sprintf", "iterate", "PF_UpdateParamUI", "add_param", "checkout_layer".
    std::string throw_in;
    PF_Err update_param_ui_error = PF_Err_NONE;
    bool aegp_gives_no_effect = false;
    bool aegp_gives_no_stream = false;

    // Records; lock `mutex` when reading them while commands may run.
    mutable std::mutex mutex;
    std::map<std::string, int> acquired;  // "name version" -> count
    std::map<std::string, int> released;
    std::vector<std::string> suite_events;  // "acquire name version", "release name version"
    std::vector<std::string> sprintf_formats;
    std::vector<std::pair<PF_ParamIndex, PF_ParamDef>> updated_params;
    std::vector<EffectRequest> effect_requests;
    int effects_handed_out = 0;
    std::vector<StreamRequest> stream_requests;
    std::vector<PF_ParamIndex> stream_indices;
    std::vector<DynamicStreamFlagCall> dynamic_flag_calls;
    std::vector<AEGP_StreamRefH> disposed_streams;
    std::vector<AEGP_EffectRefH> disposed_effects;

    // Callbacks that received an effect_ref naming no live TestEffect; they
    // answer PF_Err_BAD_CALLBACK_PARAM and record nothing else.
    int foreign_effect_refs = 0;

    // Whether every suite acquired was released exactly as often.
    bool SuitesBalanced() const;

    SPBasicSuite basic;
    // Handles the AEGP suites hand out.
    int effect_handle_storage = 0;
    int stream_handle_storage = 0;
};

// Parameter values that exercise most of the geometry: a rotated, unevenly
// scaled Hex grid off the pixel centres, with a "Screen" blend.
EffectValues ObliqueHexLook();

// One effect instance during one command.
struct TestEffect {
    explicit TestEffect(TestHost& test_host);
    ~TestEffect();
    TestEffect(const TestEffect&) = delete;
    TestEffect& operator=(const TestEffect&) = delete;

    // Sets the values the parameters have at the render's time.
    void SetParamValues(const EffectValues& values);
    // The layer PF_Cmd_RENDER hands over as params[INPUT].
    void SetInputLayer(const PF_EffectWorld& world);
    // Frees the pre-render data through the plug-in's delete function, as
    // the host does once the smart render is done.
    void DeletePreRenderData();

    TestHost& host;
    PF_InData in_data;
    PF_OutData out_data;

    // Parameter values (PF_Cmd_RENDER hands `params`, the smart render
    // checks them out). params[INPUT] points at the input layer definition.
    std::array<PF_ParamDef, PARAM_COUNT> param_values;
    std::array<PF_ParamDef*, PARAM_COUNT> params;

    // add_param: the definitions received, and an optional failure for the
    // definition with a chosen identifier, or failures by identifier.
    std::vector<PF_ParamDef> added;
    std::vector<PF_ParamIndex> add_indices;
    A_long fail_add_of_id = -1;
    PF_Err add_error = PF_Err_NONE;
    std::map<A_long, PF_Err> add_errors_by_id;

    // checkout_param failures by index, and what was asked.
    std::map<PF_ParamIndex, PF_Err> checkout_param_errors;
    std::vector<A_long> checkout_time_steps;
    std::vector<CheckoutTime> checkout_param_times;

    // Smart render callbacks: what they hand out and return.
    PF_EffectWorld* layer = nullptr;
    PF_Err layer_checkout_error = PF_Err_NONE;
    PF_EffectWorld* output = nullptr;
    PF_Err output_checkout_error = PF_Err_NONE;
    PF_CheckoutResult granted{};  // what checkout_layer writes
    PF_Err checkout_layer_error = PF_Err_NONE;
    bool checkout_layer_writes_nothing = false;
    std::vector<PF_RenderRequest> layer_requests;
    std::vector<std::array<A_long, 4>> layer_request_times;  // index, id, time, step
    std::vector<A_u_long> layer_request_scales;
    // Checkout ids of checkout_layer_pixels and checkin_layer_pixels calls.
    std::vector<A_long> layer_pixel_ids;

    // Every callback and iteration, in order: "checkout_param 3",
    // "checkin_param 3", "checkin_param ?" (unknown record),
    // "checkout_layer_pixels", "checkin_layer_pixels", "checkout_output",
    // "checkout_layer", "add_param", "iterate".
    std::vector<std::string> events;
    std::vector<IterateCall> iterate_calls;
    int Count(const std::string& event) const;
    std::size_t IndexOf(const std::string& event) const;  // first, or events.size()

    // Records the smart commands pass around.
    PF_PreRenderInput pre_render_input;
    PF_PreRenderOutput pre_render_output;
    PF_PreRenderCallbacks pre_render_callbacks;
    PF_PreRenderExtra pre_render_extra;
    PF_SmartRenderInput smart_input;
    PF_SmartRenderCallbacks smart_callbacks;
    PF_SmartRenderExtra smart_extra;

    // Parameter records checked out and not yet checked in, by address.
    std::map<const PF_ParamDef*, PF_ParamIndex> checked_out;
};

}  // namespace trellisant::testing
