// The statements that give rule programs their effect on entities.
//
// Spec statements run while a plan is compiled: "role" binds a device data
// point to a role, "require" stops the variant when its condition fails,
// "set" assigns into the compile variables "identity", "config" and "plan",
// "assert" fails with a message. A stop means the variant does not apply.
//
// Action statements run when an entity performs an action: "command"
// encodes a value through one of the plan's roles into a data-point write,
// "send" writes a data point as it stands, "fail" fails with a message.
// They never stop.
#pragma once

#include <string_view>
#include <vector>

#include "expr/program.h"
#include "plan/plan.h"

namespace orvo::plan {

class SpecStatementHandler : public expr::StatementHandler {
 public:
  explicit SpecStatementHandler(const json::Value& device) : device_(device) {}
  Result<expr::Outcome> handle(const json::Value& statement, expr::Context& ctx) override;

  RoleMap roles;  // becomes the plan's roles

 private:
  const json::Value& device_;
};

class ActionStatementHandler : public expr::StatementHandler {
 public:
  explicit ActionStatementHandler(const Plan& plan) : plan_(plan) {}
  Result<expr::Outcome> handle(const json::Value& statement, expr::Context& ctx) override;

  json::Value writes = json::Value::array();  // {"code", "value"} records in order

 private:
  const Plan& plan_;
};

// Assigns `value` at a path of variable and member names: the newest
// variable of the first name (made to own its value), then members created
// as needed; a null value removes the last member instead.
Result<void> assign_path(expr::Context& ctx, const std::vector<std::string_view>& path, json::Value value);

}  // namespace orvo::plan
