// The input handler: reports, timers, link events and descriptions, and the
// shared pieces that commands use too.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "adapter/adapter.h"
#include "data/device.h"
#include "driver/handle.h"
#include "driver/handling.h"
#include "driver/machine.h"
#include "driver/motion.h"
#include "driver/outputs.h"
#include "expr/context.h"
#include "expr/evaluator.h"
#include "json/functions.h"
#include "json/writer.h"
#include "plan/compile.h"
#include "plan/entity.h"
#include "plan/slots.h"

namespace orvo::driver {

using json::Value;

namespace {

bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The plan of a "layout" or "dp" source, or null when the source has none or
// names a plan the driver does not have.
const plan::Plan* source_plan(const Driver& driver, const Source& source) {
  std::optional<std::uint32_t> index = source.plan();
  if (!index || *index >= driver.plans.size()) return nullptr;
  return &driver.plans[*index];
}

bool any_changed(const plan::Plan* plan, const std::vector<std::string>& changed) {
  if (plan == nullptr) return false;
  for (const std::string& code : plan->depends_on)
    if (contains(changed, code)) return true;
  return false;
}

bool is_slot(const plan::Plan* plan, std::string_view kind) {
  return plan != nullptr && plan->slot_kind && *plan->slot_kind == kind;
}

// Whether the property description lists the value among its "options".
bool listed(const Value& definition, const Value& v) {
  for (const Value& option : definition.get("options").items())
    if (json::strict_equality(option, v)) return true;
  return false;
}

// The value a setting switch shows: the setting it mirrors. "state_source"
// reads as the way the cover's motion is found when it is not set.
Value switch_value(const Driver& driver, const Switch& target) {
  if (target.target < 0) return driver.delta ? driver.delta->get(target.key) : Value();
  // A switch naming a cover the driver does not have cannot come from
  // creation; it shows no value rather than failing every description.
  if (static_cast<std::uint64_t>(target.target) >= driver.covers.size()) return Value();
  const Value& settings = driver.covers[static_cast<std::size_t>(target.target)].settings;
  if (target.key != "state_source") return settings.get(target.key);
  const Value& source = settings.get("state_source");
  if (json::truthiness(source)) return source.is_string() ? source : Value("");
  return Value(json::truthiness(settings.get("infer_motion")) ? "inferred" : "none");
}

// The channel index of a timer name "c<digits>:<rest>" ("+" may precede the
// digits), with its rest; none when the name does not have that form. An
// index too large for 64 bits routes nowhere, like any index past the last
// channel.
struct TimerRoute {
  std::uint64_t channel = 0;
  std::string_view rest;
};

std::optional<TimerRoute> route_timer(std::string_view name) {
  std::size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0 || name[0] != 'c') return std::nullopt;
  std::string_view digits = name.substr(1, colon - 1);
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  TimerRoute route;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), route.channel);
  if (end != digits.data() + digits.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) route.channel = std::numeric_limits<std::uint64_t>::max();
  route.rest = name.substr(colon + 1);
  return route;
}

class InputHandler {
 public:
  explicit InputHandler(Handling& h) : h_(h), d_(h.driver) {}

  Result<void> handle(const Value& input) {
    const Value& type = input.get("type");
    if (!type.is_string()) return {};
    std::string_view t = type.as_string();
    if (t == "message") return report(input);
    if (t == "command") return handle_command(h_, input);
    if (t == "timer") return timer(input);
    if (t == "describe") return describe(input);
    if (t == "connected") {
      d_.linked = true;
      h_.describe_once();
      return {};
    }
    if (t == "disconnected") return disconnected();
    return {};
  }

 private:
  Result<void> disconnected() {
    d_.linked = false;
    d_.synced = false;
    d_.codes = Value::object();
    d_.dps = Value::object();
    Value old = std::exchange(d_.values, Value::object());
    for (json::Member& m : old.members()) {
      std::string_view prop = m.key();
      if (d_.switches.find(prop) != nullptr) {
        d_.values.append_new(prop, std::move(m.value));
      } else if (prop != "available") {
        h_.outputs.push_back(output::absent(prop));
      }
    }
    d_.values.set("available", Value(false));
    h_.outputs.push_back(output::value("available", Value(false)));
    for (Machine& machine : d_.machines) {
      auto run = run_machine(machine, "reset", Value::object());
      if (!run) return run.error();
    }
    for (Motion& motion : d_.motions) clear_motion(motion);
    std::vector<std::string> timers = std::move(d_.timers);
    d_.timers.clear();
    std::sort(timers.begin(), timers.end());
    for (const std::string& name : timers) {
      h_.outputs.push_back(output::cancel_timer(name));
    }
    return {};
  }

