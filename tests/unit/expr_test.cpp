// The expression language through the evaluator's interface: one row a case,
// an expression and the JSON text of its value (or "!" and the message of its
// error), evaluated in one shared environment of variables and functions.
// The language itself is tabled in tests/cases/expressions.jsonl, through
// "read"; the rows here are what a request cannot set up: variables bound
// directly (the empty name, a list named "list"), functions that are not
// objects, no "rules" variable at all, and the evaluator's own limits.
#include <gtest/gtest.h>

#include "json_support.h"

#include <string>
#include <thread>
#include <vector>

#include "expr/context.h"
#include "expr/evaluator.h"
#include "json/reader.h"
#include "json/writer.h"

namespace orvo::expr {
namespace {

using json::Value;

using orvo::testing::parse;

const Value& functions() {
  static const Value f = parse(R"({
    "double": {"params": ["x"], "body": {"op": "mul", "args": [{"op": "get", "path": "x"}, 2]}},
    "pair": {"params": ["a", "b"], "body": {"op": "list", "args": [{"op": "get", "path": "a"}, {"op": "get", "path": "b"}]}},
    "sees_caller": {"params": [], "body": {"op": "get", "path": "caller_only", "default": "hidden"}},
    "forever": {"params": [], "body": {"op": "call", "fn": "forever"}},
    "odd_params": {"params": "x", "body": {"op": "get", "path": "x", "default": "none"}},
    "no_body": {"params": []},
    "not_a_function": 5
  })");
  return f;
}

const Value& rules() {
  static const Value r = parse(R"({"features": {"cover": {"stop": 4, "tilt": 8, "text": "12", "top": -9223372036854775808}}})");
  return r;
}

const Value& status() {
  static const Value s = parse(R"({"switch": null, "list": [10, 20, 30], "on": true, "obj": {"a": 1, "b": [1, 2]}})");
  return s;
}

// What one evaluation gave: the value's JSON text, or "!" and the error
// message; and the budget it left.
struct Outcome {
  std::string text;
  std::uint32_t budget;
};

Outcome evaluate_in(const Value& expression, const Value& functions) {
  Context ctx(&functions);
  ctx.bind_ref("rules", rules());
  ctx.bind_ref("status", status());
  ctx.bind("list", parse(R"(["a", "b", "c"])"));
  ctx.bind("empty", Value::object());
  ctx.bind("", Value("unnamed"));
  auto result = evaluate(expression, ctx);
  EXPECT_EQ(ctx.mark(), 5u) << "bindings left behind by " << json::write(expression);
  EXPECT_EQ(ctx.depth, 0) << json::write(expression);
  return {result ? json::write(*result) : "!" + result.message(), ctx.budget};
}

// Evaluates in the shared environment twice: by reading the expression's
// values, and from the compiled code of a pack that holds the expression
// and the functions. Both must give the same value or error and spend the
// same budget; the text of that is returned.
std::string run(const std::string& expression) {
  Value expr = parse(expression);
  Outcome walked = evaluate_in(expr, functions());
  Value pack = Value::object();
  pack.set("functions", functions());
  pack.set("expression", expr);
  Code code(pack);
  UsingCode using_code(&code);
  Outcome compiled = evaluate_in(pack.get("expression"), pack.get("functions"));
  EXPECT_EQ(compiled.text, walked.text) << "compiled, " << expression;
  EXPECT_EQ(compiled.budget, walked.budget) << "compiled, " << expression;
  return walked.text;
}

struct Row {
  const char* expression;
  const char* expected;
};

void check(std::initializer_list<Row> rows) {
  for (const Row& row : rows) EXPECT_EQ(run(row.expression), row.expected) << row.expression;
}

TEST(Expressions, LiteralsAreNotEvaluated) {
  check({
      {"2.50", "2.5"},
  });
}

TEST(Expressions, Paths) {
  check({
      {R"({"op": "get", "path": "empty.switch", "default": {"op": "str_concat", "args": ["d", 1]}})", R"("d1")"},
      {R"({"op": "get", "path": "list.1"})", R"("b")"},
      {R"({"op": "get", "path": "list.+1"})", R"("b")"},
      {R"({"op": "get", "path": "list.01"})", R"("b")"},
      {R"({"op": "get", "path": "list.-1", "default": "none"})", R"("none")"},
      {R"({"op": "get", "path": "list.x", "default": "none"})", R"("none")"},
      {R"({"op": "get", "path": "list.3", "default": "none"})", R"("none")"},
      {R"({"op": "get", "path": "list.99999999999999999999999", "default": "none"})", R"("none")"},
      {R"({"op": "get", "path": ["list", 1]})", R"("b")"},
      {R"({"op": "get", "path": ["list", 1.0], "default": "none"})", R"("none")"},
      {R"({"op": "get", "path": "status"})", R"({"switch":null,"list":[10,20,30],"on":true,"obj":{"a":1,"b":[1,2]}})"},
      {R"({"op": "get", "path": ""})", R"("unnamed")"},
      {R"({"op": "get", "path": [5]})", R"("unnamed")"},
  });
}

TEST(Expressions, BindingsAndFunctions) {
  check({
      {R"({"op": "let", "bind": {"list": "shadow"}, "in": {"op": "get", "path": "list"}})", R"("shadow")"},
      {R"({"op": "call", "fn": "pair", "args": [{"op": "list", "args": [1]}, {"op": "get", "path": "list"}]})",
       R"([[1],["a","b","c"]])"},
      {R"({"op": "call", "fn": "odd_params", "args": [1]})", R"("none")"},
      {R"({"op": "call", "fn": "no_body"})", "null"},
      {R"({"op": "call", "fn": "not_a_function"})", "!unknown function not_a_function"},
      {R"({"op": "record", "fields": {"b": {"op": "add", "args": [1, 1]}, "a": {"op": "get", "path": "list.0"}}})",
       R"({"b":2,"a":"a"})"},
      {R"({"op": "nope", "args": [1]})", "!unknown expression op nope"},
  });
}

TEST(Builtins, TypesAndNumbers) {
  check({
      {R"({"op": "range", "args": [4294967296]})", "!rule value size limit exceeded"},
      {R"({"op": "hex", "args": [1, 65536]})", "!hex width out of range"},
  });
}

TEST(Builtins, HexPadsUpToItsLargestWidth) {
  std::string widest = run(R"({"op": "hex", "args": [1, 65535]})");
  EXPECT_EQ(widest.size(), 65535u + 2);
  EXPECT_EQ(widest.substr(widest.size() - 3), "01\"");
}

TEST(Builtins, Texts) {
  check({
      {R"({"op": "lower", "args": ["HÉLLO İ"]})", "\"héllo i\xcc\x87\""},
  });
}

TEST(Builtins, ListsAndObjects) {
  check({
      {R"({"op": "list", "args": [1, {"op": "get", "path": "list.0"}, null]})", R"([1,"a",null])"},
  });
}

TEST(Builtins, FeatureFlags) {
  // Without a variable "rules" every mask is 0.
  Context ctx;
  auto flag = evaluate(parse(R"({"op": "flag", "args": ["cover", "stop", 4]})"), ctx);
  ASSERT_TRUE(flag.ok());
  EXPECT_EQ(json::write(*flag), "false");
}

TEST(Builtins, Decoders) {
  check({
      {R"({"op": "b64_utf16be", "args": ["2D3eAA=="]})", "\"\xf0\x9f\x98\x80\""},
  });
}

// --- limits -------------------------------------------------------------------

// Operations nested `depth` deep, one JSON level each, so that the request
// reader's own nesting limit is not what stops them.
std::string nested_ifs(int depth) {
  std::string e = "true";
  for (int i = 0; i < depth; ++i) e = R"({"op": "if", "condition": )" + e + R"(, "then": )" + std::to_string(i + 1) + "}";
  return e;
}

TEST(Limits, SixtyFourNestedOperationsEvaluateSixtyFiveFail) {
  EXPECT_EQ(run(nested_ifs(64)), "64");
  EXPECT_EQ(run(nested_ifs(65)), "!rule nesting limit exceeded");
}

TEST(Limits, TheBudgetStopsAtExactlyOneMillionEvaluations) {
  // "map" over n items with an operation per item costs 1 + 1 + n units.
  auto cost = [](std::uint64_t n) {
    return R"({"op": "map", "args": [{"op": "range", "args": [)" + std::to_string(n) +
           R"(]}], "do": {"op": "literal", "value": 0}})";
  };
  Context fits;
  auto ok = evaluate(parse(cost(evaluation_budget - 2)), fits);
  ASSERT_TRUE(ok.ok()) << ok.message();
  EXPECT_EQ(ok->size(), evaluation_budget - 2);
  EXPECT_EQ(fits.budget, 0u);
  Context over;
  auto refused = evaluate(parse(cost(evaluation_budget - 1)), over);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "rule evaluation limit exceeded");
}

