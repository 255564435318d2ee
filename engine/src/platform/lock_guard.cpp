#include <exception>

#include "platform/platform.h"

namespace orvo::platform {

LockGuard::LockGuard(Lock& lock) noexcept
    : lock_(lock), exceptions_at_entry_(std::uncaught_exceptions()) {
  lock_.lock();
}

LockGuard::~LockGuard() {
  // Leaving by a fault means the guarded data may be half changed: whoever
  // takes the lock next must know.
  if (std::uncaught_exceptions() > exceptions_at_entry_) lock_.poison();
  lock_.unlock();
}

}  // namespace orvo::platform
