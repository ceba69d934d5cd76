// File names as the program's text: UTF-8, on Windows too. The command line
// arrives as UTF-8 (main takes the wide one there), and a name is turned
// into a path and back into message text through these two, never through
// the system's ANSI code page, which holds only a few hundred characters.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace trellisant::offline {

inline std::filesystem::path PathFromText(std::string_view utf8) {
#ifdef _WIN32
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
#else
    return std::filesystem::path(std::string(utf8));
#endif
}

inline std::string PathText(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string utf8 = path.u8string();
    return std::string(reinterpret_cast<const char*>(utf8.data()), utf8.size());
#else
    return path.string();
#endif
}

}  // namespace trellisant::offline
