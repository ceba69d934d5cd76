/*
 * Loads an effect module with the operating system's dynamic loader and turns its exported symbols
 * into callable function pointers. The Windows and ELF branches each define the same helpers for
 * checking a file, opening it, finding a symbol and fetching the loader's error text, so the
 * functions after them are largely shared. LoadModule has to come first: it checks the file, opens
 * it and finds the registration entry, and ResolveEffectMain and ReadPiPLResource then work on the
 * handle it stored. Failures become ModuleError, and the loader's reason must be fetched before
 * another loader call replaces it.
 */
#include "offline_host/hosting/module_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "offline_host/hosting/path_text.h"

namespace trellisant::offline {

namespace {

#ifdef _WIN32

// Calls the converter twice: with no buffer to measure, then to fill a string of exactly that
// length. Empty text returns early because the converter reports a zero-length input as an error.
// MB_ERR_INVALID_CHARS makes malformed UTF-8 fail with length 0 instead of being replaced by
// substitute characters, which would name a different file.
std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) throw ModuleError("module path is not valid UTF-8: " + text);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
    return wide;
}

// Reads the error code before anything else, since later system calls may overwrite it. The text
// is in a buffer that FormatMessageA allocates, so it is copied and then released with LocalFree;
// if the system has no text for the code, the number itself is reported.
std::string LastLoaderError() {
    const DWORD code = GetLastError();
    char* message = nullptr;
    // No insert arguments are passed, so IGNORE_INSERTS is needed; a placeholder such as %1 then
    // stays in the text, and LoadModule replaces it.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    std::string text =
        length > 0 && message ? std::string(message, length) : "error " + std::to_string(code);
    if (message) LocalFree(message);
    // System messages end in a line break, which would split the longer message this text is put
    // into.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A full path, so that a bare file name is the file in the working directory
// and never a same-named library on the search path; the module's own
// dependencies are then looked up beside it first.
void* OpenLibrary(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    const std::u8string utf8 = (error ? path : full).u8string();
    const std::string text(reinterpret_cast<const char*>(utf8.data()), utf8.size());
    // The altered search order is defined for absolute paths only, which is why the path is
    // completed first.
    return LoadLibraryExW(Utf8ToWide(text).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* FindSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

// The loader reads a PE file with checked reads: it only has to be a regular
// file (not a directory or a device).
void CheckModuleFile(const std::filesystem::path& path) {
    // status follows symbolic links, so a link to a regular file passes the tests below.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status))
        throw ModuleError("cannot load effect module " + PathText(path) + ": no such file");
    if (std::filesystem::is_directory(status))
        throw ModuleError("cannot load effect module " + PathText(path) +
                          ": a directory, not a regular file");
    if (!std::filesystem::is_regular_file(status))
        throw ModuleError("cannot load effect module " + PathText(path) + ": not a regular file");
}

#else

// dlerror hands out its pending message once and clears it, so a second call straight after this
// one would find nothing and give the fallback text.
std::string LastLoaderError() {
    const char* message = dlerror();
    return message ? message : "unknown loader error";
}

// dlopen searches the library path for a name without '/'; "./" makes a
// bare file name the file in the working directory.
void* OpenLibrary(const std::filesystem::path& path) {
    // Drops any message left by an earlier call, so that one read after a failure belongs to this
    // dlopen.
    dlerror();
    const std::string& name = path.native();
    const std::string local = name.find('/') == std::string::npos ? "./" + name : name;
    // RTLD_NOW binds all undefined symbols here, so a missing one fails the load with a reason
    // instead of ending the program at its first use. RTLD_LOCAL keeps the module's symbols from
    // satisfying those of libraries loaded later.
    return dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Clears the old message first, as OpenLibrary does. The callers take a null result to mean that
// the symbol is missing.
void* FindSymbol(void* handle, const char* name) {
    dlerror();
    return dlsym(handle, name);
}

// The file descriptor of a module being checked.
struct OpenFile {
    // -1 means nothing is open. The destructor closes the descriptor on each way out of
    // CheckModuleFile, the throws included.
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) close(fd);
    }
};

// Either fills all `size` bytes or returns false. pread may deliver less than asked, so the loop
// goes on from where it stopped: 40 bytes of a 64-byte request leave 24 to read at offset + 40. An
// interrupted call is repeated, and a result of 0, the end of the file, is a failure.
bool ReadAt(int fd, void* into, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t got = pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// Why a 64-bit ELF shared object of `size` bytes cannot be mapped whole, or
// empty: the loader maps its segments' file ranges without checking them
// against the file's size, and touching a page past the end is SIGBUS.
std::string ElfDamage(int fd, std::uint64_t size) {
    Elf64_Ehdr header;
    if (size < sizeof header || !ReadAt(fd, &header, sizeof header, 0))
        return "too short for an ELF header";
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF shared object";
    if (header.e_ident[EI_CLASS] != ELFCLASS64) return "not a 64-bit ELF shared object";
    if (header.e_type != ET_DYN) return "not an ELF shared object";
    // The table is read as consecutive Elf64_Phdr records, so any other entry size would put the
    // later reads at wrong offsets.
    if (header.e_phentsize != sizeof(Elf64_Phdr)) return "its ELF program headers are malformed";
    const std::uint64_t table_bytes = std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
    // Subtracts from the size instead of adding to the offset, because a damaged offset near the
    // 64-bit limit would make the sum wrap and pass. In a 1000-byte file with the table at 900,
    // two 56-byte headers need 112 bytes and only 100 remain.
    if (header.e_phoff > size || table_bytes > size - header.e_phoff)
        return "truncated: its ELF program headers lie past the end of the file";
    for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        if (!ReadAt(fd, &segment, sizeof segment, header.e_phoff + i * sizeof segment))
            return "its ELF program headers cannot be read";
        // The other fields of a PT_NULL entry have no defined meaning, so they must not be judged.
        if (segment.p_type == PT_NULL) continue;
        // Tests the size in the file, not the size in memory: the memory size may rightly be
        // larger, the rest being zero-filled. A segment ending exactly at the end of the file
        // passes.
        if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) {
            return "truncated or damaged: a segment ends at byte " +
                   std::to_string(segment.p_offset + segment.p_filesz) + " of a " +
                   std::to_string(size) + "-byte file";
        }
    }
    return {};
}

// The module must be a regular file (a FIFO would block the loader, a
// device never end) holding every segment it declares.
void CheckModuleFile(const std::filesystem::path& path) {
    const std::string prefix = "cannot load effect module " + PathText(path) + ": ";
    OpenFile file;
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer, so that
    // the type test below can refuse it. O_NOCTTY keeps a terminal from becoming the controlling
    // one. The tests then use the descriptor, so type, size and headers all come from the same
    // open file.
    file.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0) {
        if (errno == ENOENT) throw ModuleError(prefix + "no such file");
        throw ModuleError(prefix + std::strerror(errno));
    }
    struct stat status;
    if (fstat(file.fd, &status) != 0) throw ModuleError(prefix + std::strerror(errno));
    if (S_ISDIR(status.st_mode)) throw ModuleError(prefix + "a directory, not a regular file");
    if (!S_ISREG(status.st_mode)) throw ModuleError(prefix + "not a regular file");
    const std::string damage = ElfDamage(file.fd, static_cast<std::uint64_t>(status.st_size));
    if (!damage.empty()) throw ModuleError(prefix + damage);
}

