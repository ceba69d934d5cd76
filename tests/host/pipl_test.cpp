/*
 * Checks the bytes of kPiPLBytes, the plug-in's property list, and that the identity stored there
 * matches what the entry points report. The first test walks the list record by record and pins
 * each offset. The second reads single values at fixed offsets inside those records, so a property
 * that grows or moves means new numbers in both tests. The registered values reach it through
 * g_registered, which KeepIdentity fills during the registration call.
 */
#include "resources/pipl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "host/entry.h"
#include "tests/host/test_host.h"

namespace trellisant::testing {
namespace {

using namespace std::string_literals;

// Starts at the highest byte, offset + 3, and works down, so the bytes 01 06 08 00 at 174 give
// 0x00080601 whatever the byte order of the machine.
std::uint32_t Long(std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | kPiPLBytes[offset + static_cast<std::size_t>(i)];
    return value;
}

std::uint16_t Word(std::size_t offset) {
    return static_cast<std::uint16_t>(kPiPLBytes[offset] | (kPiPLBytes[offset + 1] << 8));
}

std::string Bytes(std::size_t offset, std::size_t count) {
    return {reinterpret_cast<const char*>(kPiPLBytes.data()) + offset, count};
}

// A four-character code as stored: a little-endian long, first character highest.
std::string StoredCode(const char* code) { return {code[3], code[2], code[1], code[0]}; }

struct ExpectedProperty {
    std::size_t offset;
    const char* key;
    std::uint32_t length;
    std::string data;  // the data with its padding
};

TEST(PiPL, EveryPropertyAtItsOffset) {
    ASSERT_EQ(kPiPLBytes.size(), 310u);
    EXPECT_EQ(Word(0), 1);
    EXPECT_EQ(Long(2), 0u);
    EXPECT_EQ(Long(6), 13u);

    // The s suffix matters: it keeps the zero bytes that a conversion from const char* would cut
    // off. The first byte of name, catg and eMNA is a length, such as 0x0D for 13 characters.
    const ExpectedProperty properties[] = {
        {10, "kind", 4, "TKFe"s},
        {30, "name", 16, "\x0DZN Trellisant\0\0"s},
        {62, "catg", 12, "\x08Vorlenby\0\0\0"s},
        {90, "8664", 12, "EffectMain\0\0"s},
        {118, "ePVR", 4, "\x02\0\0\0"s},
        {138, "eSVR", 4, "\x0D\0\x1D\0"s},
        {158, "eVER", 4, "\x01\x06\x08\0"s},
        {178, "eINF", 2, "\0\0\0\0"s},  // 2 counted bytes, 2 uncounted
        {198, "eGLO", 4, "\0\0\0\x04"s},
        {218, "eGL2", 4, "\x08\x14\0\x08"s},
        {238, "eMNA", 16, "\x0DZN_Trellisant\0\0"s},
        {270, "aeFL", 4, "\0\0\0\0"s},
        {290, "eURL", 4, "\0\0\0\0"s},
    };
    std::size_t offset = 10;
    for (const ExpectedProperty& p : properties) {
        SCOPED_TRACE(p.key);
        EXPECT_EQ(offset, p.offset);
        EXPECT_EQ(Bytes(offset, 4), "MIB8");
        EXPECT_EQ(Bytes(offset + 4, 4), StoredCode(p.key));
        EXPECT_EQ(Long(offset + 8), 0u);
        EXPECT_EQ(Long(offset + 12), p.length);
        EXPECT_EQ(Bytes(offset + 16, p.data.size()), p.data);
        // A record is 16 header bytes plus the data rounded up to 4: for eINF the length 2 takes 4
        // bytes, so 178 + 16 + 4 = 198, where eGLO starts.
        offset += 16 + (p.length + 3) / 4 * 4;
    }
    EXPECT_EQ(offset, 310u);
}

// The same identity in the property list, the registration call, GlobalSetup
// and the about text.
struct RegisteredIdentity {
    std::string name, match_name, category, entry_point;
    A_long kind, major, minor;
};
// At namespace scope because KeepIdentity is passed as a plain function and has no other place to
// leave its result.
RegisteredIdentity g_registered;

PF_Err KeepIdentity(PF_PluginDataPtr, const A_u_char* name, const A_u_char* match_name,
                    const A_u_char* category, const A_u_char* entry_point, A_long kind,
                    A_long major, A_long minor, A_long, const A_u_char*) {
    auto text = [](const A_u_char* s) { return std::string(reinterpret_cast<const char*>(s)); };
    g_registered = {text(name), text(match_name), text(category), text(entry_point), kind, major,
                    minor};
    return PF_Err_NONE;
}

std::string CountedString(std::size_t offset) { return Bytes(offset + 1, kPiPLBytes[offset]); }

TEST(PiPL, IdentityAgreesWithRegistrationGlobalSetupAndAbout) {
    ASSERT_EQ(PluginDataEntryFunction2(nullptr, KeepIdentity, nullptr, "", ""), PF_Err_NONE);
    EXPECT_EQ(CountedString(46), g_registered.name);
    EXPECT_EQ(CountedString(254), g_registered.match_name);
    EXPECT_EQ(CountedString(78), g_registered.category);
    // The entry point has no length byte, so it is read up to its first zero, which the padding at
    // 116 supplies.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&kPiPLBytes[106])),
              g_registered.entry_point);
    EXPECT_EQ(static_cast<A_long>(Long(26)), g_registered.kind);
    EXPECT_EQ(Word(154), g_registered.major);
    EXPECT_EQ(Word(156), g_registered.minor);

    PF_OutData out;
    std::memset(&out, 0, sizeof out);
    ASSERT_EQ(EffectMain(PF_Cmd_GLOBAL_SETUP, nullptr, &out, nullptr, nullptr, nullptr),
              PF_Err_NONE);
    EXPECT_EQ(out.my_version, Long(174));
    EXPECT_EQ(static_cast<std::uint32_t>(out.out_flags), Long(214));
    EXPECT_EQ(static_cast<std::uint32_t>(out.out_flags2), Long(234));

    TestHost host;
    TestEffect effect(host);
    ASSERT_EQ(
        EffectMain(PF_Cmd_ABOUT, &effect.in_data, &effect.out_data, nullptr, nullptr, nullptr),
        PF_Err_NONE);
    // For 0x00080601 the three fields are 1, 0 and 0, so the text shows 1.0.0; the low 11 bits are
    // not shown.
    const std::uint32_t version = Long(174);
    const std::string shown_version = std::to_string((version >> 19) & 0x7) + "." +
                                      std::to_string((version >> 15) & 0xF) + "." +
                                      std::to_string((version >> 11) & 0xF);
    // Compares the first line alone: 13 + 2 + 5 + 3 + 8 + 1 = 32 characters. A name, category or
    // version of another length needs another count here.
    EXPECT_EQ(std::string(effect.out_data.return_msg).substr(0, 32),
              CountedString(46) + " v" + shown_version + " - " + CountedString(78) + "\r");
}

}  // namespace
}  // namespace trellisant::testing
