/*
 * Applies one report to a running total, or takes the event out of a freshly read state; neither
 * function stores anything, so keeping the new total and its timestamp is up to the caller.
 */
#include "plan/slots.h"

#include <cmath>

#include "json/functions.h"
#include "plan/entity.h"

namespace orvo::plan {

using json::Value;

std::optional<Value> accumulate(const Value& total, const Value& last_ts, const Value& value, const Value& ts) {
  if (value.is_null() || json::strict_equality(ts, last_ts)) return std::nullopt;
  const double sum = json::numeric_reading(total) + json::numeric_reading(value);
  // Catches NaN as well as overflow: 1e308 plus 1e308 is infinite as a double.
  if (!std::isfinite(sum)) return std::nullopt;
  return Value(sum);
}

Result<Value> read_event(const Plan& plan, const Value& status, const Value& pack) {
  auto state = read_state(plan, status, pack, 0.0);
  if (!state) return state.error();
  return state->get("event");
}

}  // namespace orvo::plan
