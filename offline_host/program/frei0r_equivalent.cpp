/*
 * Translates parameter values into the frei0r filter's parameter string, but only after showing
 * that the hosted effect is the one the filter is built from. The checks go from coarse to fine:
 * match name, parameter count, then type and name at each index. Values are collected in the same
 * loop as the last check, and the string is built once every parameter has matched, so a mismatch
 * never yields a partial result.
 */
#include "offline_host/program/frei0r_equivalent.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "frei0r/frei0r_params.h"
#include "resources/identity.h"

namespace trellisant::offline {

bool CanDescribeAsFrei0r() { return true; }

std::string Frei0rFilterParams(const EffectHost& host, const std::vector<ParamTrack>& tracks,
                               int width, int height) {
    const std::string why = "the frei0r filter 'trellisant' is built from the effect \"" +
                            std::string(TRELLISANT_DISPLAY_NAME) + "\"";
    if (host.effect->identity.match_name != TRELLISANT_MATCH_NAME) {
        throw std::runtime_error("the module's effect \"" + host.effect->identity.name +
                                 "\" has no frei0r equivalent: " + why);
    }
    // The module must declare the parameters the filter maps, in the same
    // order and of the same types, or the string would set the wrong ones.
    const frei0r::EffectParamDefs declared = frei0r::DefaultParamDefs({width, height});
    // Both lists include the input layer at index 0, so the message subtracts 1 to count real
    // parameters.
    if (host.params.size() != declared.size()) {
        throw std::runtime_error("the module declares " + std::to_string(host.params.size() - 1) +
                                 " parameters, the frei0r filter " +
                                 std::to_string(declared.size() - 1) +
                                 ": they come from different versions of the effect");
    }
    std::array<PF_ParamDef, PARAM_COUNT> values{};
    // Starts at 1 because index 0 is the layer, which has no value to deliver.
    for (std::size_t i = 1; i < declared.size(); ++i) {
        const PF_ParamDef& def = host.params[i].def;
        if (def.param_type != declared[i].param_type ||
            std::strcmp(def.name, declared[i].name) != 0) {
            throw std::runtime_error("the module's parameter " + std::to_string(i) + " (\"" +
                                     def.name + "\") is not the frei0r filter's (\"" +
                                     declared[i].name +
                                     "\"): they come from different versions of the effect");
        }
        // tracks is indexed like host.params and needs an entry for each parameter.
        DeliverValue(host.params[i], tracks[i].value, 1.0, 1.0, values[i]);
    }
    // Rethrown as the runtime_error that the header promises to callers.
    try {
        return frei0r::FfmpegFilterParams(values, {width, height});
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error(std::string("no frei0r equivalent: ") + error.what());
    }
}

}  // namespace trellisant::offline
