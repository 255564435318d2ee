// Windows side of the platform layer: the process heap for every block of the
// library (operator new and delete included), a lock that blocks on the
// address-wait functions, and ProcessPrng for the hash seed, looked up at run
// time because older systems (and Wine) do not have it.
#include <windows.h>

#include <new>

#include "platform/platform.h"

namespace orvo::platform {

void* heap_alloc(std::size_t size) noexcept {
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size == 0 ? 1 : size);
}

void* heap_alloc_uninitialized(std::size_t size) noexcept {
  return HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size);
}

void* heap_realloc(void* block, std::size_t size) noexcept {
  if (block == nullptr) return heap_alloc(size);
  return HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, block, size == 0 ? 1 : size);
}

void heap_free(void* block) noexcept {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

namespace {

using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);

Seed read_seed() noexcept {
  Seed seed{0, 0};
  HMODULE module = LoadLibraryW(L"bcryptprimitives.dll");
  if (module != nullptr) {
    auto prng = reinterpret_cast<ProcessPrngFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")));
    bool done = prng != nullptr && prng(reinterpret_cast<PBYTE>(&seed), sizeof seed);
    // The module stays loaded: ProcessPrng is documented to keep its state there.
    if (done) return seed;
  }
  // Fallback: mix what differs between processes and runs.
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  seed.k0 = static_cast<std::uint64_t>(counter.QuadPart) * 0x9E3779B97F4A7C15ull ^
            GetCurrentProcessId();
  seed.k1 = (static_cast<std::uint64_t>(GetTickCount()) << 32) ^
            reinterpret_cast<std::uintptr_t>(&seed) ^ GetCurrentThreadId();
  return seed;
}

}  // namespace

const Seed& random_seed() noexcept {
  static const Seed seed = read_seed();
  return seed;
}

void Lock::lock() noexcept {
  std::uint32_t expected = 0;
  if (state_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
  // Mark the lock contended and sleep until the word changes.
  while (state_.exchange(2, std::memory_order_acquire) != 0) {
    std::uint32_t contended = 2;
    WaitOnAddress(&state_, &contended, sizeof contended, INFINITE);
  }
}

void Lock::unlock() noexcept {
  if (state_.exchange(0, std::memory_order_release) == 2) WakeByAddressSingle(&state_);
}

}  // namespace orvo::platform

// Every allocation of the library, including the standard containers, comes
// from the process heap.
void* operator new(std::size_t size) {
  void* block = HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept { orvo::platform::heap_free(block); }
void operator delete[](void* block) noexcept { orvo::platform::heap_free(block); }
void operator delete(void* block, std::size_t) noexcept { orvo::platform::heap_free(block); }
void operator delete[](void* block, std::size_t) noexcept { orvo::platform::heap_free(block); }
