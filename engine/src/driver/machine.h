// The state machine of a device: host properties whose values small rule
// programs compute, and the runs of those programs.
//
// A device's override set can hold a declarative definition under
// "converters"."declarative": "props" (property name -> description),
// "initial_state", and the programs "update", "timer", "reset" and "write"
// (property name -> program). Creation turns it into one `Machine` and binds
// each of its properties to it; later calls run the machine on four events.
//
// Events, who raises them and the input object each one gets (members in
// this order; the caller builds it):
//   "update"  after a device report: {"now", "codes", "changed", "active"}
//   "timer"   when a timer of the machine fires: {"now", "name", "codes"},
//             "name" without its channel prefix
//   "write"   when the host writes a machine property:
//             {"prop", "value", "codes", "now"}
//   "reset"   when the device disconnects: {}
// Which members of the run output the caller uses ("values" and "timers"
// after "update" and "timer", "commands" after "write", nothing after
// "reset") and how timer names get their channel prefix is the caller's
// business; a run always produces all three.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "driver/record.h"
#include "json/value.h"

namespace orvo::driver {

// Makes the machine of "converters"."declarative", when the override set has
// that member, appends it to `machines` ({"config", "state": "initial_state"
// or {}}) and binds each of its "props" to it (replacing a property or
// binding of that name where it stands, else at the end). A property is
// writable when its "rw" is truthy or its type is "trigger".
//
// Fails, leaving all three arguments as they were, with:
// - "override: converter property taken": "available", or a name twice;
// - "override: writable declarative property needs write program": a
//   writable property without a member of that name in "write" (a null
//   program is one: it sends nothing).
// A descriptor or "props" that is neither an object nor null is a broken
// assembly, an internal fault (std::logic_error).
Result<void> make_machine(const json::Value& override_set, json::Value& descriptor, Bindings& bindings,
                          std::vector<Machine>& machines);

// Runs one event of `machine` and gives the run output
// {"values": emitted values, "timers": timer name -> delay, "commands":
// [{"code", "value"} ...]} (members in this order, each empty when no
// statement of its kind ran), or the failing statement's message unchanged.
//
// The program (config."write"[input."prop"] for "write", config[event]
// otherwise; missing is the empty program) runs in a fresh context with a
// budget of 10000 statements, seeing the members of `input`, "config" and
// "state" as variables, no functions ("unknown function ...") and no pack
// ("templates need a rule pack").
//
// On success machine."state" becomes the newest "state" the program left; on
// failure the machine is unchanged and the run's output is dropped.
Result<json::Value> run_machine(Machine& machine, std::string_view event, const json::Value& input);

}  // namespace orvo::driver
