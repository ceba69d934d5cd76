// The frames of a render, in order: each rendered, written under its final
// name and reported as it completes.
#pragma once

#include <string>
#include <vector>

#include "offline_host/hosting/effect_host.h"
#include "offline_host/program/command_line_values.h"

namespace trellisant::offline {

// Renders frames.first .. frames.last of `layer` (downsampled from an
// input of input_width x input_height) into the files FrameFileName gives
// for output_pattern. The first failure throws; frames already written stay.
void RenderSequence(EffectHost& host, const std::vector<ParamTrack>& tracks, const HostImage& layer,
                    int input_width, int input_height, FrameRequest request, FrameRange frames,
                    const std::string& output_pattern);

}  // namespace trellisant::offline