TEST(Limits, ARefusedDepthStillSpendsItsUnit) {
  Context ctx;
  auto refused = evaluate(parse(nested_ifs(65)), ctx);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(ctx.budget, evaluation_budget - 65);
  EXPECT_EQ(ctx.depth, 0);
}

TEST(Limits, ValuesCannotGrowWithoutBound) {
  // Each binding doubles the text; the size budget ends it long before memory.
  std::string e = R"({"op": "let", "bind": {"s0": "0123456789abcdef")";
  for (int i = 1; i <= 40; ++i)
    e += ", \"s" + std::to_string(i) + R"(": {"op": "str_concat", "args": [{"op": "get", "path": "s)" +
         std::to_string(i - 1) + R"("}, {"op": "get", "path": "s)" + std::to_string(i - 1) + R"("}]})";
  e += R"(}, "in": {"op": "len", "args": [{"op": "get", "path": "s40"}]}})";
  EXPECT_EQ(run(e), "!rule value size limit exceeded");
  EXPECT_EQ(run(R"({"op": "replace", "args": [{"op": "hex", "args": [0, 60000]}, "0", {"op": "hex", "args": [0, 60000]}]})"),
            "!rule value size limit exceeded");
}

// A body that runs for several elements is compiled once for them all; what
// it gives, spends and fails with is what running it once per element gives.
// Each body runs over four elements through "map" and, as the reference,
// once per element under a "let" that binds "item" (no iteration, nothing
// compiled).
TEST(Compiled, IterationBodiesEvaluateAsTheyReadEachTime) {
  const std::string items[] = {R"({"a": [1, 2], "b": "x"})", "3", R"("2")", "null"};
  const std::string bodies[] = {
      R"({"op": "if", "condition": {"op": "get", "path": "item.a"}, "then": {"op": "get", "path": "item.a.1"}, "else": {"op": "get", "path": "item", "default": "none"}})",
      R"({"op": "list", "args": [{"op": "and", "args": [{"op": "get", "path": "item"}, 1]}, {"op": "or", "args": [null, {"op": "get", "path": "item"}]}, {"op": "coalesce", "args": [{"op": "get", "path": "item.b"}, {"op": "get", "path": "status.list.+1"}]}]})",
      R"({"op": "get", "path": ["status", "list", {"op": "get", "path": "item"}], "default": {"op": "get", "path": ["item", "a", "0"]}})",
      R"({"op": "let", "bind": {"x": {"op": "call", "fn": "double", "args": [{"op": "get", "path": "status.obj.a"}]}, "y": {"op": "get", "path": "item"}}, "in": {"op": "record", "fields": {"x": {"op": "get", "path": "x"}, "y": {"op": "get", "path": "y"}, "p": {"op": "call", "fn": "pair", "args": [{"op": "get", "path": "y"}]}, "c": {"op": "call", "fn": "sees_caller"}}}})",
      R"({"op": "map", "args": [{"op": "get", "path": "status.list"}], "as": "v", "do": {"op": "list", "args": [{"op": "get", "path": "v"}, {"op": "get", "path": "item"}]}})",
      R"({"op": "flags", "table": "cover", "when": {"stop": {"op": "get", "path": "item"}, "tilt": true, "text": {"op": "not", "args": [{"op": "get", "path": "item"}]}}})",
      R"({"op": "if", "condition": true, "then": {"op": "get", "path": "item"}, "else": {"op": "no_such_op", "args": [{"op": "error", "message": "never"}]}})",
      R"({"op": "if", "condition": {"op": "eq", "args": [{"op": "get", "path": "item"}, "2"]}, "then": {"op": "error", "message": {"op": "get", "path": "item"}}, "else": 1})",
      R"({"op": "no_such_op", "args": [{"op": "get", "path": "item"}]})",
      R"({"op": "if", "condition": {"op": "get", "path": "item"}, "then": {"op": "call", "fn": "nope"}, "else": 0})",
      R"({"op": "call", "fn": "forever"})",
      R"({"op": "count", "args": [{"op": "range", "args": [{"op": "get", "path": "item"}]}], "do": {"op": "gt", "args": [{"op": "get", "path": "item"}, 0]}})",
      R"({"op": "find", "args": [{"op": "range", "args": [5]}], "do": {"op": "gt", "args": [{"op": "get", "path": "item"}, 2]}})",
  };
  for (const std::string& body : bodies) {
    std::string over_items = "[" + items[0] + ", " + items[1] + ", " + items[2] + ", " + items[3] + "]";
    std::string mapped = R"({"op": "map", "args": [)" + over_items + R"(], "do": )" + body + "}";
    std::string each = R"({"op": "list", "args": [)";
    for (std::size_t i = 0; i < 4; ++i)
      each += (i == 0 ? "" : ", ") + std::string(R"({"op": "let", "bind": {"item": {"op": "literal", "value": )") +
              items[i] + R"(}}, "in": )" + body + "}";
    each += "]}";
    Context compiled(&functions());
    compiled.bind_ref("rules", rules());
    compiled.bind_ref("status", status());
    Context walked(&functions());
    walked.bind_ref("rules", rules());
    walked.bind_ref("status", status());
    auto a = evaluate(parse(mapped), compiled);
    auto b = evaluate(parse(each), walked);
    ASSERT_EQ(a.ok(), b.ok()) << body;
    if (a.ok()) {
      EXPECT_EQ(json::write(*a), json::write(*b)) << body;
      // "map" spends one unit, the reference one for "list" and one per "let"
      // and "literal".
      EXPECT_EQ(evaluation_budget - compiled.budget - 1, evaluation_budget - walked.budget - 1 - 8) << body;
    } else {
      EXPECT_EQ(a.message(), b.message()) << body;
    }
    EXPECT_EQ(compiled.depth, 0) << body;
    EXPECT_EQ(compiled.mark(), 2u) << body;
  }
}

