// "carry": the operations on a device's driver.
#include "api/members.h"
#include "api/operations.h"
#include "driver/record.h"

namespace orvo::api {

using json::Value;

Result<Value> op_carry(Call& call) {
  auto new_driver = decode_member(call.request, "driver", driver::Driver::from_json);
  if (!new_driver) return new_driver.error();
  auto old_driver = decode_member(call.request, "old", driver::Driver::from_json);
  if (!old_driver) return old_driver.error();
  Value out = Value::object(1);
  out.append_new("driver", driver::carry(std::move(*new_driver), *old_driver).to_json());
  return out;
}

}  // namespace orvo::api
