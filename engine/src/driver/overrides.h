// Device overrides: how creation prepares a device (quirk, dp map, override
// set) and what the members of the override set change in the device, the
// adapter, the plans and the entity assembly.
//
// The override set merges the override layers of a device: the rule pack's
// "overrides" with the host's options "overrides" merged over them, of which
// the entry for the device's product and then the entry for the device itself
// are validated one by one and merged in that order, so the device's own
// entry refines its product's. A layer and the set are objects with the
// optional members "dp", "remove", "category", "props", "device",
// "converters", "remap", "expose_unused", "auto", "cover" and "delta".
//
// Creation (create.h) calls these units in its stage order:
//   preparation   prepare_device (merge_override_set, validate_layer and
//                 apply_device_edits inside it)
//   adapter       build_adapter with the prepared device and dp map (adapter
//                 unit), then apply_adapter_edits
//   machine       check_cover_groups, before the declarative machine is made
//   overrides     apply_property_overrides, then apply_descriptor_overrides
// The plans ("auto", "expose_unused"), covers, position rebuild and motions
// ("cover", "converters"."cover_motion"), machine ("converters"."declarative")
// and delta ("delta") stages read the override set that prepare_device
// returns; it is also the driver's "block".
//
// Promises:
// - Every failure is a message that ends creation: the validation messages
//   ("override: ..."), "device needs id", and, for an edit that meets a
//   target it cannot edit, "override: " + the target + " is not an object"
//   (the quirk unit's messages for the quirk itself). Nothing throws for bad
//   content.
// - A failed unit may leave its edited arguments partly changed; creation
//   works on private copies and returns nothing when a step fails.
// - Removing a member from an object, an adapter entry or a binding moves
//   the last one into its place, as everywhere in the engine.
// - Layers, the host's dp map and the override set merge by json::deep_merge
//   (two objects merge, anything else replaces); the rule layering's patch
//   markers ("$delete", "$append") mean nothing here.
#pragma once

#include <span>
#include <vector>

#include "adapter/adapter.h"
#include "base/result.h"
#include "driver/record.h"
#include "json/value.h"
#include "plan/plan.h"

