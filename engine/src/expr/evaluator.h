// The expression evaluator.
//
// An expression is a JSON value. An object whose "op" member is a string is
// an operation; every other value is a literal and evaluates to itself (its
// members and elements are not evaluated). Each operation evaluation spends
// one unit of the context's evaluation budget before anything else, then
// counts toward the nesting limit; the special forms read and evaluate their
// own members, every other operation first evaluates the elements of "args"
// left to right. The first error ends the whole evaluation and is passed up
// unchanged.
//
// Results are produced into a Slot, which either refers to a value that
// outlives the operation (a literal of the expression, a variable's value) or
// owns a value the operation made, so that reading a variable or a literal
// copies nothing until a value is kept.
#pragma once

#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/result.h"
#include "expr/context.h"
#include "json/functions.h"
#include "json/value.h"

namespace orvo::expr {

class Slot {
 public:
  const json::Value& get() const noexcept { return ref_ != nullptr ? *ref_ : own_; }
  void refer(const json::Value& v) noexcept { ref_ = &v; }
  void set(json::Value v) noexcept {
    own_ = std::move(v);
    ref_ = nullptr;
  }
  // Sets the value that `make` returns, made in place: a scalar written
  // straight into the slot is not read back from a temporary it was just
  // written to (a copy that a narrower store still in flight holds up).
  template <class Make>
    requires std::is_nothrow_invocable_r_v<json::Value, Make>
  void make(Make&& make) noexcept {
    own_.~Value();
    ::new (&own_) json::Value(make());
    ref_ = nullptr;
  }
  bool is_ref() const noexcept { return ref_ != nullptr; }
  // The value as one the caller keeps: moved out when owned, copied (and the
  // copy charged to the size budget) when referred to.
  bool take(Context& ctx, json::Value& out);
  // Hands the value on without a copy: a reference stays a reference, an
  // owned value moves.
  void pass_to(Slot& out) noexcept;
  // The value, moved out when owned, copied when referred to; the copy is not
  // charged, so the caller charges what it keeps.
  json::Value release() {
    if (ref_ != nullptr) return *ref_;
    return std::move(own_);
  }

 private:
  const json::Value* ref_ = nullptr;
  json::Value own_;
};

// Whether `v`, placed `levels_above` levels down in a value, keeps that
// value within the nesting limit.
bool nests_within(const json::Value& v, std::size_t levels_above) noexcept;
// The message of an operation that would nest too deep.
inline constexpr std::string_view value_nesting_message = "rule value nesting limit exceeded";
// The message of a value the size budget cannot pay for.
inline constexpr std::string_view value_size_message = "rule value size limit exceeded";

// The compiled form of a rule pack's expressions: every operation object of
// the pack (outside literal values) compiled once, found by its address.
// Made when a pack is installed and kept with it. Running changes nothing
// in it but the lookup hints of its paths, which are relaxed atomics, so one
// Code serves any number of threads at once. The pack must outlive it.
// Compiling evaluates nothing and never fails on what the pack holds: an
// unknown operation or function still fails only when it runs, with the
// message and budget counts of evaluating the pack's values directly.
class Code {
 public:
  explicit Code(const json::Value& pack);
  ~Code();
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;

