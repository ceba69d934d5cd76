// The module's property list as bytes, built at compile time from the word
// list that the Windows resource script includes as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "resources/identity.h"

namespace trellisant {

inline constexpr std::uint16_t kPiPLWords[] = {
#include "resources/pipl_words.h"
};

inline constexpr std::size_t kPiPLSize = 310;
static_assert(sizeof(kPiPLWords) == kPiPLSize, "the property list is 155 words");

inline constexpr std::array<std::uint8_t, kPiPLSize> kPiPLBytes = [] {
    std::array<std::uint8_t, kPiPLSize> bytes{};
    for (std::size_t i = 0; i < std::size(kPiPLWords); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(kPiPLWords[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(kPiPLWords[i] >> 8);
    }
    return bytes;
}();

// Whether a counted string (length byte, then the characters) equal to text
// starts at offset.
constexpr bool PiPLHoldsCountedString(std::size_t offset, std::string_view text) {
    if (kPiPLBytes[offset] != text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (kPiPLBytes[offset + 1 + i] != static_cast<unsigned char>(text[i])) return false;
    }
    return true;
}

// Whether the zero-terminated string text starts at offset.
constexpr bool PiPLHoldsCString(std::size_t offset, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (kPiPLBytes[offset + i] != static_cast<unsigned char>(text[i])) return false;
    }
    return kPiPLBytes[offset + text.size()] == 0;
}

// The strings are spelled out as character codes in the word list; these
// hold them to the identity constants.
static_assert(PiPLHoldsCountedString(46, TRELLISANT_DISPLAY_NAME));
static_assert(PiPLHoldsCountedString(78, TRELLISANT_CATEGORY));
static_assert(PiPLHoldsCString(106, TRELLISANT_ENTRY_POINT));
static_assert(PiPLHoldsCountedString(254, TRELLISANT_MATCH_NAME));
static_assert(PiPLHoldsCountedString(306, TRELLISANT_SUPPORT_URL));

}  // namespace trellisant
