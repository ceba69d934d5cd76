// Numbers read from text and text quoted for messages: shared by the
// parameter values, the property-list check and the command line.
#pragma once

#include <string>
#include <string_view>

namespace trellisant::offline {

// `text` in double quotes, for naming a value or a name in a message.
std::string Quoted(std::string_view text);

// Without leading and trailing white space.
std::string_view Trim(std::string_view text);

// The whole of `text` (trimmed, an optional leading '+') as a finite number
// or a whole number; false, with `value` unspecified, otherwise.
bool ParseDouble(std::string_view text, double& value);
bool ParseInteger(std::string_view text, long long& value);

}  // namespace trellisant::offline
