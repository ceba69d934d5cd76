#include "offline_host/program/render_sequence.h"

#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#else
#include <unistd.h>
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "offline_host/hosting/path_text.h"
#include "offline_host/image_files/image_encode.h"
#include "offline_host/image_files/image_io.h"
#include "offline_host/image_files/interrupt_cleanup.h"
#include "offline_host/image_files/replace_file.h"
#include "offline_host/program/frame_names.h"

namespace trellisant::offline {

namespace {

// Whether standard error is a terminal (for the progress bar).
bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

void ReportProgress(int done, int total, const std::filesystem::path& file, bool terminal) {
    if (total <= 1) return;
    if (terminal) {
        constexpr int kWidth = 30;
        const int filled = done * kWidth / total;
        std::fprintf(stderr, "\r[%s%s] %d/%d frames",
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), done,
                     total);
        if (done == total) std::fputc('\n', stderr);
    } else {
        std::fprintf(stderr, "frame %d/%d written: %s\n", done, total, PathText(file).c_str());
    }
    std::fflush(stderr);
}

// A frame encoded and waiting for those before it to be written.
struct EncodedFrame {
    std::filesystem::path file;
    std::vector<unsigned char> bytes;
};

// What the threads of a sequence share, under `mutex`.
struct Sequence {
    const std::vector<ParamTrack>& tracks;
    const HostImage& layer;
    int input_width;
    int input_height;
    FrameRequest request;
    FrameRange frames;
    const std::string& output_pattern;
    bool terminal;
    int most_outstanding = 1;  // frames started and not yet written

    std::mutex mutex{};
    std::condition_variable written{};  // next_write moved on, or a frame failed
    int next_start = 0;                 // the next frame to render
    int next_write = 0;                 // the frame whose file is written next
    bool writing = false;               // a thread is writing the encoded frames in turn
    std::map<int, EncodedFrame> encoded{};
    int failed_frame = std::numeric_limits<int>::max();
    std::exception_ptr failure{};  // the lowest failed frame's
};

// Records the failure of `frame` (the lowest failed frame's error counts)
// and drops the encoded frames after it. Under the lock.
void Fail(Sequence& sequence, int frame, std::exception_ptr error) {
    if (frame < sequence.failed_frame) {
        sequence.failed_frame = frame;
        sequence.failure = std::move(error);
    }
    sequence.encoded.erase(sequence.encoded.upper_bound(sequence.failed_frame),
                           sequence.encoded.end());
}

// Writes the encoded frames that are next in turn, one after another, until
// the next one is not encoded yet. Entered with the lock held and no other
// thread writing; returns with it held.
void WriteInTurn(Sequence& sequence, std::unique_lock<std::mutex>& lock) {
    sequence.writing = true;
    const int total = sequence.frames.last - sequence.frames.first + 1;
    for (auto next = sequence.encoded.find(sequence.next_write);
         next != sequence.encoded.end() && next->first < sequence.failed_frame;
         next = sequence.encoded.find(sequence.next_write)) {
        const int frame = next->first;
        const EncodedFrame encoded = std::move(next->second);
        sequence.encoded.erase(next);
        lock.unlock();
        std::exception_ptr error;
        try {
            ReplaceFile(encoded.file, std::as_bytes(std::span(encoded.bytes)));
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error) {
            Fail(sequence, frame, error);
            break;
        }
        sequence.next_write = frame + 1;
        ReportProgress(frame - sequence.frames.first + 1, total, encoded.file, sequence.terminal);
        sequence.written.notify_all();
    }
    sequence.writing = false;
}

// Renders and encodes `frame` with `host`, then leaves it to be written in
// turn, writing it (and those after it) itself when its turn has come.
void RenderAndEncode(Sequence& sequence, EffectHost& host, int frame) {
    FrameRequest request = sequence.request;
    request.frame = frame;
    HostImage output = RenderFrame(host, sequence.tracks, sequence.layer, sequence.input_width,
                                   sequence.input_height, request);
    EncodedFrame encoded{FrameFileName(sequence.output_pattern, frame), {}};
    CheckImageFileWritable(encoded.file);
    encoded.bytes = EncodeImage(output, encoded.file);
    RecycleFrame(host, std::move(output));
    std::unique_lock lock(sequence.mutex);
    if (sequence.failed_frame < frame) return;  // an earlier frame failed: never written
    sequence.encoded.emplace(frame, std::move(encoded));
    if (!sequence.writing && frame == sequence.next_write) WriteInTurn(sequence, lock);
}

// One thread's share: frames in turn until none is left or one failed.
void RenderFrames(Sequence& sequence, EffectHost& host) {
    for (;;) {
        int frame = 0;
        {
            std::unique_lock lock(sequence.mutex);
            // Wait while too many frames wait to be written: those before
            // them are still being rendered.
            sequence.written.wait(lock, [&] {
                return sequence.failure || sequence.next_start > sequence.frames.last ||
                       sequence.next_start - sequence.next_write < sequence.most_outstanding;
            });
            if (sequence.failure || sequence.next_start > sequence.frames.last) return;
            frame = sequence.next_start++;
        }
        try {
            RenderAndEncode(sequence, host, frame);
        } catch (...) {
            std::lock_guard lock(sequence.mutex);
            Fail(sequence, frame, std::current_exception());
        }
        sequence.written.notify_all();
    }
}

// A frame's large buffers (its pixels, the writer's) are allocated anew
// for every frame. glibc hands allocations this large straight back to the
// system, so every frame would fault in and zero its pages again (a tenth
// of a 4K PNG frame's time on one processor); kept in the heap, the next
// frame reuses them. The sequence holds that much at its peak anyway.
void KeepLargeBuffersForReuse() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
}

