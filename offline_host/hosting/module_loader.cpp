/*
 * Loads an effect module through the platform's dynamic loader and hands out its entry points and
 * property list. Two sets of helpers with the same names, one for Windows and one for dlopen
 * systems, let LoadModule and ResolveEffectMain be written once. LoadModule comes first and finds
 * the registration function; ResolveEffectMain then needs the name of the command entry point. The
 * LoadedModule owns the library handle, so its function pointers are valid only while that handle
 * is open.
 */
#include "offline_host/hosting/module_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>
#include <string>
#include <vector>

namespace trellisant::offline {

namespace {

#ifdef _WIN32

std::wstring Utf8ToWide(const std::string& text) {
    // An empty string returns early because the conversion call rejects a length of 0. After that,
    // the first call measures and the second fills the buffer.
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) throw ModuleError("module path is not valid UTF-8: " + text);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
    return wide;
}

std::string LastLoaderError() {
    // Read before anything else, since later system calls may overwrite the code. The system
    // allocates the message text, so it is copied and then released with LocalFree.
    const DWORD code = GetLastError();
    char* message = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    std::string text =
        length > 0 && message ? std::string(message, length) : "error " + std::to_string(code);
    if (message) LocalFree(message);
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
    // u8string holds char8_t, so its bytes are carried over unchanged into the std::string that
    // Utf8ToWide takes.
    const std::u8string utf8 = (error ? path : full).u8string();
    const std::string text(reinterpret_cast<const char*>(utf8.data()), utf8.size());
    return LoadLibraryExW(Utf8ToWide(text).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* FindSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

#else

std::string LastLoaderError() {
    // dlerror clears the message as it returns it, so a second call for the same failure would
    // give null and the fallback text.
    const char* message = dlerror();
    return message ? message : "unknown loader error";
}

// dlopen searches the library path for a name without '/'; "./" makes a
// bare file name the file in the working directory.
void* OpenLibrary(const std::filesystem::path& path) {
    // Drops any older error, so that a later message belongs to this call.
    dlerror();
    const std::string& name = path.native();
    const std::string local = name.find('/') == std::string::npos ? "./" + name : name;
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the module's symbols from resolving references in libraries loaded later.
    return dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbol(void* handle, const char* name) {
    dlerror();
    return dlsym(handle, name);
}

#endif

template <typename Function>
Function SymbolAs(void* symbol) {
    // Copies the pointer's bytes because standard C++ does not guarantee a cast from an object
    // pointer to a function pointer; the assertion ensures the sizes match.
    Function function;
    static_assert(sizeof function == sizeof symbol);
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

}  // namespace

// unique_ptr calls this only for a handle that is not null. Afterwards, pointers into the module
// must not be used.
void ModuleCloser::operator()(void* handle) const {
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

LoadedModule LoadModule(const std::filesystem::path& path) {
    LoadedModule module;
    module.path = path;
    std::error_code error;
    // The error_code overload does not throw; a path that cannot be examined is also reported as
    // no such file.
    if (!std::filesystem::exists(path, error)) {
        throw ModuleError("cannot load effect module " + path.string() + ": no such file");
    }
    // The handle is owned from here on, so the throws below also unload the library.
    module.handle.reset(OpenLibrary(path));
    if (!module.handle) {
        throw ModuleError("cannot load effect module " + path.string() + ": " + LastLoaderError());
    }
    void* entry = FindSymbol(module.handle.get(), "PluginDataEntryFunction2");
    if (!entry) {
        throw ModuleError("effect module " + path.string() +
                          " has no entry point PluginDataEntryFunction2: " + LastLoaderError());
    }
    module.plugin_data_entry = SymbolAs<PluginDataEntryFunction2Ptr>(entry);
    return module;
}

// Requires a module from LoadModule. On failure effect_main keeps its previous value, which is
// null after loading.
void ResolveEffectMain(LoadedModule& module, const std::string& name) {
    void* entry = FindSymbol(module.handle.get(), name.c_str());
    if (!entry) {
        throw ModuleError("effect module " + module.path.string() + " has no entry point " + name +
                          ": " + LastLoaderError());
    }
    module.effect_main = SymbolAs<PF_EffectMainFunc>(entry);
}

std::optional<std::vector<std::uint8_t>> ReadPiPLResource(const LoadedModule& module) {
#ifdef _WIN32
    const auto handle = static_cast<HMODULE>(module.handle.get());
    const WORD english_us = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    HRSRC resource = FindResourceExW(handle, L"PIPL", MAKEINTRESOURCEW(16000), english_us);
    if (!resource) {
        throw ModuleError(
            "effect module " + module.path.string() +
            " has no PiPL resource (type PIPL, id 16000, language 1033): " + LastLoaderError());
    }
    HGLOBAL loaded = LoadResource(handle, resource);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(handle, resource);
    if (!data) {
        throw ModuleError("effect module " + module.path.string() +
                          ": cannot load its PiPL resource: " + LastLoaderError());
    }
    // Copied because the resource memory belongs to the module and goes away when it is unloaded.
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
        // A path that does not fit returns the full buffer size, so only a smaller length is
        // complete; otherwise the buffer doubles, from 260 to 520 characters, and the call is
        // repeated.
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            throw ModuleError("cannot tell where this program lies: " + LastLoaderError());
        if (length < buffer.size())
            return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code error;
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
