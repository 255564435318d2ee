// Rule programs and the statement runner.
//
// A program is an array of statements run in order (null is an empty
// program). The runner handles three statement forms itself, tested in this
// order: a conditional ("if", with "then" and "else" programs), a template
// use ("$use": a program from the "templates" of the newest variable
// "rules") and a definition ("let" with "value", assigned to the newest
// binding of that name, not scoped). Every other statement goes to the
// handler that the caller chose.
//
// Every statement, at any depth, spends one unit of the run's instruction
// budget (10000, set by the caller before each top-level program). Nested
// programs (branches, templates) may nest at most 256 deep; a deeper chain,
// which only templates that use each other can build, fails with "rule
// program nesting limit exceeded". The runner keeps its nested programs on
// a stack of its own, so nesting them takes none of the thread's.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "expr/context.h"
#include "json/value.h"

namespace orvo::expr {

inline constexpr std::uint32_t instruction_budget = 10000;
inline constexpr int program_nesting_limit = 256;

enum class Outcome { proceed, stop };

// What the caller plugs in for the statements the runner does not handle.
class StatementHandler {
 public:
  virtual ~StatementHandler() = default;
  virtual Result<Outcome> handle(const json::Value& statement, Context& ctx) = 0;
};

// The state of one run, shared by all nested programs.
struct Run {
  Context& ctx;
  StatementHandler& handler;
  std::uint32_t instructions = instruction_budget;
  int depth = 0;
};

// The segments of an assignment path ("set" statements): a text split at
// every ".", an array's element texts (empty for non-texts), nothing for any
// other value.
std::vector<std::string_view> assignment_path(const json::Value& path);

// Runs a program: proceed, stop (the program ended early, successfully) or
// the first error.
Result<Outcome> run_program(const json::Value& program, Run& run);

}  // namespace orvo::expr
