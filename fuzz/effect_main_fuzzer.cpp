// Drives the module through EffectMain the way a careless host might: any
// command number, any parameter values, small worlds with any stride, origin
// and downsample, and host answers that lack suites or functions, come with
// error codes or hand out nothing.
//
// The host here keeps the rules a real host keeps for its own part: every
// buffer it hands out is as large as its height and stride say, and its
// iterators only touch the pixels they were asked for. It checks the
// module's part and aborts on the first rule broken: every suite, parameter,
// layer and AEGP handle taken is given back exactly once, parameters before
// the iteration, with the arguments the host expects; unhandled commands
// touch nothing. Reads outside a buffer and undefined behaviour are the
// sanitizers' to report.
//
// This host shares its suite tables and their names with the other hosts
// (host_api/suite_tables.h), but not the host tests' TestHost: that one
// records every call for a test to assert on afterwards, answers a call it
// dislikes with an error code, and runs iterations on threads. Here a rule
// must stop the run inside the offending call, while the module's stack is
// still there to read, every answer comes from the input bytes, and a run
// must stay cheap enough for millions of inputs; recording into strings and
// maps per call would slow it and report a fault only after the fact.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

#include "host/entry.h"
#include "host_api/host_api.h"
#include "host_api/suite_tables.h"
#include "params/param_layout.h"

