// Preloaded by the allocation row: counts the heap allocations whose caller
// lies in a watched address range (the library's mapping), whoever else in
// the process (the JVM, the simulated terminal) allocates at the same time.
//
//   LD_PRELOAD=libtagwell_bench_alloc_count.so umockdev-wrapper tagwell_bench_table --allocations
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <unistd.h>

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<std::uintptr_t> g_low{0};
std::atomic<std::uintptr_t> g_high{0};
std::atomic<long> g_count{0};

inline void note(const void *caller) {
    const auto at = reinterpret_cast<std::uintptr_t>(caller);
    if (at >= g_low.load(std::memory_order_relaxed) && at < g_high.load(std::memory_order_relaxed)) ++g_count;
}

void *allocated(void *pointer) {
    if (pointer == nullptr) std::abort(); // the bench's processes do not run out of memory
    return pointer;
}

} // namespace

#define CALLER __builtin_return_address(0)

extern "C" {

__attribute__((visibility("default"))) void tagwell_bench_watch_allocations(std::uintptr_t low, std::uintptr_t high) {
    g_count = 0;
    g_low = low;
    g_high = high;
}

__attribute__((visibility("default"))) long tagwell_bench_allocations() { return g_count.load(); }

__attribute__((visibility("default"))) void *malloc(std::size_t size) {
    note(CALLER);
    return __libc_malloc(size);
}
__attribute__((visibility("default"))) void *calloc(std::size_t count, std::size_t size) {
    note(CALLER);
    return __libc_calloc(count, size);
}
__attribute__((visibility("default"))) void *realloc(void *pointer, std::size_t size) {
    note(CALLER);
    return __libc_realloc(pointer, size);
}
__attribute__((visibility("default"))) void *memalign(std::size_t alignment, std::size_t size) {
    note(CALLER);
    return __libc_memalign(alignment, size);
}
__attribute__((visibility("default"))) void *aligned_alloc(std::size_t alignment, std::size_t size) {
    note(CALLER);
    return __libc_memalign(alignment, size);
}
__attribute__((visibility("default"))) int posix_memalign(void **out, std::size_t alignment, std::size_t size) {
    note(CALLER);
    void *pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr) return 12; // ENOMEM
    *out = pointer;
    return 0;
}
__attribute__((visibility("default"))) void *valloc(std::size_t size) {
    note(CALLER);
    return __libc_memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size);
}

} // extern "C"

__attribute__((visibility("default"))) void *operator new(std::size_t size) {
    note(CALLER);
    return allocated(__libc_malloc(size));
}
__attribute__((visibility("default"))) void *operator new[](std::size_t size) {
    note(CALLER);
    return allocated(__libc_malloc(size));
}
__attribute__((visibility("default"))) void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    note(CALLER);
    return __libc_malloc(size);
}
__attribute__((visibility("default"))) void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    note(CALLER);
    return __libc_malloc(size);
}
__attribute__((visibility("default"))) void *operator new(std::size_t size, std::align_val_t alignment) {
    note(CALLER);
    return allocated(__libc_memalign(static_cast<std::size_t>(alignment), size));
}
__attribute__((visibility("default"))) void *operator new[](std::size_t size, std::align_val_t alignment) {
    note(CALLER);
    return allocated(__libc_memalign(static_cast<std::size_t>(alignment), size));
}
