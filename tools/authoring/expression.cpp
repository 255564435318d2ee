/*
 * Evaluates one expression or rule program in a context put together step by step, and turns a
 * failure into an outcome that names its stage. evaluate_expression is the catching shell around
 * evaluate_unguarded, which does the work. That function binds either the plan's context or the
 * bare pack and status, then the caller's variables, attaches the recorder and runs the evaluator.
 * The order of the binding steps matters, since a later step can read or replace what an earlier
 * one bound.
 */
#include "authoring/expression.h"

#include <exception>
#include <string>
#include <utility>

#include "expr/context.h"
#include "expr/evaluator.h"
#include "expr/program.h"
#include "expr/rule_statements.h"
#include "plan/compile.h"
#include "plan/entity.h"
#include "plan/plan.h"

namespace orvo::authoring {

namespace {

using json::Value;

ExpressionOutcome failure(std::string stage, std::string message) {
  ExpressionOutcome outcome;
  outcome.stage = std::move(stage);
  outcome.message = std::move(message);
  return outcome;
}

ExpressionOutcome evaluate_unguarded(const Value& expression, const ExpressionContext& context,
                                     Recorder& recorder) {
  const Value& pack = context.pack != nullptr ? *context.pack : Value::null_value();
  const Value& status = context.status != nullptr ? *context.status : Value::null_value();
  expr::Context ctx(context.pack != nullptr ? &pack.get("functions") : nullptr);
  plan::Plan plan;
  if (context.plan != nullptr) {
    auto decoded = plan::Plan::from_json(*context.plan);
    if (!decoded) return failure("plan", decoded.message());
    plan = std::move(*decoded);
    // Stays null when the pack has no entity for the plan's platform; the context is then bound
    // without an entity, and no state bindings are run.
    const Value* entity = pack.get("entities").find(plan.platform);
    plan::bind_entity_context(ctx, plan, entity != nullptr ? *entity : Value::null_value(), status, pack);
    ctx.bind("total", Value(0.0));
    if (entity != nullptr) {
      const Value& state = plan::resolve_template(entity->get("state"), pack);
      // Each binding is evaluated in the context that already holds the ones before it, so a later
      // one can build on an earlier one. The first failure ends the call.
      for (const json::Member& m : state.get("bind").members()) {
        auto value = expr::evaluate(m.value, ctx);
        if (!value) return failure("state binding " + std::string(m.key()), value.message());
        ctx.bind(m.key(), std::move(*value));
      }
    }
  } else {
    if (context.pack != nullptr) ctx.bind_ref("rules", pack);
    if (context.status != nullptr) ctx.bind_ref("status", status);
  }
  for (const auto& [name, value] : context.variables) ctx.bind(name, value);

  // The recorder also finds the operation that raised an error, so it
  // listens whether or not the trace is shown.
  ctx.trace = &recorder;
  // Both branches below replace this initial failure before it is read.
  Result<Value> result = fail("");
  if (context.program) {
    if (ctx.find("state") == nullptr) ctx.bind("state", Value::object());
    expr::RuleStatementHandler handler;
    expr::Run run{ctx, handler};
    auto outcome = expr::run_program(expression, run);
    if (outcome) {
      Value out = Value::object(4);
      // Looked up after run_program has returned, so that the answer carries the state as the run
      // left it.
      out.append_new("state", *ctx.find("state"));
      out.append_new("emitted", std::move(handler.outputs.emitted));
      out.append_new("timers", std::move(handler.outputs.timers));
      out.append_new("sends", std::move(handler.outputs.sends));
      result = std::move(out);
    } else {
      result = outcome.error();
    }
  } else {
    result = expr::evaluate(expression, ctx);
  }
  ctx.trace = nullptr;
  if (!result) return failure("", result.message());
  ExpressionOutcome outcome;
  outcome.ok = true;
  outcome.value = std::move(*result);
  return outcome;
}

}  // namespace

ExpressionOutcome evaluate_expression(const Value& expression, const ExpressionContext& context,
                                      Recorder& recorder) {
  try {
    return evaluate_unguarded(expression, context, recorder);
  } catch (const std::exception& e) {
    return failure("internal fault", e.what());
  } catch (...) {
    return failure("internal fault", "");
  }
}

}  // namespace orvo::authoring