namespace {

// Prints the broken condition before it aborts. libFuzzer takes the abort for a crash and saves
// the input, so the message and a reproducer come out together.
[[noreturn]] void RuleBroken(const char* rule, int line) {
    std::fprintf(stderr, "host rule broken (effect_main_fuzzer.cpp:%d): %s\n", line, rule);
    std::abort();
}
// Unlike assert, this stays active when NDEBUG is defined. The do/while wrapper makes it one
// statement, so it can stand as the body of an unbraced for or if, and __LINE__ gives the line of
// the rule rather than of RuleBroken.
#define REQUIRE(condition)                                  \
    do {                                                    \
        if (!(condition)) RuleBroken(#condition, __LINE__); \
    } while (0)

using trellisant::DITHER_SEED;
using trellisant::kSuiteCount;
using trellisant::PARAM_COUNT;

// ARGB32 and the invalid format both take the default branch, so a world of unknown format still
// gets a buffer, sized as if it held 8-bit pixels.
A_long PixelSize(PF_PixelFormat format) {
    switch (format) {
        case PF_PixelFormat_ARGB128: return sizeof(PF_PixelFloat);
        case PF_PixelFormat_ARGB64: return sizeof(PF_Pixel16);
        default: return sizeof(PF_Pixel);
    }
}

// A buffer the host owns: exactly height x |stride| bytes (plus the
// misalignment), rows addressed from the first or, with a negative stride,
// from the last row in memory.
struct HostWorld {
    // The buffer's size follows from height and stride alone; width is only recorded, so a stride
    // shorter than a row is accepted as given. With height 3, stride -16 and misalign 1 the size
    // is 3 * 16 + 1 = 49, and row 0 starts at byte 1 + 2 * 16 = 33, row 1 at 17 and row 2 at 1.
    void Build(FuzzedDataProvider& in, A_long width, A_long height, PF_PixelFormat format,
               A_long stride, std::size_t misalign) {
        std::memset(&world, 0, sizeof world);
        // Widened to 64 bits before the absolute value is taken, because the lowest 32-bit value
        // has no positive counterpart in 32 bits.
        const std::size_t row_span = static_cast<std::size_t>(std::abs(std::int64_t{stride}));
        size = static_cast<std::size_t>(height) * row_span + misalign;
        // A size of 0 still yields a non-null pointer, so an empty world has an address, but
        // reading even one byte there is out of bounds.
        storage = std::make_unique<unsigned char[]>(size);
        // Pixels from a seed: any bit pattern, NaNs and infinities included.
        auto state = in.ConsumeIntegral<std::uint32_t>();
        for (std::size_t i = 0; i < size; ++i) {
            // A linear congruential generator expands one 32-bit seed to the whole buffer, so the
            // input bytes spent do not grow with the world. The top byte is stored because the low
            // bits of such a generator repeat after short periods.
            state = state * 1664525u + 1013904223u;
            storage[i] = static_cast<unsigned char>(state >> 24);
        }
        unsigned char* first_row = storage.get() + misalign;
        // Without the height test, a height of 0 would turn height - 1 into a huge unsigned number
        // and move the pointer far outside the buffer.
        if (stride < 0 && height > 0) first_row += static_cast<std::size_t>(height - 1) * row_span;
        world.data = reinterpret_cast<PF_PixelPtr>(first_row);
        world.rowbytes = stride;
        world.width = width;
        world.height = height;
        world.host_pixel_format = format;
    }

    // An honest buffer: whole aligned rows, maybe padded, maybe bottom-up.
    void BuildHonest(FuzzedDataProvider& in, A_long width, A_long height, PF_PixelFormat format) {
        // Padding is counted in whole pixels, so each row starts on a pixel boundary whatever the
        // format: width 5 with 2 extra gives a stride of 7 pixels.
        const A_long row = (width + in.ConsumeIntegralInRange<A_long>(0, 2)) * PixelSize(format);
        Build(in, width, height, format, in.ConsumeBool() ? -row : row, 0);
    }

    // Owns the bytes that world.data points into. Copies of world share them, so they are usable
    // only as long as this HostWorld lives.
    std::unique_ptr<unsigned char[]> storage;
    std::size_t size = 0;
    PF_EffectWorld world{};
};

// What the host answers, decided per input, and what it has handed out.
struct Host {
    // Answers.
    std::array<bool, kSuiteCount> suite_missing{};
    // May be 0, in which case AcquireSuite reports success without writing a table.
    std::array<SPErr, kSuiteCount> missing_code{};
    // When not 0, AcquireSuite hands out the table and still returns this code.
    std::array<SPErr, kSuiteCount> code_with_table{};
    std::uint32_t param_checkout_failures = 0;  // bit per index
    PF_Err param_checkout_error = 0;
    std::uint32_t add_failures = 0;  // bit per call
    PF_Err add_error = 0;
    PF_Err layer_checkout_error = 0;
    // Independent of layer_checkout_error: a success can leave the result unwritten, and a failure
    // can come with a written one.
    bool layer_checkout_writes = true;
    PF_LRect granted{};
    PF_Err layer_pixels_error = 0;
    bool layer_pixels_absent = false;
    PF_Err output_error = 0;
    bool output_absent = false;
    PF_Err iterate_error = 0;
    PF_Err update_param_ui_error = 0;
    bool pixel_format_fails = false;
    bool no_effect = false;
    bool no_stream = false;

    // Records of one command.
    PF_ProgPtr effect_ref = nullptr;
    PF_InData* in_data = nullptr;
    PF_OutData* out_data = nullptr;
    // Clean acquisitions not yet released, counted per suite; they must be back at 0 after each
    // command. Those that came with an error code are counted apart, in held_with_error, because
    // they follow a looser rule.
    std::array<int, kSuiteCount> held{};
    std::array<int, kSuiteCount> held_with_error{};
    // Keyed by the address of the caller's record, so a parameter has to be checked in through the
    // same PF_ParamDef it was checked out into.
    std::set<const PF_ParamDef*> params_out;
    bool layer_out = false;
    int effects_out = 0;
    int streams_out = 0;
    int add_calls = 0;
    // Counts the callbacks entered through H() during one command, which is how a command that
    // should do nothing is shown to have left the host alone.
    int host_calls = 0;

    // What CheckoutParam copies out. PF_Cmd_RENDER gets its own copy of these records, with the
    // layer filled in.
    std::array<PF_ParamDef, PARAM_COUNT> values{};
    HostWorld layer;
    HostWorld output;
    HostWorld input;  // PF_Cmd_RENDER's layer
};

// The suite functions receive no pointer to the host, so they find it here. It points at a local
// of LLVMFuzzerTestOneInput and is valid only during that call.
Host* g_host = nullptr;
// Only the addresses of this and the two handles below matter: they serve as opaque references
// that callbacks compare and do not read.
int g_effect_token = 0;
int g_effect_handle = 0;
int g_stream_handle = 0;

// Each callback calls this once, which keeps host_calls exact. RequireEffect reads g_host directly
// so that its check does not count as a second call.
Host& H() {
    ++g_host->host_calls;
    return *g_host;
}

void RequireEffect(PF_ProgPtr effect_ref) { REQUIRE(effect_ref == g_host->effect_ref); }

// ---- Basic suite --------------------------------------------------------

SPErr AcquireSuite(const char* name, A_long version, const void** suite);
// Pays off a clean acquisition first and one that came with an error code second; a release with
// neither outstanding breaks the rule. The index check has to come before id is used on the
// arrays.
SPErr ReleaseSuite(const char* name, A_long version) {
    Host& h = H();
    const int id = trellisant::SuiteIndex(name, version);
    REQUIRE(id >= 0);
    if (h.held[id] > 0) {
        --h.held[id];
    } else {
        REQUIRE(h.held_with_error[id] > 0);  // released without being acquired
        --h.held_with_error[id];
    }
    return 0;
}

// ---- PF suites ------------------------------------------------------------

A_long Sprintf(A_char* buffer, const A_char* format, ...) {
    Host& h = H();
    // The module may format only into the out_data of this run, whose return_msg has room for
    // PF_MAX_EFFECT_MSG_LEN characters and the terminator.
    REQUIRE(h.out_data != nullptr && buffer == h.out_data->return_msg);
    va_list args;
    va_start(args, format);
    // The size passed includes the terminator, so longer text is cut to fit. The result is the
    // length the full text would have had, which can exceed what was stored.
    const int written = std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
    va_end(args);
    return written;
}

PF_Err UpdateParamUI(PF_ProgPtr effect_ref, PF_ParamIndex index, const PF_ParamDef* def) {
    Host& h = H();
    RequireEffect(effect_ref);
    REQUIRE(index == DITHER_SEED && def != nullptr);
    return h.update_param_ui_error;
}

PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
    Host& h = H();
    REQUIRE(world != nullptr && format != nullptr);
    // Returns before writing, so format keeps whatever the caller put there. A success can also
    // deliver PF_PixelFormat_INVALID, when the world was built with it.
    if (h.pixel_format_fails) return PF_Err_BAD_CALLBACK_PARAM;
    *format = world->host_pixel_format;
    return PF_Err_NONE;
}

template <typename Pixel>
Pixel* PixelAt(PF_EffectWorld* world, A_long x, A_long y) {
    // The row offset is computed in bytes and in ptrdiff_t, so a negative rowbytes walks back
    // through memory: with rowbytes -16, row 2 lies 32 bytes before row 0. Only x counts in
    // pixels.
    auto* row = reinterpret_cast<unsigned char*>(world->data) +
                static_cast<std::ptrdiff_t>(y) * world->rowbytes;
    return reinterpret_cast<Pixel*>(row) + x;
}

// Runs the pixel function row by row on the calling thread and stops at its first error, which it
// passes back unchanged. The progress range must be 0 to dst's height, and no area may be given,
// so the whole of dst is visited.
template <typename Pixel, typename PixelFunc>
PF_Err Iterate(PF_InData* in_data, A_long progress_base, A_long progress_final, PF_EffectWorld* src,
               const PF_Rect* area, void* refcon, PixelFunc pix_fn, PF_EffectWorld* dst) {
    Host& h = H();
    REQUIRE(in_data == h.in_data);
    REQUIRE(pix_fn != nullptr && dst != nullptr && area == nullptr);
    REQUIRE(progress_base == 0 && progress_final == dst->height);
    REQUIRE(h.params_out.empty());  // parameters go back before the iteration
    // src, when given, is a world of this host at least as large as dst.
    REQUIRE(src == nullptr || (src->width >= dst->width && src->height >= dst->height));
    for (A_long y = 0; y < dst->height; ++y) {
        for (A_long x = 0; x < dst->width; ++x) {
            // Without a source world the pixel function gets a null input pixel, so it must not
            // read one in that case.
            Pixel* in = src != nullptr ? PixelAt<Pixel>(src, x, y) : nullptr;
            const PF_Err err = pix_fn(refcon, x, y, in, PixelAt<Pixel>(dst, x, y));
            if (err != PF_Err_NONE) return err;
        }
    }
    // Comes after the last pixel, so the host can report failure although the output is completely
    // written.
    return h.iterate_error;
}

// This and the two wrappers below give the template the exact function types the suite tables
// need, each fixing the pixel type used for addressing.
PF_Err Iterate8(PF_InData* in_data, A_long base, A_long final_, PF_EffectWorld* src,
                const PF_Rect* area, void* refcon, PF_IteratePixel8Func fn, PF_EffectWorld* dst) {
    return Iterate<PF_Pixel>(in_data, base, final_, src, area, refcon, fn, dst);
}
PF_Err Iterate16(PF_InData* in_data, A_long base, A_long final_, PF_EffectWorld* src,
                 const PF_Rect* area, void* refcon, PF_IteratePixel16Func fn, PF_EffectWorld* dst) {
    return Iterate<PF_Pixel16>(in_data, base, final_, src, area, refcon, fn, dst);
}
PF_Err IterateFloat(PF_InData* in_data, A_long base, A_long final_, PF_EffectWorld* src,
                    const PF_Rect* area, void* refcon, PF_IteratePixelFloatFunc fn,
                    PF_EffectWorld* dst) {
    return Iterate<PF_PixelFloat>(in_data, base, final_, src, area, refcon, fn, dst);
}

// ---- AEGP suites ----------------------------------------------------------

A_Err GetNewEffectForEffect(AEGP_PluginID plugin_id, PF_ProgPtr effect_ref,
                            AEGP_EffectRefH* effect) {
    Host& h = H();
    RequireEffect(effect_ref);
    REQUIRE(plugin_id == 0 && effect != nullptr);
    // Success without a handle: effect is not written and nothing is counted, so a module that
    // disposes an effect after this breaks the rule in DisposeEffect.
    if (h.no_effect) return PF_Err_NONE;
    *effect = reinterpret_cast<AEGP_EffectRefH>(&g_effect_handle);
    ++h.effects_out;
    return PF_Err_NONE;
}

A_Err GetNewEffectStreamByIndex(AEGP_PluginID plugin_id, AEGP_EffectRefH effect,
                                PF_ParamIndex index, AEGP_StreamRefH* stream) {
    Host& h = H();
    REQUIRE(plugin_id == 0 && index == DITHER_SEED && stream != nullptr);
    // A stream can only be had from an effect that has not been disposed yet.
    REQUIRE(effect == reinterpret_cast<AEGP_EffectRefH>(&g_effect_handle) && h.effects_out > 0);
    // As with no_effect, the call succeeds but leaves stream unwritten and owes no disposal.
    if (h.no_stream) return PF_Err_NONE;
    *stream = reinterpret_cast<AEGP_StreamRefH>(&g_stream_handle);
    ++h.streams_out;
    return PF_Err_NONE;
}

A_Err DisposeStream(AEGP_StreamRefH stream) {
    Host& h = H();
    REQUIRE(stream == reinterpret_cast<AEGP_StreamRefH>(&g_stream_handle) && h.streams_out > 0);
    --h.streams_out;
    return PF_Err_NONE;
}

// The two A_Boolean arguments are unnamed because no rule depends on them. The flag can only be
// set between getting the stream and disposing it.
A_Err SetDynamicStreamFlag(AEGP_StreamRefH stream, AEGP_DynStreamFlags flag, A_Boolean, A_Boolean) {
    Host& h = H();
    REQUIRE(stream == reinterpret_cast<AEGP_StreamRefH>(&g_stream_handle) && h.streams_out > 0);
    REQUIRE(flag == AEGP_DynStreamFlag_HIDDEN);
    return PF_Err_NONE;
}

// Does not ask for streams to be disposed first; one left over is caught by RequireAllGivenBack at
// the end of the command.
A_Err DisposeEffect(AEGP_EffectRefH effect) {
    Host& h = H();
    REQUIRE(effect == reinterpret_cast<AEGP_EffectRefH>(&g_effect_handle) && h.effects_out > 0);
    --h.effects_out;
    return PF_Err_NONE;
}

// ---- Suite tables -----------------------------------------------------------

// The suite tables, numbered as trellisant::SuiteIndex numbers them.
struct Tables : trellisant::SuiteTables {
    // Every function present, except those whose bit is set in `missing`.
    void Fill(std::uint32_t missing) {
        // True when the bit is clear. With missing = 0x9, bits 0 and 3 are set, so sprintf and the
        // 8-bit iterate are null and the rest stay. Bits 0 to 10 are used here;
        // LLVMFuzzerTestOneInput uses 11 to 15 for the callbacks outside these tables.
        auto keep = [&missing](int bit) { return (missing & (1u << bit)) == 0; };
        // Each entry is assigned on every call, present or null, so nothing from the previous
        // input survives in the global tables.
        ansi.sprintf = keep(0) ? Sprintf : nullptr;
        param_utils.PF_UpdateParamUI = keep(1) ? UpdateParamUI : nullptr;
        world.PF_GetPixelFormat = keep(2) ? GetPixelFormat : nullptr;
        iterate8.iterate = keep(3) ? Iterate8 : nullptr;
        iterate16.iterate = keep(4) ? Iterate16 : nullptr;
        iterate_float.iterate = keep(5) ? IterateFloat : nullptr;
        pf_interface.AEGP_GetNewEffectForEffect = keep(6) ? GetNewEffectForEffect : nullptr;
        streams.AEGP_GetNewEffectStreamByIndex = keep(7) ? GetNewEffectStreamByIndex : nullptr;
        streams.AEGP_DisposeStream = keep(8) ? DisposeStream : nullptr;
        dynamic_streams.AEGP_SetDynamicStreamFlag = keep(9) ? SetDynamicStreamFlag : nullptr;
        effects.AEGP_DisposeEffect = keep(10) ? DisposeEffect : nullptr;
    }
};

// Shared by all runs and refilled by Fill for each input. That has to happen before the first
// command, since AcquireSuite hands out these tables.
Tables g_tables;

SPErr AcquireSuite(const char* name, A_long version, const void** suite) {
    Host& h = H();
    REQUIRE(name != nullptr && suite != nullptr);
    const int id = trellisant::SuiteIndex(name, version);
    REQUIRE(id >= 0);  // the module asks only for suites it knows
    // The caller's pointer is left untouched here, and the code may be 0, so the module cannot
    // rely on the return code alone to know it has a table.
    if (h.suite_missing[id]) return h.missing_code[id];
    *suite = trellisant::SuiteEntries(g_tables)[static_cast<std::size_t>(id)].table;
    // The table has been written by now. The code only decides which counter records it, and so
    // whether a release is required or merely allowed.
    if (h.code_with_table[id] != 0) {
        ++h.held_with_error[id];
    } else {
        ++h.held[id];
    }
    return h.code_with_table[id];
}

// ---- Parameter and smart-render callbacks ----------------------------------

PF_Err CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_ParamDef* param) {
    Host& h = H();
    RequireEffect(effect_ref);
    // Index 0 is the layer, which is not fetched through this callback.
    REQUIRE(index >= 1 && index < PARAM_COUNT && param != nullptr);
    REQUIRE(what_time == h.in_data->current_time && time_scale == h.in_data->time_scale);
    REQUIRE(time_step > 0);
    // A record still holding a checked-out parameter must not be used for another one.
    REQUIRE(h.params_out.count(param) == 0);
    // A failed checkout writes nothing and is not recorded, so checking it in would break the rule
    // in CheckinParam. With failures = 0x6, parameters 1 and 2 fail.
    if ((h.param_checkout_failures & (1u << index)) != 0) return h.param_checkout_error;
    *param = h.values[static_cast<std::size_t>(index)];
    h.params_out.insert(param);
    return PF_Err_NONE;
}

