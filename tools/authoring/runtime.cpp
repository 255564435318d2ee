/*
 * Warns about device documents and driver inputs whose content would otherwise be passed over
 * silently, and finds the place in a rule pack that raised a given error message. The search first
 * replays the state expressions of the driver's plans under a trace and looks for a failure with
 * exactly the same message. When no replay gives a place, it lints the pack and takes the first
 * finding whose wording corresponds to the message. A replayed place is marked exact, a lint place
 * is not.
 */
#include "runtime.h"

#include <exception>

#include "expr/context.h"
#include "expr/evaluator.h"
#include "json/writer.h"
#include "lint.h"
#include "plan/compile.h"
#include "plan/entity.h"
#include "plan/plan.h"
#include "trace.h"

namespace orvo::authoring {

using json::Value;

std::vector<std::string> device_warnings(const Value& device) {
  std::vector<std::string> out;
  if (device.is_object() && device.contains("dpmap"))
    out.push_back("the device document's \"dpmap\" is not read by creation: give it in the options");
  return out;
}

std::vector<std::string> input_warnings(const Value& input, const Value& driver) {
  std::vector<std::string> out;
  const Value& type = input.get("type");
  static constexpr std::string_view known[] = {"message",  "command",   "timer",
                                               "describe", "connected", "disconnected"};
  bool listed = false;
  for (std::string_view k : known)
    if (type.is_string() && type.as_string() == k) listed = true;
  // A missing or non-string type also ends here, so the code below can read the type as a string.
  if (!listed) {
    out.push_back("input type " + json::write(type) + " is none the driver knows: the input changes nothing");
    return out;
  }
  const Value& entries = driver.get("adapter").get("entries");
  // With an entry for "1" only, a report {"json":{"1":true,"7":5,"t":0}} gives one warning, for dp
  // id "7".
  auto check_report = [&](const Value& report) {
    for (const json::Member& m : report.get("json").members())
      if (m.key() != "t" && !entries.contains(m.key()))
        out.push_back("dp id " + json::write(Value(m.key())) +
                      " is mapped by no adapter entry (add it to the options' dpmap): its value is ignored");
  };
  if (type.as_string() == "message") check_report(input);
  // A describe input can carry reports in its seed; each seed of type message gets the same check
  // as a report sent alone.
  if (type.as_string() == "describe")
    for (const Value& seed : input.get("seed").items())
      if (seed.get("type").is_string() && seed.get("type").as_string() == "message") check_report(seed);
  return out;
}

namespace {

// Evaluates one expression of the pack under a trace; the place of the
// operation that raised `message`, when it did.
std::optional<std::string> evaluate_for(const Value& expression, expr::Context& ctx, const Value& pack,
                                        const std::string& message, Value* result) {
  Recorder recorder(0);
  ctx.trace = &recorder;
  auto value = expr::evaluate(expression, ctx);
  // The recorder dies with this call while the caller goes on using the context, so the pointer
  // must be cleared on success and failure alike.
  ctx.trace = nullptr;
  if (value) {
    if (result != nullptr) *result = std::move(*value);
    return std::nullopt;
  }
  // The result has three states: no value means the expression evaluated, an empty string means it
  // failed without giving a usable place, and other text is the pointer sought.
  if (value.message() != message) return std::string();  // another error: stop here
  auto pointer = pointer_of(pack, recorder.failing());
  return pointer ? *pointer : std::string();
}

std::optional<RuleErrorPlace> by_state(const Value& pack, const Value& driver, const std::string& message) {
  const Value& status = driver.get("device").get("status");
  for (const Value& plan_value : driver.get("plans").items()) {
    auto plan = plan::Plan::from_json(plan_value);
    // A plan that cannot be read, or whose platform the pack lacks, is skipped so that the
    // remaining plans still get their turn.
    if (!plan) continue;
    const Value* entity = pack.get("entities").find(plan->platform);
    if (entity == nullptr) continue;
    const Value& state = plan::resolve_template(entity->get("state"), pack);
    expr::Context ctx(&pack.get("functions"));
    plan::bind_entity_context(ctx, *plan, *entity, status, pack);
    // The replay uses a total of 0, so an error that arises only with another total is not
    // reproduced here.
    ctx.bind("total", Value(0.0));
    std::string where = "entity " + plan->platform + ":" + plan->key;
    bool stopped = false;
    // Bindings run before fields because fields may read them.
    for (const char* part : {"bind", "fields"}) {
      for (const json::Member& m : state.get(part).members()) {
        Value value;
        auto found = evaluate_for(m.value, ctx, pack, message, &value);
        if (found && !found->empty())
          return RuleErrorPlace{*found,
                                where + ", state " + (std::string(part) == "bind" ? "binding " : "field ") +
                                    std::string(m.key()),
                                true};
        // Going on would evaluate later expressions without the binding that failed; the search
        // moves to the next plan instead.
        if (found) {  // an error, but not this one: the state ends here
          stopped = true;
          break;
        }
        if (std::string(part) == "bind") ctx.bind(m.key(), std::move(value));
      }
      if (stopped) break;
    }
  }
  return std::nullopt;
}

// The lint finding that names the same fault: its message holds the
// error's subject ("unknown expression op gett" -> op "gett").
std::optional<RuleErrorPlace> by_lint(const Value& pack, const std::string& message) {
  auto subject = [&](const std::string& prefix) -> std::optional<std::string> {
    if (message.rfind(prefix, 0) != 0) return std::nullopt;
    return prefix + json::write(Value(message.substr(prefix.size())));
  };
  std::optional<std::string> wanted;
  for (const char* prefix : {"unknown expression op ", "unknown function "})
    if (!wanted) wanted = subject(prefix);
  // Only the fixed words are kept from here on, so the first finding of that kind is taken even if
  // it concerns another statement.
  if (!wanted && message.rfind("unknown spec statement ", 0) == 0) wanted = "unknown spec statement ";
  if (!wanted && message.rfind("unknown action statement ", 0) == 0) wanted = "unknown action statement ";
  // The engine and lint word this fault differently. These texts must match the start of lint's
  // messages, or the lookup quietly finds nothing.
  if (!wanted && message == "rule nesting limit exceeded") wanted = "operations nest deeper than 64";
  if (!wanted && message == "rule program must be an array") wanted = "rule program must be an array";
  if (!wanted && message.rfind("a variant can assign only ", 0) == 0) wanted = "a variant can assign only ";
  if (!wanted) return std::nullopt;
  // Lint runs only for a message it can name: the page asks about every
  // reason a driver gives.
  Document doc;
  // The document gets no text, so its findings carry pointers but no lines.
  doc.name = "pack";
  doc.value = pack;
  std::vector<Finding> findings = lint(doc, {});
  for (const Finding& f : findings)
    if (f.message.rfind(*wanted, 0) == 0) return RuleErrorPlace{f.pointer, "lint: " + f.message, false};
  return std::nullopt;
}

}  // namespace

std::optional<RuleErrorPlace> locate_rule_error(const Value& pack, const Value& driver,
                                                const std::string& message) {
  try {
    if (driver.is_object())
      if (auto place = by_state(pack, driver, message)) return place;
    return by_lint(pack, message);
  } catch (const std::exception&) {
    return std::nullopt;  // a helper for messages: it never stops the tool
  }
}

}  // namespace orvo::authoring
