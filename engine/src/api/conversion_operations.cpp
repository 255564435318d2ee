// "strategy_read" and "strategy_write": one named value conversion, forwards
// (with the resolved pack) or backwards (without one), with no adapter.
#include "adapter/conversions.h"
#include "api/members.h"
#include "api/operations.h"

namespace orvo::api {

Result<json::Value> op_strategy_read(Call& call) {
  std::string_view name = string_member(call.request, "name");
  const json::Value& value = plain_member(call.request, "value");
  const json::Value& config = plain_member(call.request, "config");
  return adapter::convert_forward(name, value, config, call.rules());
}

Result<json::Value> op_strategy_write(Call& call) {
  std::string_view name = string_member(call.request, "name");
  const json::Value& value = plain_member(call.request, "value");
  const json::Value& config = plain_member(call.request, "config");
  return adapter::convert_inverse(name, value, config);
}

}  // namespace orvo::api
