// Settings of a driver: the validation of a value the host wants to give a
// property, the write of a setting switch, and the settings block that tells
// the host which settings differ from their defaults.
//
// Promises:
// - validate never fails: every refusal is a Reject with one of the codes
//   "unknown_property", "read_only", "requires_unmet", "invalid_value",
//   "out_of_range", "bad_step" and "unsupported", and a reason for people.
//   The checks run in a fixed order and the first one that decides, decides.
// - settings_block only reads the driver; its result holds "cover" and then
//   "delta", each only when it has content.
// - write_switch changes exactly one setting, or nothing.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "driver/record.h"
#include "json/value.h"

namespace orvo::driver {

// The value to use, which may differ from the value given ("ON" becomes true,
// a trigger always gets null).
struct Accept {
  json::Value value;
};

// A refusal: `code` is one of the static texts listed above.
struct Reject {
  std::string_view code;
  std::string reason;
};

using Validation = std::variant<Accept, Reject>;

// Validates `value` for property `prop` against the entity description
// `descriptor` (its member "props": property name -> description) and the
// property value table `values`, in this order:
// 1. no member `prop` in "props": "unknown_property" (reason: prop). A member
//    that is there is the description whatever its value; one that is not an
//    object reads as a description without members;
// 2. type "event", or a type other than "trigger" without a truthy "rw":
//    "read_only" (reason: prop). A type that is not a string is the empty
//    text;
// 3. a member "requires" (whatever its value) that `values` does not meet:
//    "requires_unmet" (reason: prop " requires " and the compact text of the
//    requirement). A string requirement names a value that must be the
//    boolean true; any other one is {"prop": name, "in": [values]} and is met
//    when the named value loosely equals an element of "in";
// 4. by type: "text" needs a non-empty string; "trigger" accepts null;
//    "binary" accepts booleans and reads 1/on/true and 0/off/false from the
//    digits of an integer or the lower-case form of a string; "number" needs
//    a number within "min".."max" (null bounds are open) and, when "step"
//    reads as non-zero, on a step from "min"; "select" needs a value strictly
//    equal to one of "options"; any other type is "unsupported".
Validation validate(const json::Value& descriptor, const json::Value& values, std::string_view prop,
                    const json::Value& value);

// The settings block of `driver`: for each cover, in order, the members of
// its "settings" that differ (strictly) from its "defaults" deep-merged with
// the host's product layer (own block 0), or that the host's device layer
// (own block 1) names; under "cover" itself for a cover without a group,
// under "cover"[group] for a grouped one. Then, when the driver has "delta",
// the members of "delta" that differ from {"accept_passive": false}
// deep-merged with the product layer's "delta", or that the device layer's
// "delta" names. A missing own block counts as null, and a missing setting or
// default as null.
json::Value settings_block(const Driver& driver);

// Writes `value` into the setting that switch `target` mirrors: member `key`
// of the driver's "delta" for a negative target, of the "settings" of cover
// number target otherwise (added at the end, or replaced in place). A target
// that does not exist (a negative one while "delta" is null, a cover index
// out of range) writes nothing and gives false: creation never makes such a
// switch, so only a damaged stored driver has one, and it must not become a
// fault nor a half-changed driver.
bool write_switch(Driver& driver, const Switch& target, json::Value value);

}  // namespace orvo::driver
