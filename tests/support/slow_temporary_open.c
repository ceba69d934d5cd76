// Preloaded (LD_PRELOAD) into `trellisant`: once a temporary output file
// (".trellisant-tmp-" in its name) is opened, waits
// TRELLISANT_TEMPORARY_OPEN_DELAY_MS before returning, to hold open the
// moment between a file's creation and what the program does next.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>

typedef int (*OpenFunction)(const char*, int, ...);

static int DelayedOpen(const char* name, const char* path, int flags, mode_t mode) {
    const OpenFunction next = (OpenFunction)dlsym(RTLD_NEXT, name);
    const int fd = next(path, flags, mode);
    const char* delay = getenv("TRELLISANT_TEMPORARY_OPEN_DELAY_MS");
    if (fd >= 0 && delay != NULL && strstr(path, ".trellisant-tmp-") != NULL) {
        const long milliseconds = atol(delay);
        const struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000};
        nanosleep(&pause, NULL);
    }
    return fd;
}

static mode_t ModeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(arguments, int) : 0;
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return DelayedOpen("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return DelayedOpen("open64", path, flags, mode);
}
