/*
 * Calls the plug-in's two entry points against a fake host and checks what they return, what they
 * write and what they give back. Each test arranges a TestHost and an effect, lets one command
 * run, and then compares the returned code with the host's records of suites, checkouts and
 * allocations. The failure tests share CommandSetup, which prepares enough state for any handled
 * command to reach its host calls. They differ in how the host fails: by throwing, by returning a
 * code, by lacking a function, or by handing out a suite together with an error.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "host/entry.h"
#include "host/render_commands.h"
#include "tests/host/allocation_failures.h"
#include "tests/host/test_host.h"

namespace trellisant::testing {
namespace {

constexpr const char* kAboutText =
    "ZN Trellisant v1.0.0 - Vorlenby\rDraws the lines of a Square / Diamond / Triangle / Hex "
    "grid.";

// Compares raw bytes, so a write to any field or to the padding counts as a difference.
bool SameBytes(const PF_OutData& a, const PF_OutData& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(EffectMain, CommandsWithoutHandlerReturnZeroAndTouchNothing) {
    std::vector<PF_Cmd> commands = {-1, -24, INT_MIN, 25, 26, 100, INT_MAX};
    // Adds 18 commands to the seven above: 2 to 22 without 4, 11 and 14. The numbers 0, 1, 23 and
    // 24 are also left out, as the other tests cover the handled commands.
    for (PF_Cmd cmd = 2; cmd <= 22; ++cmd) {
        if (cmd != 4 && cmd != 11 && cmd != 14) commands.push_back(cmd);
    }
    TestHost host;
    for (PF_Cmd cmd : commands) {
        SCOPED_TRACE("command " + std::to_string(cmd));
        TestEffect effect(host);
        // With a non-zero fill, a handler that merely cleared a field would be noticed too.
        std::memset(&effect.out_data, 0xA5, sizeof effect.out_data);
        const PF_OutData before = effect.out_data;
        EXPECT_EQ(EffectMain(cmd, &effect.in_data, &effect.out_data, effect.params.data(), nullptr,
                             &effect.smart_extra),
                  PF_Err_NONE);
        EXPECT_TRUE(SameBytes(effect.out_data, before));
        EXPECT_TRUE(effect.events.empty());
    }
    // One host serves the whole loop, so this covers the suite traffic of all the commands
    // together.
    EXPECT_TRUE(host.suite_events.empty());
}

TEST(EffectMain, GlobalSetupReplacesVersionAndFlags) {
    PF_OutData out;
    std::memset(&out, 0, sizeof out);
    // The preset bits are absent from the expected values, so combining the flags with the old
    // ones instead of replacing them would fail the checks below.
    out.out_flags = 0x7;
    out.out_flags2 = 0x10000;
    out.my_version = 99;
    out.num_params = 5;
    std::strcpy(out.return_msg, "kept");
    // The input data is null here, so global setup has to work from the output structure alone.
    EXPECT_EQ(EffectMain(PF_Cmd_GLOBAL_SETUP, nullptr, &out, nullptr, nullptr, nullptr),
              PF_Err_NONE);
    EXPECT_EQ(out.my_version, 0x00080601u);
    EXPECT_EQ(out.out_flags, 0x04000000);
    EXPECT_EQ(out.out_flags2, 0x08001408);
    EXPECT_EQ(out.num_params, 5);
    EXPECT_STREQ(out.return_msg, "kept");
}

TEST(EffectMain, AboutFormatsTheAboutText) {
    TestHost host;
    TestEffect effect(host);
    EXPECT_EQ(
        EffectMain(PF_Cmd_ABOUT, &effect.in_data, &effect.out_data, nullptr, nullptr, nullptr),
        PF_Err_NONE);
    EXPECT_STREQ(effect.out_data.return_msg, kAboutText);
    // Three integer conversions for the three integers the text shows, and
    // nothing the host's sprintf would read beyond them.
    EXPECT_EQ(host.sprintf_formats,
              std::vector<std::string>{"ZN Trellisant v%d.%d.%d - Vorlenby\rDraws the lines of a "
                                       "Square / Diamond / Triangle / Hex grid."});
    EXPECT_EQ(host.acquired["PF ANSI Suite 1"], 1);
    EXPECT_TRUE(host.SuitesBalanced());
}

TEST(EffectMain, AboutWithoutAnsiSuiteReturns516AndLeavesTheMessage) {
    struct Case {
        const char* what;
        bool no_basic_suite;
        SPErr refusal;  // AcquireSuite's code for the ANSI suite; 0: success without table
    };
    const Case cases[] = {{"no basic suite", true, 0},
                          {"ANSI suite refused", false, 1},
                          {"ANSI suite missing without an error", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host;
        // An entry with code 0 still counts as a refusal: AcquireSuite then reports success but
        // delivers no table, so a check of the code alone would not be enough.
        if (!c.no_basic_suite) host.refused_suites[kPFANSISuite] = c.refusal;
        TestEffect effect(host);
        if (c.no_basic_suite) effect.in_data.pica_basicP = nullptr;
        std::strcpy(effect.out_data.return_msg, "host text");
        EXPECT_EQ(
            EffectMain(PF_Cmd_ABOUT, &effect.in_data, &effect.out_data, nullptr, nullptr, nullptr),
            PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_STREQ(effect.out_data.return_msg, "host text");
        EXPECT_TRUE(host.SuitesBalanced());
    }
}

// Holds what the last registration call passed. The strings are copies, so they stay valid after
// the entry point returns.
struct Registration {
    int calls = 0;
    PF_PluginDataPtr host_ptr = nullptr;
    std::string name, match_name, category, entry_point, support_url;
    A_long kind = 0, major = 0, minor = 0, reserved = 0;
};
// The callback is a plain function pointer without a context argument, so its record has to be
// global.
Registration g_registration;

PF_Err RecordRegistration(PF_PluginDataPtr host_ptr, const A_u_char* name,
                          const A_u_char* match_name, const A_u_char* category,
                          const A_u_char* entry_point, A_long kind, A_long major, A_long minor,
                          A_long reserved, const A_u_char* support_url) {
    auto text = [](const A_u_char* s) { return std::string(reinterpret_cast<const char*>(s)); };
    // The old count is read before the assignment replaces the whole record, so a second call
    // would show up as 2.
    g_registration = {g_registration.calls + 1,
                      host_ptr,
                      text(name),
                      text(match_name),
                      text(category),
                      text(entry_point),
                      text(support_url),
                      kind,
                      major,
                      minor,
                      reserved};
    // An arbitrary code, which lets the test see that the entry point passes on the callback's
    // result instead of a zero of its own.
    return 1234;
}

TEST(PluginDataEntryFunction2, RegistersTheIdentityOnceAndReturnsTheCallbackResult) {
    // Cleared first so that the count starts at 0 even when the tests are repeated in one process.
    g_registration = {};
    // Only its address matters: it must reach the callback unchanged.
    int host_token = 0;
    EXPECT_EQ(PluginDataEntryFunction2(&host_token, RecordRegistration, nullptr, "host", "1.0"),
              1234);
    EXPECT_EQ(g_registration.calls, 1);
    EXPECT_EQ(g_registration.host_ptr, &host_token);
    EXPECT_EQ(g_registration.name, "ZN Trellisant");
    EXPECT_EQ(g_registration.match_name, "ZN_Trellisant");
    EXPECT_EQ(g_registration.category, "Vorlenby");
    EXPECT_EQ(g_registration.entry_point, "EffectMain");
    EXPECT_EQ(g_registration.kind, 0x65464B54);
    EXPECT_EQ(g_registration.major, 13);
    EXPECT_EQ(g_registration.minor, 29);
    EXPECT_EQ(g_registration.reserved, 8);
    EXPECT_EQ(g_registration.support_url, "");
}

// Sets up an effect so that the chosen command reaches its handler's host
// calls: buffers for the renders, the pre-render data for the smart render.
struct CommandSetup {
    explicit CommandSetup(TestHost& host)
        : effect(host), layer(8, 6, PF_PixelFormat_ARGB32), output(8, 6, PF_PixelFormat_ARGB32) {
        layer.FillPattern(1);
        // The plain render takes its input from the parameters, the smart render from the layer
        // pointer set next, so both are given the same world.
        effect.SetInputLayer(layer.world);
        effect.layer = &layer.world;
        effect.output = &output.world;
        effect.smart_input.output_request.rect = {0, 0, 8, 6};
        // Stands in for the result of a pre-render, so that the smart render can run by itself. It
        // points to a member and not to memory from the plug-in.
        effect.smart_input.pre_render_data = &granted;
    }
    PF_Err Run(PF_Cmd cmd) {
        // The two smart commands expect different structures behind the same untyped pointer, so
        // the command decides which one is passed. The other commands also get the smart render's
        // structure.
        void* extra = cmd == PF_Cmd_SMART_PRE_RENDER ? static_cast<void*>(&effect.pre_render_extra)
                                                     : static_cast<void*>(&effect.smart_extra);
        return EffectMain(cmd, &effect.in_data, &effect.out_data, effect.params.data(),
                          &output.world, extra);
    }
    TestEffect effect;
    TestWorld layer;
    TestWorld output;
    PreRenderRect granted{0, 0, 8, 6};
};

// What each handler's host calls do when the host raises something that is
// not an error code: EffectMain answers 512, and whatever the handler held
// has been given back.
TEST(EffectMain, NonIntegerExceptionsBecome512) {
    // Pairs each handled command that calls the host with one function it calls on its way. Global
    // setup is missing because it makes no such call.
    struct Case {
        PF_Cmd cmd;
        const char* throwing_host_function;
    };
    const Case cases[] = {{PF_Cmd_ABOUT, "sprintf"},
                          {PF_Cmd_PARAMS_SETUP, "add_param"},
                          {PF_Cmd_RENDER, "iterate"},
                          {PF_Cmd_UPDATE_PARAMS_UI, "PF_UpdateParamUI"},
                          {PF_Cmd_SMART_PRE_RENDER, "checkout_layer"},
                          {PF_Cmd_SMART_RENDER, "iterate"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("command " + std::to_string(c.cmd));
        TestHost host;
        host.throw_in = c.throwing_host_function;
        CommandSetup setup(host);
        // Taken after the setup is built, so that a difference can only come from the command
        // itself. For the pre-render this shows that its data is freed when the layer checkout
        // throws.
        const int live_before = NothrowAllocationsLive();
        EXPECT_EQ(setup.Run(c.cmd), PF_Err_INTERNAL_STRUCT_DAMAGED);
        EXPECT_TRUE(host.SuitesBalanced());
        EXPECT_EQ(NothrowAllocationsLive(), live_before);
        // Commands that check out no pixels pass with 0 on both sides. For the smart render this
        // shows that pixels checked out before iterate threw are returned.
        EXPECT_EQ(setup.effect.Count("checkin_layer_pixels"),
                  setup.effect.Count("checkout_layer_pixels"));
        EXPECT_TRUE(setup.effect.checked_out.empty());
    }
}

TEST(EffectMain, RaisedAndReturnedCodesPassThrough) {
    {
        SCOPED_TRACE("a missing iterate suite raises 516");
        // Both render commands use 8-bit worlds here, so refusing the 8-bit iterate suite stops
        // either of them.
        for (PF_Cmd cmd : {PF_Cmd_RENDER, PF_Cmd_SMART_RENDER}) {
            TestHost host;
            host.refused_suites[kPFIterate8Suite] = 1;
            CommandSetup setup(host);
            const int live_before = NothrowAllocationsLive();
            EXPECT_EQ(setup.Run(cmd), PF_Err_BAD_CALLBACK_PARAM);
            EXPECT_TRUE(host.SuitesBalanced());
            EXPECT_EQ(NothrowAllocationsLive(), live_before);
        }
    }
    {
        SCOPED_TRACE("a missing Param Utils suite raises 516");
        TestHost host;
        host.refused_suites[kPFParamUtilsSuite] = 1;
        CommandSetup setup(host);
        EXPECT_EQ(setup.Run(PF_Cmd_UPDATE_PARAMS_UI), PF_Err_BAD_CALLBACK_PARAM);
        // The command ends before any parameter is updated, so the user interface is not left half
        // changed.
        EXPECT_TRUE(host.updated_params.empty());
    }
    {
        SCOPED_TRACE("returned codes");
        TestHost host;
        // The codes 37 and 41 match no code the plug-in is expected to produce itself, so seeing
        // them proves that the host's value came through unchanged.
        host.iterate_error = 37;
        CommandSetup setup(host);
        EXPECT_EQ(setup.Run(PF_Cmd_RENDER), 37);
        // The same setup runs three commands in a row, so a failed render must not disturb the
        // next command.
        EXPECT_EQ(setup.Run(PF_Cmd_SMART_RENDER), 37);
        // Parameter 2 is one whose refusal ends the setup at once, so its code is the result.
        setup.effect.fail_add_of_id = 2;
        setup.effect.add_error = 41;
        EXPECT_EQ(setup.Run(PF_Cmd_PARAMS_SETUP), 41);
    }
}

// A function missing from a host table is refused like a missing record:
// 516 before the handler takes anything it could not give back. Functions of
// suites the plug-in can do without only skip what needs them.
TEST(EffectMain, MissingHostFunctionsAreRefusedLikeMissingRecords) {
    // Describes one missing function, the command that needs it and the expected answer. The
    // lambdas capture nothing and therefore convert to the plain function pointer in arrange.
    struct Case {
        const char* what;
        PF_Cmd cmd;
        void (*arrange)(TestHost&, CommandSetup&);
        PF_Err result;
    };
    constexpr PF_Err kBad = PF_Err_BAD_CALLBACK_PARAM;
    const Case cases[] = {
        {"AcquireSuite", PF_Cmd_ABOUT,
         [](TestHost& h, CommandSetup&) { h.basic.AcquireSuite = nullptr; }, kBad},
        {"ReleaseSuite", PF_Cmd_ABOUT,
         [](TestHost& h, CommandSetup&) { h.basic.ReleaseSuite = nullptr; }, kBad},
        {"sprintf", PF_Cmd_ABOUT, [](TestHost& h, CommandSetup&) { h.ansi.sprintf = nullptr; },
         kBad},
        {"add_param", PF_Cmd_PARAMS_SETUP,
         [](TestHost&, CommandSetup& s) { s.effect.in_data.inter.add_param = nullptr; }, kBad},
        {"iterate", PF_Cmd_RENDER, [](TestHost& h, CommandSetup&) { h.iterate8.iterate = nullptr; },
         kBad},
        {"PF_GetPixelFormat: iterated as 8-bit", PF_Cmd_RENDER,
         [](TestHost& h, CommandSetup&) { h.world.PF_GetPixelFormat = nullptr; }, PF_Err_NONE},
        {"checkout_layer", PF_Cmd_SMART_PRE_RENDER,
         [](TestHost&, CommandSetup& s) { s.effect.pre_render_callbacks.checkout_layer = nullptr; },
         kBad},
        {"checkout_layer_pixels", PF_Cmd_SMART_RENDER,
         [](TestHost&, CommandSetup& s) {
             s.effect.smart_callbacks.checkout_layer_pixels = nullptr;
         },
         kBad},
        {"checkin_layer_pixels", PF_Cmd_SMART_RENDER,
         [](TestHost&, CommandSetup& s) {
             s.effect.smart_callbacks.checkin_layer_pixels = nullptr;
         },
         kBad},
        {"checkout_output", PF_Cmd_SMART_RENDER,
         [](TestHost&, CommandSetup& s) { s.effect.smart_callbacks.checkout_output = nullptr; },
         kBad},
        {"checkout_param", PF_Cmd_SMART_RENDER,
         [](TestHost&, CommandSetup& s) { s.effect.in_data.inter.checkout_param = nullptr; }, kBad},
        {"checkin_param", PF_Cmd_SMART_RENDER,
         [](TestHost&, CommandSetup& s) { s.effect.in_data.inter.checkin_param = nullptr; }, kBad},
        {"iterate in the smart render", PF_Cmd_SMART_RENDER,
         [](TestHost& h, CommandSetup&) { h.iterate8.iterate = nullptr; }, kBad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host;
        CommandSetup setup(host);
        // Runs after the setup is complete, because it removes functions from tables the
        // constructors have already filled.
        c.arrange(host, setup);
        // The message and the parameter count are given recognizable values, which shows that a
        // refused command leaves both alone.
        std::strcpy(setup.effect.out_data.return_msg, "host text");
        setup.effect.out_data.num_params = 77;
        const int live_before = NothrowAllocationsLive();
        EXPECT_EQ(setup.Run(c.cmd), c.result);
        // Refused cases must stop before any pixel is iterated, including those where the missing
        // function would be needed only after the render.
        EXPECT_EQ(setup.effect.Count("iterate"), c.result == PF_Err_NONE ? 1 : 0);
        EXPECT_STREQ(setup.effect.out_data.return_msg, "host text");
        EXPECT_EQ(setup.effect.out_data.num_params, 77);
        EXPECT_TRUE(host.SuitesBalanced());
        EXPECT_EQ(NothrowAllocationsLive(), live_before);
        EXPECT_EQ(setup.effect.Count("checkin_layer_pixels"),
                  setup.effect.Count("checkout_layer_pixels"));
        EXPECT_TRUE(setup.effect.checked_out.empty());
    }
}

// A host may hand out a table and still answer with an error code. A suite
// the command cannot do without is then not trusted (nor given back, as it
// was not acquired); an optional one is used and released, since only
// whether a table came back matters for it.
TEST(EffectMain, SuitesHandedOutWithAnErrorCode) {
    {
        SCOPED_TRACE("the ANSI suite");
        TestHost host;
        // The host returns a table together with error code 3.
        host.suites_with_error[kPFANSISuite] = 3;
        CommandSetup setup(host);
        std::strcpy(setup.effect.out_data.return_msg, "host text");
        EXPECT_EQ(setup.Run(PF_Cmd_ABOUT), PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_TRUE(host.sprintf_formats.empty());
        EXPECT_STREQ(setup.effect.out_data.return_msg, "host text");
        // Releasing a suite whose acquisition reported an error would unbalance the host's count,
        // so no release may be recorded at all.
        EXPECT_EQ(host.released.count("PF ANSI Suite 1"), 0u);
    }
    {
        SCOPED_TRACE("the World suite");
        TestHost host;
        host.suites_with_error[kPFWorldSuite] = 3;
        TestEffect effect(host);
        // Float worlds make the use of the World suite visible: if its answer were ignored, the
        // render would fall back to 8-bit and call a different iterate suite.
        TestWorld layer(5, 4, PF_PixelFormat_ARGB128);
        TestWorld output(5, 4, PF_PixelFormat_ARGB128);
        effect.SetInputLayer(layer.world);
        EXPECT_EQ(EffectMain(PF_Cmd_RENDER, &effect.in_data, &effect.out_data, effect.params.data(),
                             &output.world, nullptr),
                  PF_Err_NONE);
        // Stops the test here if nothing was iterated, as the next line reads the first call.
        ASSERT_EQ(effect.iterate_calls.size(), 1u);
        EXPECT_EQ(effect.iterate_calls[0].suite, kPFIterateFloatSuite);
        EXPECT_EQ(host.released["PF World Suite 2"], 1);
        EXPECT_TRUE(host.SuitesBalanced());
    }
    {
        SCOPED_TRACE("the AEGP suites");
        TestHost host;
        // All four suites report an error at once, yet the update must still use them: one flag
        // change is made and the one effect reference obtained for it is disposed of.
        for (const char* name :
             {kAEGPEffectSuite, kAEGPPFInterfaceSuite, kAEGPStreamSuite, kAEGPDynamicStreamSuite}) {
            host.suites_with_error[name] = 3;
        }
        CommandSetup setup(host);
        EXPECT_EQ(setup.Run(PF_Cmd_UPDATE_PARAMS_UI), PF_Err_NONE);
        EXPECT_EQ(host.dynamic_flag_calls.size(), 1u);
        EXPECT_EQ(host.disposed_effects.size(), 1u);
        EXPECT_TRUE(host.SuitesBalanced());
    }
}

}  // namespace
}  // namespace trellisant::testing
