// An entity's state and actions, through its plan and the entity definition
// of its platform (rules.entities[plan.platform]).
//
// The entity context binds, in this order: "rules", "entity", "status",
// "key", "identity", "config", "roles" (the role descriptions) and "values"
// (each role's status decoding).
#pragma once

#include <string_view>

#include "base/result.h"
#include "expr/context.h"
#include "json/value.h"
#include "plan/plan.h"

namespace orvo::plan {

// Binds the entity context of `plan` in this order: "rules", "entity",
// "status", "key", "identity", "config", "roles", "values".
void bind_entity_context(expr::Context& ctx, const Plan& plan, const json::Value& entity,
                         const json::Value& status, const json::Value& pack);

// The state object: the entity's "state"."fields" evaluated in order, after
// its "bind" bindings; {} when the platform has no entity definition.
// `total` is visible as the variable "total".
Result<json::Value> read_state(const Plan& plan, const json::Value& status, const json::Value& pack, double total);

// Runs the entity's action program (the member of "actions" named by the
// action, else "*") with the action statements: the write records, or
// "unsupported: no write path" when there is no program.
Result<json::Value> run_action(const Plan& plan, std::string_view action, const json::Value& args,
                               const json::Value& status, const json::Value& pack);

}  // namespace orvo::plan