  // The compiled operations and their index (known to the evaluator alone).
  struct Impl;
  const Impl& impl() const noexcept { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Evaluates `expression` into `out`. False on an error, whose message is then
// in `error`.
bool eval(const json::Value& expression, Context& ctx, Slot& out, std::string& error);

// Evaluates `expression` and returns its value. A failure carries its kind:
// a spent budget or nesting bound is a limit, an unknown operation or
// function a plain failure, and a failure the pack raises itself keeps the
// kind raised_failure gives it.
Result<json::Value> evaluate(const json::Value& expression, Context& ctx);

// A failure a rule pack raises itself (the "error" operation, the "fail"
// action statement, an "assert" that does not hold), with the pack's text
// unchanged. A pack declares a request unsupported by opening its text with
// "unsupported:", the words the engine's own unsupported failures start
// with, so that a host sees the same refusal whichever of them refused: such
// a failure has the kind unsupported, any other the kind failure. This is
// the one place where the text of a failure decides its kind, because here
// the text is all the pack can give.
Error raised_failure(std::string text);

// Charges `bytes` of produced value data to the context's size budget; false
// (with the message in `error`) when the budget is spent.
bool charge(Context& ctx, std::uint64_t bytes, std::string& error);
// The bytes a value accounts for: its texts and 16 per element or member.
std::uint64_t value_weight(const json::Value& v) noexcept;

// Reading numbers as the built-in functions do.
// Integer reading: truncation toward zero, saturating at the signed 64-bit
// range; NaN reads as 0.
std::int64_t integer_reading(double d) noexcept;
// Count reading: below 0 and NaN read as 0, above 4294967295 as 4294967295,
// others truncated toward zero.
std::uint32_t count_reading(double d) noexcept;

// The text form of a value: null gives "", a string itself, a number whose
// double value is integral and of magnitude below 10^15 its integer in
// decimal ("3" for 3.0), any other value its compact JSON text.
std::string text_form(const json::Value& v);
void append_text_form(const json::Value& v, std::string& out);

// One step of a path into `v` by `segment`: a member of an object by name (a
// non-string segment names the empty member), an element of an array by a
// non-negative integer or a text of decimal digits with an optional leading
// "+". Null when the step reaches nothing.
const json::Value* step_into(const json::Value& v, const json::Value& segment) noexcept;

// The feature mask of (table, name): rules.features.table.name through the
// newest variable "rules", by numeric and integer reading; 0 when any step
// is missing.
std::int64_t feature_mask(const Context& ctx, std::string_view table, std::string_view name) noexcept;

// A function with evaluated arguments. It reads its arguments from `args`
// (fewer than asked for read as null) and may read other members of its
// operation object `op`; it writes its result into `out`. Built-in functions
// never fail on their operands; false only when a size budget is spent.
struct Call {
  Context& ctx;
  const json::Value& op;
  std::span<Slot> args;
  std::string& error;
  const json::Value& arg(std::size_t i) const noexcept {
    return i < args.size() ? args[i].get() : json::Value::null_value();
  }
};
using Builtin = bool (*)(Call& call, Slot& out);

// The built-in functions of two numbers, which compiled operations run
// without the general call.
enum class NumericOp : std::uint8_t { none, add, sub, mul, div, min, max, lt, le, gt, ge };

// What a numeric function gives for its first two arguments: arithmetic
// needs two numbers and gives json::number_from_double of the double result
// (null otherwise); a comparison is false unless both are numbers.
inline json::Value numeric_result(NumericOp op, const json::Value& a, const json::Value& b) noexcept {
  const bool numbers = a.is_number() && b.is_number();
  const double x = numbers ? a.number_as_double() : 0;
  const double y = numbers ? b.number_as_double() : 0;
  switch (op) {
    case NumericOp::lt:
      return json::Value(numbers && x < y);
    case NumericOp::le:
      return json::Value(numbers && x <= y);
    case NumericOp::gt:
      return json::Value(numbers && x > y);
    case NumericOp::ge:
      return json::Value(numbers && x >= y);
    default:
      break;
  }
  if (!numbers) return json::Value();
  double r;
  switch (op) {
    case NumericOp::add:
      r = x + y;
      break;
    case NumericOp::sub:
      r = x - y;
      break;
    case NumericOp::mul:
      r = x * y;
      break;
    case NumericOp::div:
      r = x / y;
      break;
    case NumericOp::min:
      r = y < x ? y : x;
      break;
    default:  // max
      r = y > x ? y : x;
      break;
  }
  return json::number_from_double(r);
}

struct BuiltinEntry {
  std::string_view name;
  Builtin function;
  NumericOp numeric = NumericOp::none;  // the function as a numeric operation, if it is one
};
// The table of built-in functions (defined with them).
std::span<const BuiltinEntry> builtin_table() noexcept;

}  // namespace orvo::expr
