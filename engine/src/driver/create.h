// Driver creation: a new `Driver` from a device description, the host's
// creation options and the resolved rule pack, in one pass of seventeen
// steps, and the entity assembly that gives the host its entity description.
//
// Steps and the units they call:
//   1   the pack's "version" must be the integer 1
//   2   prepare_device (overrides.h): the device copy, dp map, override set
//   3   build_adapter (adapter.h)
//   4   apply_adapter_edits (overrides.h)
//   5   the environment: options "env" when present, else
//       {"temperature_unit": "C", "allowed_units": pack "host_units"}
//   6   the flags allow_hazardous and device_settings (truthiness of options)
//   7   classify (plan/compile.h), then compile_unused with the adapter's
//       entries when the expose-unused value is truthy; an override set with
//       "auto": false gives no plans and skips both
//   8   build_assembly (below)
//   9   build_covers (covers.h)
//   10  position_from_target: when it gives a working copy, the plans (7.1
//       only), the assembly and the covers are built again from it, and
//       keep_position_choice; then apply_cover_inversions
//   11  check_cover_groups, then make_machine (machine.h)
//   12  make_motions (motion.h)
//   13  the delta settings, when a bound plan has the slot kind "delta"
//   14  make_setting_switches and the "delta_accept_passive" switch, only
//       with the device_settings flag
//   15  apply_property_overrides on the working copy, then
//       apply_descriptor_overrides
//   16  own_blocks: the host's own layers for the product and the device
//   17  the runtime members at their initial values
//
// Promises:
// - Pure: only the arguments are read. Any step's failure ends creation with
//   that step's message and no driver; nothing throws for bad content.
// - The driver stores the prepared device even when step 10 rebuilt from a
//   working copy; "rules_id" and "rules_fingerprint" are left empty for the
//   create operation to fill in.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"
#include "base/siphash.h"
#include "driver/record.h"
#include "json/value.h"
#include "plan/plan.h"

namespace orvo::driver {

Result<Driver> create_driver(const json::Value& device, const json::Value& options, const json::Value& pack);

// The entity assembly of the plans (step 8). The descriptor is {"il": 0,
// "id", "source": "orvo", "props", "identifiers", then when truthy "kind",
// "class", "label", "vendor", "model", and last "groups" when not empty}.
// "props" starts with "available". Each plan with an entity definition in
// the pack's "entities" either is listed in "unsupported" (its "expose" is
// the boolean false; it then contributes nothing else) or has its layout rows
// evaluated in the entity context with "allow_hazardous" and "hazard" added:
// one property and one "layout" binding per row whose "when" (if any) is
// truthy. The first composite plan gives the descriptor "kind" and "class";
// every later one gets a group whose name prefixes its properties, unless a
// row says "grouped": false. Plans with a "cover" object give cover entries.
// `device` gives "id", "product_id", "name" and the "status" the rows see;
// `info` gives "manufacturer" and "model". Evaluation errors end the build.
Result<Assembly> build_assembly(std::span<const plan::Plan> plans, const json::Value& device,
                                const json::Value& info, bool allow_hazardous, const json::Value& pack);

// For each base name, the suffix number at which the search for a free one
// resumes: the names below it were found taken, and a name once taken stays
// taken while one descriptor is built. So many rows of one name cost time in
// step with their number, not with its square.
using NameSuffixes = std::unordered_map<std::string, std::uint64_t, SeededStringHash>;

// Name making: the text lowercased, each character other than a-z and 0-9
// replaced by one "_", the empty result read as "prop"; `prefix` is put in
// front. When "props" of the descriptor being built (`props`) already has
// that name, or the name is "available", the first free one of name + "_2",
// name + "_3", ... is taken. `suffixes` belongs to the descriptor, like
// `props`, whose names are only ever added.
std::string make_name(std::string_view prefix, std::string_view text, const json::Value& props,
                      NameSuffixes& suffixes);

}  // namespace orvo::driver
