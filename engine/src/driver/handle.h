// Input handling: what a driver does with one input from the host (a device
// report, a command, a timer that ran out, a link event, a request for the
// description) and the output records that tell the host what to do.
//
// Input records select their handling by "type":
//   "message"       a device report: "json" (dp id -> raw value, optionally
//                   "t", the report's timestamp) and "channel" ("active",
//                   "passive" or anything else)
//   "command"       the host sets property "prop" to "value"
//   "timer"         the timer "name" that an earlier "set_timer" asked for ran out
//   "describe"      the host asks for the description; "seed" is an array of
//                   input records handled right after it
//   "connected"     the link came up
//   "disconnected"  the link went down
// Any other input (no "type", a type that is not a text or not one of these)
// changes nothing and produces nothing.
//
// Output records, each an object whose first member is "type", in the order
// they are made (the host carries them out in that order):
//   {"type": "describe", "desc"}            the entity description, once per driver
//   {"type": "value", "prop", "value"}      a property has a new value
//   {"type": "absent", "prop"}              a property has no value any more
//   {"type": "event", "prop", "kind"}       an event property fired
//   {"type": "set_timer", "name", "after"}  start (or restart) a timer
//   {"type": "cancel_timer", "name"}        stop a timer
//   {"type": "reject", "prop", "code", "reason"}   a command was refused
//   {"type": "settings_changed", "block"}   a setting switch was written
//   {"type": "send_message", "channel": "set", "json": {"dps"}}
//                                           data-point writes for the device
//
// Promises:
// - On success the driver holds the new state and `outputs` the records.
// - On failure the message is that of the step that failed (a machine run,
//   an entity's state, a rule expression, a broken binding) and the driver
//   and the outputs are in no defined state: the caller drops both, and the
//   host keeps the driver it stored.
// - Refusals of commands are records, never failures; a command fails the
//   call only when a machine's write run fails.
// - Every loop is bounded by the driver and the input; the nesting of "seed"
//   inputs is bounded by the nesting of the request.
#pragma once

#include "base/result.h"
#include "driver/record.h"
#include "json/value.h"

namespace orvo::driver {

// Handles one input record. `now` is the host's current time, finite; it is
// given to machines as a floating-point number. `outputs` is an array the
// records are appended to. `pack` is the rule pack the driver was built from.
Result<void> handle_input(Driver& driver, double now, const json::Value& input, const json::Value& pack,
                          json::Value& outputs);

}  // namespace orvo::driver