PF_Err CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef* param) {
    Host& h = H();
    RequireEffect(effect_ref);
    REQUIRE(h.params_out.erase(param) == 1);  // checked in once, and only what came out
    return PF_Err_NONE;
}

PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def) {
    Host& h = H();
    RequireEffect(effect_ref);
    // An index of -1 appends the parameter to the end of the list.
    REQUIRE(index == -1 && def != nullptr);
    const int call = h.add_calls++;
    // The layer at index 0 is not added by the module, which leaves PARAM_COUNT - 1 additions at
    // most. Failed ones count too, and the count restarts with each command.
    REQUIRE(call < PARAM_COUNT - 1);
    return (h.add_failures & (1u << call)) != 0 ? h.add_error : PF_Err_NONE;
}

PF_Err CheckoutLayer(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id,
                     const PF_RenderRequest* request, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_CheckoutResult* result) {
    Host& h = H();
    RequireEffect(effect_ref);
    REQUIRE(index == 0 && checkout_id == 0 && request != nullptr && result != nullptr);
    REQUIRE(what_time == h.in_data->current_time && time_scale == h.in_data->time_scale);
    REQUIRE(time_step > 0);
    // Only the rectangle is ever filled in. Nothing is recorded as taken, because pixels are
    // handed out separately by CheckoutLayerPixels.
    if (h.layer_checkout_writes) result->result_rect = h.granted;
    return h.layer_checkout_error;
}

