#include "offline_host/program/command_line.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#include <vector>

// The command line as UTF-8, whatever the ANSI code page: the program's text
// is UTF-8 throughout (path_text.h), and so is what it prints.
int wmain(int argc, wchar_t** wide_argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        const int size =
            WideCharToMultiByte(CP_UTF8, 0, wide_argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
        if (size > 0)
            WideCharToMultiByte(CP_UTF8, 0, wide_argv[i], -1, text.data(), size, nullptr, nullptr);
        text.resize(text.size() - 1);
        arguments.push_back(std::move(text));
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    SetConsoleOutputCP(CP_UTF8);
    return trellisant::offline::RunCommandLine(argc, argv.data());
}
#else
int main(int argc, char** argv) { return trellisant::offline::RunCommandLine(argc, argv); }
#endif
