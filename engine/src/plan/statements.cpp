/*
 * Carries out the statements of rule programs, telling them apart by the member they contain.
 * While a plan is compiled, spec statements collect roles in the handler and write to the
 * context's variables, so later statements see what earlier ones assigned. Those writes go through
 * assign_path, which needs the variable to be bound beforehand. Action statements leave the
 * context's variables alone and append records to a list that the caller takes when the program
 * ends.
 */
#include "plan/statements.h"

#include <string>

#include "expr/evaluator.h"
#include "json/functions.h"
#include "json/writer.h"

namespace orvo::plan {

using expr::Outcome;
using json::Value;

namespace {

// A list of texts as messages show it: ["a", "b"], each item quoted, with a
// quotation mark, a backslash or a control character escaped by a backslash.
void append_quoted_list(const std::vector<std::string_view>& items, std::string& out) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out.append(", ");
    out.push_back('"');
    for (char c : items[i]) {
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\0': out.append("\\0"); break;
        default:
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            static constexpr char hex[] = "0123456789abcdef";
            out.append("\\u{");
            if (c >= 0x10) out.push_back(hex[(c >> 4) & 0xF]);
            out.push_back(hex[c & 0xF]);
            out.push_back('}');
          } else {
            out.push_back(c);
          }
      }
    }
    out.push_back('"');
  }
  out.push_back(']');
}

Result<Value> eval(const Value& expression, expr::Context& ctx) { return expr::evaluate(expression, ctx); }

// Binds the first match to the role's name, trying the types in their listed order with the same
// codes each time. "codes" and "types" are evaluated as expressions, while "role", "prefer" and
// "required" are read as they stand. The context must already hold the variables "roles" and
// "values".
Result<Outcome> role_statement(const Value& statement, expr::Context& ctx, const Value& device, RoleMap& roles) {
  std::string_view name = statement.get("role").as_string();
  auto codes_value = eval(statement.get("codes"), ctx);
  if (!codes_value) return codes_value.error();
  std::vector<std::string> codes = json::string_list_reading(*codes_value);
  const Value& prefer = statement.get("prefer");
  bool writable = prefer.is_string() && prefer.as_string() == "function";
  auto types_value = eval(statement.get("types"), ctx);
  if (!types_value) return types_value.error();
  for (const std::string& type : json::string_list_reading(*types_value)) {
    auto match = data::resolve_role(device, codes, type, writable);
    if (!match) return match.error();
    if (!match->has_value()) continue;
    data::Role& role = **match;
    std::string role_name(name);
    // The description and the decoded value are published before the role is moved into the list,
    // since both read it. Later statements can then refer to the role they depend on.
    ORVO_TRY(assign_path(ctx, {"roles", role_name}, data::describe_role(role)));
    ORVO_TRY(assign_path(ctx, {"values", role_name}, data::decode_status(role, device.get("status"))));
    roles.put(name, std::move(role));
    return Outcome::proceed;
  }
  const Value& required = statement.get("required");
  // Reached only when no type matched. Only a literal true stops the program; a missing or
  // non-boolean "required" makes the role optional.
  return required.is_bool() && required.as_bool() ? Outcome::stop : Outcome::proceed;
}

Result<Outcome> set_statement(const Value& statement, expr::Context& ctx) {
  std::vector<std::string_view> path = expr::assignment_path(statement.get("set"));
  // Only the first name is restricted, so a path may go as deep as it likes below these three.
  // "roles" and "values" stay out of reach, which keeps them in step with the roles collected by
  // the handler.
  if (path.empty() || (path[0] != "identity" && path[0] != "config" && path[0] != "plan")) {
    std::string message = "a variant can assign only ";
    append_quoted_list({"identity", "config", "plan"}, message);
    message.append(", not ");
    append_quoted_list(path, message);
    return fail(std::move(message));
  }
  // "merge" wins over "value" when both are present. Merging {"a": 1, "b": null} into "config"
  // sets config.a to 1 and removes config.b, leaving its other members as they were.
  if (const Value* merge = statement.find("merge")) {
    auto merged = eval(*merge, ctx);
    if (!merged) return merged.error();
    for (json::Member& m : merged->members()) {
      path.push_back(m.key());
      ORVO_TRY(assign_path(ctx, path, std::move(m.value)));
      path.pop_back();
    }
    return Outcome::proceed;
  }
  auto value = eval(statement.get("value"), ctx);
  if (!value) return value.error();
  ORVO_TRY(assign_path(ctx, path, std::move(*value)));
  return Outcome::proceed;
}

}  // namespace

