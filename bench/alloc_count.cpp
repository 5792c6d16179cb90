// Preloaded by the allocation row: counts every heap allocation that a thread
// makes between its entry into a call of the library and that call's exit
// (tagwell_bench_enter and tagwell_bench_exit around each call), whoever makes
// it: the library itself, or libc and the C++ runtime on its behalf (stdio's
// buffers, a locale, an exception). What other threads allocate meanwhile
// (the JVM's own, the simulated terminal's) is not counted, nor what the JVM
// allocates for the JNI functions the library calls (an allocation whose
// immediate caller lies in the ignored range, the JVM's mapping): HotSpot
// copies a pinned array into the C heap.
//
//   LD_PRELOAD=libtagwell_bench_alloc_count.so umockdev-wrapper tagwell_bench_table --allocations
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <execinfo.h>
#include <unistd.h>

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

// Code whose allocations on the library's behalf are not the library's: the
// JVM's (the JNI functions) and the device emulation's (umockdev's preload,
// which copies the path of every device the library opens).
constexpr int kIgnoredRanges = 4;
std::uintptr_t g_ignored[kIgnoredRanges][2] = {};
std::atomic<int> g_ignored_count{0};
std::atomic<long> g_count{0};
constexpr int kFrames = 12;
// The callers of the first counted allocations, for the row to name them.
constexpr long kCallers = 16;
std::uintptr_t g_callers[kCallers] = {};
// Set up with the thread, before any allocation of the thread can ask.
__attribute__((tls_model("initial-exec"))) thread_local int t_in_call = 0;
__attribute__((tls_model("initial-exec"))) thread_local bool t_noting = false;

bool ignored(std::uintptr_t at) {
    const int count = g_ignored_count.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (at >= g_ignored[i][0] && at < g_ignored[i][1]) return true;
    return false;
}

inline void note(const void *caller) {
    if (t_in_call == 0 || t_noting) return;
    t_noting = true; // what the unwinder allocates is not looked at again
    const auto at = reinterpret_cast<std::uintptr_t>(caller);
    void *frames[kFrames];
    const int depth = backtrace(frames, kFrames);
    bool theirs = ignored(at);
    for (int i = 0; i < depth && !theirs; ++i) theirs = ignored(reinterpret_cast<std::uintptr_t>(frames[i]));
    t_noting = false;
    if (theirs) return;
    const long n = g_count++;
    if (n < kCallers) g_callers[n] = at;
}

void *allocated(void *pointer) {
    if (pointer == nullptr) std::abort(); // the bench's processes do not run out of memory
    return pointer;
}

} // namespace

#define CALLER __builtin_return_address(0)

extern "C" {

// Starts counting from 0. An allocation with a caller among its last few
// frames in one of the count ranges [ranges[2i], ranges[2i + 1]) is not
// counted.
__attribute__((visibility("default"))) void tagwell_bench_count_allocations(const std::uintptr_t *ranges, int count) {
    // The unwinder loads what it needs on its first use, here and not in a call.
    void *frames[kFrames];
    backtrace(frames, kFrames);
    g_ignored_count = 0;
    if (count > kIgnoredRanges) count = kIgnoredRanges;
    for (int i = 0; i < count; ++i) {
        g_ignored[i][0] = ranges[2 * i];
        g_ignored[i][1] = ranges[2 * i + 1];
    }
    g_ignored_count.store(count, std::memory_order_release);
    g_count = 0;
}

__attribute__((visibility("default"))) void tagwell_bench_enter() { ++t_in_call; }
__attribute__((visibility("default"))) void tagwell_bench_exit() { --t_in_call; }

__attribute__((visibility("default"))) long tagwell_bench_allocations() { return g_count.load(); }

// The immediate caller of counted allocation i (from 0), or 0 past the first few.
__attribute__((visibility("default"))) std::uintptr_t tagwell_bench_allocation_caller(long i) {
    return i >= 0 && i < kCallers && i < g_count.load() ? g_callers[i] : 0;
}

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
