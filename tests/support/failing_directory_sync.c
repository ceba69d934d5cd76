// Preloaded (LD_PRELOAD) into `trellisant`: fsync of a directory fails with
// EIO, as on a failing disk, while every other call goes through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

typedef int (*SyncFunction)(int);

int fsync(int fd) {
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = EIO;
        return -1;
    }
    const SyncFunction next = (SyncFunction)dlsym(RTLD_NEXT, "fsync");
    return next(fd);
}
