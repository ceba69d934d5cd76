// What an effect module says about itself at registration, the error the
// host raises when an effect misbehaves, and the text forms of the host's
// codes used in messages. Below both the effect host and the property-list
// check, which compare what a module says in code and in its resource.
#pragma once

#include <stdexcept>
#include <string>

#include "host_api/host_api.h"

namespace trellisant::offline {

// An effect that broke the host protocol or returned an error; the message
// names the command and what went wrong.
struct EffectError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the module reported through its registration entry point.
struct EffectIdentity {
    std::string name;
    std::string match_name;
    std::string category;
    std::string entry_point;
    A_long kind = 0;
    A_long api_version_major = 0;
    A_long api_version_minor = 0;
    A_long reserved_info = 0;
    std::string support_url;
};

// A host error code with its name, e.g. "516 (PF_Err_BAD_CALLBACK_PARAM)".
std::string DescribeError(PF_Err error);

// A four-character code as text, e.g. "eFKT"; unprintable bytes become '?'.
std::string FourCharacters(A_long code);

}  // namespace trellisant::offline
