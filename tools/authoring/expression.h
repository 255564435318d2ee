// One expression, or a program of rule statements, evaluated for a pack's
// author outside any request: by the engine's own evaluator, with its
// limits, in a context the author chooses, under a trace.
//
// The context: with a plan, the context in which the plan's entity reads its
// state (the entity's variables, "total" as 0.0, then the state's own
// bindings in order); without one, "rules" bound to the pack and "status" to
// the status, for those given. The variables come last and replace what
// they name. A program also has "state" (an empty object unless a variable
// gave it) and answers {"state", "emitted", "timers", "sends"}.
//
// Contract: evaluate_expression never throws. A failure names its stage:
// "plan" (the plan does not decode), "state binding NAME" (a binding of the
// entity's state fails), or the empty stage for the evaluation itself, whose
// failing operation the recorder then knows. A fault inside the engine's
// units (an internal error, exhausted memory) becomes the stage "internal
// fault" with the fault's text (empty when it has none).
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "authoring/trace.h"
#include "json/value.h"

namespace orvo::authoring {

struct ExpressionContext {
  const json::Value* pack = nullptr;    // the rule pack, or none
  const json::Value* status = nullptr;  // a status, or none
  const json::Value* plan = nullptr;    // an entity plan (as a "classify" answers it), or none
  std::vector<std::pair<std::string, json::Value>> variables;
  bool program = false;  // a program of rule statements, not one expression
};

struct ExpressionOutcome {
  bool ok = false;
  json::Value value;      // the result, when ok
  std::string stage;      // where it failed: see above
  std::string message;    // the failure's message
};

// Evaluates `expression` (which must outlive `recorder`'s use) in `context`,
// recording into `recorder`.
ExpressionOutcome evaluate_expression(const json::Value& expression, const ExpressionContext& context,
                                      Recorder& recorder);

}  // namespace orvo::authoring
