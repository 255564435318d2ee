// The only unit that knows the operating system. Everything above it gets
// memory, one kind of lock and a random seed through this header and never
// includes a system header of its own.
//
// Windows: every block comes from the process heap (the DLL also routes
// operator new and delete there), the lock blocks on the address-wait
// functions, and the seed comes from ProcessPrng when the system has it.
// POSIX: the same interface over calloc/realloc/free, a standard mutex and
// the system's random source.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orvo::platform {

// Allocates `size` bytes (at least one), zero-filled. Returns null when the
// heap cannot supply the block.
void* heap_alloc(std::size_t size) noexcept;
// Allocates `size` bytes (at least one) whose content is unspecified.
void* heap_alloc_uninitialized(std::size_t size) noexcept;
// Grows or shrinks a block from heap_alloc; the content of the added bytes is
// unspecified. Returns null (leaving the old block valid) when the heap cannot
// supply it.
void* heap_realloc(void* block, std::size_t size) noexcept;
// Releases a block from heap_alloc or heap_realloc; null does nothing.
void heap_free(void* block) noexcept;

// 128 bits from the system's random source, read once per process. Used to
// seed hash functions; it has no observable effect on any result.
struct Seed {
  std::uint64_t k0;
  std::uint64_t k1;
};
const Seed& random_seed() noexcept;

// A mutual-exclusion lock with a poisoned flag. The flag is set when a fault
// (an exception) unwinds through a LockGuard that holds the lock, and it
// stays set for the life of the process.
class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void lock() noexcept;
  void unlock() noexcept;
  bool poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }
  void poison() noexcept { poisoned_.store(true, std::memory_order_release); }

 private:
  // 0 free, 1 held, 2 held with waiters.
  std::atomic<std::uint32_t> state_{0};
  std::atomic<bool> poisoned_{false};
};

// Holds a Lock for a scope; poisons it when the scope is left by a fault.
class LockGuard {
 public:
  explicit LockGuard(Lock& lock) noexcept;
  ~LockGuard();
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Lock& lock_;
  int exceptions_at_entry_;
};

}  // namespace orvo::platform
