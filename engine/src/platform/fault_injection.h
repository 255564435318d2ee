// Allocation failure on demand, for the tests of exhausted memory. Present
// only in builds made with ORVO_FAULT_INJECTION (never in a shipped library):
// there every allocation function of the platform layer asks
// allocation_fails() first, and so does the test program's operator new.
//
// The state belongs to the calling thread: arming on one thread leaves the
// allocations of every other thread alone.
#pragma once

#include <cstdint>

namespace orvo::platform::fault_injection {

// Counts the allocations of this thread from now on and makes the
// `fail_at`-th one fail (1 is the next one); with `and_after`, every later
// one fails too. A `fail_at` of 0 counts without failing.
void arm(std::uint64_t fail_at, bool and_after) noexcept;

// Stops counting and failing. Returns how many allocations were asked for
// since arm(), the failed ones included.
std::uint64_t disarm() noexcept;

// Whether an allocation failed since arm().
bool injected() noexcept;

// Counts one allocation; true when it is to fail.
bool allocation_fails() noexcept;

}  // namespace orvo::platform::fault_injection
