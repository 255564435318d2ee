// The entity plan: what a device's entity is made of, as compiled from the
// rule pack. Hosts store plans and pass them back, so the JSON form is
// fixed: "platform", "key", "identity", "roles", "depends_on", "slot_kind",
// "update_all", "config" in this order ("slot_kind" null when absent).
// Reading accepts that object (members may come in any order; "slot_kind"
// may be missing) or the eight values as an array in that order.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/named_list.h"
#include "base/result.h"
#include "data/device.h"
#include "json/value.h"

namespace orvo::plan {

// Role name -> role, in insertion order.
using RoleMap = NamedList<data::Role>;

struct Plan {
  std::string platform;
  std::string key;
  json::Value identity;
  RoleMap roles;
  std::vector<std::string> depends_on;
  std::optional<std::string> slot_kind;
  bool update_all = false;
  json::Value config;

  const data::Role* role(std::string_view name) const noexcept;
  json::Value to_json() const&;
  json::Value to_json() &&;
  static Result<Plan> from_json(const json::Value& v);
  static Result<Plan> from_json(json::Value&& v);
};

json::Value plans_to_json(const std::vector<Plan>& plans);

}  // namespace orvo::plan
