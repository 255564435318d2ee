// The rule statements of state machines: "set" a part of the machine state,
// "emit" a named value, start a "timer", "send" a data-point write. A
// statement is recognised by the first of these members it holds; one with
// none fails with "unknown rule statement". Rule statements never stop a
// program.
#pragma once

#include "expr/program.h"

namespace orvo::expr {

// What the rule statements of one run collect.
struct RuleOutputs {
  json::Value emitted = json::Value::object();  // name -> value, first position kept
  json::Value timers = json::Value::object();   // name -> delay, first position kept
  json::Value sends = json::Value::array();     // {"code", "value"} in order
};

class RuleStatementHandler : public StatementHandler {
 public:
  Result<Outcome> handle(const json::Value& statement, Context& ctx) override;
  RuleOutputs outputs;
};

}  // namespace orvo::expr
