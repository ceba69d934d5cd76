// Preloaded (LD_PRELOAD) into a program under test: once main() is about to
// run, pthread_create succeeds TRELLISANT_THREADS_THAT_START times, then fails
// with EAGAIN as under a process limit. Threads that libraries start while
// they load (before main) are not counted, so a test knows its numbers.
// Without the variable every call goes through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>

typedef int (*CreateFunction)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
typedef int (*MainFunction)(int, char**, char**);
typedef int (*StartMainFunction)(MainFunction, int, char**, void (*)(void), void (*)(void),
                                 void (*)(void), void*);

static atomic_bool main_started;
static atomic_long calls;

int __libc_start_main(MainFunction main_function, int argc, char** argv, void (*init)(void),
                      void (*fini)(void), void (*rtld_fini)(void), void* stack_end) {
    const StartMainFunction next = (StartMainFunction)dlsym(RTLD_NEXT, "__libc_start_main");
    atomic_store(&main_started, 1);
    return next(main_function, argc, argv, init, fini, rtld_fini, stack_end);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
    const char* limit = getenv("TRELLISANT_THREADS_THAT_START");
    if (limit != NULL && atomic_load(&main_started) && atomic_fetch_add(&calls, 1) >= atol(limit))
        return EAGAIN;
    const CreateFunction next = (CreateFunction)dlsym(RTLD_NEXT, "pthread_create");
    return next != NULL ? next(thread, attributes, start, argument) : EAGAIN;
}
