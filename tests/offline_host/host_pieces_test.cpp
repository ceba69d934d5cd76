// The offline host's pieces: values from a parameter table, keyframes, row
// banding and the worker pool, 16-bit scale conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "offline_host/hosting/host_params.h"
#include "offline_host/hosting/image.h"
#include "offline_host/hosting/text_values.h"
#include "offline_host/hosting/worker_pool.h"

namespace trellisant::offline {
namespace {

// A table declaring one parameter of each settable type.
std::vector<HostParam> MakeTable() {
    // The order of the AddDeclaredParam calls fixes each parameter's index, with the layer at 0.
    // The enum after this function repeats that order and must change with it.
    std::vector<HostParam> table;
    PF_ParamDef def{};
    def.param_type = PF_Param_LAYER;
    AddDeclaredParam(table, def);

    // Start again from zero for each parameter: the type-specific settings share a union, so the
    // last parameter's limits or default would otherwise show through in the next one.
    def = PF_ParamDef{};
    def.param_type = PF_Param_POPUP;
    std::strcpy(def.name, "Blend Mode");
    // The count of five includes the divider "(-", which is choice 3. "Soft Light" is therefore 4
    // and "Dither Only" 5.
    def.u.pd = PF_PopupDef{1, 5, 1, "None|Normal|(-|Soft Light|Dither Only"};
    AddDeclaredParam(table, def);

    def = PF_ParamDef{};
    def.param_type = PF_Param_FLOAT_SLIDER;
    std::strcpy(def.name, "Cell Size");
    def.u.fs_d.valid_min = 2;
    def.u.fs_d.valid_max = 8000;
    def.u.fs_d.dephault = 100;
    AddDeclaredParam(table, def);

    def = PF_ParamDef{};
    def.param_type = PF_Param_SLIDER;
    std::strcpy(def.name, "Dither Seed");
    def.u.sd.valid_min = 0;
    def.u.sd.valid_max = 9999;
    AddDeclaredParam(table, def);

    def = PF_ParamDef{};
    def.param_type = PF_Param_CHECKBOX;
    std::strcpy(def.name, "Antialiasing");
    AddDeclaredParam(table, def);

    def = PF_ParamDef{};
    def.param_type = PF_Param_COLOR;
    std::strcpy(def.name, "Line Color");
    AddDeclaredParam(table, def);

    def = PF_ParamDef{};
    def.param_type = PF_Param_POINT;
    std::strcpy(def.name, "Grid Center");
    // The default is a 16.16 fixed-point percentage, so 50 << 16 means 50% on each axis, which is
    // 960,540 on a 1920x1080 layer.
    def.u.td.x_dephault = def.u.td.y_dephault = 50 << 16;
    AddDeclaredParam(table, def);

    def = PF_ParamDef{};
    def.param_type = PF_Param_ANGLE;
    std::strcpy(def.name, "Grid Rotation");
    AddDeclaredParam(table, def);
    return table;
}

// Indices into the table from MakeTable, starting at 1 because the layer holds slot 0.
enum { POPUP = 1, FLOAT_SLIDER, SLIDER, CHECKBOX, COLOR, POINT, ANGLE };

TEST(ParamTable, ParsesEachTypeAndRejectsBadValues) {
    const std::vector<HostParam> table = MakeTable();
    // The divider stays in the list of choices so that positions still match choice numbers. This
    // is an ASSERT because the popup cases below rely on it.
    ASSERT_EQ(table[POPUP].choices.size(), 5u);
    struct Case {
        int param;
        const char* text;
        std::optional<std::array<double, 4>> value;  // nullopt: must be rejected
        const char* message;                         // part of the rejection
    };
    // Limits are inclusive: 2 and 8000 pass while 1.999 and 8000.5 do not, and a bad number is
    // refused, never clamped. The divider can be picked neither by number nor by its text, and the
    // list of choices in the error leaves it out. A colour needs its # and six or eight hex
    // digits, with alpha first when there are eight. Points and angles are bounded although
    // MakeTable sets no limits for them.
    const Case cases[] = {
        {POPUP, "soft light", std::array<double, 4>{4}, ""},
        {POPUP, "SOFT LIGHT", std::array<double, 4>{4}, ""},
        {POPUP, "5", std::array<double, 4>{5}, ""},
        {POPUP, "3", std::nullopt, "divider"},
        {POPUP, "(-", std::nullopt, "unknown choice"},
        {POPUP, "6", std::nullopt, "outside 1..5"},
        {POPUP, "0", std::nullopt, "outside"},
        {POPUP, "Hard Light", std::nullopt, "choices: None, Normal, Soft Light, Dither Only"},
        {FLOAT_SLIDER, "2", std::array<double, 4>{2}, ""},
        {FLOAT_SLIDER, "8000", std::array<double, 4>{8000}, ""},
        {FLOAT_SLIDER, "1.999", std::nullopt, "below the valid minimum 2"},
        {FLOAT_SLIDER, "8000.5", std::nullopt, "above the valid maximum 8000"},
        {FLOAT_SLIDER, "abc", std::nullopt, "not a number"},
        {FLOAT_SLIDER, "nan", std::nullopt, "not a number"},
        {FLOAT_SLIDER, "inf", std::nullopt, "not a number"},
        {FLOAT_SLIDER, "12px", std::nullopt, "not a number"},
        {SLIDER, "7", std::array<double, 4>{7}, ""},
        {SLIDER, "7.5", std::nullopt, "whole number"},
        {SLIDER, "10000", std::nullopt, "above the valid maximum 9999"},
        {SLIDER, "-1", std::nullopt, "below"},
        {CHECKBOX, "off", std::array<double, 4>{0}, ""},
        {CHECKBOX, "TRUE", std::array<double, 4>{1}, ""},
        {CHECKBOX, "0", std::array<double, 4>{0}, ""},
        {CHECKBOX, "yes", std::nullopt, "not on, off"},
        {COLOR, "#FF8000", std::array<double, 4>{255, 255, 128, 0}, ""},
        {COLOR, "#80ff8000", std::array<double, 4>{128, 255, 128, 0}, ""},
        {COLOR, "FF8000", std::nullopt, "#RRGGBB"},
        {COLOR, "#FF80", std::nullopt, "#RRGGBB"},
        {COLOR, "#GG8000", std::nullopt, "#RRGGBB"},
        {POINT, "960,540", std::array<double, 4>{960, 540}, ""},
        {POINT, "-10.5, 3", std::array<double, 4>{-10.5, 3}, ""},
        {POINT, "960", std::nullopt, "x,y"},
        {POINT, "40000,0", std::nullopt, "above the valid maximum 32767"},
        {ANGLE, "30", std::array<double, 4>{30}, ""},
        {ANGLE, "-720", std::array<double, 4>{-720}, ""},
        {ANGLE, "1e9", std::nullopt, "above"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(table[static_cast<std::size_t>(c.param)].def.name) + " <- \"" +
                     c.text + "\"");
        const HostParam& param = table[static_cast<std::size_t>(c.param)];
        if (c.value) {
            // All four slots are compared, so those beyond the type's own values must be zero.
            EXPECT_EQ(ParseParamValue(param, c.text).v, *c.value);
        } else {
            try {
                ParseParamValue(param, c.text);
                ADD_FAILURE() << "accepted";
            } catch (const ValueError& error) {
                // The reason is matched in part, but the parameter name and the way what() joins
                // the two are checked exactly.
                EXPECT_NE(error.reason.find(c.message), std::string::npos) << error.what();
                EXPECT_EQ(error.param_name, param.def.name);
                EXPECT_EQ(std::string(error.what()),
                          "\"" + error.param_name + "\": " + error.reason);
            }
        }
    }
}

TEST(ParamTable, DeliversValuesInTheHostEncodings) {
    const std::vector<HostParam> table = MakeTable();
    // One definition receives every delivery in turn. Each call overwrites the shared union, so
    // its result has to be checked before the next call.
    PF_ParamDef def{};
    // Points are delivered in downsampled layer pixels, 16.16 fixed point.
    DeliverValue(table[POINT], ParamValue{{960.5, 540}}, 0.5, 1.0 / 3.0, def);
    // x is 960.5 * 0.5 = 480.25 and y is 540 / 3 = 180; multiplying by 65536 gives the fixed-point
    // form. The quarter pixel shows that the fraction is kept.
    EXPECT_EQ(def.u.td.x_value, 480.25 * 65536);
    EXPECT_EQ(def.u.td.y_value, 180 * 65536);
    DeliverValue(table[ANGLE], ParamValue{{-22.5}}, 1, 1, def);
    EXPECT_EQ(def.u.ad.value, -22.5 * 65536);
    DeliverValue(table[COLOR], ParamValue{{255, 255, 128, 0}}, 1, 1, def);
    EXPECT_EQ(def.u.cd.value.alpha, 255);
    EXPECT_EQ(def.u.cd.value.red, 255);
    EXPECT_EQ(def.u.cd.value.green, 128);
    EXPECT_EQ(def.u.cd.value.blue, 0);
    DeliverValue(table[POPUP], ParamValue{{4}}, 1, 1, def);
    EXPECT_EQ(def.u.pd.value, 4);
    // A delivered popup carries its choice names as well as its number.
    EXPECT_STREQ(def.u.pd.namesptr, "None|Normal|(-|Soft Light|Dither Only");
    // Out-of-range numbers clamp instead of overflowing the conversion.
    DeliverValue(table[POINT], ParamValue{{1e300, -1e300}}, 1, 1, def);
    EXPECT_EQ(def.u.td.x_value, INT32_MAX);
    EXPECT_EQ(def.u.td.y_value, INT32_MIN);
    // The point default is a percentage of the layer size.
    EXPECT_EQ(DefaultValue(table[POINT], 1920, 1080).v, (std::array<double, 4>{960, 540}));
}

TEST(Keyframes, InterpolateLinearlyAndHoldOutside) {
    const std::vector<HostParam> table = MakeTable();
    ParamTrack track;
    track.value.v[0] = 5;
    EXPECT_EQ(ValueAt(table[ANGLE], track, 3.0).v[0], 5);  // no keys: the static value
    // The keys are added out of time order on purpose: interpolation needs them sorted, so
    // AddKeyframe has to put each in its place. From the first key on, the static value 5 no
    // longer counts.
    AddKeyframe(track, Keyframe{2.0, ParamValue{{90}}});
    AddKeyframe(track, Keyframe{0.0, ParamValue{{0}}});
    AddKeyframe(track, Keyframe{4.0, ParamValue{{-90}}});
    struct Case {
        double seconds;
        double expected;
    };
    // At 0.5 s a quarter of the way from 0 to 90 is done, giving 22.5; at 3 s the value is halfway
    // from 90 to -90, giving 0. Before the first key and after the last, the nearest key's value
    // holds.
    for (const Case c : {Case{-1, 0}, Case{0, 0}, Case{0.5, 22.5}, Case{2, 90}, Case{3, 0},
                         Case{4, -90}, Case{9, -90}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_DOUBLE_EQ(ValueAt(table[ANGLE], track, c.seconds).v[0], c.expected);
    }
    // Two keys at one time would leave a segment of zero length to interpolate over. With 100 in
    // place of 90, the value at 1 s is halfway from 0 to 100, so 50.
    AddKeyframe(track, Keyframe{2.0, ParamValue{{100}}});  // same time replaces
    EXPECT_EQ(track.keys.size(), 3u);
    EXPECT_DOUBLE_EQ(ValueAt(table[ANGLE], track, 1).v[0], 50);

    // Popups hold the last key instead of passing through other choices.
    ParamTrack popup;
    AddKeyframe(popup, Keyframe{0.0, ParamValue{{1}}});
    AddKeyframe(popup, Keyframe{1.0, ParamValue{{5}}});
    // Linear interpolation would give 1 + 0.99 * 4 = 4.96 here, and would pass the divider, choice
    // 3, on the way.
    EXPECT_EQ(ValueAt(table[POPUP], popup, 0.99).v[0], 1);
    EXPECT_EQ(ValueAt(table[POPUP], popup, 1.0).v[0], 5);
}

TEST(Images, DownsampledSizeRoundsLikeTheEffect) {
    // Rounds to the nearest pixel with halves going up: 1921 / 2 = 960.5 gives 961, and 100 / 3
    // gives 33.
    EXPECT_EQ(DownsampledSize(1921, PF_RationalScale{1, 2}), 961);
    EXPECT_EQ(DownsampledSize(100, PF_RationalScale{1, 3}), 33);
    EXPECT_EQ(DownsampledSize(1920, PF_RationalScale{1, 1}), 1920);
    // 1 / 16 would round to 0, but a size is held to at least one pixel.
    EXPECT_EQ(DownsampledSize(1, PF_RationalScale{1, 16}), 1);
    // The effect reads the denominator as signed, so 2^31 and more count as
    // 1, like 0 (the plug-in's pre-render tests hold the same cases).
    EXPECT_EQ(DownsampledSize(50, PF_RationalScale{1, 0}), 50);
    EXPECT_EQ(DownsampledSize(50, PF_RationalScale{1, 0x80000000u}), 50);
    EXPECT_EQ(DownsampledSize(40, PF_RationalScale{1, 0xFFFFFFFFu}), 40);
    // The largest denominator that is still positive when read as signed, so it does divide, and
    // the lower bound of one pixel applies.
    EXPECT_EQ(DownsampledSize(50, PF_RationalScale{1, 0x7FFFFFFFu}), 1);
}

TEST(Messages, LongValuesAreCutKeepingTheirStartAndLength) {
    const std::string value(100000, 'A');
    // The byte count stands outside the quotes and gives the full length, so it can't be mistaken
    // for part of the value.
    EXPECT_EQ(Quoted(value), "\"" + std::string(60, 'A') + "...\" (100000 bytes)");
    // A value exactly at the limit is echoed whole, with no dots and no count.
    EXPECT_EQ(Quoted(std::string(kMaxEchoedBytes, 'b')),
              "\"" + std::string(kMaxEchoedBytes, 'b') + "\"");
    // A UTF-8 character is kept whole or not at all: 59 bytes, then a
    // two-byte character that would straddle the cut.
    const std::string accented = std::string(59, 'a') + "\xC3\xA9" + std::string(300, 'z');
    // The two-byte character would take bytes 60 and 61, so the cut moves back to 59. The count is
    // still that of the whole text: 59 + 2 + 300 = 361.
    EXPECT_EQ(ShortenedText(accented), std::string(59, 'a') + "... (361 bytes)");
    // Only the overlong word is shortened; the words around it, which say what went wrong,
    // survive.
    EXPECT_EQ(ShortenedWords("--depth: " + value + " not in {8,16,32}"),
              "--depth: " + std::string(60, 'A') + "... (100000 bytes) not in {8,16,32}");
}

TEST(Images, SixteenBitScaleRoundTripsEveryHostValue) {
    // Files use 0 to 65535 and the host 0 to 32768, so both ends must map exactly for black and
    // full white to stay what they are.
    EXPECT_EQ(FileToHost16(0), 0);
    EXPECT_EQ(FileToHost16(65535), 32768);
    EXPECT_EQ(HostToFile16(32768), 65535);
    EXPECT_EQ(HostToFile16(16384), 32768);  // 16384 * 65535 / 32768 = 32767.5, rounded up
    // The loop includes 32768, the host's full value. The file scale is the finer one, so no host
    // value may be lost on the way there and back.
    for (int v = 0; v <= 32768; ++v) {
        ASSERT_EQ(FileToHost16(HostToFile16(static_cast<A_u_short>(v))), v) << v;
    }
    // The other direction can't be lossless, so the test asks for the nearest host value instead.
    // File value 1 is just over 0.5 on the host scale and must become 1, since 0 would be more
    // than half a step away.
    for (int v = 0; v <= 65535; ++v) {
        const double exact = v * 32768.0 / 65535.0;
        ASSERT_LE(std::abs(FileToHost16(static_cast<A_u_short>(v)) - exact), 0.5) << v;
    }
}

TEST(RowBands, CoverEveryRowOnceInOrder) {
    struct Case {
        int first;
        int end;
        int threads;
    };
    // Besides the usual split, these cover more threads than rows, a single row, an empty range
    // and a thread count of 0.
    for (const Case c :
         {Case{0, 1080, 2}, Case{5, 8, 16}, Case{0, 1, 1}, Case{10, 10, 4}, Case{0, 7, 0}}) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.end) + " x" +
                     std::to_string(c.threads));
        const std::vector<RowBand> bands = SplitRows(c.first, c.end, c.threads);
        // Tracks where the next band has to begin. Each band starting where the one before ended
        // rules out gaps, overlaps and rows out of order.
        int next = c.first;
        for (const RowBand& band : bands) {
            EXPECT_EQ(band.first_row, next);
            EXPECT_GT(band.end_row, band.first_row);
            next = band.end_row;
        }
        EXPECT_EQ(next, std::max(c.first, c.end));
        // No more bands than rows, which also means an empty range gives no bands at all.
        EXPECT_LE(bands.size(), static_cast<std::size_t>(std::max(c.end - c.first, 0)));
    }
    EXPECT_EQ(SplitRows(0, 1080, 2).size(), 8u);  // about four bands a thread
}

