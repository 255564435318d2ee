// Per-product quirks and device information: the condition language that
// guards a quirk's operations, the edits a quirk makes to a device document
// and its dp map, the remapping of initial status values, and the summary of
// a device given to the host.
//
// A quirk document is an object with "meta" (device information replacing
// the platform's) and "ops" (edits applied in order). Each operation names
// itself in "op" ("TypeOverride", "SetCategory", "DefineDp", "RemoveDp",
// "MapInitialStatus"); any other operation is ignored, and missing or
// mistyped arguments read as null, the empty text or an empty list.
//
// Promises:
// - Bad content is never an error. The one failure is an edit that meets a
//   target it cannot edit: a device, "type_overrides", spec section, status
//   or dp map to write into that holds anything but an object or null (an
//   absent or null one becomes {} first), or a spec section or dp map to
//   remove from that is not an object (absent and null included). The call
//   then ends with "quirk: " + the target's name + " is not an object" (see
//   not_an_object); the arguments may be partly edited by then, so a caller
//   that must not show a partial result works on copies.
// - Callers ensure the spec sections of the device first (ensure spec
//   sections, which needs an object or null), so that for them only
//   "type_overrides", the status and the dp map can meet this failure.
#pragma once

#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace orvo::data {

// The value of a "when" condition against a device's "status" object:
//   a value that is not an object     itself
//   {}                                null
//   {"status": name}                  status[name]; null when absent or
//                                     when name is not a string
//   {"ge": [a, b]}                    a >= b when both evaluate to numbers or
//                                     booleans (true 1, false 0), else false
//   {"and": [c, ...]}                 every element truthy (true when empty
//                                     or not an array)
//   {"or": [c, ...]}                  some element truthy (false when empty
//                                     or not an array)
//   {"not": c}                        the negated truthiness of c
//   {"is_int": c}                     c is an integer number or a boolean
//   any other first member            null
// Only the first member of an object is looked at.
json::Value evaluate_condition(const json::Value& condition, const json::Value& status);

// Applies the quirk's "ops" in order to the device and its dp map. An
// operation with a "when" member runs only when that condition, evaluated
// against the device's current "status", is truthy; each operation sees the
// edits of the earlier ones. "MapInitialStatus" is left to
// remap_initial_status. Removals move an object's last member into the
// removed member's place. The quirk is no part of the device or the dp map.
Result<void> apply_quirk(json::Value& device, json::Value& dpmap, const json::Value& quirk);

// Runs the quirk's "MapInitialStatus" operations on a status object: the
// first [from, to] pair of "mapping" whose from is loosely equal to the
// status value of "code" (null when absent) sets that value to a copy of to.
// "when" is not consulted. A null status becomes an object when a pair
// matches; any other non-object status then fails.
Result<void> remap_initial_status(json::Value& status, const json::Value& quirk);

// {"manufacturer", "model", "model_id"}: from the quirk's "meta" when its
// "manufacturer" is truthy, otherwise the rule pack's
// "constants"."manufacturer" with the device's "product_name" and
// "product_id". Missing members are null.
json::Value device_information(const json::Value& device, const json::Value& quirk, const json::Value& pack);

// `quirk` when it is not null, else pack."quirks"[device."product_id"] (a
// non-string product id reads as the empty text); null when there is none.
// The result is `quirk` itself or refers into the pack.
const json::Value& select_quirk(const json::Value& quirk, const json::Value& device,
                                const json::Value& pack);

// The failure of an edit whose target is not an object:
// "quirk: " + target + " is not an object".
Error not_an_object(std::string_view target);

}  // namespace orvo::data