// Compiling is bounded: a body of more operations than one context may
// compile runs by reading its values as ever, with the same value and
// budget; a recursive function compiles one level per call and stops at
// the nesting limit.
TEST(Compiled, CompilingStopsAtItsAllowance) {
  constexpr int width = 20000;
  static_assert(width > compile_limit);
  std::string body = R"({"op": "list", "args": [)";
  for (int i = 0; i < width; ++i) body += (i == 0 ? "" : ", ") + std::string(R"({"op": "get", "path": "item"})");
  body += "]}";
  Context ctx;
  auto r = evaluate(parse(R"({"op": "map", "args": [{"op": "range", "args": [3]}], "do": )" + body + "}"), ctx);
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[2].size(), std::size_t{width});
  EXPECT_EQ(json::write((*r)[2][width - 1]), "2");
  EXPECT_EQ(ctx.budget, evaluation_budget - 2 - 3 * (1 + width));
  EXPECT_EQ(ctx.compile_allowance, 0u);

  EXPECT_EQ(run(R"({"op": "map", "args": [{"op": "range", "args": [4]}], "do": {"op": "call", "fn": "forever"}})"),
            "!rule nesting limit exceeded");
  EXPECT_EQ(run(R"({"op": "map", "args": [{"op": "range", "args": [4]}], "do": {"op": "call", "fn": "double", "args": [{"op": "get", "path": "item"}]}})"),
            "[0,2,4,6]");
}