  Result<void> describe(const Value& input) {
    h_.describe_once();
    for (const Value& seed : input.get("seed").items()) ORVO_TRY(handle(seed));
    if (!d_.synced) h_.set_value("available", Value(false));
    return {};
  }

  Result<void> timer(const Value& input) {
    std::string_view name = input.get("name").as_string();
    auto running = std::find(d_.timers.begin(), d_.timers.end(), name);
    if (running == d_.timers.end()) return {};
    // The name lives in the list: keep the route's text before erasing it.
    const std::string full = std::move(*running);
    d_.timers.erase(running);
    std::optional<TimerRoute> route = route_timer(full);
    if (!route) return {};
    const std::uint64_t machines = d_.machines.size();
    const std::uint64_t motions = d_.motions.size();
    if (route->channel < machines) {
      const auto i = static_cast<std::size_t>(route->channel);
      Value in = Value::object(3);
      in.append_new("now", Value(h_.now));
      in.append_new("name", Value(route->rest));
      in.append_new("codes", d_.codes);
      auto output = run_machine(d_.machines[i], "timer", in);
      if (!output) return output.error();
      h_.apply_channel_output(i, *output);
    } else if (route->channel - machines < motions && route->rest == "settle") {
      const auto j = static_cast<std::size_t>(route->channel - machines);
      MotionStep step = settle_step(d_.motions[j], d_.codes);
      Value output = Value::object(2);
      output.append_new("values", std::move(step.values));
      output.append_new("timers", Value::object());
      h_.apply_channel_output(static_cast<std::size_t>(route->channel), output);
    }
    return {};
  }

