// Builds without the frei0r filter (Windows) cannot describe its parameters.
#include <stdexcept>

#include "offline_host/program/frei0r_equivalent.h"

namespace trellisant::offline {

bool CanDescribeAsFrei0r() { return false; }

std::string Frei0rFilterParams(const EffectHost&, const std::vector<ParamTrack>&, int, int) {
    throw std::runtime_error("this build of trellisant has no frei0r filter to describe");
}

}  // namespace trellisant::offline