// One pack's code serves every thread at once. The threads' lists put the
// members at different positions, so that each thread keeps moving the
// lookup hints the others read; every answer must stay the thread's own.
TEST(Compiled, APacksCodeServesManyThreadsAtOnce) {
  Value pack = parse(R"({"functions": {"sum": {"params": ["a", "b"], "body": {"op": "add", "args": [
      {"op": "get", "path": "a"}, {"op": "get", "path": "b"}]}}},
    "expression": {"op": "map", "args": [{"op": "get", "path": "status.items"}], "do": {"op": "call", "fn": "sum",
      "args": [{"op": "get", "path": "item.v"}, {"op": "get", "path": "item.w.x"}]}}})");
  const Code code(pack);
  constexpr int threads = 8;
  std::vector<std::string> failures(threads);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      // Thread t's items: t filler members first, then "w" and "v" (or "v"
      // and "w" for odd t).
      std::string items = "[";
      std::string expected = "[";
      for (int i = 0; i < 20; ++i) {
        std::string item = "{";
        for (int f = 0; f < t; ++f) item += "\"f" + std::to_string(f) + "\": 0, ";
        std::string v = "\"v\": " + std::to_string(i);
        std::string w = R"("w": {"x": )" + std::to_string(100 * t) + "}";
        item += t % 2 == 0 ? w + ", " + v : v + ", " + w;
        items += (i == 0 ? "" : ",") + item + "}";
        expected += (i == 0 ? "" : ",") + std::to_string(100 * t + i);
      }
      const Value status = parse(R"({"items": )" + items + "]}");
      expected += "]";
      UsingCode using_code(&code);
      for (int round = 0; round < 50 && failures[t].empty(); ++round) {
        Context ctx(&pack.get("functions"));
        ctx.bind_ref("status", status);
        auto result = evaluate(pack.get("expression"), ctx);
        std::string got = result ? json::write(*result) : "!" + result.message();
        if (got != expected) failures[t] = "thread " + std::to_string(t) + " got " + got;
      }
    });
  }
  for (std::thread& th : running) th.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace orvo::expr
