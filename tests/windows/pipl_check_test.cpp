// The property-list check the Windows offline host makes on loading a module:
// the module's own list agrees with what its code reports, and a list that
// lies, lacks a property or is cut short is named precisely.
#include "offline_host/hosting/pipl_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/entry.h"
#include "resources/pipl.h"

namespace trellisant::offline {
namespace {

// Checks that the plug-in's property list parses and agrees with what its code reports, and that
// altered lists or reports give exact messages. Record stands in for the host's registration
// callback: it copies the registered texts and numbers into the EffectIdentity behind host_ptr.
// ReportOfThePlugin passes it to the registration entry point, then adds the version and flags
// from global setup. The tests feed that report and copies of kPiPLBytes to ParsePiPL and
// PiPLDisagreements, changing one side at a time.
PF_Err Record(PF_PluginDataPtr host_ptr, const A_u_char* name, const A_u_char* match_name,
              const A_u_char* category, const A_u_char* entry_point_name, A_long kind,
              A_long api_major, A_long api_minor, A_long reserved_info,
              const A_u_char* support_url) {
    auto text = [](const A_u_char* s) { return std::string(reinterpret_cast<const char*>(s)); };
    *static_cast<EffectIdentity*>(host_ptr) =
        EffectIdentity{text(name), text(match_name), text(category), text(entry_point_name), kind,
                       api_major,  api_minor,        reserved_info,  text(support_url)};
    return PF_Err_NONE;
}

// What the plug-in's own code reports, through its entry points.
ModuleSelfReport ReportOfThePlugin() {
    ModuleSelfReport report;
    // The address given here comes back to Record as host_ptr, so it must point to an
    // EffectIdentity for the cast there to hold. EXPECT is used because ASSERT cannot appear in a
    // function that returns a value.
    EXPECT_EQ(PluginDataEntryFunction2(&report.identity, Record, nullptr, "test", "1"),
              PF_Err_NONE);
    // Zeroed first, so a field that global setup leaves alone reads as 0. The call passes null for
    // the other pointers, so global setup has to work with this structure alone.
    PF_OutData out{};
    EXPECT_EQ(EffectMain(PF_Cmd_GLOBAL_SETUP, nullptr, &out, nullptr, nullptr, nullptr),
              PF_Err_NONE);
    report.version = out.my_version;
    report.out_flags = out.out_flags;
    report.out_flags2 = out.out_flags2;
    return report;
}

// Builds a new vector on each call, so a case can alter its bytes without affecting another.
std::vector<std::uint8_t> ThePluginsPiPL() { return {kPiPLBytes.begin(), kPiPLBytes.end()}; }

TEST(PiPLCheck, ThePluginsListParsesIntoItsThirteenPropertiesAndAgreesWithItsCode) {
    const std::vector<PiPLProperty> properties = ParsePiPL(ThePluginsPiPL(), "module");
    // Stops the test on a wrong count, since the indexes below reach 12.
    ASSERT_EQ(properties.size(), 13u);
    EXPECT_EQ(properties[7].key, PF_FOURCC('e', 'I', 'N', 'F'));
    EXPECT_EQ(properties[7].data.size(), 2u);  // followed by 2 bytes its length does not count
    EXPECT_EQ(properties[8].key, PF_FOURCC('e', 'G', 'L', 'O'));
    EXPECT_EQ(properties[12].key, PF_FOURCC('e', 'U', 'R', 'L'));
    // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
    // disagreements.
    EXPECT_EQ(PiPLDisagreements(properties, ReportOfThePlugin()), std::vector<std::string>{});
}

TEST(PiPLCheck, NamesEveryDisagreement) {
    const ModuleSelfReport truth = ReportOfThePlugin();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> pipl;
        ModuleSelfReport report;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases;

    auto pipl = ThePluginsPiPL();
    // The eight letters of Vorlenby occupy bytes 79 to 86, so this changes just the final y.
    pipl[86] = 'z';  // last letter of the category
    cases.push_back({"category in the list",
                     pipl,
                     truth,
                     {"category: \"Vorlenbz\" in the PiPL, \"Vorlenby\" registered"}});

    ModuleSelfReport report = truth;
    report.identity.match_name = "ZN_Other";
    // Changes a second field in the same case to show that both differences are reported, in a
    // fixed order.
    report.identity.api_version_minor = 30;
    cases.push_back({"registration",
                     ThePluginsPiPL(),
                     report,
                     {"match name: \"ZN_Trellisant\" in the PiPL, \"ZN_Other\" registered",
                      "effect API version: 13.29 in the PiPL, 13.30 registered"}});

    report = truth;
    // Sets bit 0, which is clear in the real flags: 0x08001408 becomes 0x08001409.
    report.out_flags2 |= 0x1;
    report.version = 0x00080602;
    cases.push_back({"global setup",
                     ThePluginsPiPL(),
                     report,
                     {"effect version: 0x00080601 in the PiPL, 0x00080602 from global setup",
                      "global flags 2: 0x08001408 in the PiPL, 0x08001409 from global setup"}});

    pipl = ThePluginsPiPL();
    // Byte 6 is the low byte of the property count, lowered from 13 to 9 while the later bytes
    // stay in place. Of the four properties lost, two are expected to be reported, and the match
    // name comes first although eGL2 precedes eMNA in the list.
    pipl[6] = 9;  // the list now ends before eGL2, eMNA, aeFL and eURL
    cases.push_back({"short list",
                     pipl,
                     truth,
                     {"match name: no 'eMNA' property in the PiPL",
                      "global flags 2: no 'eGL2' property in the PiPL"}});

    pipl = ThePluginsPiPL();
    pipl[94] =
        'X';  // the entry point property's key, stored last byte first: '8664' becomes '866X'
    cases.push_back(
        {"entry point key", pipl, truth, {"entry point: no '8664' property in the PiPL"}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compares the whole list, so an extra, missing or reordered message fails the case.
        EXPECT_EQ(PiPLDisagreements(ParsePiPL(c.pipl, "module"), c.report), c.expected);
    }
}

TEST(PiPLCheck, RefusesAMalformedList) {
    // The list has a 10-byte header and 16-byte property heads. The fourth property starts at byte
    // 90, so keeping 100 bytes leaves 10 of its head. In the last row, byte 25 is the high byte of
    // the first property's length: 4 becomes 0xFF000004, which is 4278190084.
    const struct {
        const char* what;
        std::size_t keep;      // bytes kept from the front
        std::size_t patch_at;  // 0: no patch
        std::uint8_t patch_value;
        const char* reason;
    } cases[] = {
        {"empty", 0, 0, 0, "shorter than its header"},
        {"cut in a property head", 100, 0, 0, "property 4 of 13 is cut off"},
        {"length beyond the end", 310, 10 + 15, 0xFF, "property 'kind' claims 4278190084 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto pipl = ThePluginsPiPL();
        // Cutting comes before patching, so patch_at must be below keep.
        pipl.resize(c.keep);
        if (c.patch_at != 0) pipl[c.patch_at] = c.patch_value;
        try {
            ParsePiPL(pipl, "bad.aex");
            // Reached only when parsing did not throw; without it such a case would pass
            // unnoticed.
            ADD_FAILURE() << "parsed";
        } catch (const ModuleError& error) {
            const std::string message = error.what();
            // The message must name the module as passed in and, in the next check, the specific
            // reason.
            EXPECT_NE(message.find("effect module bad.aex: malformed PiPL resource"),
                      std::string::npos)
                << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
}

}  // namespace
}  // namespace trellisant::offline
