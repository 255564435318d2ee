#include "playground.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "expr/context.h"
#include "expr/evaluator.h"
#include "json/functions.h"
#include "json/writer.h"
#include "lint.h"
#include "plan/compile.h"
#include "plan/entity.h"
#include "plan/plan.h"
#include "runtime.h"
#include "source_map.h"
#include "trace.h"

namespace orvo::authoring {

namespace {

using json::Value;

std::string refusal(std::string_view message) {
  Value v = Value::object(2);
  v.append_new("ok", Value(false));
  v.append_new("error", Value(message));
  return json::write(v);
}

// The position of `pointer` in `text`, or of the nearest value around it
// that the text holds (never the whole document: a place the text does not
// name stays unplaced). Line 0 when none.
Position nearest_position(std::string_view text, const std::string& pointer) {
  // "/a/b/c", then "/a/b", then "/a": each prefix that ends before a "/".
  std::vector<std::string> prefixes;
  for (std::size_t end = pointer.size(); end > 0 && end != std::string::npos; end = pointer.rfind('/', end - 1))
    prefixes.push_back(pointer.substr(0, end));
  if (prefixes.empty()) return {};
  auto found = locate(text, std::unordered_set<std::string>(prefixes.begin(), prefixes.end()));
  for (const std::string& prefix : prefixes)
    if (auto it = found.find(prefix); it != found.end()) return it->second;
  return {};
}

void set_position(Value& out, Position p) {
  out.append_new("line", Value(static_cast<std::int64_t>(p.line)));
  out.append_new("column", Value(static_cast<std::int64_t>(p.column)));
}

std::string lint_tool(const Value& request) {
  const Value& text = request.get("text");
  if (!text.is_string()) return refusal("lint wants the pack's text in \"text\"");
  std::vector<Finding> findings;
  Document doc;
  std::string error;
  if (!read_document("pack", std::string(text.as_string()), doc, error)) {
    Finding f;
    f.message = std::move(error);
    split_reader_position(f);
    findings.push_back(std::move(f));
  } else {
    // A layer's findings come from the whole pack it makes; their places
    // are looked up in the layer's text.
    if (const Value* pack = request.find("pack")) doc.value = *pack;
    findings = lint(doc, {});
  }
  Value list = Value::array(findings.size());
  for (Finding& f : findings) {
    if (f.position.line == 0 && !f.pointer.empty() && !doc.text.empty())
      f.position = nearest_position(doc.text, f.pointer);
    Value item = Value::object(5);
    set_position(item, f.position);
    item.append_new("pointer", Value(f.pointer));
    item.append_new("severity", Value(f.severity == Severity::error ? "error" : "warning"));
    item.append_new("message", Value(f.message));
    list.push_back(std::move(item));
  }
  Value out = Value::object(2);
  out.append_new("ok", Value(true));
  out.append_new("findings", std::move(list));
  return json::write(out);
}

std::string locate_tool(const Value& request) {
  const Value& message = request.get("message");
  const Value& text = request.get("text");
  if (!message.is_string() || !text.is_string())
    return refusal("locate wants the error in \"message\" and the pack's text in \"text\"");
  auto place = locate_rule_error(request.get("pack"), request.get("driver"), std::string(message.as_string()));
  Value out = Value::object(2);
  out.append_new("ok", Value(true));
  if (!place) {
    out.append_new("place", Value());
    return json::write(out);
  }
  Value p = Value::object(5);
  p.append_new("pointer", Value(place->pointer));
  p.append_new("description", Value(place->description));
  p.append_new("exact", Value(place->exact));
  // The text was read by the engine before the error came; one that no
  // longer reads has no lines to give.
  set_position(p, read_json(text.as_string()) ? nearest_position(text.as_string(), place->pointer) : Position{});
  out.append_new("place", std::move(p));
  return json::write(out);
}

std::string trace_tool(const Value& request) {
  const Value& text = request.get("expression");
  if (!text.is_string()) return refusal("trace wants the expression's text in \"expression\"");
  auto parsed = read_json(text.as_string());
  if (!parsed) return refusal("expression: " + parsed.message());
  const Value expression = std::move(parsed).value();
  auto plan = plan::Plan::from_json(request.get("plan"));
  if (!plan) return refusal("plan: " + plan.message());
  const Value& pack = request.get("pack");
  const Value& status = request.get("status");
  const Value* entity = pack.get("entities").find(plan->platform);

  // The context of a state reading: the entity's variables, the total and
  // the state's own bindings, evaluated before the traced expression.
  expr::Context ctx(&pack.get("functions"));
  plan::bind_entity_context(ctx, *plan, entity != nullptr ? *entity : Value::null_value(), status, pack);
  ctx.bind("total", Value(json::numeric_reading(request.get("total"))));
  Value out = Value::object(4);
  out.append_new("ok", Value(true));
  if (entity != nullptr) {
    const Value& state = plan::resolve_template(entity->get("state"), pack);
    for (const json::Member& m : state.get("bind").members()) {
      auto value = expr::evaluate(m.value, ctx);
      if (!value) {
        out.append_new("trace", Value(""));
        out.append_new("error", Value("state binding " + std::string(m.key()) + ": " + value.message()));
        return json::write(out);
      }
      ctx.bind(m.key(), std::move(*value));
    }
  }
  Recorder recorder;
  ctx.trace = &recorder;
  auto result = expr::evaluate(expression, ctx);
  ctx.trace = nullptr;
  out.append_new("trace", Value(format_trace(recorder)));
  if (!result) {
    out.append_new("error", Value(result.message()));
    if (auto place = failing_place(recorder, expression, text.as_string()))
      out.append_new("raised_by", Value(*place));
  }
  return json::write(out);
}

}  // namespace

std::string playground_request(std::string_view request) noexcept {
  try {
    auto parsed = read_json(request);
    if (!parsed) return refusal(parsed.message());
    const Value& value = *parsed;
    const Value& tool = value.get("tool");
    if (tool.is_string() && tool.as_string() == "lint") return lint_tool(value);
    if (tool.is_string() && tool.as_string() == "locate") return locate_tool(value);
    if (tool.is_string() && tool.as_string() == "trace") return trace_tool(value);
    return refusal("no such tool: the tools are lint, locate and trace");
  } catch (...) {
    // A fault in a tool; even this text may fail to be made.
    try {
      return refusal("tool panic");
    } catch (...) {
      return std::string();
    }
  }
}

}  // namespace orvo::authoring
