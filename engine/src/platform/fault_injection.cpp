#include "platform/fault_injection.h"

namespace orvo::platform::fault_injection {

namespace {

// Plain data with constant initialisation: safe to reach from operator new
// at any time, before and after main.
struct State {
  bool armed;
  bool and_after;
  bool injected;
  std::uint64_t fail_at;
  std::uint64_t count;
};
thread_local State state{};

}  // namespace

void arm(std::uint64_t fail_at, bool and_after) noexcept {
  state = State{true, and_after, false, fail_at, 0};
}

std::uint64_t disarm() noexcept {
  state.armed = false;
  return state.count;
}

bool injected() noexcept { return state.injected; }

bool allocation_fails() noexcept {
  if (!state.armed) return false;
  ++state.count;
  bool fails = state.fail_at != 0 &&
               (state.count == state.fail_at || (state.and_after && state.count > state.fail_at));
  if (fails) state.injected = true;
  return fails;
}

}  // namespace orvo::platform::fault_injection
