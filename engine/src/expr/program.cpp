#include "expr/program.h"

#include "expr/evaluator.h"
#include "json/functions.h"

namespace orvo::expr {

namespace {

Result<Outcome> run_nested(const json::Value& program, Run& run) {
  if (run.depth >= program_nesting_limit) return fail("rule program nesting limit exceeded");
  ++run.depth;
  Result<Outcome> outcome = run_program(program, run);
  --run.depth;
  return outcome;
}

Result<Outcome> run_statement(const json::Value& statement, Run& run) {
  if (const json::Value* condition = statement.find("if")) {
    auto chosen = evaluate(*condition, run.ctx);
    if (!chosen) return chosen.error();
    return run_nested(statement.get(json::truthiness(*chosen) ? "then" : "else"), run);
  }
  if (const json::Value* use = statement.find("$use")) {
    const json::Value* rules = run.ctx.find("rules");
    if (rules == nullptr) return fail("templates need a rule pack");
    // The template is run where it stands: a value that a definition
    // replaces stays alive until the context ends (see Context::assign).
    return run_nested(rules->get("templates").get(use->as_string()), run);
  }
  if (const json::Value* name = statement.find("let")) {
    auto value = evaluate(statement.get("value"), run.ctx);
    if (!value) return value.error();
    run.ctx.assign(name->as_string(), std::move(*value));
    return Outcome::proceed;
  }
  return run.handler.handle(statement, run.ctx);
}

}  // namespace

std::vector<std::string_view> assignment_path(const json::Value& path) {
  std::vector<std::string_view> segments;
  if (path.is_string()) {
    std::string_view rest = path.as_string();
    for (;;) {
      std::size_t dot = rest.find('.');
      segments.push_back(rest.substr(0, dot));
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
  } else {
    for (const json::Value& item : path.items()) segments.push_back(item.as_string());
  }
  return segments;
}

Result<Outcome> run_program(const json::Value& program, Run& run) {
  if (program.is_null()) return Outcome::proceed;
  if (!program.is_array()) return fail("rule program must be an array");
  for (const json::Value& statement : program.items()) {
    if (run.instructions == 0) return fail("rule instruction limit exceeded");
    --run.instructions;
    auto outcome = run_statement(statement, run);
    if (!outcome || *outcome == Outcome::stop) return outcome;
  }
  return Outcome::proceed;
}

}  // namespace orvo::expr
