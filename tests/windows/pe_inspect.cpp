// Looks inside the built Windows module from Linux.
//
//   pe_inspect FILE                       print headers, exports, imports, resources
//   pe_inspect --check-module FILE        print, then check what the host and a bare
//                                         Windows install need of the module
//   pe_inspect --patch-pipl IN OUT OLD NEW
//                                         copy IN to OUT with the first OLD inside the
//                                         PIPL resource replaced by NEW (same length);
//                                         makes a module whose property list lies
//
// Exit codes: 0 success, 1 a check failed, 2 usage or unreadable file.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "resources/pipl.h"
#include "tests/windows/pe_image.h"

namespace {

// Turns one parsed executable image into a listing, a pass or fail report, or a patched copy. main
// reads and parses the file once, then passes the PeImage by const reference to Print, CheckModule
// or PatchPipl, so none of them changes the parsed data. Checking and patching both find the
// property list through FindPipl, and their return values become the process exit code. Parse and
// read errors travel as PeFormatError up to main, which reports them with the path.
constexpr std::uint32_t kPiplId = 16000;
constexpr std::uint32_t kLanguageEnglishUs = 1033;
// Keep these in ascending order: CheckModule sorts the module's names and compares the two lists
// element by element.
const char* const kExpectedExports[] = {"EffectMain", "PluginDataEntryFunction2"};
constexpr const char* kModuleFileName = "ZN_Trellisant.aex";

// DLLs every 64-bit Windows has: the kernel and the C runtime. Anything else
// (libstdc++-6, libgcc_s, libwinpthread-1) would have to ship with the module.
bool IsSystemDll(const std::string& dll) {
    // Import tables may spell a DLL as KERNEL32.dll or kernel32.dll, and Windows ignores the case,
    // so the comparison works on a lowered copy.
    std::string lower = dll;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 0x7F can produce.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // rfind with position 0 can match only at the start, which makes it a prefix test:
    // api-ms-win-crt-runtime-l1-1-0.dll passes.
    return lower == "kernel32.dll" || lower == "msvcrt.dll" ||
           lower.rfind("api-ms-win-crt-", 0) == 0;
}

std::string Hex(std::uint64_t value) {
    // The longest result is 0x plus 16 digits and the terminator, 19 characters, so 32 is enough.
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

void Print(const PeImage& image) {
    std::cout << "machine " << Hex(image.machine) << ", characteristics "
              << Hex(image.characteristics) << ", TimeDateStamp " << image.time_date_stamp
              << ", image base " << Hex(image.image_base) << "\n";
    std::cout << "exports of \"" << image.export_dll_name << "\" (" << image.export_function_count
              << " functions, TimeDateStamp " << image.export_time_date_stamp << "):\n";
    for (const std::string& name : image.export_names) std::cout << "  " << name << "\n";
    std::cout << "imports:\n";
    for (const PeImport& import : image.imports) {
        std::cout << "  " << import.dll << ":";
        for (const std::string& function : import.functions) std::cout << " " << function;
        std::cout << "\n";
    }
    std::cout << "resources:\n";
    for (const PeResource& resource : image.resources) {
        std::cout << "  type " << resource.type.Describe() << " id " << resource.id.Describe()
                  << " language " << resource.language << ", " << resource.data.size()
                  << " bytes\n";
    }
}

// Returns the first resource whose type is the name PIPL; a numeric type never matches. The
// pointer refers into image.resources, so it is valid only while the image lives, and it is null
// when there is no match.
const PeResource* FindPipl(const PeImage& image) {
    for (const PeResource& resource : image.resources) {
        if (resource.type.is_name && resource.type.name == "PIPL") return &resource;
    }
    return nullptr;
}

// Counts failures instead of stopping at the first, so one run shows every result.
struct Checker {
    int failures = 0;
    void Expect(bool ok, const std::string& what) {
        std::cout << (ok ? "ok:   " : "FAIL: ") << what << "\n";
        if (!ok) ++failures;
    }
};

int CheckModule(const PeImage& image) {
    Checker check;
    check.Expect(image.machine == kPeMachineAmd64, "machine is x86-64");
    // Characteristics is a set of bits, so the DLL bit is masked out rather than compared with the
    // whole value.
    check.Expect((image.characteristics & kPeFileDll) != 0, "image is a DLL");
    check.Expect(image.time_date_stamp == 0, "COFF TimeDateStamp is 0 (reproducible build)");
    check.Expect(image.export_time_date_stamp == 0, "export directory TimeDateStamp is 0");

    check.Expect(image.export_dll_name == kModuleFileName,
                 std::string("export directory names the file \"") + kModuleFileName + "\"");
    std::vector<std::string> names = image.export_names;
    std::sort(names.begin(), names.end());
    // The function count is tested beside the names because an export without a name would not
    // show up in the name list.
    check.Expect(image.export_function_count == 2 &&
                     names == std::vector<std::string>(std::begin(kExpectedExports),
                                                       std::end(kExpectedExports)),
                 "exactly two exports: EffectMain, PluginDataEntryFunction2");

    // Gives one result line per imported DLL; a module with no imports adds no line and no
    // failure.
    for (const PeImport& import : image.imports) {
        check.Expect(IsSystemDll(import.dll), "imports only from system DLLs: " + import.dll);
    }

    // Counted separately because FindPipl stops at the first match and would not reveal a second
    // one.
    std::size_t pipl_count = 0;
    for (const PeResource& resource : image.resources) {
        if (resource.type.is_name && resource.type.name == "PIPL") ++pipl_count;
    }
    check.Expect(pipl_count == 1, "exactly one PIPL resource");
    const PeResource* pipl = FindPipl(image);
    // When the resource is absent the count check above has already failed, so the detail checks
    // are skipped.
    if (pipl != nullptr) {
        check.Expect(!pipl->id.is_name && pipl->id.id == kPiplId, "PIPL id is 16000");
        check.Expect(pipl->language == kLanguageEnglishUs, "PIPL language is 1033");
        check.Expect(pipl->data.size() == trellisant::kPiPLBytes.size(),
                     "PIPL is " + std::to_string(trellisant::kPiPLBytes.size()) + " bytes");
        // The four-iterator form compares lengths too, so a shorter or longer resource gives false
        // instead of reading past an end.
        check.Expect(std::equal(pipl->data.begin(), pipl->data.end(),
                                trellisant::kPiPLBytes.begin(), trellisant::kPiPLBytes.end()),
                     "PIPL bytes equal resources/pipl.h");
    }
    std::cout << (check.failures == 0 ? "module checks passed\n" : "module checks FAILED\n");
    return check.failures == 0 ? 0 : 1;
}

// Finds the text within the resource data, then overwrites the same bytes in a copy of the whole
// file. Returns 1 when the resource or the text is missing, 2 for bad arguments or a failed write.
int PatchPipl(const PeImage& image, const std::string& out_path, const std::string& old_text,
              const std::string& new_text) {
    // Equal lengths keep every size and offset in the file true after the overwrite. An empty OLD
    // would match at the first byte and replace nothing.
    if (old_text.size() != new_text.size() || old_text.empty()) {
        std::cerr << "pe_inspect: OLD and NEW must be non-empty and of the same length\n";
        return 2;
    }
    const PeResource* pipl = FindPipl(image);
    if (pipl == nullptr) {
        std::cerr << "pe_inspect: no PIPL resource\n";
        return 1;
    }
    const auto found =
        std::search(pipl->data.begin(), pipl->data.end(), old_text.begin(), old_text.end());
    if (found == pipl->data.end()) {
        std::cerr << "pe_inspect: \"" << old_text << "\" is not in the PIPL resource\n";
        return 1;
    }
    std::vector<std::uint8_t> bytes = image.bytes;
    // Converts a position in the resource into one in the file: data starting at file offset 5120
    // with a match at index 30 gives 5150.
    const auto at = pipl->file_offset + static_cast<std::size_t>(found - pipl->data.begin());
    std::copy(new_text.begin(), new_text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    // Binary mode keeps newline bytes from being translated on platforms that do so.
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Flushing pushes out buffered bytes before the test. A failed open or write leaves the stream
    // in a failed state, so this one test covers those as well.
    if (!out.flush()) {
        std::cerr << "pe_inspect: cannot write " << out_path << "\n";
        return 2;
    }
    return 0;
}

int Usage() {
    std::cerr << "usage: pe_inspect FILE\n"
                 "       pe_inspect --check-module FILE\n"
                 "       pe_inspect --patch-pipl IN OUT OLD NEW\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool check = !args.empty() && args[0] == "--check-module";
    const bool patch = !args.empty() && args[0] == "--patch-pipl";
    // Accepts one argument that is not an option, or an option with its exact argument count. A
    // lone --check-module therefore prints the usage instead of being opened as a file.
    if (!(args.size() == 1 && !check && !patch) && !(check && args.size() == 2) &&
        !(patch && args.size() == 5)) {
        return Usage();
    }
    // With an option present, the input file is the second argument in both modes.
    const std::string& path = args.size() == 1 ? args[0] : args[1];
    try {
        const PeImage image = ParsePeImage(ReadWholeFile(path));
        // Patching returns before Print, so it produces no listing.
        if (patch) return PatchPipl(image, args[2], args[3], args[4]);
        Print(image);
        return check ? CheckModule(image) : 0;
    } catch (const PeFormatError& error) {
        std::cerr << "pe_inspect: " << path << ": " << error.what() << "\n";
        return 2;
    }
}
