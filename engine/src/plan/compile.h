// Compiling a device and a rule pack into entity plans.
//
// Classification walks the pack's "platforms" and, for the device's
// category, each category entry: the entity definition of the platform
// gives "variants" that are tried in order until one yields a plan. A leaf
// variant runs its "steps" and the entity's "finish" with the spec
// statements; a group ("variants" of its own) tries its nested variants for
// each item of "each". The unused-point compilation gives a plan to each
// data point no exposed plan depends on, through the pack's "unused"
// section.
//
// Wherever a variant, "variants", "steps", "finish", "role_order",
// "update_all" or "expose" is read, an object {"$use": name} stands for the
// template of that name, resolved up to 8 times. Variant groups nest at most
// 64 deep: a template that contains itself ends in "variant nesting limit
// exceeded" instead of recursing without end.
#pragma once

#include <vector>

#include "adapter/entries.h"
#include "base/result.h"
#include "json/value.h"
#include "plan/plan.h"

namespace orvo::plan {

inline constexpr int variant_nesting_limit = 64;

// The plans of the entities the pack defines for the device's category, in
// compilation order. `filter`, when an array, names the platforms to
// consider.
Result<std::vector<Plan>> classify(const json::Value& device, const json::Value& env, const json::Value& pack,
                                   const json::Value& filter);

// Plans for the data points of `entries` that no exposed plan of `plans`
// depends on.
Result<std::vector<Plan>> compile_unused(const json::Value& device, const adapter::Entries& entries,
                                         const std::vector<Plan>& plans, const json::Value& pack);

// A template reference resolved: an object whose "$use" is a string stands
// for pack.templates[name] (null when missing), up to 8 times.
const json::Value& resolve_template(const json::Value& v, const json::Value& pack) noexcept;

}  // namespace orvo::plan
