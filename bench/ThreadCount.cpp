#include "bench/ThreadCount.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <atomic>

namespace {

std::atomic<std::uint64_t> created{0};

using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

}  // namespace

std::uint64_t threadsCreated() {
    return created.load();
}

// Defined in the program, this comes before the C library's in the dynamic lookup, also for
// the calls made inside the C++ runtime; the system's call is the next definition.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
    static const auto next = reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
    if (!next) return EAGAIN;
    const int result = next(thread, attributes, start, argument);
    if (result == 0) created.fetch_add(1);
    return result;
}
