// Running a piece of a test in a forked child process: for process-wide
// settings (resource limits, signal handlers, a dropped user) that must not
// leak into the other tests.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace trellisant::test {

struct ChildEnd {
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string err;  // what the child wrote to its standard error
};

// Runs `body` (returning an exit code) in a child. An exception escaping
// `body` is printed to the child's standard error and exits with 99.
template <typename Body>
ChildEnd RunInChild(Body body) {
    std::FILE* err = std::tmpfile();
    if (err == nullptr) return {};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(err), 2);
        int code = 99;
        try {
            code = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s", e.what());
        }
        std::fflush(nullptr);
        _exit(code);
    }
    ChildEnd end;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    }
    std::rewind(err);
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, err)) > 0) end.err.append(buffer, got);
    std::fclose(err);
    return end;
}

// In a child: becomes the unprivileged user "nobody" when running as root,
// so that permission checks apply. False if that failed.
inline bool DropRoot() {
    if (geteuid() != 0) return true;
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// A fresh directory under the system's temporary directory, removed after
// the test.
class TemporaryDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() /
               ("trellisant_files_" + std::to_string(random()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir_, ignored);
    }
    // Names in the directory, sorted, to show what a write left behind.
    std::string Listing() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        std::string text;
        for (const auto& name : names) text += (text.empty() ? "" : " ") + name;
        return text;
    }
    std::filesystem::path dir_;
};

}  // namespace trellisant::test
