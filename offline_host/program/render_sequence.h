// The frames of a render: several rendered and encoded at once, each written
// under its final name in frame order and reported as it is written.
#pragma once

#include <string>
#include <vector>

#include "offline_host/hosting/effect_host.h"
#include "offline_host/program/command_line_values.h"

namespace trellisant::offline {

// Renders frames.first .. frames.last of `layer` (downsampled from an
// input of input_width x input_height) into the files FrameFileName gives
// for output_pattern.
//
// Up to `frames_in_flight` frames (the memory budget's count) are rendered
// and encoded at once, one on each of the host's threads, when the effect
// declares threaded rendering; a single frame at a time renders on all of
// them. Whatever the count, the files are the same and appear in frame
// order, each whole (a frame waits, encoded, for those before it); progress
// is reported in frame order.
//
// The first failure throws the error of the lowest failing frame: no frame
// starts after it, frames after it are not written, and the frames before
// it are written and stay.
void RenderSequence(EffectHost& host, const std::vector<ParamTrack>& tracks, const HostImage& layer,
                    int input_width, int input_height, FrameRequest request, FrameRange frames,
                    const std::string& output_pattern, int frames_in_flight);

}  // namespace trellisant::offline