PF_Err CheckoutLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id, PF_EffectWorld** pixels) {
    Host& h = H();
    RequireEffect(effect_ref);
    REQUIRE(checkout_id == 0 && pixels != nullptr && !h.layer_out);
    // On an error the layer does not count as taken and must not be checked in.
    if (h.layer_pixels_error != PF_Err_NONE) return h.layer_pixels_error;
    *pixels = h.layer_pixels_absent ? nullptr : &h.layer.world;
    // Set even when the pixels handed out are null: the call succeeded, so a check-in is still
    // owed.
    h.layer_out = true;
    return PF_Err_NONE;
}

PF_Err CheckinLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id) {
    Host& h = H();
    RequireEffect(effect_ref);
    REQUIRE(checkout_id == 0 && h.layer_out);
    h.layer_out = false;
    return PF_Err_NONE;
}

// The output has no matching check-in, so nothing is counted. With output_absent the call succeeds
// and the caller's pointer keeps its old value.
PF_Err CheckoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output) {
    Host& h = H();
    RequireEffect(effect_ref);
    REQUIRE(output != nullptr);
    if (h.output_error != PF_Err_NONE) return h.output_error;
    if (!h.output_absent) *output = &h.output.world;
    return PF_Err_NONE;
}

// ---- Input decoding -----------------------------------------------------------

