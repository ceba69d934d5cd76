// The built module as a host sees it: its dynamic symbol table, and its two
// entry points called after loading it at run time.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "host_api/host_api.h"
#include "tests/host/test_host.h"

namespace trellisant::testing {
namespace {

// A file that cannot be opened yields an empty vector instead of an error, so callers have to test
// for that.
std::vector<char> ReadFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Copies the bytes out instead of casting a pointer, because a structure may start at any offset
// in the buffer. T has to be trivially copyable, and a read that would pass the end throws.
template <typename T>
T ReadAt(const std::vector<char>& bytes, std::size_t offset) {
    T value;
    if (offset + sizeof value > bytes.size()) throw std::out_of_range("ELF read past the end");
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Names of the symbols the module defines and lets others see: global or
// weak entries of .dynsym with a section.
std::set<std::string> ExportedSymbols(const std::vector<char>& elf) {
    // Read before the magic is checked, so a file shorter than an ELF header ends in the
    // out-of-range exception and not in the message below.
    const auto header = ReadAt<Elf64_Ehdr>(elf, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        throw std::runtime_error("not a 64-bit ELF file");
    }
    std::set<std::string> names;
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const auto section = ReadAt<Elf64_Shdr>(elf, header.e_shoff + i * header.e_shentsize);
        if (section.sh_type != SHT_DYNSYM) continue;
        // For a symbol table, sh_link is the section index of the string table that holds its
        // names.
        const auto strings =
            ReadAt<Elf64_Shdr>(elf, header.e_shoff + section.sh_link * header.e_shentsize);
        // The section gives its size in bytes. With 24 bytes for each Elf64_Sym, a section of 240
        // bytes holds 10 entries.
        for (std::size_t s = 0; s < section.sh_size / sizeof(Elf64_Sym); ++s) {
            const auto symbol = ReadAt<Elf64_Sym>(elf, section.sh_offset + s * sizeof(Elf64_Sym));
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined entries are imports from other libraries. The reserved first entry of the
            // table is undefined as well and drops out here.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) {
                continue;
            }
            // st_name is a byte offset into the string table, and the name runs from there to its
            // terminating zero.
            names.insert(std::string(elf.data() + strings.sh_offset + symbol.st_name));
        }
    }
    return names;
}

TEST(Module, ExportsExactlyTheTwoEntryPoints) {
    const std::vector<char> elf = ReadFile(TRELLISANT_MODULE_PATH);
    ASSERT_FALSE(elf.empty()) << TRELLISANT_MODULE_PATH;
    // Comparing whole sets makes an additional export fail the test just as a missing one does.
    EXPECT_EQ(ExportedSymbols(elf),
              (std::set<std::string>{"EffectMain", "PluginDataEntryFunction2"}));
}

// Keeps the module loaded for the length of a test and unloads it even when an assertion returns
// early. RTLD_NOW resolves all functions while loading, so an unresolved one shows up as a null
// handle and not in the middle of a call.
struct LoadedModule {
    LoadedModule() : handle(dlopen(TRELLISANT_MODULE_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedModule() {
        if (handle != nullptr) dlclose(handle);
    }
    void* handle;
};

int g_registrations = 0;

PF_Err CountRegistration(PF_PluginDataPtr, const A_u_char* name, const A_u_char*, const A_u_char*,
                         const A_u_char*, A_long, A_long, A_long, A_long, const A_u_char*) {
    ++g_registrations;
    // The name check travels back as the return code: a wrong name gives 1, which the test sees as
    // the entry point's result.
    return std::strcmp(reinterpret_cast<const char*>(name), "ZN Trellisant") == 0 ? 0 : 1;
}

TEST(Module, LoadsAndAnswersThroughBothEntryPoints) {
    // Declared before the host and the effect, so it is destroyed after them and the module's code
    // is still loaded while they are cleaned up.
    LoadedModule module;
    ASSERT_NE(module.handle, nullptr) << dlerror();
    auto* effect_main = reinterpret_cast<PF_EffectMainFunc>(dlsym(module.handle, "EffectMain"));
    auto* register_effect = reinterpret_cast<PluginDataEntryFunction2Ptr>(
        dlsym(module.handle, "PluginDataEntryFunction2"));
    ASSERT_NE(effect_main, nullptr);
    ASSERT_NE(register_effect, nullptr);

    // The counter is global, so it is reset in case the test is repeated in one process.
    g_registrations = 0;
    EXPECT_EQ(register_effect(nullptr, CountRegistration, nullptr, "test host", "1"), 0);
    EXPECT_EQ(g_registrations, 1);

    PF_OutData out;
    std::memset(&out, 0, sizeof out);
    EXPECT_EQ(effect_main(PF_Cmd_GLOBAL_SETUP, nullptr, &out, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(out.my_version, 0x00080601u);
    EXPECT_EQ(out.out_flags2, 0x08001408);

    // A whole smart render through the loaded module, raising and catching
    // inside it: a missing iterate suite comes back as 516.
    TestHost host;
    TestEffect effect(host);
    TestWorld layer(16, 8, PF_PixelFormat_ARGB128);
    TestWorld output(16, 8, PF_PixelFormat_ARGB128);
    effect.layer = &layer.world;
    effect.output = &output.world;
    effect.pre_render_input.output_request.rect = {0, 0, 16, 8};
    effect.granted.result_rect = {0, 0, 16, 8};
    effect.smart_input.output_request.rect = {0, 0, 16, 8};
    ASSERT_EQ(effect_main(PF_Cmd_SMART_PRE_RENDER, &effect.in_data, &effect.out_data, nullptr,
                          nullptr, &effect.pre_render_extra),
              0);
    // Both smart renders below use this same data. It must therefore outlive them, and it is
    // deleted at the end of the test.
    effect.smart_input.pre_render_data = effect.pre_render_output.pre_render_data;
    EXPECT_EQ(effect_main(PF_Cmd_SMART_RENDER, &effect.in_data, &effect.out_data, nullptr, nullptr,
                          &effect.smart_extra),
              0);
    // Checked before the suite is refused, so the count belongs to the successful render.
    EXPECT_EQ(effect.Count("iterate"), 1);
    // The worlds are float, so this is the iterate suite the next render asks for.
    host.refused_suites[kPFIterateFloatSuite] = 1;
    EXPECT_EQ(effect_main(PF_Cmd_SMART_RENDER, &effect.in_data, &effect.out_data, nullptr, nullptr,
                          &effect.smart_extra),
              PF_Err_BAD_CALLBACK_PARAM);
    // One check-in for each render: the failing one returned its pixels too.
    EXPECT_EQ(effect.Count("checkin_layer_pixels"), 2);
    EXPECT_TRUE(host.SuitesBalanced());
    effect.DeletePreRenderData();
}

}  // namespace
}  // namespace trellisant::testing
