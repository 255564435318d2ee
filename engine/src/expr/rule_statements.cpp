/*
 * Carries out the statements that the program runner hands on, by evaluating their expressions
 * against the context. A "set" writes into the context itself, so later statements of the run see
 * it; the other forms only collect in `outputs` until the caller reads them. Values are evaluated
 * before anything is stored, so a statement whose expression fails leaves state and outputs as
 * they were.
 */
#include "expr/rule_statements.h"

#include <string>
#include <vector>

#include "expr/evaluator.h"

namespace orvo::expr {

namespace {

Result<Outcome> set_state(const json::Value& statement, Context& ctx) {
  std::vector<std::string_view> segments = assignment_path(statement.get("set"));
  // An empty text still yields one empty segment and fails the second test; an empty array, or a
  // path that is neither text nor array, yields no segments.
  if (segments.empty() || segments[0] != "state") return fail("rules can assign only state slots");
  auto value = evaluate(statement.get("value"), ctx);
  if (!value) return value.error();
  // Each segment after "state" is one more level of objects above the value.
  if (!nests_within(*value, segments.size() - 1)) return fail(std::string(value_nesting_message));
  json::Value* current = ctx.find_owned("state");
  if (current == nullptr) return fail("no state");
  // The path "state" alone skips this loop, so the whole state is replaced.
  for (std::size_t i = 1; i < segments.size(); ++i) {
    // A non-object on the way is overwritten: setting "state.a.b" to 1 where a is 5 leaves a as
    // {"b": 1}.
    if (!current->is_object()) *current = json::Value::object();
    json::Value* member = current->find(segments[i]);
    // Appending only after a failed find keeps the keys unique.
    current = member != nullptr ? member : &current->append_new(segments[i], json::Value());
  }
  *current = std::move(*value);
  return Outcome::proceed;
}

}  // namespace

Result<Outcome> RuleStatementHandler::handle(const json::Value& statement, Context& ctx) {
  if (statement.contains("set")) return set_state(statement, ctx);
  if (const json::Value* name = statement.find("emit")) {
    auto value = evaluate(statement.get("value"), ctx);
    if (!value) return value.error();
    outputs.emitted.set(name->as_string(), std::move(*value));
    return Outcome::proceed;
  }
  if (const json::Value* name = statement.find("timer")) {
    auto after = evaluate(statement.get("after"), ctx);
    if (!after) return after.error();
    outputs.timers.set(name->as_string(), std::move(*after));
    return Outcome::proceed;
  }
  if (const json::Value* send = statement.find("send")) {
    auto code = evaluate(send->get("code"), ctx);
    if (!code) return code.error();
    auto value = evaluate(send->get("value"), ctx);
    if (!value) return value.error();
    // Built only once both expressions have succeeded, so `sends` never receives half a record.
    json::Value record = json::Value::object(2);
    record.append_new("code", std::move(*code));
    record.append_new("value", std::move(*value));
    outputs.sends.push_back(std::move(record));
    return Outcome::proceed;
  }
  return fail("unknown rule statement");
}

}  // namespace orvo::expr