TEST(WorkerPool, RunsEveryTaskOnceOnAnyNumberOfThreads) {
    for (int threads : {1, 2, 5}) {
        WorkerPool pool(threads);
        // Repeated rounds on one pool check that its threads take up new work after finishing a
        // run, not just the first time.
        for (int round = 0; round < 20; ++round) {
            std::vector<std::atomic<int>> runs(37);
            // The tasks write to a vector local to this round, so Run may return only once all of
            // them have finished. The counts are read straight afterwards on the same assumption.
            pool.Run(37, [&](int i) { ++runs[static_cast<std::size_t>(i)]; });
            for (std::size_t i = 0; i < runs.size(); ++i)
                ASSERT_EQ(runs[i].load(), 1) << threads << " " << i;
        }
        // A Run from inside a task runs inline rather than deadlocking.
        std::atomic<int> inner{0};
        // Three outer tasks each run four inner ones, so 12 in all. With the inner Run waiting for
        // threads that are themselves busy in the outer one, neither could end.
        pool.Run(3, [&](int) { pool.Run(4, [&](int) { ++inner; }); });
        EXPECT_EQ(inner.load(), 12);
    }
}

#if defined(__linux__)
// A process held to fewer processors (taskset, a container's cpuset) renders
// on no more threads than it may run at once, unless asked.
TEST(WorkerPool, DefaultThreadsFollowTheProcessorsTheProcessMayUse) {
    // Keeps the mask as it was, both to restore it and to work out the expected default at the
    // end.
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    // Processor 0 may be outside the allowed set, so the first permitted one is searched for. The
    // search ends because a running thread is allowed at least one processor.
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // Taken while the thread is held to one processor but compared only after the old mask is
    // back, so the restriction lasts no longer than this call.
    const int held = DefaultThreadCount();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(held, 1);
    // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1.
    const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(DefaultThreadCount(), std::min({hardware, CPU_COUNT(&before), kMostThreads}));
}
#endif