// The host's threads, started now (RenderFrame would start them with the
// first frame), telling once when the system started fewer.
void StartThreads(EffectHost& host) {
    if (host.pool || host.options.threads <= 1) return;
    host.pool = std::make_unique<WorkerPool>(host.options.threads);
    if (host.pool->StartError() && host.options.notice) {
        host.options.notice("started " + std::to_string(host.pool->Threads()) + " of " +
                            std::to_string(host.pool->RequestedThreads()) +
                            " threads; the system could not create more (" +
                            host.pool->StartError().message() + ")");
    }
}

// An instance like `host` for one thread of the sequence: the same effect
// and parameter state, rendering its frames on the calling thread.
EffectHost WorkerInstance(const EffectHost& host) {
    EffectHost worker;
    worker.effect = host.effect;
    worker.options.threads = 1;
    worker.options.withheld_suites = host.options.withheld_suites;
    worker.params = host.params;
    return worker;
}

}  // namespace

void RenderSequence(EffectHost& host, const std::vector<ParamTrack>& tracks, const HostImage& layer,
                    int input_width, int input_height, FrameRequest request, FrameRange frames,
                    const std::string& output_pattern, int frames_in_flight) {
    Sequence sequence{tracks,  layer,  input_width,    input_height,
                      request, frames, output_pattern, StderrIsTerminal()};
    sequence.next_start = sequence.next_write = frames.first;
    const bool threaded = (host.effect->out_flags2 & PF_OutFlag2_SUPPORTS_THREADED_RENDERING) != 0;
    const int frame_count = frames.last - frames.first + 1;
    if (frame_count > 1) KeepLargeBuffersForReuse();
    StartThreads(host);
    const int threads = host.pool ? host.pool->Threads() : 1;
    const int at_once = threaded ? std::min({frames_in_flight, frame_count, threads}) : 1;
    // A frame that takes longer than the others holds back the writing of
    // those after it, not the rendering: the threads go on while twice as
    // many frames as render at once, and no more than the budget, wait.
    sequence.most_outstanding = std::min(frames_in_flight, 2 * at_once);
    if (at_once <= 1) {
        // One frame at a time, each on all of the host's threads.
        RenderFrames(sequence, host);
    } else {
        std::vector<EffectHost> workers;
        workers.reserve(static_cast<std::size_t>(at_once));
        for (int i = 0; i < at_once; ++i) workers.push_back(WorkerInstance(host));
        host.pool->Run(at_once, [&](int index) {
            RenderFrames(sequence, workers[static_cast<std::size_t>(index)]);
        });
    }
    if (sequence.failure) std::rethrow_exception(sequence.failure);
}

}  // namespace trellisant::offline
