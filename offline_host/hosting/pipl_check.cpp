/*
 * Splits the property list embedded in a module into records and compares them with what the
 * module's code reported. ReadModulePiPL fetches the bytes and passes them to ParsePiPL;
 * CheckPiPLAgrees hands the records to PiPLDisagreements and throws if any line comes back. The
 * report must already hold both the registration data and the global setup results, as the
 * comparison uses both. Mismatches are collected instead of stopping at the first, so one error
 * shows them all.
 */
#include "offline_host/hosting/pipl_check.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "offline_host/hosting/path_text.h"
#include "offline_host/hosting/text_values.h"

namespace trellisant::offline {

namespace {

constexpr std::size_t kHeaderSize = 10;
// Four 32-bit fields precede the data: vendor, key, identifier and data length.
constexpr std::size_t kPropertyHeadSize = 16;
constexpr A_long kVendor8BIM = PF_FOURCC('8', 'B', 'I', 'M');

// Builds the value byte by byte, so neither the host's byte order nor the alignment of the offset
// matters. The caller must have made sure that four bytes exist at `offset`. The bytes 1, 2, 0, 0
// give 1 + 2 * 256 = 513.
std::uint32_t Little32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
           std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

std::uint16_t Little16(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

A_long Code(std::uint32_t value) { return static_cast<A_long>(value); }

std::string Hex(A_u_long value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

// The first match wins, so a repeated key later in the list is not looked at, and a property of
// another vendor does not count even with the same key. The pointer refers into the vector.
const PiPLProperty* Find(const std::vector<PiPLProperty>& properties, A_long key) {
    for (const PiPLProperty& property : properties) {
        if (property.vendor == kVendor8BIM && property.key == key) return &property;
    }
    return nullptr;
}

// The property's value in the form the report holds it, or nothing when the
// data is too short for it.
std::optional<std::string> CountedString(const PiPLProperty& property) {
    // The first byte is the length of the text. The test for empty data comes first because size()
    // - 1 would wrap around on it. Data of 3, a, b, c, 0 gives "abc", its last byte ignored; a
    // length of 5 with four bytes following gives nothing.
    if (property.data.empty() || property.data[0] > property.data.size() - 1) return std::nullopt;
    return std::string(property.data.begin() + 1, property.data.begin() + 1 + property.data[0]);
}

// Bytes after the first zero are ignored, and a zero at the very start gives an empty string, not
// a failure.
std::optional<std::string> TerminatedString(const PiPLProperty& property) {
    for (std::size_t i = 0; i < property.data.size(); ++i) {
        if (property.data[i] == 0)
            return std::string(property.data.begin(),
                               property.data.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return std::nullopt;
}

std::optional<A_u_long> Long(const PiPLProperty& property) {
    if (property.data.size() < 4) return std::nullopt;
    return Little32(property.data, 0);
}

struct Comparison {
    // Held by reference, so the list must outlive the Comparison.
    const std::vector<PiPLProperty>& properties;
    std::vector<std::string> lines;

    // Adds at most one line: for a missing property, for one that `read` cannot decode, or for a
    // value unlike the reported one. `read` returns an optional of a type comparable with Value,
    // and `show` renders both sides so that they look alike in the message.
    template <typename Value, typename Read, typename Show>
    void Expect(A_long key, const char* what, const char* reported_as, const Value& reported,
                Read read, Show show) {
        const PiPLProperty* property = Find(properties, key);
        if (property == nullptr) {
            lines.push_back(std::string(what) + ": no '" + FourCharacters(key) +
                            "' property in the PiPL");
            return;
        }
        const auto value = read(*property);
        if (!value) {
            lines.push_back(std::string(what) + ": '" + FourCharacters(key) +
                            "' property is malformed");
        } else if (!(*value == reported)) {
            lines.push_back(std::string(what) + ": " + show(*value) + " in the PiPL, " +
                            show(reported) + " " + reported_as);
        }
    }
};

}  // namespace

// Throughout the loop `offset` never passes the end of the bytes, which keeps the unsigned
// subtractions from wrapping; the header test establishes this for the first round. Bytes after
// the last counted property are ignored.
std::vector<PiPLProperty> ParsePiPL(const std::vector<std::uint8_t>& bytes,
                                    const std::string& source) {
    auto fail = [&](const std::string& why) -> ModuleError {
        return ModuleError("effect module " + source + ": malformed PiPL resource: " + why);
    };
    if (bytes.size() < kHeaderSize) throw fail("shorter than its header");
    // Nothing is reserved from this count, so an absurd value ends in the cut-off error and not in
    // a huge allocation.
    const std::uint32_t count = Little32(bytes, 6);
    std::vector<PiPLProperty> properties;
    std::size_t offset = kHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (bytes.size() - offset < kPropertyHeadSize) {
            throw fail("property " + std::to_string(i + 1) + " of " + std::to_string(count) +
                       " is cut off");
        }
        PiPLProperty property;
        property.vendor = Code(Little32(bytes, offset));
        property.key = Code(Little32(bytes, offset + 4));
        property.id = Code(Little32(bytes, offset + 8));
        const std::uint32_t length = Little32(bytes, offset + 12);
        offset += kPropertyHeadSize;
        // Compared with what remains, since adding a huge length to the offset could overflow
        // where size_t has 32 bits.
        if (length > bytes.size() - offset) {
            throw fail("property '" + FourCharacters(property.key) + "' claims " +
                       std::to_string(length) + " bytes, more than the list holds");
        }
        property.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                             bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
        // The data is padded to a multiple of 4; the last property may end the list unpadded.
        const std::size_t padded = (std::size_t{length} + 3) / 4 * 4;
        // A length of 5 advances by 8; if only 6 bytes remain, the offset stops at the end of the
        // list, as the next round's subtraction requires.
        offset = std::min(bytes.size(), offset + padded);
        properties.push_back(std::move(property));
    }
    return properties;
}

// Lines come out in the order of the calls below. A new check needs a reader that returns nothing
// for data too short to decode.
std::vector<std::string> PiPLDisagreements(const std::vector<PiPLProperty>& properties,
                                           const ModuleSelfReport& report) {
    Comparison check{properties, {}};
    const EffectIdentity& identity = report.identity;
    const auto text = [](const std::string& value) { return Quoted(value); };
    const auto code = [](A_u_long value) { return "'" + FourCharacters(Code(value)) + "'"; };
    const auto hex = [](A_u_long value) { return Hex(value); };
    const auto version = [](const std::pair<int, int>& v) {
        return std::to_string(v.first) + "." + std::to_string(v.second);
    };

    // Long yields an unsigned value, so the kind, like the flags further down, is cast to match
    // before comparing.
    check.Expect(PF_FOURCC('k', 'i', 'n', 'd'), "kind", "registered",
                 static_cast<A_u_long>(identity.kind), Long, code);
    check.Expect(PF_FOURCC('n', 'a', 'm', 'e'), "name", "registered", identity.name, CountedString,
                 text);
    check.Expect(PF_FOURCC('e', 'M', 'N', 'A'), "match name", "registered", identity.match_name,
                 CountedString, text);
    check.Expect(PF_FOURCC('c', 'a', 't', 'g'), "category", "registered", identity.category,
                 CountedString, text);
    // This property is read as zero-terminated text, unlike the names above, which start with a
    // length byte.
    check.Expect(PF_FOURCC('8', '6', '6', '4'), "entry point", "registered", identity.entry_point,
                 TerminatedString, text);
    // Two 16-bit halves, the major number first: the bytes 2, 0, 5, 0 read as 2.5.
    check.Expect(
        PF_FOURCC('e', 'S', 'V', 'R'), "effect API version", "registered",
        std::pair<int, int>{identity.api_version_major, identity.api_version_minor},
        [](const PiPLProperty& p) -> std::optional<std::pair<int, int>> {
            if (p.data.size() < 4) return std::nullopt;
            return std::pair<int, int>{Little16(p.data, 0), Little16(p.data, 2)};
        },
        version);
    check.Expect(PF_FOURCC('e', 'V', 'E', 'R'), "effect version", "from global setup",
                 report.version, Long, hex);
    check.Expect(PF_FOURCC('e', 'G', 'L', 'O'), "global flags", "from global setup",
                 static_cast<A_u_long>(report.out_flags), Long, hex);
    check.Expect(PF_FOURCC('e', 'G', 'L', '2'), "global flags 2", "from global setup",
                 static_cast<A_u_long>(report.out_flags2), Long, hex);
    // A list without a support address means none.
    if (Find(properties, PF_FOURCC('e', 'U', 'R', 'L')) != nullptr ||
        !identity.support_url.empty()) {
        // Reached when either side has an address, so one that is only registered is reported as a
        // missing property, and one that is only in the list as a difference from empty text.
        check.Expect(PF_FOURCC('e', 'U', 'R', 'L'), "support address", "registered",
                     identity.support_url, CountedString, text);
    }
    return check.lines;
}

// An empty optional is passed on unparsed, so a caller can tell a platform without property lists
// from a list with no properties.
std::optional<std::vector<PiPLProperty>> ReadModulePiPL(const LoadedModule& module) {
    const std::optional<std::vector<std::uint8_t>> bytes = ReadPiPLResource(module);
    if (!bytes) return std::nullopt;
    return ParsePiPL(*bytes, PathText(module.path));
}

// Returns quietly on agreement. `file` serves only to name the module in the message.
void CheckPiPLAgrees(const std::vector<PiPLProperty>& properties, const ModuleSelfReport& report,
                     const std::string& file) {
    const std::vector<std::string> disagreements = PiPLDisagreements(properties, report);
    if (disagreements.empty()) return;
    std::string message =
        "effect module " + file + " is refused: its PiPL resource disagrees with its code:";
    for (const std::string& line : disagreements) message += "\n  " + line;
    throw ModuleError(message);
}

}  // namespace trellisant::offline
