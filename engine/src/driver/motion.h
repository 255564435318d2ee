// Motion inference: the host property that shows what a cover is doing
// ("opening", "closing", "stopped", and the position words "open" and
// "closed"), found from instruction words, target and position changes, or
// position alone, with a "settle" timer that ends a movement when reports
// stop.
//
// Who calls what:
//   creation         make_motions, after the covers and their inversions
//   update handling  report_step for every motion after a device report,
//                    settle_step when a motion's "settle" timer fires,
//                    settle_timers to turn a step's instruction into the
//                    "timers" object of its channel output, and
//                    clear_motion for every motion on "disconnected"
//
// Promises:
// - Nothing here fails or produces a message. Report values of the wrong
//   type are ignored: a position or target that is not a number counts as
//   absent, and an instruction value that matches no word moves nothing (a
//   "control" motion then reports from the position).
// - Positions and targets that a step computes are stored as floating-point
//   numbers (a reported 40 is kept as 40.0); numbers a stored driver brings
//   keep their kind until a step replaces them.
// - A motion's "mode" is "inferred", "control" or "none"; a stored motion
//   with any other mode is stepped like "none".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/covers.h"
#include "driver/record.h"
#include "json/value.h"

namespace orvo::driver {

// The motion property names that the override set's converters claim:
// "cover_state" when "converters" has a member "cover_motion" (any value).
// A cover whose prefix + "cover_state" is among them gets no motion of its
// own and no "state_source" or "invert_reported_motion" switch.
std::vector<std::string> converter_motion_names(const json::Value& overrides);

// The mode of a cover's own motion from its settings, or none for no motion:
//   "state_source" "inferred"  "inferred" when "infer_motion" applies
//   "state_source" "control"   "control" when "ins" is present
//   "state_source" "none"      "none" when "cur" is present
//   any other truthy "state_source": none
//   "state_source" not truthy  "inferred" when settings."infer_motion" is
//                              truthy and "infer_motion" applies
std::optional<std::string_view> motion_mode(const Cover& cover);

// The driver's motions: the converter motion first (when the override set
// has "converters"."cover_motion": the pack's "motion_defaults" deep-merged
// with that value configure "command", "set_position", "position", "words",
// "invert" and "settle"; mode "inferred", property "cover_state"), then one
// motion per cover that has a mode and whose property (prefix +
// "cover_state") no converter claims, in cover order. A cover motion takes
// its codes from the cover's roles ("target_code" only when "cur" is absent
// or the codes differ), its words from the cover word map of "ins" (without
// "ins": the pack's map named by the first element of a "words" list),
// "settle" and "invert_report" from the settings.
// Every motion becomes a host property: `descriptor`."props"[prop] = a copy
// of the pack's "motion_property" (an empty object when it is not an
// object) with the cover's "group", and `bindings`[prop] = a read-only
// binding with a "motion" source; both replace an entry of that name in
// place or are added at the end.
// Words that are not an object are stored as null (a motion's "words" is an
// object or null; both read the same), and a "settle" whose numeric reading
// is not finite is stored as 0.0 (no settle timer: an infinite delay never
// runs out).
std::vector<Motion> make_motions(std::span<const Cover> covers, const json::Value& overrides,
                                 const json::Value& pack, json::Value& descriptor, Bindings& bindings);

// What a step asks of the motion's "settle" timer.
enum class SettleTimer {
  leave,   // left alone: an empty "timers" object
  set,     // started or restarted with the motion's "settle" as its delay
  cancel,  // stopped
};

// The result of a step: the property values to report (empty, or the
// motion's property -> value; null asks the host to drop the value) and the
// timer instruction.
struct MotionStep {
  json::Value values = json::Value::object();
  SettleTimer timer = SettleTimer::leave;
};

// A device report, with the decoded state "codes" after the report, the
// codes that count as changed and the activity flag of the report.
// - The position (codes[position] when it is a number, mirrored as 100 - x
//   for an inverted motion) becomes "last".
// - "inferred", active: an instruction word ("stop", "open" with target 100,
//   "close" with target 0), else a new target compared with the position,
//   else a new position (a movement by word that turns around changes
//   direction; reaching the target stops); then a moving state stops at the
//   end it moves to (x >= 100 opening, x <= 0 closing).
// - "inferred", passive: a changed instruction, position or target code,
//   with a position present, stops.
// - A stop reports the position word ("closed" at x <= 0, "open" at
//   x >= 100, else "stopped"), or "stopped" without a position, and clears
//   "target" and "by_word". With "settle" > 0 an "inferred" step sets the
//   timer while the state is moving and cancels it otherwise; without a
//   settle delay it leaves it.
// - "control" and "none", when the instruction or position code changed: an
//   active instruction word of a "control" motion gives its movement
//   ("invert_report" swaps opening and closing); otherwise a "control"
//   motion that is moving reports nothing on an active report; otherwise the
//   state is cleared and the position word (null without a position) is
//   reported. These modes always leave the timer.
MotionStep report_step(Motion& motion, const json::Value& codes, std::span<const std::string> changed,
                       bool active);

// The motion's "settle" timer ran out: the position is read as in a report;
// an "inferred" motion that is moving stops (reporting as a stop does).
// Otherwise nothing is reported. The timer is left alone.
MotionStep settle_step(Motion& motion, const json::Value& codes);

// The "timers" object of a step's channel output: {} to leave the timer,
// {"settle": delay} to set it (the motion's "settle" as a floating-point
// number, 3 becomes 3.0) and {"settle": null} to cancel it.
json::Value settle_timers(const Motion& motion, SettleTimer timer);

// The link went down: "state", "target" and "last" become null, "by_word"
// false.
void clear_motion(Motion& motion) noexcept;

}  // namespace orvo::driver
