// POSIX side of the platform layer: the C heap, a futex-free lock that parks
// waiters on a standard condition, and the system's random source. The
// WebAssembly build uses it too (one thread there, so the lock never parks).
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

void* heap_alloc(std::size_t size) noexcept {
  if (ORVO_ALLOCATION_FAILS()) return nullptr;
  return std::calloc(size == 0 ? 1 : size, 1);
}

void* heap_alloc_uninitialized(std::size_t size) noexcept {
  if (ORVO_ALLOCATION_FAILS()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* heap_realloc(void* block, std::size_t size) noexcept {
  if (ORVO_ALLOCATION_FAILS()) return nullptr;
  // Callers that need the added bytes zeroed zero them themselves: the C heap
  // does not know the old size. The engine's own callers never rely on it.
  return std::realloc(block, size == 0 ? 1 : size);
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