  Result<void> report(const Value& input) {
    h_.describe_once();
    const Value& given = input.get("json");
    Value report = given.is_object() ? given : Value::object();
    Value stamp;
    if (Value* t = report.find("t")) {
      stamp = std::move(*t);
      report.remove("t");
    }
    if (report.empty()) return {};

    for (const json::Member& m : report.members()) d_.dps.set(m.key(), m.value);
    Value decoded = adapter::read_values(d_.adapter, report, h_.pack);
    const std::string_view channel = input.get("channel").as_string();
    const bool active = channel == "active";
    const bool passive = channel == "passive";

    std::vector<std::string> changed;
    const bool was_synced = d_.synced;
    bool activity = active;
    changed.reserve(decoded.size());
    for (const json::Member& m : decoded.members()) {
      const Value* stored = d_.codes.find(m.key());
      if (active || !was_synced || stored == nullptr || !json::loose_equality(*stored, m.value))
        changed.emplace_back(m.key());
    }
    if (!active && was_synced) activity = passive && !changed.empty();

    // A stored count at its largest stays there: the count is also the
    // fallback timestamp, which must not jump back.
    if (d_.seq < std::numeric_limits<std::int64_t>::max()) ++d_.seq;
    Value ts = stamp.is_bool() || stamp.is_integer() ? std::move(stamp) : Value(d_.seq);
    // An unsigned stamp above the signed 64-bit range does not count.
    if (ts.is_uint() && ts.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      ts = Value(d_.seq);

    for (const json::Member& m : decoded.members()) d_.codes.set(m.key(), m.value);
    if (!was_synced) {
      d_.linked = true;
      d_.synced = true;
      h_.set_value("available", Value(true));
    }

    for (std::size_t i = 0; i < d_.machines.size(); ++i) {
      Value changed_list = Value::array(changed.size());
      for (const std::string& code : changed) changed_list.push_back(Value(code));
      Value in = Value::object(4);
      in.append_new("now", Value(h_.now));
      in.append_new("codes", d_.codes);
      in.append_new("changed", std::move(changed_list));
      in.append_new("active", Value(activity));
      auto output = run_machine(d_.machines[i], "update", in);
      if (!output) return output.error();
      h_.apply_channel_output(i, *output);
    }
    for (std::size_t j = 0; j < d_.motions.size(); ++j) {
      Motion& motion = d_.motions[j];
      MotionStep step = report_step(motion, d_.codes, changed, activity);
      Value output = Value::object(2);
      output.append_new("values", std::move(step.values));
      output.append_new("timers", settle_timers(motion, step.timer));
      h_.apply_channel_output(d_.machines.size() + j, output);
    }

    const bool accept = active || (passive && d_.delta && json::truthiness(d_.delta->get("accept_passive")));
    return evaluate_properties(decoded, changed, was_synced, active, accept, ts);
  }

  // The states read during one property evaluation: a plan's state depends
  // only on the decoded state, which does not change while properties are
  // read, and on the total, so layout rows of one plan share one read.
  struct ReadState {
    const plan::Plan* plan;
    double total;
    Value state;
  };
  using StateCache = std::vector<ReadState>;

  // Events fire on reports the device sent on its own ("active"), whatever
  // the activity flag of a passive report says.
  Result<void> evaluate_properties(const Value& decoded, const std::vector<std::string>& changed,
                                   bool was_synced, bool active, bool accept, const Value& ts) {
    StateCache states;
    for (auto& [prop, binding] : d_.assembly.bindings) {
      const plan::Plan* plan = source_plan(d_, binding.source);
      if (is_slot(plan, "event")) {
        if (active && any_changed(plan, changed)) ORVO_TRY(fire_event(*plan, prop));
        continue;
      }
      // Readable: a "dp" source that is not a trigger, a "layout" source
      // whose row reads; "machine" and "motion" properties change through
      // their channel outputs only.
      const auto* dp = std::get_if<DpSource>(&binding.source.variant);
      const auto* layout = std::get_if<LayoutSource>(&binding.source.variant);
      std::optional<LayoutRow> row;
      if (layout != nullptr) {
        auto found = layout_row(d_, *layout, h_.pack);
        if (!found) return found.error();
        row = *found;
      }
      const bool readable = dp != nullptr ? !dp->trigger : row && row->row != nullptr && !row->row->get("read").is_null();
      if (!readable) continue;
      bool relevant = !was_synced || (plan != nullptr && (plan->update_all || any_changed(plan, changed)));
      if (accept && is_slot(plan, "delta") && accumulate(*plan, binding, decoded, ts)) relevant = true;
      if (!relevant) continue;
      if (dp != nullptr) {
        h_.set_value(prop, read_dp(*dp, prop));
        continue;
      }
      auto v = read_layout(*row, binding, prop, states);
      if (!v) return v.error();
      h_.set_value(prop, std::move(*v));
    }
    return {};
  }

  // The value of a "layout" property: the row's "read" over the plan's
  // state, with the codes the row assumes in place of the reported ones.
  Result<Value> read_layout(const LayoutRow& found, const Binding& binding, std::string_view prop,
                            StateCache& states) {
    const Value& def = h_.definition(prop);
    const Value& row = *found.row;
    const plan::Plan& plan = *found.plan;
    const double total = json::numeric_reading(binding.total);
    Value assumed;
    for (const json::Member& m : row.get("assume").members()) {
      if (!contains(plan.depends_on, m.key())) continue;
      if (assumed.is_null()) assumed = d_.codes;
      assumed.set(m.key(), m.value);
    }
    const Value* state = nullptr;
    Value own;
    if (assumed.is_null()) {
      for (const ReadState& s : states)
        if (s.plan == &plan && s.total == total) state = &s.state;
    }
    if (state == nullptr) {
      auto read = plan::read_state(plan, assumed.is_null() ? d_.codes : assumed, h_.pack, total);
      if (!read) return read.error();
      if (assumed.is_null()) {
        states.push_back({&plan, total, std::move(*read)});
        state = &states.back().state;
      } else {
        own = std::move(*read);
        state = &own;
      }
    }
    expr::Context ctx(&h_.pack.get("functions"));
    ctx.bind_ref("state", *state);
    ctx.bind_ref("definition", def);
    auto v = expr::evaluate(row.get("read"), ctx);
    if (!v) return v.error();
    if (def.get("type").as_string() == "select" && !listed(def, *v)) return Value();
    if (v->is_float()) return json::number_from_double(v->as_float());
    return std::move(*v);
  }

  // The value of a "dp" property: the role's decoding, or for a text
  // property the raw value as text.
  Value read_dp(const DpSource& dp, std::string_view prop) {
    const Value& def = h_.definition(prop);
    std::string_view type = def.get("type").as_string();
    if (type == "text") {
      const Value& raw = d_.codes.get(dp.role.code);
      if (raw.is_null() || raw.is_string()) return raw;
      return Value(json::write(raw));
    }
    Value v = data::decode_status(dp.role, d_.codes);
    if (type == "select" && !listed(def, v)) return Value();
    return v;
  }

  // Adds the report's value of the plan's first code to the running total,
  // once per report timestamp.
  bool accumulate(const plan::Plan& plan, Binding& binding, const Value& decoded, const Value& ts) {
    if (plan.depends_on.empty()) return false;
    const std::string& code = plan.depends_on.front();
    if (!decoded.contains(code)) return false;
    std::optional<Value> total = plan::accumulate(binding.total, binding.last_ts, d_.codes.get(code), ts);
    if (!total) return false;
    binding.total = std::move(*total);
    binding.last_ts = ts;
    return true;
  }

  Result<void> fire_event(const plan::Plan& plan, std::string_view prop) {
    auto event = plan::read_event(plan, d_.codes, h_.pack);
    if (!event) return event.error();
    if (!json::truthiness(*event)) return {};
    const Value kind = event->is_array() && !event->empty() ? (*event)[0] : Value();
    for (const Value& option : h_.definition(prop).get("options").items()) {
      if (!json::strict_equality(option, kind)) continue;
      h_.outputs.push_back(output::event(prop, kind));
      return {};
    }
    return {};
  }

  Handling& h_;
  Driver& d_;
};

}  // namespace

