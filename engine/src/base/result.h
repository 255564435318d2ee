// Result<T>: the value an expected failure travels in. A call that can fail
// returns either its value or exactly one error: a kind and a message. The
// message is composed context first, joined with ": ", lower case, without a
// final period, and reaches the host unchanged. Code that must tell failures
// apart looks at the kind, never at the text: a message is for people.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvo {

// What sort of failure an error is. The step that makes the message chooses
// the kind; a step that passes an error on keeps it, and one that wraps the
// message in context keeps it too unless it says otherwise.
enum class ErrorKind : std::uint8_t {
  failure,        // a step failed; no caller needs to tell it apart
  decode,         // a record or member did not decode (the decoder's message forms)
  unsupported,    // there is no way to do what was asked: no write path, no dp, no inverse
  invalid_value,  // a value outside what its target accepts
  limit,          // a bound on work, size or nesting was reached
};

// The kind and message of a failed step.
struct Error {
  ErrorKind kind = ErrorKind::failure;
  std::string message;
};

inline Error fail(std::string message) { return Error{ErrorKind::failure, std::move(message)}; }
inline Error fail(ErrorKind kind, std::string message) { return Error{kind, std::move(message)}; }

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
  ErrorKind kind() const { return std::get<1>(state_).kind; }
  Error&& error() && { return std::get<1>(std::move(state_)); }
  Error error() const& { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& message() const { return error_.message; }
  ErrorKind kind() const { return error_.kind; }
  Error error() const { return error_; }

 private:
  Error error_;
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
