// The evaluation context: what every expression and statement of one run
// shares.
//
// - A variable list: bindings of a name to a value, searched from the newest
//   to the oldest. A binding holds its own value or refers to a value owned
//   by the caller (the rule pack, an entity definition, a status object);
//   both read the same. Scopes end by truncation, so entering and leaving a
//   scope copies nothing.
// - The function table (the rule pack's "functions"; null when none).
// - The evaluation budget (1000000 operation evaluations), the nesting depth
//   (at most 64 operations in progress), a size budget that bounds how much
//   value data one run may hold alive at once and a production budget for
//   all the value data it makes.
//
// References handed out by find() stay valid until the binding is removed by
// truncate() or its value is replaced by assign(). A replaced "rules" is kept
// until the context ends, so that a program running from it (a template of
// the replaced pack) is not pulled from under its runner; any other replaced
// value is dropped and its charge returned to the size budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace orvo::expr {

inline constexpr std::uint32_t evaluation_budget = 1000000;
inline constexpr int nesting_limit = 64;
// Bytes of value data (texts, and 16 bytes per element or member) that the
// values of one context may hold at once: results, bindings and the values
// under construction. A temporary stops counting once the operation that
// made it has its result. Far beyond what a rule needs; it keeps a request
// from building values until memory runs out.
inline constexpr std::uint64_t size_budget = std::uint64_t{128} << 20;
// Bytes of value data that the operations of one context may make in all,
// freed or not. It bounds the time a request spends building and copying
// values that it drops again at once.
inline constexpr std::uint64_t production_budget = 16 * size_budget;
// Levels of arrays and objects that a value the rule language builds may
// nest: lists, records, the results of functions and iteration, parsed
// texts, and the variables that assignments build along their paths
// (identity, config, plan, machine state). Every result the engine returns,
// and every driver and plan a host passes back, must read again within the
// reader's 128 levels, envelope included. The deepest place a rule value
// lands is a member of a property description in a driver:
// {"ok","value"} 1, the result 2, "driver" 3, "assembly" 4, "descriptor" 5,
// "props" 6, the property 7, so a member value of depth d reaches 7 + d.
// 120 puts that at 127 and keeps one level spare; everything else (plan
// settings at 6 + d, machine state at 6 + d, output records at 5 + d) lies
// shallower. An operation that would build deeper fails with
// "rule value nesting limit exceeded".
inline constexpr std::size_t value_nesting_limit = 120;
// Operations one context compiles at most (see compile_allowance).
inline constexpr std::uint32_t compile_limit = 16384;

// An observer of evaluation for the pack authors' tools: told when each
// operation object starts and ends, with its result or error and the budget
// left. The engine's own runs have none, and an observer changes nothing
// that is evaluated.
class Trace {
 public:
  virtual ~Trace() = default;
  virtual void begin(const json::Value& operation, int depth) = 0;
  // `result` is null when the operation failed with `error`.
  virtual void end(const json::Value& operation, int depth, const json::Value* result, const std::string& error,
                   std::uint32_t budget_left) = 0;
};

// The compiled form of a pack's expressions (see evaluator.h).
class Code;

// While one is alive, the contexts made on its thread run the expressions
// of `code`'s pack from their compiled form (a null code: none). Scopes nest;
// each restores the code in use before it.
class UsingCode {
 public:
  explicit UsingCode(const Code* code) noexcept;
  ~UsingCode();
  UsingCode(const UsingCode&) = delete;
  UsingCode& operator=(const UsingCode&) = delete;

  // The code in use on this thread.
  static const Code* current() noexcept;

 private:
  const Code* previous_;
};

class Context {
 public:
  explicit Context(const json::Value* functions = nullptr) : functions_(functions) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Appends a binding that owns its value.
  void bind(std::string_view name, json::Value value);
  // Appends a binding that refers to a value owned by the caller, which must
  // outlive the binding.
  void bind_ref(std::string_view name, const json::Value& value);
  // Replaces the value of the newest binding of `name`, or appends one.
  void assign(std::string_view name, json::Value value);
  std::size_t mark() const noexcept { return bindings_.size(); }
  // Points the binding at position `index` (one that refers to its value)
  // at another value of the caller's.
  void point(std::size_t index, const json::Value& value) noexcept { bindings_[index].ref = &value; }
  void truncate(std::size_t mark) noexcept {
    while (bindings_.size() > mark) bindings_.pop_back();
  }
  // The value of the newest binding of `name`, or null when there is none.
  const json::Value* find(std::string_view name) const noexcept;
  // The same by a prepared name.
  const json::Value* find(const json::NameKey& name) const noexcept;
  // The same, made to own its value first (for in-place changes).
  json::Value* find_owned(std::string_view name);

  const json::Value* functions() const noexcept { return functions_; }
  void set_functions(const json::Value* functions) noexcept { functions_ = functions; }

  // Budgets, spent by the evaluator.
  std::uint32_t budget = evaluation_budget;
  int depth = 0;
  std::uint64_t size_left = size_budget;
  std::uint64_t made_left = production_budget;
  Trace* trace = nullptr;
  // The compiled form of the pack whose expressions this context evaluates,
  // when it has one: the code in use where the context was made.
  const Code* code = UsingCode::current();
  // Operations the evaluator may still compile for repeated runs (an
  // iteration's body, a called function's body); past it, it walks the
  // expression values as they are. Keeps compiling within time and memory
  // whatever the pack's size, nesting or recursion.
  std::uint32_t compile_allowance = compile_limit;

 private:
  struct Binding {
    json::Value name;  // a string: a short name is compared as two words
    json::Value own;
    const json::Value* ref;  // null: the binding owns `own`
    const json::Value& value() const noexcept { return ref != nullptr ? *ref : own; }
  };

  Binding* newest(std::string_view name) noexcept;

  // A deque keeps bindings in place while others are added and removed at
  // the end, so references to binding values stay valid.
  std::deque<Binding> bindings_;
  std::vector<json::Value> replaced_;
  const json::Value* functions_;
};

}  // namespace orvo::expr
