// Driver creation: a new `Driver` from a device description, the host's
// creation options and the resolved rule pack, in one pass of named stages,
// and the entity assembly that gives the host its entity description.
//
// The stages in their order, and the units they call:
//   preparation        prepare_device (overrides.h): the device copy, dp map,
//                      override set
//   adapter            build_adapter (adapter.h), then apply_adapter_edits
//                      (overrides.h)
//   environment        options "env" when present, else
//                      {"temperature_unit": "C", "allowed_units": pack "host_units"}
//   flags              allow_hazardous and device_settings (truthiness of options)
//   plans              classify (plan/compile.h), then compile_unused with the
//                      adapter's entries when the expose-unused value is truthy;
//                      an override set with "auto": false gives no plans and
//                      skips both
//   assembly           build_assembly (below)
//   covers             build_covers (covers.h)
//   position rebuild   position_from_target: when it gives a working copy, the
//                      classified plans, the assembly and the covers are built
//                      again from it, and keep_position_choice; then
//                      apply_cover_inversions
//   machine            check_cover_groups, then make_machine (machine.h)
//   motions            make_motions (motion.h)
//   delta              the delta settings, when a bound plan has the slot kind
//                      "delta"
//   switches           make_setting_switches and the "delta_accept_passive"
//                      switch, only with the device_settings flag
//   overrides          apply_property_overrides on the working copy, then
//                      apply_descriptor_overrides
//   driver             own_blocks (the host's own layers for the product and
//                      the device) and the runtime members at their initial
//                      values
//
// Promises:
// - `pack` is a resolved pack: its version was checked when the request's
//   pack was resolved or installed.
// - Pure: only the arguments are read. Any stage's failure ends creation with
//   that stage's message and no driver; nothing throws for bad content.
// - The driver stores the prepared device even when the position rebuild
//   worked on a working copy; "rules_id" and "rules_fingerprint" are left empty for the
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

// The entity assembly of the plans. The descriptor is {"il": 0,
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
