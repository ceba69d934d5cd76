/*
 * Plays the effect host for tests by answering suite and callback calls with canned results and
 * recording what was asked. Suite functions get no context argument, so they reach the one live
 * TestHost through a global pointer. Callbacks given an effect_ref look it up in a registry of
 * live TestEffects and record into that effect. A TestHost must therefore exist before its
 * TestEffects and outlive them. Host records are guarded by the host's mutex and the registry by
 * its own. An effect's records have no lock, so one effect belongs to one command thread at a
 * time.
 */
#include "tests/host/test_host.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>

namespace trellisant::testing {

namespace {

// Set by the TestHost constructor and cleared by its destructor; atomic because worker threads
// read it too.
std::atomic<TestHost*> g_host{nullptr};

// Needs a live TestHost, since the pointer is dereferenced without a check.
TestHost& Host() { return *g_host.load(); }

// The live TestEffects; an effect_ref is only followed when it names one.
std::mutex g_effects_mutex;
std::set<const void*> g_live_effects;

// Compares the address with the registry before casting, so a stray pointer is never dereferenced.
// The registry lock is released before the host's lock is taken, so the two are never held
// together here. The result is used after the lock is gone, so the effect must stay alive until
// the callback returns.
TestEffect* EffectOf(PF_ProgPtr effect_ref) {
    {
        const std::lock_guard lock(g_effects_mutex);
        if (g_live_effects.count(effect_ref) != 0) return reinterpret_cast<TestEffect*>(effect_ref);
    }
    TestHost& host = Host();
    const std::lock_guard lock(host.mutex);
    ++host.foreign_effect_refs;
    return nullptr;
}

// Builds the key shared by the acquire and release counts: name "A" with version 2 gives "A 2", so
// versions of one suite are counted apart.
std::string SuiteKey(const char* name, A_long version) {
    return std::string(name) + " " + std::to_string(version);
}

// Callers run this before they record anything, so a call that throws leaves no trace. The default
// empty throw_in matches none of the names passed. It is read without the lock, so set it before
// commands start.
void ThrowIfAsked(const char* function) {
    if (Host().throw_in == function) throw std::runtime_error(function);
}

// ---- Basic suite --------------------------------------------------------

SPErr AcquireSuite(const char* name, A_long version, const void** suite) {
    TestHost& host = Host();
    const std::string key = SuiteKey(name, version);
    const std::lock_guard lock(host.mutex);
    // A refusal is looked up first and by name alone, so it covers every version. It leaves *suite
    // unwritten and counts nothing, even when its code is 0.
    const auto refused = host.refused_suites.find(name);
    if (refused != host.refused_suites.end()) return refused->second;
    *suite = FindSuite(host, name, version);
    if (*suite == nullptr) return 1;  // a suite this host does not know
    // Counted before the suites_with_error answer is chosen: a suite handed out together with an
    // error still counts as acquired and needs a release to balance.
    ++host.acquired[key];
    host.suite_events.push_back("acquire " + key);
    const auto with_error = host.suites_with_error.find(name);
    return with_error == host.suites_with_error.end() ? 0 : with_error->second;
}

// Does not check for a matching acquire. A surplus release is counted like any other and shows up
// later in SuitesBalanced.
SPErr ReleaseSuite(const char* name, A_long version) {
    TestHost& host = Host();
    const std::string key = SuiteKey(name, version);
    const std::lock_guard lock(host.mutex);
    ++host.released[key];
    host.suite_events.push_back("release " + key);
    return 0;
}

// ---- PF suites ----------------------------------------------------------

A_long AnsiSprintf(A_char* buffer, const A_char* format, ...) {
    ThrowIfAsked("sprintf");
    {
        // The lock covers only the record, so formatting runs outside it.
        TestHost& host = Host();
        const std::lock_guard lock(host.mutex);
        host.sprintf_formats.emplace_back(format);
    }
    va_list args;
    va_start(args, format);
    // Writes at most PF_MAX_EFFECT_MSG_LEN characters and a terminator, so the buffer must have
    // room for that many. For longer text the result is the untruncated length, as with vsnprintf.
    const int written = std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
    va_end(args);
    return written;
}

PF_Err UpdateParamUI(PF_ProgPtr, PF_ParamIndex index, const PF_ParamDef* def) {
    ThrowIfAsked("PF_UpdateParamUI");
    TestHost& host = Host();
    const std::lock_guard lock(host.mutex);
    // Stores a copy of the definition, because the caller's record may change or go away after the
    // call. It is kept even when an error is returned.
    host.updated_params.emplace_back(index, *def);
    return host.update_param_ui_error;
}

PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
    *format = world->host_pixel_format;
    return PF_Err_NONE;
}

// Returns null for a missing world or a position outside it. A source smaller than the destination
// thus gives the pixel function a null source pixel instead of a read out of bounds.
template <typename Pixel>
Pixel* PixelAt(PF_EffectWorld* world, A_long x, A_long y) {
    if (world == nullptr || x < 0 || y < 0 || x >= world->width || y >= world->height) {
        return nullptr;
    }
    // Rows are stepped in bytes, because rowbytes may include padding and need not be a multiple
    // of width alone.
    auto* row = reinterpret_cast<unsigned char*>(world->data) +
                static_cast<std::ptrdiff_t>(y) * world->rowbytes;
    return reinterpret_cast<Pixel*>(row) + x;
}

// Calls the per-pixel function for every pixel of dst (or of area), rows
// spread over the host's iterate threads.
template <typename Pixel, typename PixelFunc>
PF_Err IteratePixels(const char* suite, PF_InData* in_data, A_long progress_base,
                     A_long progress_final, PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                     PixelFunc pix_fn, PF_EffectWorld* dst) {
    ThrowIfAsked("iterate");
    TestEffect* found = EffectOf(in_data->effect_ref);
    if (found == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    TestEffect& effect = *found;
    // Recorded on the calling thread before any worker starts, so these vectors need no lock.
    effect.events.push_back("iterate");
    RenderSettings seen{};
    // A non-null refcon must point to a RenderSettings. The copy lets a test inspect the settings
    // after the plug-in's own record is gone.
    if (refcon != nullptr) seen = *static_cast<const RenderSettings*>(refcon);
    effect.iterate_calls.push_back(
        {suite, progress_base, progress_final, src, area, refcon, dst, seen});
    const PF_Rect whole = {0, 0, dst->width, dst->height};
    const PF_Rect rect = area != nullptr ? *area : whole;
    std::atomic<PF_Err> first_error{PF_Err_NONE};
    // At least one thread, since the count is also the row step and a step of 0 would never reach
    // the bottom.
    const int thread_count = std::max(1, Host().iterate_threads);
    // Each thread takes every thread_count-th row. With 3 threads and rows 0 to 7, offset 0 does
    // rows 0, 3, 6, offset 1 does 1, 4, 7 and offset 2 does 2, 5, so no two threads write the same
    // row.
    auto run_rows = [&](int first_row_offset) {
        for (A_long y = rect.top + first_row_offset; y < rect.bottom; y += thread_count) {
            for (A_long x = rect.left; x < rect.right; ++x) {
                const PF_Err err =
                    pix_fn(refcon, x, y, PixelAt<Pixel>(src, x, y), PixelAt<Pixel>(dst, x, y));
                // A failed exchange overwrites its expected value, so a fresh one is needed per
                // pixel. Only the first error to arrive is kept, and the remaining pixels are
                // still processed.
                PF_Err none = PF_Err_NONE;
                if (err != PF_Err_NONE) first_error.compare_exchange_strong(none, err);
            }
        }
    };
    std::vector<std::thread> workers;
    for (int offset = 1; offset < thread_count; ++offset) workers.emplace_back(run_rows, offset);
    // The calling thread does the rows of offset 0 itself, so a count of 1 starts no workers.
    run_rows(0);
    for (std::thread& worker : workers) worker.join();
    // An error from the pixel function wins over the configured iterate_error.
    if (first_error.load() != PF_Err_NONE) return first_error.load();
    return Host().iterate_error;
}

// The three wrappers differ only in pixel type and in the suite name they record, which tells a
// test which depth was used.
PF_Err Iterate8(PF_InData* in_data, A_long base, A_long final_, PF_EffectWorld* src,
                const PF_Rect* area, void* refcon, PF_IteratePixel8Func fn, PF_EffectWorld* dst) {
    return IteratePixels<PF_Pixel>(kPFIterate8Suite, in_data, base, final_, src, area, refcon, fn,
                                   dst);
}
PF_Err Iterate16(PF_InData* in_data, A_long base, A_long final_, PF_EffectWorld* src,
                 const PF_Rect* area, void* refcon, PF_IteratePixel16Func fn, PF_EffectWorld* dst) {
    return IteratePixels<PF_Pixel16>(kPFIterate16Suite, in_data, base, final_, src, area, refcon,
                                     fn, dst);
}
PF_Err IterateFloat(PF_InData* in_data, A_long base, A_long final_, PF_EffectWorld* src,
                    const PF_Rect* area, void* refcon, PF_IteratePixelFloatFunc fn,
                    PF_EffectWorld* dst) {
    return IteratePixels<PF_PixelFloat>(kPFIterateFloatSuite, in_data, base, final_, src, area,
                                        refcon, fn, dst);
}

// ---- AEGP suites --------------------------------------------------------

A_Err GetNewEffectForEffect(AEGP_PluginID plugin_id, PF_ProgPtr effect_ref,
                            AEGP_EffectRefH* effect) {
    TestHost& host = Host();
    const std::lock_guard lock(host.mutex);
    host.effect_requests.push_back({plugin_id, effect_ref});
    // With the flag set, the call still reports success but leaves *effect as the caller had it.
    // The request is recorded either way, while effects_handed_out counts only real handles and
    // can be compared with disposed_effects.
    if (!host.aegp_gives_no_effect) {
        *effect = reinterpret_cast<AEGP_EffectRefH>(&host.effect_handle_storage);
        ++host.effects_handed_out;
    }
    return PF_Err_NONE;
}

A_Err GetNewEffectStreamByIndex(AEGP_PluginID plugin_id, AEGP_EffectRefH effect,
                                PF_ParamIndex index, AEGP_StreamRefH* stream) {
    TestHost& host = Host();
    const std::lock_guard lock(host.mutex);
    host.stream_requests.push_back({plugin_id, effect, index});
    host.stream_indices.push_back(index);
    // As with effects, the flag means success without a handle. Otherwise every request gets the
    // same address, which serves only as an identity and holds no stream data.
    if (!host.aegp_gives_no_stream) {
        *stream = reinterpret_cast<AEGP_StreamRefH>(&host.stream_handle_storage);
    }
    return PF_Err_NONE;
}

A_Err DisposeStream(AEGP_StreamRefH stream) {
    TestHost& host = Host();
    const std::lock_guard lock(host.mutex);
    host.disposed_streams.push_back(stream);
    return PF_Err_NONE;
}

A_Err SetDynamicStreamFlag(AEGP_StreamRefH stream, AEGP_DynStreamFlags flag, A_Boolean undoable,
                           A_Boolean set) {
    TestHost& host = Host();
    const std::lock_guard lock(host.mutex);
    host.dynamic_flag_calls.push_back({stream, flag, undoable, set});
    return PF_Err_NONE;
}

A_Err DisposeEffect(AEGP_EffectRefH effect) {
    TestHost& host = Host();
    const std::lock_guard lock(host.mutex);
    host.disposed_effects.push_back(effect);
    return PF_Err_NONE;
}

// ---- Parameter and smart-render callbacks --------------------------------

PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def) {
    ThrowIfAsked("add_param");
    TestEffect* found = EffectOf(effect_ref);
    if (found == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    TestEffect& effect = *found;
    effect.events.push_back("add_param");
    // The definition is recorded before any failure is chosen, so refused parameters appear in
    // added too.
    effect.added.push_back(*def);
    effect.add_indices.push_back(index);
    // An entry in add_errors_by_id takes precedence over the single fail_add_of_id setting.
    const auto failure = effect.add_errors_by_id.find(def->uu.id);
    if (failure != effect.add_errors_by_id.end()) return failure->second;
    return def->uu.id == effect.fail_add_of_id ? effect.add_error : PF_Err_NONE;
}

PF_Err CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_ParamDef* param) {
    TestEffect* found = EffectOf(effect_ref);
    if (found == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    TestEffect& effect = *found;
    effect.events.push_back("checkout_param " + std::to_string(index));
    effect.checkout_time_steps.push_back(time_step);
    effect.checkout_param_times.push_back({what_time, time_step, time_scale});
    // A configured failure returns before *param is written or registered, so it leaves nothing to
    // check in. The attempt itself is already in the records.
    const auto failure = effect.checkout_param_errors.find(index);
    if (failure != effect.checkout_param_errors.end()) return failure->second;
    *param = effect.param_values[static_cast<std::size_t>(index)];
    // Keyed by the address of the caller's record, so check-in must pass that same record and not
    // a copy of it.
    effect.checked_out[param] = index;
    return PF_Err_NONE;
}

PF_Err CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef* param) {
    TestEffect* found = EffectOf(effect_ref);
    if (found == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    TestEffect& effect = *found;
    // The index comes from the checkout entry, not from the record's contents. Erasing the entry
    // makes a second check-in of the same record fail as unknown.
    const auto out = effect.checked_out.find(param);
    if (out == effect.checked_out.end()) {
        effect.events.push_back("checkin_param ?");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    effect.events.push_back("checkin_param " + std::to_string(out->second));
    effect.checked_out.erase(out);
    return PF_Err_NONE;
}

PF_Err CheckoutLayer(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id,
                     const PF_RenderRequest* request, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_CheckoutResult* result) {
    ThrowIfAsked("checkout_layer");
    TestEffect* found = EffectOf(effect_ref);
    if (found == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    TestEffect& effect = *found;
    effect.events.push_back("checkout_layer");
    effect.layer_requests.push_back(*request);
    effect.layer_request_times.push_back({index, checkout_id, what_time, time_step});
    effect.layer_request_scales.push_back(time_scale);
    // The grant is written even when checkout_layer_error is set; the flag alone decides whether
    // *result is touched.
    if (!effect.checkout_layer_writes_nothing) *result = effect.granted;
    return effect.checkout_layer_error;
}

PF_Err CheckoutLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id, PF_EffectWorld** pixels) {
    TestEffect* found = EffectOf(effect_ref);
    if (found == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    TestEffect& effect = *found;
    effect.events.push_back("checkout_layer_pixels");
    // Checkouts and check-ins append to the same list, failed checkouts included: checking id 5
    // out and in again leaves 5, 5.
    effect.layer_pixel_ids.push_back(checkout_id);
    if (effect.layer_checkout_error != PF_Err_NONE) return effect.layer_checkout_error;
    *pixels = effect.layer;
    return PF_Err_NONE;
}

PF_Err CheckinLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id) {
    TestEffect* found = EffectOf(effect_ref);
    if (found == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    found->events.push_back("checkin_layer_pixels");
    found->layer_pixel_ids.push_back(checkout_id);
    return PF_Err_NONE;
}

PF_Err CheckoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output) {
    TestEffect* found = EffectOf(effect_ref);
    if (found == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    TestEffect& effect = *found;
    effect.events.push_back("checkout_output");
    if (effect.output_checkout_error != PF_Err_NONE) return effect.output_checkout_error;
    *output = effect.output;
    return PF_Err_NONE;
}

// Any format other than the two deeper ones is sized as an 8-bit pixel.
A_long BytesPerPixel(PF_PixelFormat format) {
    switch (format) {
        case PF_PixelFormat_ARGB128: return sizeof(PF_PixelFloat);
        case PF_PixelFormat_ARGB64: return sizeof(PF_Pixel16);
        default: return sizeof(PF_Pixel);
    }
}

}  // namespace

// Fields not set here keep the defaults of EffectValues. Each new TestEffect starts with this
// look.
EffectValues ObliqueHexLook() {
    EffectValues values;
    values.geometry = HEX;
    values.center_x = 40.25;
    values.center_y = 31.5;
    values.rotation_degrees = 30;
    values.cell_size = 23;
    values.cell_scale_v = 80;
    values.line_width = 3.5;
    values.line_color = {255, 250, 120, 30};
    values.line_opacity = 90;
    values.blend_mode = blend_mode::kScreen;
    values.opacity = 85;
    return values;
}

// ---- TestWorld ------------------------------------------------------------

TestWorld::TestWorld(A_long width, A_long height, PF_PixelFormat format, A_long padding_pixels)
    : bytes_per_pixel(BytesPerPixel(format)) {
    std::memset(&world, 0, sizeof world);
    world.width = width;
    world.height = height;
    // Padding is given in pixels: a width of 4 with 3 padding pixels at 4 bytes each gives rows of
    // 28 bytes, of which 16 are picture.
    world.rowbytes = (width + padding_pixels) * bytes_per_pixel;
    world.host_pixel_format = format;
    // Every byte, padding included, starts at a known nonzero value, so untouched bytes do not
    // pass for cleared pixels.
    storage.assign(static_cast<std::size_t>(world.rowbytes) * static_cast<std::size_t>(height),
                   0xCD);
    // Points into storage, so storage must not be resized afterwards; this is also why a TestWorld
    // cannot be copied.
    world.data = reinterpret_cast<PF_PixelPtr>(storage.data());
}

// A linear congruential generator on wrapping unsigned arithmetic, so one seed gives the same
// picture on each run. Seed 0 starts at state 1; the first step gives 1015568748, shifted to
// 3967065, whose low byte makes the first 8-bit component 89.
void TestWorld::FillPattern(unsigned seed) {
    unsigned state = seed * 2654435761u + 1;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // Drops the low bits, which repeat after very few steps in this kind of generator.
        return state >> 8;
    };
    for (A_long y = 0; y < world.height; ++y) {
        for (A_long x = 0; x < world.width; ++x) {
            switch (world.host_pixel_format) {
                case PF_PixelFormat_ARGB128: {
                    auto& p = At<PF_PixelFloat>(x, y);
                    // Braced values are evaluated left to right, which fixes the component order.
                    // The second component runs from -0.1 to 1.099 so that values outside 0 to 1
                    // occur; the others stay within it.
                    p = {static_cast<float>(next() % 1000) / 999.0f,
                         static_cast<float>(next() % 1200) / 1000.0f - 0.1f,
                         static_cast<float>(next() % 1000) / 999.0f,
                         static_cast<float>(next() % 1000) / 999.0f};
                    break;
                }
                case PF_PixelFormat_ARGB64: {
                    auto& p = At<PF_Pixel16>(x, y);
                    // The remainder ranges from 0 to 32768 inclusive, the full range of a 16-bit
                    // pixel in this host's format.
                    p = {static_cast<A_u_short>(next() % 32769),
                         static_cast<A_u_short>(next() % 32769),
                         static_cast<A_u_short>(next() % 32769),
                         static_cast<A_u_short>(next() % 32769)};
                    break;
                }
                default: {
                    auto& p = At<PF_Pixel>(x, y);
                    p = {static_cast<A_u_char>(next()), static_cast<A_u_char>(next()),
                         static_cast<A_u_char>(next()), static_cast<A_u_char>(next())};
                    break;
                }
            }
        }
    }
}

std::vector<unsigned char> TestWorld::PixelBytes() const {
    std::vector<unsigned char> bytes;
    // Uses the picture width, not rowbytes, so worlds with different padding can be compared byte
    // for byte.
    const auto row_bytes = static_cast<std::size_t>(world.width * bytes_per_pixel);
    for (A_long y = 0; y < world.height; ++y) {
        const auto* row =
            storage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(world.rowbytes);
        bytes.insert(bytes.end(), row, row + row_bytes);
    }
    return bytes;
}

// ---- TestHost ---------------------------------------------------------------

TestHost::TestHost() : basic{AcquireSuite, ReleaseSuite} {
    TestHost* expected = nullptr;
    // Claims the global slot only if it is empty. When this throws, the destructor does not run,
    // so the host already in place stays registered.
    if (!g_host.compare_exchange_strong(expected, this)) {
        throw std::logic_error("only one TestHost at a time");
    }
    ansi.sprintf = AnsiSprintf;
    param_utils.PF_UpdateParamUI = UpdateParamUI;
    world.PF_GetPixelFormat = GetPixelFormat;
    iterate8.iterate = Iterate8;
    iterate16.iterate = Iterate16;
    iterate_float.iterate = IterateFloat;
    pf_interface.AEGP_GetNewEffectForEffect = GetNewEffectForEffect;
    streams.AEGP_GetNewEffectStreamByIndex = GetNewEffectStreamByIndex;
    streams.AEGP_DisposeStream = DisposeStream;
    dynamic_streams.AEGP_SetDynamicStreamFlag = SetDynamicStreamFlag;
    effects.AEGP_DisposeEffect = DisposeEffect;
}

// From here on the suite functions have no host to reach, so no command may still be running.
TestHost::~TestHost() { g_host.store(nullptr); }

// Compares whole maps, so both the suites and their counts must match: "A 2" acquired twice and
// released once is unbalanced. With nothing acquired or released the result is true.
bool TestHost::SuitesBalanced() const {
    const std::lock_guard lock(mutex);
    return acquired == released;
}

// ---- TestEffect -------------------------------------------------------------

TestEffect::TestEffect(TestHost& test_host) : host(test_host) {
    std::memset(&in_data, 0, sizeof in_data);
    std::memset(&out_data, 0, sizeof out_data);
    std::memset(param_values.data(), 0, sizeof(PF_ParamDef) * param_values.size());
    in_data.inter = {CheckoutParam, CheckinParam, AddParam};
    // The effect's own address is its effect_ref, which is what EffectOf later finds in the
    // registry.
    in_data.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
    // At 60 units per second, the time is 120 / 60 = 2 seconds and a step is 6 / 60 = 0.1 second.
    in_data.current_time = 120;
    in_data.time_step = 6;
    in_data.time_scale = 60;
    in_data.width = 64;
    in_data.height = 48;
    in_data.downsample_x = {1, 1};
    in_data.downsample_y = {1, 1};
    in_data.pica_basicP = &host.basic;
    // These pointers refer to this object's own array, so later changes to param_values are seen
    // through params.
    for (std::size_t i = 0; i < params.size(); ++i) params[i] = &param_values[i];
    SetParamValues(ObliqueHexLook());

    std::memset(&pre_render_input, 0, sizeof pre_render_input);
    std::memset(&pre_render_output, 0, sizeof pre_render_output);
    std::memset(&smart_input, 0, sizeof smart_input);
    pre_render_callbacks.checkout_layer = CheckoutLayer;
    pre_render_extra = {&pre_render_input, &pre_render_output, &pre_render_callbacks};
    smart_callbacks = {CheckoutLayerPixels, CheckinLayerPixels, CheckoutOutput};
    smart_extra = {&smart_input, &smart_callbacks};
    // Registered last, so callbacks find only a fully set up effect and an exception earlier on
    // leaves no stale address behind.
    const std::lock_guard lock(g_effects_mutex);
    g_live_effects.insert(this);
}

TestEffect::~TestEffect() {
    // Runs while the effect is still registered, so a callback made by the plug-in's delete
    // function would still find it.
    DeletePreRenderData();
    const std::lock_guard lock(g_effects_mutex);
    g_live_effects.erase(this);
}

void TestEffect::DeletePreRenderData() {
    // Without a delete function the pointer is merely dropped.
    if (pre_render_output.pre_render_data != nullptr &&
        pre_render_output.delete_pre_render_data_func != nullptr) {
        pre_render_output.delete_pre_render_data_func(pre_render_output.pre_render_data);
    }
    // Both pointers are cleared, so calling this again, as the destructor does, cannot free the
    // data twice.
    pre_render_output.pre_render_data = nullptr;
    smart_input.pre_render_data = nullptr;
}

void TestEffect::SetParamValues(const EffectValues& values) {
    const EffectParams resolved_params(values);
    // Entries below GRID_GROUP_START keep their current contents.
    for (int index = GRID_GROUP_START; index < PARAM_COUNT; ++index) {
        param_values[static_cast<std::size_t>(index)] =
            resolved_params.defs[static_cast<std::size_t>(index)];
    }
}

// Copies the world's description but not its pixels, so the buffer behind it must outlive its use
// by the command.
void TestEffect::SetInputLayer(const PF_EffectWorld& world) { param_values[INPUT].u.ld = world; }

// Matches the whole string: "checkout_param 3" does not count checkouts of other indices.
int TestEffect::Count(const std::string& event) const {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
}

// A missing event sorts after every recorded one, so an order test such as IndexOf(a) < IndexOf(b)
// also holds when only b is absent; use Count to show that b happened.
std::size_t TestEffect::IndexOf(const std::string& event) const {
    return static_cast<std::size_t>(std::find(events.begin(), events.end(), event) -
                                    events.begin());
}

}  // namespace trellisant::testing
