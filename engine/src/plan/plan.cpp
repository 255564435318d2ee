/*
 * Converts plans to and from JSON through one table of eight fields, which encoding and decoding
 * share, so the two directions cannot drift apart. The order of the table is the order of the
 * members written and of the array form.
 */
#include "plan/plan.h"

#include <array>

#include "json/record_fields.h"

namespace orvo::plan {

using json::Value;

// Null when the plan has no role of that name. The pointer leads into the plan's own roles, so it
// must not outlive them.
const data::Role* Plan::role(std::string_view name) const noexcept { return roles.find(name); }

namespace {

// Members beyond the eight are ignored, as for every record a host stores.
constexpr json::RecordFields<Plan, 8> plan_fields{"struct Plan", {{
    json::field<&Plan::platform>("platform"),
    json::field<&Plan::key>("key"),
    json::field<&Plan::identity>("identity"),
    json::field<&Plan::roles>("roles"),
    json::field<&Plan::depends_on>("depends_on"),
    json::field<&Plan::slot_kind>("slot_kind", json::optional_member),
    json::field<&Plan::update_all>("update_all"),
    json::field<&Plan::config>("config"),
}}};

}  // namespace

Value Plan::to_json() const& { return plan_fields.encode(*this); }
Value Plan::to_json() && { return plan_fields.encode(std::move(*this)); }
Result<Plan> Plan::from_json(const Value& v) { return plan_fields.decode(v); }
Result<Plan> Plan::from_json(Value&& v) { return plan_fields.decode(std::move(v)); }

Value plans_to_json(const std::vector<Plan>& plans) {
  Value out = Value::array(plans.size());
  for (const Plan& p : plans) out.push_back(p.to_json());
  return out;
}

}  // namespace orvo::plan
