#include "plan/plan.h"

#include <array>

#include "json/decode.h"

namespace orvo::plan {

namespace decode = json::decode;
using json::Value;

const data::Role* Plan::role(std::string_view name) const noexcept {
  for (const auto& [role_name, role] : roles)
    if (role_name == name) return &role;
  return nullptr;
}

void put_role(RoleMap& roles, std::string_view name, data::Role role) {
  for (auto& [role_name, existing] : roles) {
    if (role_name == name) {
      existing = std::move(role);
      return;
    }
  }
  roles.emplace_back(std::string(name), std::move(role));
}

Value Plan::to_json() const {
  Value out = Value::object(8);
  out.append_new("platform", Value(platform));
  out.append_new("key", Value(key));
  out.append_new("identity", identity);
  Value role_object = Value::object(roles.size());
  for (const auto& [name, role] : roles) role_object.set(name, role.to_json());
  out.append_new("roles", std::move(role_object));
  Value codes = Value::array(depends_on.size());
  for (const std::string& code : depends_on) codes.push_back(Value(code));
  out.append_new("depends_on", std::move(codes));
  out.append_new("slot_kind", slot_kind ? Value(*slot_kind) : Value());
  out.append_new("update_all", Value(update_all));
  out.append_new("config", config);
  return out;
}

Result<Plan> Plan::from_json(const Value& v) {
  static constexpr std::array<std::string_view, 8> fields = {
      "platform", "key", "identity", "roles", "depends_on", "slot_kind", "update_all", "config"};
  static constexpr std::array<bool, 8> required = {true, true, true, true, true, false, true, true};
  // Members beyond the eight are ignored, as for every record a host stores.
  decode::Record record{"struct Plan", fields, required, false, true};
  Plan plan;
  Result<void> read = decode::read_record(v, record, [&](std::size_t i, const Value& m) -> Result<void> {
    switch (i) {
      case 0: {
        auto s = decode::to_string(m);
        if (!s) return s.error();
        plan.platform = std::move(*s);
        return {};
      }
      case 1: {
        auto s = decode::to_string(m);
        if (!s) return s.error();
        plan.key = std::move(*s);
        return {};
      }
      case 2:
        plan.identity = m;
        return {};
      case 3: {
        if (!m.is_object()) return fail(ErrorKind::decode, decode::invalid_type(m, "a map"));
        plan.roles.reserve(m.size());
        for (const json::Member& r : m.members()) {
          auto role = data::Role::from_json(r.value);
          if (!role) return role.error();
          plan.roles.emplace_back(std::string(r.key()), std::move(*role));
        }
        return {};
      }
      case 4: {
        if (!m.is_array()) return fail(ErrorKind::decode, decode::invalid_type(m, "a sequence"));
        plan.depends_on.reserve(m.size());
        for (const Value& code : m.items()) {
          auto s = decode::to_string(code);
          if (!s) return s.error();
          plan.depends_on.push_back(std::move(*s));
        }
        return {};
      }
      case 5: {
        if (m.is_null()) return {};
        auto s = decode::to_string(m);
        if (!s) return s.error();
        plan.slot_kind = std::move(*s);
        return {};
      }
      case 6: {
        auto b = decode::to_bool(m);
        if (!b) return b.error();
        plan.update_all = *b;
        return {};
      }
      default:
        plan.config = m;
        return {};
    }
  });
  if (!read) return read.error();
  return plan;
}

Value plans_to_json(const std::vector<Plan>& plans) {
  Value out = Value::array(plans.size());
  for (const Plan& p : plans) out.push_back(p.to_json());
  return out;
}

}  // namespace orvo::plan
