// "handle" and "carry": the operations on a device's driver.
#include <cmath>
#include <utility>

#include "api/members.h"
#include "api/operations.h"
#include "driver/handle.h"
#include "driver/record.h"

namespace orvo::api {

using json::Value;

// The driver is checked against the pack before "now" is looked at, so a
// host that mixes up packs hears of that first.
Result<Value> op_handle(Call& call) {
  auto driver = take_record<driver::Driver>(call.request, "driver");
  if (!driver) return driver.error();
  if (driver->rules_fingerprint != call.pack->fingerprint())
    return fail("driver rules do not match the supplied rule pack");
  const Value& now = plain_member(call.request, "now");
  if (!now.is_number() || !std::isfinite(now.number_as_double()))
    return fail("now must be a finite number supplied by the host");
  const Value& input = plain_member(call.request, "input");
  Value outputs = Value::array();
  ORVO_TRY(driver::handle_input(*driver, now.number_as_double(), input, call.rules(), outputs));
  Value out = Value::object(2);
  out.append_new("driver", std::move(*driver).to_json());
  out.append_new("outputs", std::move(outputs));
  return out;
}

Result<Value> op_carry(Call& call) {
  auto new_driver = take_record<driver::Driver>(call.request, "driver");
  if (!new_driver) return new_driver.error();
  auto old_driver = take_record<driver::Driver>(call.request, "old");
  if (!old_driver) return old_driver.error();
  Value out = Value::object(1);
  out.append_new("driver", driver::carry(std::move(*new_driver), *old_driver).to_json());
  return out;
}

}  // namespace orvo::api
