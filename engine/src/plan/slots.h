// Slots: what an entity whose plan has slot kind "delta" or "event" keeps
// or fires between reports. The "on_update" operation and a driver's report
// handling both apply these rules; each decides for itself which reports
// reach them.
//
// A "delta" entity accumulates: the reported value of its first code is
// added to a running total, once per report timestamp. The total is kept as
// a float JSON number and must stay a number: a stored driver whose total is
// not a number no longer decodes, and a slot whose total is null reads back
// as 0, which would silently restart the count. So a report whose sum would
// leave the finite numbers is not taken, as if it had not come: the total
// and its timestamp stay as they were.
//
// An "event" entity fires the member "event" of its state, read with a total
// of 0, when that member is truthy.
#pragma once

#include <optional>

#include "base/result.h"
#include "json/value.h"
#include "plan/plan.h"

namespace orvo::plan {

// The running total after a report of `value` at timestamp `ts`, given the
// total so far and the timestamp of the last report taken (null when none);
// none when the report is not taken: `value` is null, `ts` is strictly equal
// to `last_ts`, or the sum is not finite. Both operands read numerically.
std::optional<json::Value> accumulate(const json::Value& total, const json::Value& last_ts, const json::Value& value,
                                      const json::Value& ts);

// The member "event" of the plan's state read from `status` (null when
// absent); it fires when truthy. Fails with the state reading's message.
Result<json::Value> read_event(const Plan& plan, const json::Value& status, const json::Value& pack);

}  // namespace orvo::plan