PF_Err SomeError(FuzzedDataProvider& in) {
    const PF_Err code = in.ConsumeIntegral<PF_Err>();
    // A decoded 0 would mean success, so it is replaced to keep the answer a failure.
    return code != 0 ? code : PF_Err_INTERNAL_STRUCT_DAMAGED;
}

// A plausible value most of the time, else any bit pattern or an extreme.
double Number(FuzzedDataProvider& in, double low, double high) {
    // Two of the four selector values lead to the plausible range, one to raw bits and one to the
    // extremes.
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
        case 1: return in.ConsumeFloatingPointInRange(low, high);
        case 2: {
            const auto bits = in.ConsumeIntegral<std::uint64_t>();
            double value;
            // Copying the bits makes any double possible, including NaN payloads and subnormals
            // that a range would not produce.
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        default: {
            constexpr double kExtremes[] = {0.0,
                                            -0.0,
                                            std::numeric_limits<double>::quiet_NaN(),
                                            std::numeric_limits<double>::infinity(),
                                            -std::numeric_limits<double>::infinity(),
                                            std::numeric_limits<double>::max(),
                                            -std::numeric_limits<double>::max(),
                                            std::numeric_limits<double>::denorm_min(),
                                            1e-300,
                                            4294967296.0};
            return in.PickValueInArray(kExtremes);
        }
    }
}

A_long Integer(FuzzedDataProvider& in, A_long low, A_long high) {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange(low, high) : in.ConsumeIntegral<A_long>();
}

// The bounds are in quarters: -400 to 400 stands for -100 to 100, and the rotation's -2880 to 2880
// for -720 to 720 degrees. The other branch takes raw bits without regard to the bounds.
PF_Fixed Fixed(FuzzedDataProvider& in, A_long low, A_long high) {
    if (in.ConsumeBool()) return in.ConsumeIntegral<PF_Fixed>();
    return trellisant::ToFixed(in.ConsumeIntegralInRange(low, high) / 4.0);  // quarter steps
}

void DecodeValues(FuzzedDataProvider& in, std::array<PF_ParamDef, PARAM_COUNT>& values) {
    // Clears whole records, so fields not decoded below read as 0 through whichever union member
    // the module looks at.
    for (PF_ParamDef& def : values) std::memset(&def, 0, sizeof def);
    using namespace trellisant;
    // One past each popup's values, and negative ones, on purpose.
    values[GRID_GEOMETRY].u.pd.value = Integer(in, 0, HEX + 1);
    values[GRID_CENTER].u.td.x_value = Fixed(in, -400, 400);
    values[GRID_CENTER].u.td.y_value = Fixed(in, -400, 400);
    values[GRID_ANCHOR].u.pd.value = Integer(in, 0, FACE + 1);
    values[GRID_ROTATION].u.ad.value = Fixed(in, -2880, 2880);
    values[CELL_SIZE].u.fs_d.value = Number(in, 0.0, 200.0);
    values[CELL_SCALE_U].u.fs_d.value = Number(in, 0.0, 1000.0);
    values[CELL_SCALE_V].u.fs_d.value = Number(in, 0.0, 1000.0);
    values[LINE_WIDTH].u.fs_d.value = Number(in, 0.0, 60.0);
    const auto color = in.ConsumeIntegral<std::uint32_t>();
    std::memcpy(&values[LINE_COLOR].u.cd.value, &color, sizeof color);
    values[LINE_OPACITY].u.fs_d.value = Number(in, 0.0, 100.0);
    values[BLEND_MODE].u.pd.value = Integer(in, 0, kBlendModeCount + 1);
    values[OPACITY].u.fs_d.value = Number(in, 0.0, 100.0);
    values[ANTIALIASING].u.bd.value = Integer(in, 0, 1);
    values[DITHER_SEED].u.sd.value = Integer(in, 0, 9999);
    // The only record given flags of its own; the others keep 0.
    values[DITHER_SEED].ui_flags = in.ConsumeIntegral<A_long>();
}

