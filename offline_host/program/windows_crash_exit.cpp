// Windows only: a crash (access violation, stack overflow, ...) ends the
// program with exit code 70 at once. Without this, Windows may open an error
// dialog or a debugger, and under Wine a crashed program can even report
// success; callers that only look at the exit code must see the failure.
#include <windows.h>

namespace {

constexpr UINT kCrashExitCode = 70;

LONG WINAPI ExitOnCrash(EXCEPTION_POINTERS*) {
    TerminateProcess(GetCurrentProcess(), kCrashExitCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Installed before main runs; this file is linked into the program itself.
const LPTOP_LEVEL_EXCEPTION_FILTER kPreviousFilter = SetUnhandledExceptionFilter(ExitOnCrash);

}  // namespace
