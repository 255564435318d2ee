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

// The cover of one assembly entry [plan, prefix, group, hazardous]: its roles
// named by the pack's cover description of the plan's platform ("position"
// may list names in order of preference), its "defaults" (the pack's
// "cover_defaults", "infer_motion" set to the device_settings flag) and its
// "settings" (the defaults with the cover layer's values for the keys the
// defaults have; other keys of the layer are ignored).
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

// Reading the position from the set-position data point: a copy of `device`
// without the current-position data point of every cover whose
// "position_from_target" setting is truthy and whose codes differ (the
// section's last member takes the removed one's place), for creation to
// rebuild the plans, assembly and covers from; none when no cover asks.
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

// The setting switches, only with the device_settings flag: for each cover
// and each (key, label) of the pack's "cover_switches" that applies to it, a
// config property prefix + "cover_" + key at the end of "props" (a binary,
// or the "select" of "state_source"; read only on a hazardous cover), unless
// "props" has that name already or a converter motion (`converter_names`)
// takes over the cover's "state_source" and "invert_reported_motion".
void make_setting_switches(std::vector<Cover>& covers, const json::Value& pack,
                           std::span<const std::string> converter_names, bool device_settings,
                           json::Value& descriptor, Switches& switches);

}  // namespace orvo::driver
