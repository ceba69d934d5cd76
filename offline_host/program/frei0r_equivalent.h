// What `trellisant params --frei0r` prints: the ffmpeg frei0r filter's
// `filter_params` that give the same look as the effect with these values.
#pragma once

#include <string>
#include <vector>

#include "offline_host/hosting/effect_host.h"
#include "offline_host/hosting/host_params.h"

namespace trellisant::offline {

// Whether this build can translate values into the frei0r filter's terms.
bool CanDescribeAsFrei0r();

// The `filter_params` string for the values in `tracks` (no keyframes) on a
// layer of width x height. Only the effect the frei0r filter is built from
// can be described: throws std::runtime_error naming the reason for any
// other module, or for a value the frei0r filter cannot take.
std::string Frei0rFilterParams(const EffectHost& host, const std::vector<ParamTrack>& tracks,
                               int width, int height);

}  // namespace trellisant::offline