PF_PixelFormat DecodeFormat(FuzzedDataProvider& in) {
    // The invalid format is included so that the module meets worlds whose depth it cannot
    // identify.
    constexpr PF_PixelFormat kFormats[] = {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64,
                                           PF_PixelFormat_ARGB128, PF_PixelFormat_INVALID};
    return in.PickValueInArray(kFormats);
}

// The bytes are consumed in a fixed order, here and in the decoders that follow. Adding, removing
// or moving a Consume call changes what saved inputs mean.
void DecodeAnswers(FuzzedDataProvider& in, Host& h, std::uint32_t& missing_functions) {
    const auto missing = in.ConsumeIntegral<std::uint16_t>();
    const auto with_error = in.ConsumeIntegral<std::uint16_t>();
    for (int i = 0; i < kSuiteCount; ++i) {
        // Needs both the mask bit and a further bool, so suites go missing less often than the
        // mask alone would make them. The bool is consumed only when the bit is set.
        h.suite_missing[i] = (missing & (1u << i)) != 0 && in.ConsumeBool();
        h.missing_code[i] = in.ConsumeBool() ? 0 : 1;
        // The && binds tighter than the ?:, so the result is 7 when both conditions hold and 0
        // otherwise.
        h.code_with_table[i] = (with_error & (1u << i)) != 0 && in.ConsumeBool() ? 7 : 0;
    }
    // Without the first bool no function is missing, which lets many inputs get past the module's
    // null checks into the rendering code.
    missing_functions = in.ConsumeBool() ? in.ConsumeIntegral<std::uint16_t>() : 0;
    if (in.ConsumeBool()) {
        h.param_checkout_failures = in.ConsumeIntegral<std::uint32_t>();
        h.param_checkout_error = SomeError(in);
    }
    if (in.ConsumeBool()) {
        h.add_failures = in.ConsumeIntegral<std::uint32_t>();
        h.add_error = SomeError(in);
    }
    const auto flags = in.ConsumeIntegral<std::uint16_t>();
    if ((flags & 0x001) != 0) h.layer_checkout_error = SomeError(in);
    // Inverted: a set bit means the result is not written. Flags of 0x006 thus give an unwritten
    // rectangle and a failing layer pixel checkout.
    h.layer_checkout_writes = (flags & 0x002) == 0;
    if ((flags & 0x004) != 0) h.layer_pixels_error = SomeError(in);
    h.layer_pixels_absent = (flags & 0x008) != 0;
    if ((flags & 0x010) != 0) h.output_error = SomeError(in);
    h.output_absent = (flags & 0x020) != 0;
    if ((flags & 0x040) != 0) h.iterate_error = SomeError(in);
    if ((flags & 0x080) != 0) h.update_param_ui_error = SomeError(in);
    h.pixel_format_fails = (flags & 0x100) != 0;
    h.no_effect = (flags & 0x200) != 0;
    h.no_stream = (flags & 0x400) != 0;
    if (in.ConsumeBool()) {
        h.granted = {in.ConsumeIntegral<A_long>(), in.ConsumeIntegral<A_long>(),
                     in.ConsumeIntegral<A_long>(), in.ConsumeIntegral<A_long>()};
    } else {
        // The four edges are drawn independently, so the rectangle may be empty or inverted, such
        // as {40, 40, -8, -8}.
        h.granted = {in.ConsumeIntegralInRange(-8, 40), in.ConsumeIntegralInRange(-8, 40),
                     in.ConsumeIntegralInRange(-8, 80), in.ConsumeIntegralInRange(-8, 80)};
    }
}

// Worlds: an honest output and render input of the same size, and a layer
// for the smart render whose stride, depth and address may be careless.
void DecodeWorlds(FuzzedDataProvider& in, Host& h) {
    const PF_PixelFormat format = DecodeFormat(in);
    const A_long width = in.ConsumeIntegralInRange<A_long>(0, 24);
    const A_long height = in.ConsumeIntegralInRange<A_long>(0, 24);
    // Output and input share size and format because Iterate requires a source at least as large
    // as its destination; padding and row direction are still drawn separately for each.
    h.output.BuildHonest(in, width, height, format);
    h.input.BuildHonest(in, width, height, format);

    const PF_PixelFormat layer_format = in.ConsumeBool() ? format : DecodeFormat(in);
    const A_long layer_width = in.ConsumeIntegralInRange<A_long>(0, 40);
    const A_long layer_height = in.ConsumeIntegralInRange<A_long>(0, 40);
    const A_long row = layer_width * PixelSize(layer_format);
    A_long stride = 0;
    // For a 12-byte row of 4-byte pixels, case 0 gives 12, 16 or 20, case 1 gives -12, and the
    // remaining cases anything from -32 to 32, including strides of 0, strides too short for a row
    // and strides that split a pixel.
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            stride = row + in.ConsumeIntegralInRange<A_long>(0, 2) * PixelSize(layer_format);
            break;
        case 1: stride = -row; break;
        default: stride = in.ConsumeIntegralInRange<A_long>(-2 * row - 8, 2 * row + 8); break;
    }
    const std::size_t misalign = in.ConsumeIntegralInRange<std::size_t>(0, 3);
    h.layer.Build(in, layer_width, layer_height, layer_format, stride, misalign);
}

