/*
 * Evaluates the rule pack's expressions for one plan, giving either the fields of its entity's
 * state or the writes of an action. Both paths start from the same set of variables, filled by
 * bind_entity_context from the plan, the status and the pack. An action first reads the state
 * through the same code, in a context of its own, and then sees the result as one more variable
 * while its program runs.
 */
#include "plan/entity.h"

#include <cmath>

#include "expr/context.h"
#include "expr/evaluator.h"
#include "expr/program.h"
#include "plan/compile.h"
#include "plan/statements.h"

namespace orvo::plan {

using json::Value;

void bind_entity_context(expr::Context& ctx, const Plan& plan, const Value& entity, const Value& status,
                         const Value& pack) {
  ctx.bind_ref("rules", pack);
  ctx.bind_ref("entity", entity);
  ctx.bind_ref("status", status);
  ctx.bind("key", Value(plan.key));
  ctx.bind_ref("identity", plan.identity);
  ctx.bind_ref("config", plan.config);
  Value roles = Value::object(plan.roles.size());
  Value values = Value::object(plan.roles.size());
  // Both objects get an entry for each role under the same name, so an expression can pair a
  // role's description with its current value.
  for (const auto& [name, role] : plan.roles) {
    roles.set(name, data::describe_role(role));
    values.set(name, data::decode_status(role, status));
  }
  ctx.bind("roles", std::move(roles));
  ctx.bind("values", std::move(values));
}

namespace {

Result<Value> read_fields(const Plan& plan, const Value& entity, const Value& status, const Value& pack,
                          double total, expr::Context& ctx) {
  const Value& state = resolve_template(entity.get("state"), pack);
  bind_entity_context(ctx, plan, entity, status, pack);
  // The total stays a float; a non-finite one is null.
  ctx.bind("total", Value(total));
  // Each binding is in place before the next is evaluated, so a later one can build on an earlier
  // one, and the fields can use them all. The first error ends the reading without a partial
  // state.
  for (const json::Member& m : state.get("bind").members()) {
    auto value = expr::evaluate(m.value, ctx);
    if (!value) return value.error();
    ctx.bind(m.key(), std::move(*value));
  }
  Value fields = Value::object(state.get("fields").size());
  for (const json::Member& m : state.get("fields").members()) {
    auto value = expr::evaluate(m.value, ctx);
    if (!value) return value.error();
    fields.append_new(m.key(), std::move(*value));
  }
  return fields;
}

}  // namespace

Result<Value> read_state(const Plan& plan, const Value& status, const Value& pack, double total) {
  const Value* entity = pack.get("entities").find(plan.platform);
  if (entity == nullptr) return Value::object();
  expr::Context ctx(&pack.get("functions"));
  return read_fields(plan, *entity, status, pack, total, ctx);
}

Result<Value> run_action(const Plan& plan, std::string_view action, const Value& args, const Value& status,
                         const Value& pack) {
  const Value* entity = pack.get("entities").find(plan.platform);
  const Value* program = nullptr;
  if (entity != nullptr) {
    const Value& actions = resolve_template(entity->get("actions"), pack);
    program = actions.find(action);
    if (program == nullptr) program = actions.find("*");
  }
  // A program is found only when the entity exists, so past this return the entity pointer can be
  // dereferenced.
  if (program == nullptr) return fail(ErrorKind::unsupported, "unsupported: no write path");

  // No running total reaches an action: a field that uses "total" is computed with 0 here,
  // whatever the entity has accumulated.
  auto state = read_state(plan, status, pack, 0.0);
  if (!state) return state.error();
  expr::Context ctx(&pack.get("functions"));
  bind_entity_context(ctx, plan, *entity, status, pack);
  ctx.bind("action", Value(action));
  ctx.bind_ref("args", args);
  ctx.bind("state", std::move(*state));
  ActionStatementHandler handler(plan);
  expr::Run run{ctx, handler};
  // When a statement fails, the writes gathered before it are dropped with the handler, so a
  // caller gets the complete list or an error.
  auto outcome = expr::run_program(resolve_template(*program, pack), run);
  if (!outcome) return outcome.error();
  return std::move(handler.writes);
}

}  // namespace orvo::plan