// Run with thread creation failing after TRELLISANT_THREADS_THAT_START
// successes (tests/support/thread_start_limit.c); skipped otherwise.
TEST(WorkerPool, GoesOnWithTheThreadsThatStarted) {
    const char* successes = std::getenv("TRELLISANT_THREADS_THAT_START");
    if (successes == nullptr) GTEST_SKIP() << "runs with thread creation limited";
    // A pool of 8 counts the calling thread and so starts at most 7 more. With 3 successes the
    // result is min(3, 7) + 1 = 4 threads; with 20 it is the full 8.
    const int started = std::min(std::atoi(successes), 7) + 1;  // with the calling thread
    WorkerPool pool(8);
    EXPECT_EQ(pool.RequestedThreads(), 8);
    EXPECT_EQ(pool.Threads(), started);
    // The error is set exactly when fewer threads run than were asked for. The constructor reports
    // the shortfall this way instead of throwing.
    EXPECT_EQ(static_cast<bool>(pool.StartError()), started < 8);
    if (started < 8) {
        EXPECT_EQ(pool.StartError(), std::errc::resource_unavailable_try_again);
    }
    // A smaller pool must still run every task once, even with 0 successes, when the calling
    // thread has to do all the work itself.
    for (int round = 0; round < 20; ++round) {
        std::vector<std::atomic<int>> runs(37);
        pool.Run(37, [&](int i) { ++runs[static_cast<std::size_t>(i)]; });
        for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
    }
}

}  // namespace
}  // namespace trellisant::offline
