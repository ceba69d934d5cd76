#include "offline_host/program/render_sequence.h"

#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <utility>

#include "offline_host/hosting/path_text.h"
#include "offline_host/image_files/image_io.h"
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

}  // namespace

void RenderSequence(EffectHost& host, const std::vector<ParamTrack>& tracks, const HostImage& layer,
                    int input_width, int input_height, FrameRequest request, FrameRange frames,
                    const std::string& output_pattern) {
    const bool terminal = StderrIsTerminal();
    const int total = frames.last - frames.first + 1;
    for (int frame = frames.first; frame <= frames.last; ++frame) {
        request.frame = frame;
        HostImage output = RenderFrame(host, tracks, layer, input_width, input_height, request);
        const std::filesystem::path file = FrameFileName(output_pattern, frame);
        WriteImageReplacing(file, output);
        RecycleFrame(host, std::move(output));
        ReportProgress(frame - frames.first + 1, total, file, terminal);
    }
}

}  // namespace trellisant::offline