void Handling::set_value(std::string_view prop, Value v) {
  if (v.is_null()) {
    if (driver.values.remove(prop)) outputs.push_back(output::absent(prop));
    return;
  }
  if (const Value* stored = driver.values.find(prop); stored != nullptr && json::loose_equality(*stored, v))
    return;
  outputs.push_back(output::value(prop, v));
  driver.values.set(prop, std::move(v));
}

void Handling::describe_once() {
  if (driver.described) return;
  driver.described = true;
  const Value& props = driver.assembly.descriptor.get("props");
  outputs.push_back(output::describe(driver.assembly.descriptor));
  for (const Motion& motion : driver.motions)
    if (motion.mode != "inferred" && props.contains(motion.prop)) outputs.push_back(output::absent(motion.prop));
  for (const auto& [name, target] : driver.switches) set_value(name, switch_value(driver, target));
}

void Handling::apply_channel_output(std::size_t channel, const Value& output) {
  for (const json::Member& m : output.get("values").members()) {
    const Binding* b = binding(m.key());
    if (b == nullptr) continue;
    if (std::holds_alternative<MachineSource>(b->source.variant) ||
        std::holds_alternative<MotionSource>(b->source.variant))
      set_value(m.key(), m.value);
  }
  const std::string prefix = "c" + std::to_string(channel) + ":";
  for (const json::Member& m : output.get("timers").members()) {
    std::string name = prefix + std::string(m.key());
    auto running = std::find(driver.timers.begin(), driver.timers.end(), name);
    if (m.value.is_null()) {
      if (running == driver.timers.end()) continue;
      driver.timers.erase(running);
      outputs.push_back(output::cancel_timer(name));
      continue;
    }
    if (running == driver.timers.end()) driver.timers.push_back(name);
    outputs.push_back(output::set_timer(name, m.value));
  }
}

const Value& Handling::definition(std::string_view prop) const noexcept {
  return driver.assembly.descriptor.get("props").get(prop);
}

const Binding* Handling::binding(std::string_view prop) const noexcept {
  return driver.assembly.bindings.find(prop);
}

Result<LayoutRow> layout_row(const Driver& driver, const LayoutSource& source, const Value& pack) {
  if (source.plan >= driver.plans.size()) return fail("binding refers to a missing plan");
  LayoutRow found;
  found.plan = &driver.plans[source.plan];
  const Value* entity = pack.get("entities").find(found.plan->platform);
  if (entity == nullptr) return fail("binding refers to an unknown entity");
  // Rows are counted as creation counted them: after template resolution of
  // the list and of the row.
  std::span<const Value> rows = plan::resolve_template(entity->get("layout"), pack).items();
  if (source.row < rows.size()) found.row = &plan::resolve_template(rows[source.row], pack);
  return found;
}

Result<void> handle_input(Driver& driver, double now, const Value& input, const Value& pack, Value& outputs) {
  Handling h{driver, now, pack, outputs};
  InputHandler handler(h);
  return handler.handle(input);
}

}  // namespace orvo::driver
