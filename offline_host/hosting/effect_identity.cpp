/*
 * Turns numeric host codes into text for error messages, without failing on values it does not
 * know.
 */
#include "offline_host/hosting/effect_identity.h"

namespace trellisant::offline {

std::string DescribeError(PF_Err error) {
    const char* name = nullptr;
    switch (error) {
        case PF_Err_NONE: name = "PF_Err_NONE"; break;
        case PF_Err_OUT_OF_MEMORY: name = "PF_Err_OUT_OF_MEMORY"; break;
        case PF_Err_INTERNAL_STRUCT_DAMAGED: name = "PF_Err_INTERNAL_STRUCT_DAMAGED"; break;
        case PF_Err_INVALID_INDEX: name = "PF_Err_INVALID_INDEX"; break;
        case PF_Err_UNRECOGNIZED_PARAM_TYPE: name = "PF_Err_UNRECOGNIZED_PARAM_TYPE"; break;
        case PF_Err_INVALID_CALLBACK: name = "PF_Err_INVALID_CALLBACK"; break;
        case PF_Err_BAD_CALLBACK_PARAM: name = "PF_Err_BAD_CALLBACK_PARAM"; break;
        default: break;
    }
    // A code without a known name is given as the bare number.
    return std::to_string(error) + (name ? " (" + std::string(name) + ")" : "");
}

std::string FourCharacters(A_long code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Shifted as unsigned, so a set top bit is not extended. The highest byte comes first:
        // 0x41004243 gives "A?BC".
        const char c = static_cast<char>((static_cast<A_u_long>(code) >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

}  // namespace trellisant::offline
