// orvo expr: one expression (or a rule program) evaluated by the engine's
// own evaluator, with its limits, in a context the author chooses.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/expression.h"
#include "authoring/source_map.h"
#include "authoring/trace.h"
#include "commands.h"
#include "json/writer.h"

namespace orvo::cli {

namespace {

using json::Value;

// A JSON argument: inline JSON text when it starts like one, else a file.
bool json_argument(const char* what, const char* arg, Value& out, std::string* text_out = nullptr) {
  std::string text;
  const char* first = arg;
  while (*first == ' ' || *first == '\t') ++first;
  // An object, an array or a string marks inline JSON. A bare number or word, such as 5 or true,
  // is taken as a file name. Leading blanks are skipped for this choice but stay in the text.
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
  // Moved out last, because the parse and its error message come first; on failure neither output
  // is touched.
  if (text_out != nullptr) *text_out = std::move(text);
  return true;
}

}  // namespace

// Returns -1 for a usage error, 2 for a --var that is not NAME=JSON, 1 when something cannot be
// read, parsed or evaluated, and 0 once the result is printed.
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
    // Points at the variable an option fills, or is null for other arguments. Giving such an
    // option twice keeps the last value, whereas --var adds up.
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
      // Two leading dashes mean an unknown option. An argument with one dash, such as -5, goes on
      // to be the expression.
      return -1;
    } else {
      rest.push_back(a);
    }
  }
  // Exactly one source is allowed. No file and no argument compares true with true, and a file
  // plus one argument false with false: both are usage errors. A file plus two arguments passes
  // the first test, so the second catches it.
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
  // Must stay in place until the end: the recorder keeps the address of the failing operation
  // inside it, and failing_place looks for that address here.
  const Value expression = std::move(parsed).value();

  Value pack;
  Value status;
  Value plan_value;
  if (pack_arg != nullptr && !json_argument("pack", pack_arg, pack)) return 1;
  if (status_arg != nullptr && !json_argument("status", status_arg, status)) return 1;
  if (plan_arg != nullptr && !json_argument("plan", plan_arg, plan_value)) return 1;

  authoring::ExpressionContext context;
  // A null pointer says that the option was not given, which an empty Value could not tell apart
  // from a JSON null. The values pointed to are locals that live through the evaluation.
  context.pack = pack_arg != nullptr ? &pack : nullptr;
  context.status = status_arg != nullptr ? &status : nullptr;
  context.plan = plan_arg != nullptr ? &plan_value : nullptr;
  context.program = as_program;
  for (const char* var : vars) {
    // Splits at the first '=', so the JSON may hold more of them: x={"a":"b=c"} names x. A missing
    // sign or an empty name is refused.
    const char* eq = std::strchr(var, '=');
    if (eq == nullptr || eq == var) {
      std::fprintf(stderr, "orvo: --var wants NAME=JSON, not %s\n", var);
      return 2;
    }
    // The value is JSON, so a string needs its quotes: x="on", not x=on.
    auto value = authoring::read_json(eq + 1);
    if (!value) {
      std::fprintf(stderr, "orvo: --var %.*s: %s\n", static_cast<int>(eq - var), var,
                   value.message().c_str());
      return 1;
    }
    context.variables.emplace_back(std::string(var, static_cast<std::size_t>(eq - var)), std::move(value).value());
  }

  // With a limit of 0 no entries are kept, but the recorder still notes the failing operation, so
  // the error's place is found without --trace as well.
  authoring::Recorder recorder(trace ? 10000 : 0);
  authoring::ExpressionOutcome result = authoring::evaluate_expression(expression, context, recorder);
  if (!result.ok && !result.stage.empty()) {
    // The context could not be made (nothing was evaluated), or a fault.
    if (result.message.empty())
      std::fprintf(stderr, "orvo: %s\n", result.stage.c_str());
    else
      std::fprintf(stderr, "orvo: %s: %s\n", result.stage.c_str(), result.message.c_str());
    return 1;
  }
  // Printed before the outcome is looked at, so a failed evaluation shows its trace too.
  if (trace) std::fputs(authoring::format_trace(recorder).c_str(), stdout);
  if (!result.ok) {
    std::fprintf(stderr, "orvo: error: %s\n", result.message.c_str());
    // Where it came from: the operation that raised it, in the expression.
    if (auto place = authoring::failing_place(recorder, expression, expression_text))
      std::fprintf(stderr, "  raised by %s of %s\n", place->c_str(), expression_name.c_str());
    return 1;
  }
  std::printf("%s\n", json::write(result.value).c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace orvo::cli
