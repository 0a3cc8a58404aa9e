// A library that a program test preloads into a run (LD_PRELOAD) to make one allocation fail
// at a chosen point of the run, as a system out of memory would:
//
//   FAIL_ALLOC_AFTER  a text: once a write of it to any descriptor is done, the next mallocs
//                     fail (ENOMEM), and every later one succeeds
//   FAIL_ALLOC_COUNT  how many fail (1 when not set)
//
// Without FAIL_ALLOC_AFTER the library changes nothing. It takes the place of malloc, so it is
// never preloaded into a run built with a sanitizer, whose allocator it would bypass.
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void* __libc_malloc(size_t size);

namespace {

int fail_next = 0;   // the allocations still to fail
bool armed = false;  // the text was written

// After a write of `data`: the next allocation fails when it carries the text of FAIL_ALLOC_AFTER.
void arm_after(const void* data, size_t n) {
    const char* text = std::getenv("FAIL_ALLOC_AFTER");
    if (!armed && text && *text && ::memmem(data, n, text, std::strlen(text))) {
        const char* count = std::getenv("FAIL_ALLOC_COUNT");
        fail_next = count ? std::atoi(count) : 1;
        armed = true;
    }
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
    if (fail_next > 0) {
        --fail_next;
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

ssize_t write(int fd, const void* data, size_t n) {
    static const auto real = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(::dlsym(RTLD_NEXT, "write"));
    const ssize_t written = real(fd, data, n);
    arm_after(data, n);
    return written;
}

// The screen's records go out through the standard streams, whose own writes pass this library.
size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    static const auto real =
        reinterpret_cast<size_t (*)(const void*, size_t, size_t, FILE*)>(::dlsym(RTLD_NEXT, "fwrite"));
    const size_t written = real(data, size, count, stream);
    arm_after(data, size * count);
    return written;
}

}  // extern "C"
