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

// Makes the machine of a declarative definition, if the override set has
// one, and binds its properties.
//
// Nothing happens unless `override_set` has a member "converters" whose
// value has a member "declarative" (whatever its value). Then, with i the
// number of `machines` before the call (the new machine's index), each
// member (name, def) of declarative."props" in order (none when "props" is
// not an object):
// - is refused with "override: converter property taken" when name is
//   "available" or a name already handled by this call;
// - is writable when def."rw" is truthy or def."type" is the text
//   "trigger", and is then refused with "override: writable declarative
//   property needs write program" unless declarative."write" has a member
//   of that name (any value, null included: a null program sends nothing);
// - sets descriptor."props"[name] to a copy of def, and binds name to a new
//   `Binding` {source {"kind": "machine", "index": i}, writable, total 0,
//   last_ts null}. An existing property or binding of that name is replaced
//   where it stands; a new one goes to the end.
// Last, {"config": a copy of declarative, "state": a copy of
// declarative."initial_state", or {} when that member is missing} is
// appended to `machines`.
//
// Every property is checked before anything is changed, so a refused
// definition leaves all three arguments as they were. A null descriptor and
// a missing or null "props" become empty objects when a property is added;
// a descriptor or "props" of any other shape is a broken assembly, an
// internal fault (std::logic_error).
Result<void> make_machine(const json::Value& override_set, json::Value& descriptor, Bindings& bindings,
                          std::vector<Machine>& machines);

// Runs one event of `machine` and gives the run output
// {"values": emitted values, "timers": timer name -> delay, "commands":
// [{"code", "value"} ...]} (members in this order, each empty when no
// statement of its kind ran), or the failing statement's message unchanged.
//
// The program is config."write"[input."prop"] for the event "write" (the
// empty name when "prop" is not a text) and config[event] for any other
// event; a missing member is null, the empty program. It runs with the rule
// statements in a fresh context: no function table (a "call" fails with
// "unknown function ..."), the evaluation budget of every context, an
// instruction budget of 10000 statements, and the variables, in this order:
// every member of `input` under its own name (none when `input` is not an
// object), "config", "state". No "rules" is bound, so a template use fails
// with "templates need a rule pack". The variables are copies in effect:
// programs cannot change `input` or machine."config".
//
// On success machine."state" becomes the final value of the newest variable
// "state" (as "set" statements or a definition of "state" left it); on
// failure it is left as it was and everything the run collected is dropped.
Result<json::Value> run_machine(Machine& machine, std::string_view event, const json::Value& input);

}  // namespace orvo::driver