#endif

// Copies the bits because C++ does not guarantee a cast between object and function pointers; the
// assertion stops the build where the two differ in size.
template <typename Function>
Function SymbolAs(void* symbol) {
    Function function;
    static_assert(sizeof function == sizeof symbol);
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

}  // namespace

// unique_ptr calls this for a non-null handle only. Function pointers taken from the module must
// not be called afterwards.
void ModuleCloser::operator()(void* handle) const {
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

// The file is checked before it is opened because opening maps it and runs its initialisers.
// effect_main is still null in the result, until ResolveEffectMain sets it.
LoadedModule LoadModule(const std::filesystem::path& path) {
    LoadedModule module;
    module.path = path;
    CheckModuleFile(path);
    // The handle is owned from here on, so the throw for a missing entry point also closes the
    // library.
    module.handle.reset(OpenLibrary(path));
    if (!module.handle) {
        std::string reason = LastLoaderError();
        // Windows' messages name the file as an insert ("Bad EXE format for %1.").
        if (const std::size_t insert = reason.find("%1"); insert != std::string::npos)
            reason.replace(insert, 2, "it");
        throw ModuleError("cannot load effect module " + PathText(path) + ": " + reason);
    }
    void* entry = FindSymbol(module.handle.get(), "PluginDataEntryFunction2");
    if (!entry) {
        throw ModuleError("effect module " + PathText(path) +
                          " has no entry point PluginDataEntryFunction2: " + LastLoaderError());
    }
    module.plugin_data_entry = SymbolAs<PluginDataEntryFunction2Ptr>(entry);
    return module;
}

// Needs a module whose handle LoadModule has set. When the symbol is missing, effect_main keeps
// its earlier value.
void ResolveEffectMain(LoadedModule& module, const std::string& name) {
    void* entry = FindSymbol(module.handle.get(), name.c_str());
    if (!entry) {
        throw ModuleError("effect module " + PathText(module.path) + " has no entry point " + name +
                          ": " + LastLoaderError());
    }
    module.effect_main = SymbolAs<PF_EffectMainFunc>(entry);
}

// Returns a copy, since the locked resource is part of the loaded module and goes away with it. An
// empty optional means the platform has no such resources, whereas a Windows module without the
// resource throws.
std::optional<std::vector<std::uint8_t>> ReadPiPLResource(const LoadedModule& module) {
#ifdef _WIN32
    const auto handle = static_cast<HMODULE>(module.handle.get());
    const WORD english_us = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    HRSRC resource = FindResourceExW(handle, L"PIPL", MAKEINTRESOURCEW(16000), english_us);
    if (!resource) {
        throw ModuleError(
            "effect module " + PathText(module.path) +
            " has no PiPL resource (type PIPL, id 16000, language 1033): " + LastLoaderError());
    }
    HGLOBAL loaded = LoadResource(handle, resource);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(handle, resource);
    if (!data) {
        throw ModuleError("effect module " + PathText(module.path) +
                          ": cannot load its PiPL resource: " + LastLoaderError());
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
#else
    (void)module;
    return std::nullopt;
#endif
}

const char* DefaultModuleFileName() {
#ifdef _WIN32
    return "ZN_Trellisant.aex";
#else
    return "ZN_Trellisant.so";
#endif
}

std::filesystem::path ExecutableDirectory() {
#ifdef _WIN32
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            throw ModuleError("cannot tell where this program lies: " + LastLoaderError());
        // When the path does not fit, the call fills the buffer and returns its full size, so only
        // a smaller length proves the path is whole. A 300-character path first returns 260, the
        // buffer grows to 520, and the second call returns 300.
        if (length < buffer.size())
            return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code error;
    // The link names the running program itself, so the result depends neither on how the program
    // was invoked nor on the current directory.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // Never the working directory instead: a module found there would be
    // whatever file lies in the folder the program was started from.
    if (error)
        throw ModuleError("cannot tell where this program lies (/proc/self/exe): " +
                          error.message());
    return self.parent_path();
#endif
}

}  // namespace trellisant::offline