// The path must hold at least one name: the first is read unchecked, and the size less one would
// wrap around for an empty path.
Result<void> assign_path(expr::Context& ctx, const std::vector<std::string_view>& path, Value value) {
  Value* current = ctx.find_owned(path[0]);
  if (current == nullptr) return fail("unknown assignment target " + std::string(path[0]));
  // Each segment after the variable is one more level of objects above the
  // value.
  if (!expr::nests_within(value, path.size() - 1)) return fail(std::string(expr::value_nesting_message));
  // A path of one name replaces the whole variable, so a null is stored here rather than removing
  // anything.
  if (path.size() == 1) {
    *current = std::move(value);
    return {};
  }
  // Walks to the parent of the last name, replacing anything on the way that is not an object. For
  // config.a.b the loop runs once, finding or adding "a", and "b" is set after it. Missing parents
  // are added even when the value is null.
  for (std::size_t i = 1; i + 1 < path.size(); ++i) {
    if (!current->is_object()) *current = Value::object();
    Value* member = current->find(path[i]);
    current = member != nullptr ? member : &current->append_new(path[i], Value());
  }
  if (!current->is_object()) *current = Value::object();
  if (value.is_null()) current->remove(path.back());
  else current->set(path.back(), std::move(value));
  return {};
}

// The members are checked in a fixed order, so a statement that has both "role" and "require" is
// run as a role statement and its condition is never evaluated.
Result<Outcome> SpecStatementHandler::handle(const Value& statement, expr::Context& ctx) {
  if (statement.contains("role")) return role_statement(statement, ctx, device_, roles);
  if (const Value* condition = statement.find("require")) {
    auto result = eval(*condition, ctx);
    if (!result) return result.error();
    return json::truthiness(*result) ? Outcome::proceed : Outcome::stop;
  }
  if (statement.contains("set")) return set_statement(statement, ctx);
  if (const Value* condition = statement.find("assert")) {
    auto result = eval(*condition, ctx);
    if (!result) return result.error();
    if (json::truthiness(*result)) return Outcome::proceed;
    // The message is evaluated only once the condition has failed, so it may use values that exist
    // only in that case.
    auto message = eval(statement.get("error"), ctx);
    if (!message) return message.error();
    return expr::raised_failure(expr::text_form(*message));
  }
  return fail("unknown spec statement " + json::write(statement));
}

Result<Outcome> ActionStatementHandler::handle(const Value& statement, expr::Context& ctx) {
  if (const Value* command = statement.find("command")) {
    auto role_name = eval(command->get("role"), ctx);
    if (!role_name) return role_name.error();
    auto value = eval(command->get("value"), ctx);
    if (!value) return value.error();
    std::string_view name = role_name->as_string();
    // The role comes from the plan, not from the context's "roles" variable, so an action can only
    // command what was bound at compilation.
    const data::Role* role = plan_.role(name);
    if (role == nullptr) return fail(ErrorKind::unsupported, "unsupported: " + std::string(name) + " not available");
    auto encoded = data::encode_command(*role, *value);
    if (!encoded) return encoded.error();
    Value record = Value::object(2);
    record.append_new("code", Value(role->code));
    record.append_new("value", std::move(*encoded));
    writes.push_back(std::move(record));
    return Outcome::proceed;
  }
  // No role is looked up and nothing is encoded: the code and the value go into the record just as
  // the expressions give them.
  if (const Value* send = statement.find("send")) {
    auto code = eval(send->get("code"), ctx);
    if (!code) return code.error();
    auto value = eval(send->get("value"), ctx);
    if (!value) return value.error();
    Value record = Value::object(2);
    record.append_new("code", std::move(*code));
    record.append_new("value", std::move(*value));
    writes.push_back(std::move(record));
    return Outcome::proceed;
  }
  if (const Value* failure = statement.find("fail")) {
    auto message = eval(*failure, ctx);
    if (!message) return message.error();
    return expr::raised_failure(expr::text_form(*message));
  }
  return fail("unknown action statement " + json::write(statement));
}

}  // namespace orvo::plan

