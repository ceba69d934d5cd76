// The effect's parameters as it declares them: one definition per
// ParamIndex (type, name, persistent identifier, flags, ranges, defaults and
// popup choices). Both faces read them from here: the module adds them to
// its host in PF_Cmd_PARAMS_SETUP, the frei0r filter takes them as its
// defaults and ranges.
#pragma once

#include <array>

#include "host_api/host_api.h"
#include "params/param_layout.h"

namespace trellisant {

// Indexed by ParamIndex; entry 0 (the layer) is not a declared parameter
// and is left zero-filled.
using EffectParamDefs = std::array<PF_ParamDef, PARAM_COUNT>;

// The definition of parameter `index`, 1 .. PARAM_COUNT - 1, as the host is
// handed it: value fields at their defaults. Built on each call, from
// constants only.
PF_ParamDef DeclaredParamDef(ParamIndex index);

// Whether the effect can be declared without the parameter, should the
// host refuse it: the group boundaries, "Grid Rotation", "Blend Mode" and
// "Antialiasing".
bool DeclaredOptional(ParamIndex index);

// Every definition, built once.
const EffectParamDefs& DeclaredParamDefs();

}  // namespace trellisant
