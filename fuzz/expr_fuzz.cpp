// Fuzz target for the rule language: the input, when it is JSON, is either
// evaluated as an expression or, when it is an object with a "program"
// member, run as a rule program with the rule statements. The input object
// itself is bound as "rules" (its "templates" and "features" serve) and its
// "functions" are the function table. Every run must end within its budgets
// with a value or a message, leaving no binding or nesting behind. Inputs
// are changed as JSON (json_mutator.cpp), and now and then byte by byte with
// the dictionary.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "expr/context.h"
#include "expr/evaluator.h"
#include "expr/program.h"
#include "expr/rule_statements.h"
#include "fuzz/fuzz_support.h"
#include "json/reader.h"
#include "json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto input = orvo::json::read(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!input.ok()) return 0;
  const orvo::json::Value& v = *input;
  orvo::expr::Context ctx(&v.get("functions"));
  ctx.bind_ref("rules", v);
  orvo::json::Value state = orvo::json::Value::object();
  ctx.bind("state", state);
  std::size_t mark = ctx.mark();
  if (const orvo::json::Value* program = v.find("program")) {
    orvo::expr::RuleStatementHandler handler;
    orvo::expr::Run run{ctx, handler};
    auto outcome = orvo::expr::run_program(*program, run);
    std::string result = outcome.ok() ? orvo::json::write(handler.outputs.emitted) + " " +
                                            orvo::json::write(handler.outputs.sends)
                                      : "error: " + outcome.message();
    if (orvo::fuzz::observe != nullptr) orvo::fuzz::observe(result);
  } else {
    auto result = orvo::expr::evaluate(v, ctx);
    std::string text = result.ok() ? orvo::json::write(*result) : "error: " + result.message();
    if (orvo::fuzz::observe != nullptr) orvo::fuzz::observe(text);
    if (ctx.mark() != mark) std::abort();
  }
  if (ctx.depth != 0) std::abort();
  return 0;
}
