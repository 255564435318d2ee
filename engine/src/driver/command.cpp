// Commands: the host sets a property. The value is validated against the
// property's description; a setting switch writes the setting it mirrors;
// any other property goes down its write path (a machine, a data-point role
// or a layout row's action) to data-point writes for the device.
#include <string>
#include <utility>

#include "adapter/adapter.h"
#include "data/device.h"
#include "driver/handling.h"
#include "driver/machine.h"
#include "driver/outputs.h"
#include "driver/settings.h"
#include "expr/context.h"
#include "expr/evaluator.h"
#include "json/functions.h"
#include "plan/entity.h"

namespace orvo::driver {

using json::Value;

namespace {

void reject(Handling& h, std::string_view prop, std::string_view code, std::string_view reason) {
  h.outputs.push_back(output::reject(prop, code, reason));
}

void send(Handling& h, Value dps) { h.outputs.push_back(output::send_message(std::move(dps))); }

// The commands ({"code", "value"}) that write `value` through a binding's
// source, or the message of the step that could not make them.
Result<Value> write_commands(Handling& h, const Binding& binding, std::string_view prop, const Value& value) {
  if (const auto* dp = std::get_if<DpSource>(&binding.source.variant)) {
    auto raw = data::encode_command(dp->role, value);
    if (!raw) return raw.error();
    Value command = Value::object(2);
    command.append_new("code", Value(dp->role.code));
    command.append_new("value", std::move(*raw));
    Value commands = Value::array(1);
    commands.push_back(std::move(command));
    return commands;
  }
  const auto* layout = std::get_if<LayoutSource>(&binding.source.variant);
  if (layout == nullptr) return fail(ErrorKind::unsupported, "unsupported: no write path");
  auto found = layout_row(h.driver, *layout, h.pack);
  if (!found) return found.error();
  const Value& row = found->row != nullptr ? *found->row : Value::null_value();
  auto state = plan::read_state(*found->plan, h.driver.codes, h.pack, json::numeric_reading(binding.total));
  if (!state) return state.error();
  expr::Context ctx(&h.pack.get("functions"));
  ctx.bind("state", std::move(*state));
  ctx.bind_ref("definition", h.definition(prop));
  ctx.bind_ref("value", value);
  auto write = expr::evaluate(row.get("write"), ctx);
  if (!write) return write.error();
  return plan::run_action(*found->plan, write->get("action").as_string(), write->get("args"), h.driver.codes,
                          h.pack);
}

}  // namespace

Result<void> handle_command(Handling& h, const Value& input) {
  Driver& d = h.driver;
  const std::string prop(input.get("prop").as_string());
  Validation verdict = validate(d.assembly.descriptor, d.values, prop, input.get("value"));
  if (auto* refused = std::get_if<Reject>(&verdict)) {
    reject(h, prop, refused->code, refused->reason);
    return {};
  }
  Value value = std::move(std::get<Accept>(verdict).value);

  if (const Switch* target = d.switches.find(prop)) {
    // Only a damaged stored driver names a setting it does not have; the
    // switch then has nowhere to write to.
    if (!write_switch(d, *target, value)) {
      reject(h, prop, "unsupported", "no write path");
      return {};
    }
    h.set_value(prop, std::move(value));
    h.outputs.push_back(output::settings_changed(settings_block(d)));
    return {};
  }

  const Binding* binding = h.binding(prop);
  if (binding == nullptr || !binding->writable) {
    reject(h, prop, "unsupported", "no write path");
    return {};
  }
  if (!d.linked) {
    reject(h, prop, "unavailable", "device link is down");
    return {};
  }

  if (const auto* machine = std::get_if<MachineSource>(&binding->source.variant)) {
    if (machine->index >= d.machines.size()) return fail("invalid machine index");
    Value in = Value::object(4);
    in.append_new("prop", Value(prop));
    in.append_new("value", std::move(value));
    in.append_new("codes", d.codes);
    in.append_new("now", Value(h.now));
    auto output = run_machine(d.machines[machine->index], "write", in);
    if (!output) return output.error();
    auto dps = adapter::write_values(d.adapter, output->get("commands").items());
    if (dps) {
      send(h, std::move(*dps));
    } else {
      reject(h, prop, "unsupported", dps.message());
    }
    return {};
  }

  auto commands = write_commands(h, *binding, prop, value);
  Result<Value> dps = commands ? adapter::write_values(d.adapter, commands->items()) : std::move(commands);
  if (dps) {
    send(h, std::move(*dps));
    return {};
  }
  reject(h, prop, dps.kind() == ErrorKind::unsupported ? "unsupported" : "invalid_value", dps.message());
  return {};
}

}  // namespace orvo::driver
