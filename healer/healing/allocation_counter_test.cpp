// The allocation counter of the healer's test program (see allocation_counter.h).
#include "healer/healing/allocation_counter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
thread_local int64_t allocationsHere = 0;
}  // namespace

namespace Norvane::Testing {
int64_t AllocationsOnThisThread() { return allocationsHere; }
}  // namespace Norvane::Testing

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer keeps operator new to itself and reports allocations to hooks instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
[[maybe_unused]] static const int hooked = __sanitizer_install_malloc_and_free_hooks(
    [](const volatile void*, size_t) { allocationsHere++; }, [](const volatile void*) {});
#else
// Kept out of line so that the compiler does not pair the malloc and free across callers.
__attribute__((noinline)) void* operator new(size_t size) {
    allocationsHere++;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }
#endif
