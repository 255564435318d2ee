// POSIX side of the platform layer: the C heap, a futex-free lock that parks
// waiters on a standard condition, and the system's random source. The
// WebAssembly build uses it too (one thread there, so the lock never parks).
#include <sys/mman.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "platform/platform.h"

#if defined(ORVO_FAULT_INJECTION)
#include "platform/fault_injection.h"
#define ORVO_ALLOCATION_FAILS() fault_injection::allocation_fails()
#else
#define ORVO_ALLOCATION_FAILS() false
#endif

namespace orvo::platform {

namespace {

// A block of several megabytes (a long list a rule builds) is touched page by
// page right after it is made, and on some systems each first touch of a
// 4 KiB page costs microseconds. Asking for huge pages on the 2 MiB-aligned
// part of such a block turns hundreds of those faults into one. It is advice
// only: where the system has no transparent huge pages it changes nothing,
// and it never changes what the block holds.
void* advise_large_block(void* block, std::size_t size) noexcept {
#if defined(MADV_HUGEPAGE) && !defined(__EMSCRIPTEN__)
  constexpr std::size_t huge_page = std::size_t{2} << 20;
  constexpr std::size_t advised_block_min = std::size_t{4} << 20;
  if (block != nullptr && size >= advised_block_min) {
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t end = (start + size) & ~(huge_page - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
#else
  (void)size;
#endif
  return block;
}

}  // namespace

void* heap_alloc(std::size_t size) noexcept {
  if (ORVO_ALLOCATION_FAILS()) return nullptr;
  return std::calloc(size == 0 ? 1 : size, 1);
}

void* heap_alloc_uninitialized(std::size_t size) noexcept {
  if (ORVO_ALLOCATION_FAILS()) return nullptr;
  return advise_large_block(std::malloc(size == 0 ? 1 : size), size);
}

void* heap_realloc(void* block, std::size_t size) noexcept {
  if (ORVO_ALLOCATION_FAILS()) return nullptr;
  // Callers that need the added bytes zeroed zero them themselves: the C heap
  // does not know the old size. The engine's own callers never rely on it.
  return advise_large_block(std::realloc(block, size == 0 ? 1 : size), size);
}

void heap_free(void* block) noexcept { std::free(block); }

namespace {

Seed read_seed() noexcept {
  Seed seed{0, 0};
#if defined(__EMSCRIPTEN__)
  // WebAssembly: the host's random source (the browser's or Node's crypto).
  const bool got_seed = getentropy(&seed, sizeof seed) == 0;
#else
  const bool got_seed = getrandom(&seed, sizeof seed, 0) == static_cast<ssize_t>(sizeof seed);
#endif
  if (!got_seed) {
    // No entropy source: mix what differs between processes and runs.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    seed.k0 = static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
              static_cast<std::uint64_t>(getpid());
    seed.k1 = reinterpret_cast<std::uintptr_t>(&seed) ^ static_cast<std::uint64_t>(now.tv_sec);
  }
  return seed;
}

// Waiters park here; the state word says whether anyone does.
std::mutex park_mutex;
std::condition_variable park_condition;

}  // namespace

const Seed& random_seed() noexcept {
  static const Seed seed = read_seed();
  return seed;
}

void Lock::lock() noexcept {
  std::uint32_t expected = 0;
  if (state_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> park(park_mutex);
  while (state_.exchange(2, std::memory_order_acquire) != 0) park_condition.wait(park);
}

void Lock::unlock() noexcept {
  if (state_.exchange(0, std::memory_order_release) == 2) {
    // Taking the park mutex orders this wake after a waiter's check.
    std::lock_guard<std::mutex> park(park_mutex);
    park_condition.notify_all();
  }
}

}  // namespace orvo::platform
