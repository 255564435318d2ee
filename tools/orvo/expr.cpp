// orvo expr: one expression (or a rule program) evaluated by the engine's
// own evaluator, with its limits, in a context the author chooses.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/source_map.h"
#include "authoring/trace.h"
#include "commands.h"
#include "expr/context.h"
#include "expr/evaluator.h"
#include "expr/program.h"
#include "expr/rule_statements.h"
#include "json/reader.h"
#include "json/writer.h"
#include "plan/compile.h"
#include "plan/entity.h"
#include "plan/plan.h"

namespace orvo::cli {

namespace {

using json::Value;

// A JSON argument: inline JSON text when it starts like one, else a file.
bool json_argument(const char* what, const char* arg, Value& out, std::string* text_out = nullptr) {
  std::string text;
  const char* first = arg;
  while (*first == ' ' || *first == '\t') ++first;
  bool inline_json = *first == '{' || *first == '[' || *first == '"';
  if (inline_json)
    text = arg;
  else if (!read_text(arg, text))
    return false;
  auto parsed = authoring::read_json(text);
  if (!parsed) {
    std::fprintf(stderr, "orvo: %s %s: %s\n", what, inline_json ? "" : arg, parsed.message().c_str());
    return false;
  }
  out = std::move(parsed).value();
  if (text_out != nullptr) *text_out = std::move(text);
  return true;
}

}  // namespace

int expr_command(std::vector<const char*> args) {
  const bool trace = take_option(args, "--trace");
  const bool as_program = take_option(args, "--program");
  const char* pack_arg = nullptr;
  const char* plan_arg = nullptr;
  const char* status_arg = nullptr;
  const char* file_arg = nullptr;
  std::vector<const char*> vars;
  std::vector<const char*> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const char* a = args[i];
    const char** target = std::strcmp(a, "--pack") == 0     ? &pack_arg
                          : std::strcmp(a, "--plan") == 0   ? &plan_arg
                          : std::strcmp(a, "--status") == 0 ? &status_arg
                          : std::strcmp(a, "--file") == 0   ? &file_arg
                                                            : nullptr;
    if (target != nullptr || std::strcmp(a, "--var") == 0) {
      if (i + 1 >= args.size()) return -1;
      if (target != nullptr)
        *target = args[++i];
      else
        vars.push_back(args[++i]);
    } else if (a[0] == '-' && a[1] == '-') {
      return -1;
    } else {
      rest.push_back(a);
    }
  }
  if ((file_arg == nullptr) == (rest.size() != 1) || rest.size() > 1) return -1;

  // The expression: its text and value, and its name in messages.
  std::string expression_text;
  std::string expression_name;
  if (file_arg != nullptr) {
    if (!read_text(file_arg, expression_text)) return 1;
    expression_name = file_arg;
  } else {
    expression_text = rest[0];
    expression_name = "expression";
  }
  auto parsed = authoring::read_json(expression_text);
  if (!parsed) {
    std::fprintf(stderr, "orvo: %s: %s\n", expression_name.c_str(), parsed.message().c_str());
    return 1;
  }
  const Value expression = std::move(parsed).value();

  Value pack;
  Value status;
  Value plan_value;
  if (pack_arg != nullptr && !json_argument("pack", pack_arg, pack)) return 1;
  if (status_arg != nullptr && !json_argument("status", status_arg, status)) return 1;
  if (plan_arg != nullptr && !json_argument("plan", plan_arg, plan_value)) return 1;

  expr::Context ctx(pack_arg != nullptr ? &pack.get("functions") : nullptr);
  plan::Plan plan;
  const Value* entity = nullptr;
  if (plan_arg != nullptr) {
    auto decoded = plan::Plan::from_json(plan_value);
    if (!decoded) {
      std::fprintf(stderr, "orvo: plan: %s\n", decoded.message().c_str());
      return 1;
    }
    plan = std::move(*decoded);
    entity = pack.get("entities").find(plan.platform);
    // The context of a state reading: the entity's variables, "total" (0.0)
    // and the state's own bindings.
    plan::bind_entity_context(ctx, plan, entity != nullptr ? *entity : Value::null_value(), status, pack);
    ctx.bind("total", Value(0.0));
    if (entity != nullptr) {
      const Value& state = plan::resolve_template(entity->get("state"), pack);
      for (const json::Member& m : state.get("bind").members()) {
        auto value = expr::evaluate(m.value, ctx);
        if (!value) {
          std::fprintf(stderr, "orvo: state binding %s: %s\n", std::string(m.key()).c_str(),
                       value.message().c_str());
          return 1;
        }
        ctx.bind(m.key(), std::move(*value));
      }
    }
  } else {
    if (pack_arg != nullptr) ctx.bind_ref("rules", pack);
    if (status_arg != nullptr) ctx.bind_ref("status", status);
  }
  for (const char* var : vars) {
    const char* eq = std::strchr(var, '=');
    if (eq == nullptr || eq == var) {
      std::fprintf(stderr, "orvo: --var wants NAME=JSON, not %s\n", var);
      return 2;
    }
    auto value = authoring::read_json(eq + 1);
    if (!value) {
      std::fprintf(stderr, "orvo: --var %.*s: %s\n", static_cast<int>(eq - var), var,
                   value.message().c_str());
      return 1;
    }
    ctx.bind(std::string_view(var, static_cast<std::size_t>(eq - var)), std::move(value).value());
  }

  // The recorder also finds the operation that raised an error, so it
  // listens whether or not the trace is printed.
  authoring::Recorder recorder(trace ? 10000 : 0);
  ctx.trace = &recorder;
  Result<Value> result = fail("");
  if (as_program) {
    if (ctx.find("state") == nullptr) ctx.bind("state", Value::object());
    expr::RuleStatementHandler handler;
    expr::Run run{ctx, handler};
    auto outcome = expr::run_program(expression, run);
    if (outcome) {
      Value out = Value::object(4);
      out.append_new("state", *ctx.find("state"));
      out.append_new("emitted", std::move(handler.outputs.emitted));
      out.append_new("timers", std::move(handler.outputs.timers));
      out.append_new("sends", std::move(handler.outputs.sends));
      result = std::move(out);
    } else {
      result = outcome.error();
    }
  } else {
    result = expr::evaluate(expression, ctx);
  }
  ctx.trace = nullptr;
  if (trace) std::fputs(authoring::format_trace(recorder).c_str(), stdout);
  if (!result) {
    std::fprintf(stderr, "orvo: error: %s\n", result.message().c_str());
    // Where it came from: the operation that raised it, in the expression.
    if (auto place = authoring::failing_place(recorder, expression, expression_text))
      std::fprintf(stderr, "  raised by %s of %s\n", place->c_str(), expression_name.c_str());
    return 1;
  }
  std::printf("%s\n", json::write(*result).c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace orvo::cli