void DecodeInData(FuzzedDataProvider& in, PF_InData& in_data) {
    in_data.current_time = in.ConsumeIntegral<A_long>();
    // May be zero or negative, while CheckoutParam and CheckoutLayer insist on a positive step, so
    // the module cannot simply pass this value on.
    in_data.time_step = Integer(in, -2, 10);
    in_data.time_scale = in.ConsumeIntegral<A_u_long>();
    in_data.width = Integer(in, -2, 64);
    in_data.height = Integer(in, -2, 64);
    in_data.output_origin_x = Integer(in, -64, 64);
    in_data.output_origin_y = Integer(in, -64, 64);
    // Scales can be zero or negative above and zero below. A negative draw for the denominator
    // wraps when cast: -1 becomes 4294967295.
    in_data.downsample_x = {Integer(in, -1, 4), static_cast<A_u_long>(Integer(in, 0, 4))};
    in_data.downsample_y = {Integer(in, -1, 4), static_cast<A_u_long>(Integer(in, 0, 4))};
}

// After every command: everything taken was given back.
void RequireAllGivenBack(const Host& h) {
    // held_with_error is left out on purpose of the rule: a suite that came with an error code may
    // be released or kept.
    for (int i = 0; i < kSuiteCount; ++i) REQUIRE(h.held[i] == 0);
    REQUIRE(h.params_out.empty());
    REQUIRE(!h.layer_out);
    REQUIRE(h.effects_out == 0);
    REQUIRE(h.streams_out == 0);
}

// Has to match the commands EffectMain acts on. One handled there but not listed here would fail
// the no-host-calls or unchanged-output check after the command.
bool Handled(PF_Cmd cmd) {
    switch (cmd) {
        case PF_Cmd_ABOUT:
        case PF_Cmd_GLOBAL_SETUP:
        case PF_Cmd_PARAMS_SETUP:
        case PF_Cmd_RENDER:
        case PF_Cmd_UPDATE_PARAMS_UI:
        case PF_Cmd_SMART_PRE_RENDER:
        case PF_Cmd_SMART_RENDER: return true;
        default: return false;
    }
}

}  // namespace

