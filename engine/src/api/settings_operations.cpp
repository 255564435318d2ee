// "settings" and "check": a driver's settings block, and the validation of a
// property value without a driver. Neither needs a rule pack.
#include <string_view>
#include <utility>
#include <variant>

#include "api/members.h"
#include "api/operations.h"
#include "driver/record.h"
#include "driver/settings.h"

namespace orvo::api {

using json::Value;

Result<Value> op_settings(Call& call) {
  auto driver = take_record<driver::Driver>(call.request, "driver");
  if (!driver) return driver.error();
  return driver::settings_block(*driver);
}

// {"accept": value} or {"reject": code, "reason": text}.
Result<Value> op_check(Call& call) {
  const Value& descriptor = plain_member(call.request, "descriptor");
  const Value& state = plain_member(call.request, "state");
  std::string_view prop = string_member(call.request, "prop");
  const Value& value = plain_member(call.request, "value");
  driver::Validation verdict = driver::validate(descriptor, state, prop, value);
  if (auto* accepted = std::get_if<driver::Accept>(&verdict)) {
    Value out = Value::object(1);
    out.append_new("accept", std::move(accepted->value));
    return out;
  }
  auto& rejected = std::get<driver::Reject>(verdict);
  Value out = Value::object(2);
  out.append_new("reject", Value(rejected.code));
  out.append_new("reason", Value(std::move(rejected.reason)));
  return out;
}

}  // namespace orvo::api
