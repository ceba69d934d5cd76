// Numbers read from text and text quoted for messages: shared by the
// parameter values, the property-list check and the command line.
#pragma once

#include <string>
#include <string_view>

namespace trellisant::offline {

// `text` in double quotes, for naming a value or a name in a message; a
// value longer than kMaxEchoedBytes is cut (ShortenedText).
std::string Quoted(std::string_view text);

// Messages echo at most this much of a value given by the user.
inline constexpr std::size_t kMaxEchoedBytes = 200;

// `text`, or when it is longer than kMaxEchoedBytes its start, "...", and
// how long it was: `AAAA... (100000 bytes)`. A UTF-8 character is never cut.
std::string ShortenedText(std::string_view text);

// `message` with every run of non-blank characters longer than
// kMaxEchoedBytes shortened as above: for messages made elsewhere (the
// option parser's, the system's) that may echo a whole value.
std::string ShortenedWords(std::string_view message);

// Without leading and trailing white space.
std::string_view Trim(std::string_view text);

// The whole of `text` (trimmed, an optional leading '+') as a finite number
// or a whole number; false, with `value` unspecified, otherwise.
bool ParseDouble(std::string_view text, double& value);
bool ParseInteger(std::string_view text, long long& value);

}  // namespace trellisant::offline
