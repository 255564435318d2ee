// Covers: the window-covering entities of a driver. For each cover entry of
// the assembly, creation builds a `Cover` that names the data points of the
// entity that report the position, take a target position, take
// open/close/stop instructions and drive the tilt; holds the cover's settings
// (the rule pack's "cover_defaults" with the device's cover overrides); and
// later lists the settings the user can switch.
//
// Creation calls the units of this file in this order:
//   build_covers                  one `Cover` per assembly cover entry
//   position_from_target          the device copy to rebuild plans from, if any;
//   keep_position_choice            after a rebuild, the first build's choices
//   apply_cover_inversions        the cover's reversed data points on the adapter
//   (motions: driver/motion.h)
//   make_setting_switches         the settings the user can change later
//
// Promises:
// - Nothing here fails or produces a message: missing or ill-typed rule-pack
//   members read as null and give absent roles, null words or no switch.
// - A plan index out of range is a cover without plan: it has no roles and
//   no cover description, but it is built (with its defaults and settings).
// - Only the arguments passed as changeable are changed.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/adapter.h"
#include "data/device.h"
#include "driver/record.h"
#include "json/value.h"
#include "plan/plan.h"

namespace orvo::driver {

// The suffix of every motion property name ("" + suffix for the converter
// motion, a cover's prefix + suffix for the cover's own motion).
inline constexpr std::string_view motion_property_suffix = "cover_state";

// The cover layer of the override set for a cover: its "cover" member, and
// for a grouped cover that member's member named by the group (null when
// either is absent).
const json::Value& cover_layer(const json::Value& overrides,
                               const std::optional<std::string>& group) noexcept;

// The cover of one assembly entry [plan, prefix, group, hazardous]:
// - the cover description is the rule pack's "entities"[platform of the
//   plan]."cover"; "cur" is the first of its "position" role names (a name or
//   a list of names in order of preference) that the plan has; "setp", "ins"
//   and "tilt" are the plan's roles named by its "target", "instruction" and
//   "tilt" texts; "words" is a copy of its "words";
// - "defaults" is a copy of the pack's "cover_defaults" (an empty object when
//   it is not an object) whose "infer_motion" is the device_settings flag
//   (in its place, or added at the end);
// - "settings" is a copy of "defaults" in which every member of the cover
//   layer of `overrides` that "defaults" also has replaces the default, in
//   the layer's order; other members of the layer are ignored;
// - "position_choice" is whether "cur" and "setp" are both present with
//   different codes; "switches" is empty.
Cover build_cover(const CoverEntry& entry, std::span<const plan::Plan> plans, const json::Value& pack,
                  const json::Value& overrides, bool device_settings);

// build_cover for each entry, in order.
std::vector<Cover> build_covers(std::span<const CoverEntry> entries, std::span<const plan::Plan> plans,
                                const json::Value& pack, const json::Value& overrides, bool device_settings);

// Whether the cover has "cur" and "setp" and their codes are different texts.
bool codes_differ(const Cover& cover) noexcept;

// Whether a setting key applies to the cover (it gets a setting switch, and
// the motion modes ask it of "infer_motion"):
//   "state_source"           cur or ins present
//   "infer_motion"           cur present, and the codes differ or ins present
//   "invert_position"        cur present
//   "invert_set_position"    setp present, and cur absent or the codes differ
//   "invert_control"         ins present and setp absent
//   "position_from_target"   the cover's "position_choice"
//   "invert_reported_motion" ins present, and: the text "control" when
//                            settings."state_source" is truthy, otherwise a
//                            truthy settings."infer_motion"
//   any other key            always
bool setting_applies(const Cover& cover, std::string_view key);

// Reading the position from the set-position data point. For every cover
// whose settings."position_from_target" is truthy and whose codes differ, the
// current-position code is removed from the "function", "status_range" and
// "status" objects of a copy of `device` (the object's last member takes the
// removed member's place). The result is that copy when at least one cover
// asked for it, and creation must then classify the plans again from it
// (without the "unused" plans), build the assembly and the covers again, and
// call keep_position_choice; the driver still stores `device` itself. No
// result: nothing to rebuild, the prepared device serves as it is.
std::optional<json::Value> position_from_target(std::span<const Cover> covers, const json::Value& device);

// After a rebuild: the rebuilt cover i takes the "position_choice" of the
// first build's cover i (false when the first build had fewer covers), so
// that "position_from_target" stays applicable to a cover that lost its
// position data point.
void keep_position_choice(std::vector<Cover>& rebuilt, std::span<const Cover> first);

// The cover settings that reverse data points, for each cover in order, on
// the adapter's remaps (`device` is the prepared device, for the bounds of
// Integer points):
// - "invert_position" toggles the inversion of "cur"; "invert_set_position"
//   that of "setp" when cur is absent or the codes differ; "invert_tilt" that
//   of "tilt" (each when the role is present and the setting truthy);
// - "invert_control", when "ins" is present and "setp" absent: a Boolean
//   instruction point has its inversion toggled; any other has its open and
//   close words swapped through the code's alias (swap_instruction_words).
void apply_cover_inversions(std::span<const Cover> covers, adapter::Adapter& adapter,
                            const json::Value& device, const json::Value& pack);

// Swaps the open and close words of an instruction point in the alias of its
// remap, so that a device word that read as "open" reads as "close" and the
// reverse (writes map back the same way). The words are the cover word map
// of `ins` with the cover's `words`; the swap is made only when both the
// open and the close word are elements of the point's "range". Existing
// aliases are composed with the swap, and an alias that comes to map a word
// to itself is dropped, so swapping twice restores the alias. The remap is
// created when missing.
void swap_instruction_words(adapter::Adapter& adapter, const data::Role& ins, const json::Value& words,
                            const json::Value& pack);

// The setting switches, made only when the device_settings flag is true: for
// each cover (index i) and each member (key, label) of the pack's
// "cover_switches", in order, a property named prefix + "cover_" + key,
// unless the key does not apply to the cover, or it is "state_source" or
// "invert_reported_motion" and `converter_names` holds the cover's motion
// property name (the converter motion replaces the cover's own motion), or
// the descriptor's "props" already has that name. Its description is
// {"type": "binary", "category": "config", "label": copy of label} with
// "rw": true unless the cover is hazardous; "state_source" is a "select"
// with the "options" ["control", "inferred", "none"] ("control" only when
// "ins" is present); a grouped cover's switch has its "group". The property
// is added at the end of "props", the key to the cover's "switches", and
// name -> [i, key] to `switches`.
void make_setting_switches(std::vector<Cover>& covers, const json::Value& pack,
                           std::span<const std::string> converter_names, bool device_settings,
                           json::Value& descriptor, Switches& switches);

}  // namespace orvo::driver