namespace orvo::driver {

// What device preparation hands to the later creation steps.
struct PreparedDevice {
  json::Value device;     // the copied device with quirk, initial status and the set's edits
  json::Value dpmap;      // dp id -> code, for build_adapter
  json::Value overrides;  // the validated, merged override set before its edits (the driver's "block")
  json::Value info;       // device information (manufacturer, model, model_id) for the assembly
};

// Creation's preparation stage. In order:
// 1. the device is copied; its "id" must be a string, else "device needs id";
// 2. its spec sections are ensured;
// 3. the quirk is the pack's "quirks"[product id text], none when options
//    "use_quirks" is the boolean false;
// 4. the quirk is applied to the device and an empty dp map, then its
//    initial status mapping to the device's "status";
// 5. the device information is taken from the device, the quirk and the pack;
// 6. options "dpmap" is deep-merged into the dp map;
// 7. every "local_strategy" entry that names a status code (as the adapter
//    finds it) sets dp map[dp id] to that code;
// 8. the override set is merged (merge_override_set);
// 9. its edits are applied to the device and the dp map (apply_device_edits).
Result<PreparedDevice> prepare_device(const json::Value& device, const json::Value& options,
                                      const json::Value& pack);

// The override set of a device: OV = a copy of the pack's "overrides" (an
// empty object when it is not one), deep-merged with options "overrides";
// then, for the device's "product_id" text and its "id" text in this order,
// the layer OV[key] is skipped when missing or null, and otherwise
// validated and deep-merged into the set, which starts empty. The first
// layer that fails validation fails the merge with its message; no layer is
// ever merged in part.
Result<json::Value> merge_override_set(const json::Value& device, const json::Value& options,
                                       const json::Value& pack);

// Validates one override layer and gives the first fault, in this order of
// checks: the layer's member names; each "dp" definition (member names, a
// truthy "code", a known "type" or else a rename of only "code", "mode");
// "auto", then "expose_unused"; "remove"; the member names of "device";
// each "props" entry (member names for a "src" override or an edit, "role",
// "rw", then the "src" checks or the edit's "category" and "series"); each
// "remap" entry (member names, "invert", "alias"); "cover" (settings of the
// pack's "cover_defaults", "settle", "state_source", one level of groups);
// "converters"; "delta". A member that holds a table ("dp", "props",
// "remap", "converters") and is not an object counts as empty.
Result<void> validate_layer(const json::Value& layer, const json::Value& pack);

// The override set's edits on the prepared device and its dp map, in order:
// a truthy "category" replaces the device's; each "dp" definition with a
// "type" runs the quirk edit "DefineDp" (mode "RW" when absent) and each
// rename moves the old code's members of "function", "status_range" and
// "status" to the end under the new code and renames the dp map's values
// (a dp id whose dp map value is not a non-empty string fails with
// "override: dp." + id + ": no dp " + id + " to rename"); each "remap" alias
// object renames the range words of an Enum spec in "function" and
// "status_range" (whose "values" then become JSON text) and a string status
// value; each "remove" code leaves the three sections, and dp map members
// naming one of the codes go (the dp map is scanned from its first member,
// and the member moved into a freed place is looked at next).
// The device must be an object whose three spec sections are objects, and
// the dp map an object (what preparation makes); otherwise the call fails
// before any edit with "override: " + the target + " is not an object".
Result<void> apply_device_edits(const json::Value& overrides, json::Value& device, json::Value& dpmap);

// Creation's adapter stage, on the adapter built from the prepared device: each "dp"
// definition with a "type" makes entries[dp id] = [code, "default", {}]
// unless that entry already has the code (an existing entry is replaced in
// place); a rename gives an existing entry of the dp id the new code;
// entries whose code is one of "remove" go (scanned as the dp map is in
// apply_device_edits); each "remap" entry becomes the
// code's remap, with the "bounds" toggle_invert would give an Integer data
// point. Remaps that are neither an object nor null fail with "override:
// remaps is not an object".
Result<void> apply_adapter_edits(const json::Value& overrides, orvo::adapter::Adapter& adapter,
                                 const json::Value& device);

// Creation's machine stage, before the machine is made: every member of the set's "cover" whose
// value is an object names a group that some cover has, else "override:
// cover." + group + ": the device has no cover in a group of that name".
Result<void> check_cover_groups(const json::Value& overrides, std::span<const Cover> covers);

// Creation's overrides stage, first: each (name, P) of the set's "props" in
// order. "available" cannot be overridden. P with "src" describes a property
// read from that data point (specs of `device`, "status_range" first; the
// limits of a "number" in entity units, its "unit" only when P or the spec
// has one, the "options" of a "select" always), appends the plan
// {"platform": "override", "key": code, "depends_on": [code], ...} to
// `plans` and binds the property to it with a "dp" source whose role is the
// data point as its spec states it (canonical type, the read "values"
// without role resolution, the "report_type" of its "status_range" entry),
// replacing a property and binding of that name in place or adding them at
// the end. P without "src" edits an existing property: "hide" removes it
// from the descriptor's "props" and the bindings; "label", "class",
// "category", "unit", "series" and "role" are set (null removes; "unit" and
// "series" only on a "number"); "rw": false makes it read only and drops a
// "role" that the pack's "rw_roles" lists. When there are property
// overrides, the descriptor must be an object, and its "props" an object
// when a property is added (absent or null becomes one).
Result<void> apply_property_overrides(const json::Value& overrides, const json::Value& device,
                                      const json::Value& pack, std::vector<plan::Plan>& plans,
                                      Assembly& assembly);

// Creation's overrides stage, then: each (key, v) of the set's "device" in
// order sets the descriptor's member key to a copy of v (in place, or at
// the end), or removes it when v is null. A descriptor that is not an
// object fails with "override: descriptor is not an object" when there is
// something to set.
Result<void> apply_descriptor_overrides(const json::Value& overrides, json::Value& descriptor);

}  // namespace orvo::driver
