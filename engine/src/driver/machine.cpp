#include "driver/machine.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/not_an_object.h"
#include "expr/context.h"
#include "expr/program.h"
#include "expr/rule_statements.h"
#include "json/functions.h"

namespace orvo::driver {

namespace {

bool is_writable(const json::Value& def) {
  const json::Value& type = def.get("type");
  return json::truthiness(def.get("rw")) || (type.is_string() && type.as_string() == "trigger");
}

// Refuses the first property that cannot be made; changes nothing.
Result<void> check_props(const json::Value& declarative) {
  const json::Value& write = declarative.get("write");
  std::unordered_set<std::string_view> handled;
  for (const json::Member& prop : declarative.get("props").members()) {
    std::string_view name = prop.key();
    // A parsed object never holds a name twice, but a merged override set
    // is built in code; the second binding would silently replace the first.
    if (name == "available" || !handled.insert(name).second)
      return fail("override: converter property taken");
    if (is_writable(prop.value) && !write.contains(name))
      return fail("override: writable declarative property needs write program");
  }
  return {};
}

// The descriptor's "props", made an object when it has none yet.
json::Value& descriptor_props(json::Value& descriptor) {
  if (!descriptor.is_null() && !descriptor.is_object())
    throw std::logic_error(not_an_object_text("make_machine", "the descriptor"));
  json::Value* props = descriptor.find("props");
  if (props == nullptr) return descriptor.set("props", json::Value::object());
  if (props->is_null()) *props = json::Value::object();
  if (!props->is_object()) throw std::logic_error(not_an_object_text("make_machine", "the descriptor's props"));
  return *props;
}

}  // namespace

Result<void> make_machine(const json::Value& override_set, json::Value& descriptor, Bindings& bindings,
                          std::vector<Machine>& machines) {
  const json::Value* declarative = override_set.get("converters").find("declarative");
  if (declarative == nullptr) return {};
  ORVO_TRY(check_props(*declarative));

  const auto index = static_cast<std::uint32_t>(machines.size());
  std::span<const json::Member> props = declarative->get("props").members();
  if (!props.empty()) {
    json::Value& described = descriptor_props(descriptor);
    // Existing bindings by name. No name is looked up after it was added
    // (names are unique), and the reserve keeps the names in place while
    // bindings are appended.
    bindings.reserve(bindings.size() + props.size());
    std::unordered_map<std::string_view, std::size_t> position;
    for (std::size_t i = 0; i < bindings.size(); ++i) position.emplace(bindings[i].first, i);
    for (const json::Member& prop : props) {
      described.set(prop.key(), prop.value);
      Binding binding;
      binding.source.variant = MachineSource{index};
      binding.writable = is_writable(prop.value);
      auto found = position.find(prop.key());
      if (found != position.end())
        bindings[found->second].second = std::move(binding);
      else
        bindings.append(std::string(prop.key()), std::move(binding));
    }
  }

  const json::Value* initial_state = declarative->find("initial_state");
  machines.push_back(
      Machine{*declarative, initial_state != nullptr ? *initial_state : json::Value::object()});
  return {};
}

Result<json::Value> run_machine(Machine& machine, std::string_view event, const json::Value& input) {
  const json::Value& program = event == "write"
                                   ? machine.config.get("write").get(input.get("prop").as_string())
                                   : machine.config.get(event);

  // Machine rules have no function table. The bindings refer to values that
  // outlive the run; a definition or "set" gives the binding its own copy
  // first, so neither the input nor the machine is changed in place.
  expr::Context ctx;
  ctx.budget = expr::evaluation_budget;
  for (const json::Member& member : input.members()) ctx.bind_ref(member.key(), member.value);
  ctx.bind_ref("config", machine.config);
  ctx.bind_ref("state", machine.state);

  expr::RuleStatementHandler handler;
  expr::Run run{ctx, handler};
  run.instructions = expr::instruction_budget;
  // Rule statements never stop a program, so success is all that matters.
  auto outcome = expr::run_program(program, run);
  if (!outcome) return std::move(outcome).error();

  // Still the machine's own value when no statement assigned the state.
  const json::Value* state = ctx.find("state");
  if (state != nullptr && state != &machine.state) machine.state = std::move(*ctx.find_owned("state"));

  json::Value output = json::Value::object(3);
  output.append_new("values", std::move(handler.outputs.emitted));
  output.append_new("timers", std::move(handler.outputs.timers));
  output.append_new("commands", std::move(handler.outputs.sends));
  return output;
}

}  // namespace orvo::driver
