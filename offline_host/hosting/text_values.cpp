/*
 * Parses numbers strictly and shortens long text for messages. Quoted and ShortenedText leave
 * short text whole and otherwise join KeptStart and LengthNote; ShortenedWords applies
 * ShortenedText word by word. Both parsers trim first and accept a number only if it uses up the
 * whole text.
 */
#include "offline_host/hosting/text_values.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace trellisant::offline {

namespace {

// The start of a value too long to echo whole, up to a UTF-8 character.
std::string_view KeptStart(std::string_view text) {
    constexpr std::size_t kKeptBytes = 60;
    // text[kept] is the first byte dropped, so the text must be longer than 60 bytes; callers come
    // here above kMaxEchoedBytes. If a three-byte character fills bytes 58 to 60, the loop steps
    // back to 58 and drops it whole.
    std::size_t kept = kKeptBytes;
    // Continuation bytes are 10xxxxxx.
    while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) --kept;
    return text.substr(0, kept);
}

std::string LengthNote(std::string_view text) {
    return " (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

std::string Quoted(std::string_view text) {
    if (text.size() <= kMaxEchoedBytes) return "\"" + std::string(text) + "\"";
    return "\"" + std::string(KeptStart(text)) + "...\"" + LengthNote(text);
}

std::string ShortenedText(std::string_view text) {
    if (text.size() <= kMaxEchoedBytes) return std::string(text);
    return std::string(KeptStart(text)) + "..." + LengthNote(text);
}

std::string ShortenedWords(std::string_view message) {
    std::string result;
    std::size_t start = 0;
    while (start < message.size()) {
        const std::size_t blank = message.find_first_of(" \t\n", start);
        const std::size_t end = blank == std::string_view::npos ? message.size() : blank;
        result += ShortenedText(message.substr(start, end - start));
        // The blank is copied as it was, so line breaks and repeated blanks survive.
        if (end < message.size()) result += message[end];
        start = end + 1;
    }
    return result;
}

std::string_view Trim(std::string_view text) {
    // The cast matters: isspace is undefined for the negative values a plain char can hold.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

bool ParseDouble(std::string_view text, double& value) {
    text = Trim(text);
    // from_chars accepts a leading minus but no plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test rejects "12px"; isfinite rejects "inf" and "nan", which from_chars parses.
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

bool ParseInteger(std::string_view text, long long& value) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace trellisant::offline