// Decodes one host from the input, then sends it one to four commands. The commands share in_data,
// out_data and the pre-render result, so state left by one reaches the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Host host;
    g_host = &host;
    std::uint32_t missing_functions = 0;
    DecodeAnswers(in, host, missing_functions);
    // Has to follow DecodeAnswers, which decides the mask.
    g_tables.Fill(missing_functions);
    DecodeValues(in, host.values);
    DecodeWorlds(in, host);

    SPBasicSuite basic{AcquireSuite, ReleaseSuite};
    if ((missing_functions & (1u << 11)) != 0) basic.AcquireSuite = nullptr;
    if ((missing_functions & (1u << 12)) != 0) basic.ReleaseSuite = nullptr;

    PF_InData in_data;
    std::memset(&in_data, 0, sizeof in_data);
    in_data.inter = {CheckoutParam, CheckinParam, AddParam};
    if ((missing_functions & (1u << 13)) != 0) in_data.inter.checkout_param = nullptr;
    if ((missing_functions & (1u << 14)) != 0) in_data.inter.checkin_param = nullptr;
    if ((missing_functions & (1u << 15)) != 0) in_data.inter.add_param = nullptr;
    in_data.effect_ref = reinterpret_cast<PF_ProgPtr>(&g_effect_token);
    in_data.pica_basicP = in.ConsumeIntegralInRange(0, 15) == 15 ? nullptr : &basic;
    DecodeInData(in, in_data);
    PF_OutData out_data;
    std::memset(&out_data, 0, sizeof out_data);
    // The callbacks compare what they are given with these three, so they are set before the first
    // command and stay set even when a command is passed a null record.
    host.effect_ref = in_data.effect_ref;
    host.in_data = &in_data;
    host.out_data = &out_data;

    // PF_Cmd_RENDER's parameters: the layer, then the values.
    std::array<PF_ParamDef, PARAM_COUNT> render_values = host.values;
    // Copies the world record but not its pixels: data still points into host.input. host.values
    // keeps its zeroed layer entry.
    render_values[trellisant::INPUT].u.ld = host.input.world;
    std::array<PF_ParamDef*, PARAM_COUNT> params{};
    for (int i = 0; i < PARAM_COUNT; ++i) params[i] = &render_values[i];
    // In about one input of eight, one entry of the parameter array is null, possibly the layer's.
    if (in.ConsumeIntegralInRange(0, 7) == 7)
        params[in.ConsumeIntegralInRange(0, PARAM_COUNT - 1)] = nullptr;

    PF_PreRenderInput pre_input{};
    pre_input.output_request.rect = {Integer(in, -8, 40), Integer(in, -8, 40), Integer(in, -8, 80),
                                     Integer(in, -8, 80)};
    pre_input.output_request.field = in.ConsumeIntegral<A_long>();
    PF_PreRenderOutput pre_output{};
    PF_PreRenderCallbacks pre_callbacks{CheckoutLayer};
    if (in.ConsumeIntegralInRange(0, 15) == 15) pre_callbacks.checkout_layer = nullptr;
    PF_PreRenderExtra pre_extra{&pre_input, &pre_output, &pre_callbacks};
    // Values 1 to 3 each drop one record, so most inputs keep the structure whole.
    switch (in.ConsumeIntegralInRange(0, 31)) {
        case 1: pre_extra.input = nullptr; break;
        case 2: pre_extra.output = nullptr; break;
        case 3: pre_extra.cb = nullptr; break;
        default: break;
    }

    PF_SmartRenderInput smart_input{};
    smart_input.output_request.rect = {Integer(in, -8, 40), Integer(in, -8, 40),
                                       Integer(in, -8, 80), Integer(in, -8, 80)};
    PF_SmartRenderCallbacks smart_callbacks{CheckoutLayerPixels, CheckinLayerPixels,
                                            CheckoutOutput};
    const auto missing_smart = in.ConsumeIntegralInRange(0, 15);
    if (missing_smart == 13) smart_callbacks.checkout_layer_pixels = nullptr;
    if (missing_smart == 14) smart_callbacks.checkin_layer_pixels = nullptr;
    if (missing_smart == 15) smart_callbacks.checkout_output = nullptr;
    PF_SmartRenderExtra smart_extra{&smart_input, &smart_callbacks};
    switch (in.ConsumeIntegralInRange(0, 31)) {
        case 1: smart_extra.input = nullptr; break;
        case 2: smart_extra.cb = nullptr; break;
        default: break;
    }

    constexpr PF_Cmd kCommands[] = {
        PF_Cmd_ABOUT,       PF_Cmd_GLOBAL_SETUP,     PF_Cmd_PARAMS_SETUP,
        PF_Cmd_RENDER,      PF_Cmd_UPDATE_PARAMS_UI, PF_Cmd_SMART_PRE_RENDER,
        PF_Cmd_SMART_RENDER};
    const int command_count = in.ConsumeIntegralInRange(1, 4);
    for (int i = 0; i < command_count; ++i) {
        // About one command in eight is an arbitrary number. It may happen to equal a known
        // command, which is why Handled is asked afterwards instead of remembering which branch
        // was taken.
        const PF_Cmd cmd = in.ConsumeIntegralInRange(0, 7) == 7 ? in.ConsumeIntegral<PF_Cmd>()
                                                                : in.PickValueInArray(kCommands);
        void* extra = nullptr;
        if (cmd == PF_Cmd_SMART_PRE_RENDER) {
            // The host frees what an earlier pre-render handed over first.
            if (pre_output.pre_render_data != nullptr) {
                // Data handed over without a function to delete it breaks the rule, since the host
                // has no other way to free it.
                REQUIRE(pre_output.delete_pre_render_data_func != nullptr);
                pre_output.delete_pre_render_data_func(pre_output.pre_render_data);
            }
            // Clears the pointer just freed. If the coming pre-render hands over nothing, the old
            // data would otherwise be rendered with or deleted again.
            pre_output = {};
            extra = &pre_extra;
        } else if (cmd == PF_Cmd_SMART_RENDER) {
            // The data of the latest pre-render, or null when there was none. Rendering does not
            // use it up, so several renders may share it.
            smart_input.pre_render_data = pre_output.pre_render_data;
            extra = &smart_extra;
        }
        // Now and then a record the host should have passed is missing.
        const int missing_record = in.ConsumeIntegralInRange(0, 63);
        PF_InData* in_arg = missing_record == 1 ? nullptr : &in_data;
        PF_OutData* out_arg = missing_record == 2 ? nullptr : &out_data;
        PF_ParamDef** params_arg = missing_record == 3 ? nullptr : params.data();
        PF_LayerDef* output_arg = missing_record == 4 ? nullptr : &host.output.world;
        // Taken anew for each command, because earlier commands may have left results in out_data.
        const PF_OutData out_before = out_data;
        host.host_calls = 0;
        host.add_calls = 0;
        // The result is not looked at: the module may answer with any code as long as it keeps the
        // rules.
        EffectMain(cmd, in_arg, out_arg, params_arg, output_arg, extra);
        RequireAllGivenBack(host);
        if (!Handled(cmd)) {
            REQUIRE(host.host_calls == 0);
            REQUIRE(std::memcmp(&out_before, &out_data, sizeof out_data) == 0);
        }
    }
    // Frees what the last pre-render left, whether or not a render followed; otherwise it would
    // show up as a leak.
    if (pre_output.pre_render_data != nullptr) {
        REQUIRE(pre_output.delete_pre_render_data_func != nullptr);
        pre_output.delete_pre_render_data_func(pre_output.pre_render_data);
    }
    // host is about to go out of scope, so the global must not keep pointing at it.
    g_host = nullptr;
    return 0;
}
