// Result<T>: the value an expected failure travels in. A call that can fail
// returns either its value or exactly one message; the message is composed
// context first, joined with ": ", lower case, without a final period.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvo {

// The message of a failed step.
struct Error {
  std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& message() const { return std::get<1>(state_).message; }
  Error&& error() && { return std::get<1>(std::move(state_)); }
  Error error() const& { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.message)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& message() const { return error_; }
  Error error() const { return Error{error_}; }

 private:
  std::string error_;
  bool failed_ = false;
};

}  // namespace orvo

// Returns the failure of `expr` from the enclosing function; otherwise the
// value of the expression is discarded.
#define ORVO_TRY(expr)                                          \
  do {                                                          \
    auto&& orvo_try_result_ = (expr);                           \
    if (!orvo_try_result_.ok()) return orvo_try_result_.error(); \
  } while (0)
