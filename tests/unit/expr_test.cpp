// The expression language through the evaluator's interface: one row a case,
// an expression and the JSON text of its value (or "!" and the message of its
// error), evaluated in one shared environment of variables and functions.
#include <gtest/gtest.h>

#include "json_support.h"

#include <string>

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

// Evaluates in the shared environment: the value's JSON text, or "!" and the
// error message.
std::string run(const std::string& expression) {
  Context ctx(&functions());
  ctx.bind_ref("rules", rules());
  ctx.bind_ref("status", status());
  ctx.bind("list", parse(R"(["a", "b", "c"])"));
  ctx.bind("empty", Value::object());
  ctx.bind("", Value("unnamed"));
  Value expr = parse(expression);
  auto result = evaluate(expr, ctx);
  EXPECT_EQ(ctx.mark(), 5u) << "bindings left behind by " << expression;
  EXPECT_EQ(ctx.depth, 0) << expression;
  if (!result) return "!" + result.message();
  return json::write(*result);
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
      {R"({"op": 5})", R"({"op":5})"},
      {R"([{"op": "add", "args": [1, 2]}])", R"([{"op":"add","args":[1,2]}])"},
      {R"({"a": {"op": "add", "args": [1, 2]}})", R"({"a":{"op":"add","args":[1,2]}})"},
      {R"({"op": "literal", "value": {"op": "add", "args": [1, 2]}})", R"({"op":"add","args":[1,2]})"},
      {R"({"op": "literal"})", "null"},
      {R"("text")", R"("text")"},
      {"2.50", "2.5"},
  });
}

TEST(Expressions, ConditionalsAndLogic) {
  check({
      {R"({"op": "if", "condition": 1, "then": "yes", "else": {"op": "error", "message": "not taken"}})", R"("yes")"},
      {R"({"op": "if", "condition": "", "then": "yes"})", "null"},
      {R"({"op": "and", "args": []})", "true"},
      {R"({"op": "or", "args": []})", "false"},
      {R"({"op": "or", "args": [0, "x"]})", "true"},
      {R"({"op": "and", "args": [1, "x"]})", "true"},
      {R"({"op": "and", "args": [0, {"op": "error", "message": "not reached"}]})", "false"},
      {R"({"op": "or", "args": [1, {"op": "error", "message": "not reached"}]})", "true"},
      {R"({"op": "and", "args": "no list"})", "true"},
      {R"({"op": "coalesce", "args": [null, {"op": "get", "path": "status.switch"}, 0, 1]})", "0"},
      {R"({"op": "coalesce", "args": [null]})", "null"},
      {R"({"op": "coalesce", "args": [null, {"op": "error", "message": "errors are not skipped"}, 1]})",
       "!errors are not skipped"},
      {R"({"op": "not", "args": [[]]})", "true"},
      {R"({"op": "truthy", "args": [{"a": 0}]})", "true"},
  });
}

TEST(Expressions, ComparisonAndArithmetic) {
  check({
      {R"({"op": "add", "args": [1, 2]})", "3"},
      {R"({"op": "add", "args": [1.5, 1.5]})", "3"},
      {R"({"op": "div", "args": [1, 2]})", "0.5"},
      {R"({"op": "div", "args": [1, 0]})", "null"},
      {R"({"op": "add", "args": [1, "2"]})", "null"},
      {R"({"op": "sub", "args": [1, 3]})", "-2"},
      {R"({"op": "mul", "args": [true, 3]})", "null"},
      {R"({"op": "mul", "args": [1e10, 1e10]})", "1e+20"},
      {R"({"op": "min", "args": [2, -1.5]})", "-1.5"},
      {R"({"op": "max", "args": [2, null]})", "null"},
      {R"({"op": "eq", "args": [true, 1]})", "true"},
      {R"({"op": "eq", "args": ["1", 1]})", "false"},
      {R"({"op": "eq", "args": [[1], [1.0]]})", "false"},
      {R"({"op": "eq", "args": [1, 1.0]})", "true"},
      {R"({"op": "ne", "args": [null, false]})", "true"},
      {R"({"op": "same", "args": [1, 1.0]})", "false"},
      {R"({"op": "same", "args": [{"a": [1]}, {"a": [1]}]})", "true"},
      {R"({"op": "lt", "args": ["1", 2]})", "false"},
      {R"({"op": "lt", "args": [1, 2.5]})", "true"},
      {R"({"op": "le", "args": [2, 2.0]})", "true"},
      {R"({"op": "gt", "args": [true, 0]})", "false"},
      {R"({"op": "ge", "args": [-1, -1]})", "true"},
      {R"({"op": "eq"})", "true"},
  });
}

TEST(Expressions, Paths) {
  check({
      {R"({"op": "get", "path": "status.switch", "default": "d"})", "null"},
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
      {R"({"op": "get", "path": ["status", {"op": "str_concat", "args": ["o", "bj"]}, "b", 1]})", "2"},
      {R"({"op": "get", "path": "status.obj.b.0"})", "1"},
      {R"({"op": "get", "path": "status"})", R"({"switch":null,"list":[10,20,30],"on":true,"obj":{"a":1,"b":[1,2]}})"},
      {R"({"op": "get", "path": "status.on.x", "default": 0})", "0"},
      {R"({"op": "get", "path": "nothing", "default": 0})", "0"},
      {R"({"op": "get", "path": ""})", R"("unnamed")"},
      {R"({"op": "get", "path": [5]})", R"("unnamed")"},
      {R"({"op": "get", "path": [], "default": "no segments"})", R"("no segments")"},
      {R"({"op": "get", "path": 7, "default": "no segments"})", R"("no segments")"},
      {R"({"op": "get", "path": "status..x", "default": "empty segment"})", R"("empty segment")"},
      {R"({"op": "get", "path": ["nothing", {"op": "error", "message": "segments are evaluated"}]})",
       "!segments are evaluated"},
      {R"({"op": "get", "path": "nothing"})", "null"},
  });
}

TEST(Expressions, BindingsAndFunctions) {
  check({
      {R"({"op": "let", "bind": {"x": 1, "y": {"op": "add", "args": [{"op": "get", "path": "x"}, 1]}},
           "in": {"op": "list", "args": [{"op": "get", "path": "x"}, {"op": "get", "path": "y"}]}})",
       "[1,2]"},
      {R"({"op": "let", "bind": {"list": "shadow"}, "in": {"op": "get", "path": "list"}})", R"("shadow")"},
      {R"({"op": "let", "bind": {"x": [1, 2]}, "in": {"op": "get", "path": "x"}})", "[1,2]"},
      {R"({"op": "let", "bind": {"x": {"op": "list", "args": [1, 2]}}, "in": {"op": "get", "path": "x.1"}})", "2"},
      {R"({"op": "let", "bind": 5, "in": 3})", "3"},
      {R"({"op": "let", "bind": {"x": 1}})", "null"},
      {R"({"op": "let", "bind": {"x": 1, "y": {"op": "error", "message": "bad bind"}}, "in": 3})", "!bad bind"},
      {R"({"op": "call", "fn": "double", "args": [21]})", "42"},
      {R"({"op": "call", "fn": "double", "args": [2.25, "surplus"]})", "4.5"},
      {R"({"op": "call", "fn": "pair", "args": [1]})", "[1,null]"},
      {R"({"op": "call", "fn": "pair", "args": [{"op": "list", "args": [1]}, {"op": "get", "path": "list"}]})",
       R"([[1],["a","b","c"]])"},
      {R"({"op": "let", "bind": {"caller_only": "visible"}, "in": {"op": "call", "fn": "sees_caller"}})", R"("visible")"},
      {R"({"op": "call", "fn": "odd_params", "args": [1]})", R"("none")"},
      {R"({"op": "call", "fn": "no_body"})", "null"},
      {R"({"op": "call", "fn": "missing", "args": [{"op": "error", "message": "not evaluated"}]})",
       "!unknown function missing"},
      {R"({"op": "call", "fn": "not_a_function"})", "!unknown function not_a_function"},
      {R"({"op": "call", "fn": 5})", "!unknown function "},
      {R"({"op": "call", "fn": "forever"})", "!rule nesting limit exceeded"},
      {R"({"op": "call", "fn": "double", "args": [{"op": "error", "message": "bad argument"}]})", "!bad argument"},
      {R"({"op": "record", "fields": {"b": {"op": "add", "args": [1, 1]}, "a": {"op": "get", "path": "list.0"}}})",
       R"({"b":2,"a":"a"})"},
      {R"({"op": "record", "fields": [1]})", "{}"},
      {R"({"op": "error", "message": {"op": "str_concat", "args": ["bad ", 1]}})", "!bad 1"},
      {R"({"op": "error", "message": 5})", "!"},
      {R"({"op": "nope", "args": [1]})", "!unknown expression op nope"},
      {R"({"op": "nope", "args": [{"op": "error", "message": "arguments first"}]})", "!arguments first"},
      {R"({"op": "", "args": []})", "!unknown expression op "},
  });
}

TEST(Expressions, Iteration) {
  check({
      {R"({"op": "map", "args": [[1, 2, 3]], "do": {"op": "mul", "args": [{"op": "get", "path": "item"}, 10]}})",
       "[10,20,30]"},
      {R"({"op": "map", "args": [{"op": "get", "path": "status.list"}], "as": "x", "do": {"op": "get", "path": "x"}})",
       "[10,20,30]"},
      {R"({"op": "map", "args": [[1]], "as": 5, "do": {"op": "get", "path": ""}})", "[1]"},
      {R"({"op": "map", "args": ["abc"], "do": 1})", "[]"},
      {R"({"op": "map", "args": [7], "do": 1})", "[]"},
      {R"({"op": "map", "args": [], "do": 1})", "[]"},
      {R"({"op": "map", "args": [[1, 2]]})", "[null,null]"},
      {R"({"op": "filter", "args": [[0, 1, "", "a", null]], "do": {"op": "get", "path": "item"}})", R"([1,"a"])"},
      {R"({"op": "find", "args": [[1, 5, 7]], "do": {"op": "gt", "args": [{"op": "get", "path": "item"}, 2]}})", "5"},
      {R"({"op": "find", "args": [{"op": "list", "args": [[1], [2]]}], "do": true})", "[1]"},
      {R"({"op": "find", "args": [[1]], "do": false})", "null"},
      {R"({"op": "find", "args": [[1, 2]], "do": {"op": "if", "condition": {"op": "eq", "args": [{"op": "get", "path": "item"}, 1]},
           "then": true, "else": {"op": "error", "message": "visited"}}})",
       "1"},
      {R"({"op": "count", "args": [[1, 0, 2]], "do": {"op": "get", "path": "item"}})", "2"},
      {R"({"op": "count", "args": [[1, 2]]})", "0"},
      {R"({"op": "any", "args": [[]], "do": true})", "false"},
      {R"({"op": "any", "args": [[0, 3]], "do": {"op": "get", "path": "item"}})", "true"},
      {R"({"op": "all", "args": [[]], "do": false})", "true"},
      {R"({"op": "all", "args": [[1, 0]], "do": {"op": "get", "path": "item"}})", "false"},
      {R"({"op": "map", "args": [[1, 2], {"op": "error", "message": "ignored"}], "do": 1})", "[1,1]"},
      {R"({"op": "map", "args": [[1, 2]], "do": {"op": "let", "bind": {"y": {"op": "get", "path": "item"}},
           "in": {"op": "list", "args": [{"op": "get", "path": "y"}]}}})",
       "[[1],[2]]"},
      {R"({"op": "map", "args": [[1, 2]], "do": {"op": "error", "message": "inside"}})", "!inside"},
      {R"({"op": "map", "args": [[[1, 2], [3]]], "as": "row", "do":
           {"op": "map", "args": [{"op": "get", "path": "row"}], "do": {"op": "list", "args": [{"op": "get", "path": "row.0"}, {"op": "get", "path": "item"}]}}})",
       "[[[1,1],[1,2]],[[3,3]]]"},
  });
}

TEST(Builtins, TypesAndNumbers) {
  check({
      {R"({"op": "is_null", "args": []})", "true"},
      {R"({"op": "is_number", "args": ["1"]})", "false"},
      {R"({"op": "is_integer", "args": [2.0]})", "false"},
      {R"({"op": "is_integer", "args": [-2]})", "true"},
      {R"({"op": "is_integer", "args": [{"op": "add", "args": [1.5, 0.5]}]})", "true"},
      {R"({"op": "type_of", "args": [null]})", R"("null")"},
      {R"({"op": "type_of", "args": [false]})", R"("boolean")"},
      {R"({"op": "type_of", "args": [1.5]})", R"("number")"},
      {R"({"op": "type_of", "args": ["s"]})", R"("string")"},
      {R"({"op": "type_of", "args": [[]]})", R"("array")"},
      {R"({"op": "type_of", "args": [{}]})", R"("object")"},
      {R"({"op": "some", "args": [[1]]})", "[1]"},
      {R"({"op": "some", "args": [0]})", "null"},
      {R"({"op": "num", "args": ["12.5"]})", "12.5"},
      {R"({"op": "num", "args": ["abc"]})", "0"},
      {R"({"op": "num", "args": [true]})", "1"},
      {R"({"op": "num", "args": [" 1"]})", "0"},
      {R"({"op": "num", "args": ["inf"]})", "null"},
      {R"({"op": "num", "args": ["4.0"]})", "4"},
      {R"({"op": "floor", "args": [-1.5]})", "-2"},
      {R"({"op": "floor", "args": ["1.5"]})", "null"},
      {R"({"op": "round_half_even", "args": [0.5]})", "0"},
      {R"({"op": "round_half_even", "args": [1.5]})", "2"},
      {R"({"op": "round_half_even", "args": [-2.5]})", "-2"},
      {R"({"op": "round_half_even", "args": ["1.5"]})", "null"},
      {R"({"op": "remap", "args": [5, 0, 10, 0, 100]})", "50"},
      {R"({"op": "remap", "args": [2.5, 0, 10, 100, 0]})", "75"},
      {R"({"op": "remap", "args": [1, 0, 3, 0, 1]})", "0.3333333333333333"},
      {R"({"op": "remap", "args": [5, 1, 1, 0, 100]})", "null"},
      {R"({"op": "remap", "args": [5, 0, 10, 0]})", "null"},
      {R"({"op": "remap", "args": [5, 0, 10, 0, 100, 1]})", "null"},
      {R"({"op": "remap", "args": [5, 0, "10", 0, 100]})", "null"},
      {R"({"op": "range", "args": [3.9]})", "[0,1,2]"},
      {R"({"op": "range", "args": [-1]})", "[]"},
      {R"({"op": "range", "args": ["2"]})", "[0,1]"},
      {R"({"op": "range", "args": [4294967296]})", "!rule value size limit exceeded"},
      {R"({"op": "bit_test", "args": [5, 2]})", "true"},
      {R"({"op": "bit_test", "args": [5, 1]})", "false"},
      {R"({"op": "bit_test", "args": [5, 64]})", "false"},
      {R"({"op": "bit_test", "args": ["5", 0]})", "false"},
      {R"({"op": "bit_test", "args": [-1, 63]})", "true"},
      {R"({"op": "bit_test", "args": [5.9, "2"]})", "true"},
      {R"({"op": "hex", "args": [255, 4]})", R"("00ff")"},
      {R"({"op": "hex", "args": [-1, 0]})", R"("ffffffffffffffff")"},
      {R"({"op": "hex", "args": [10.7, 0]})", R"("a")"},
      {R"({"op": "hex", "args": [0]})", R"("0")"},
      {R"({"op": "hex", "args": ["4096", 2]})", R"("1000")"},
      {R"({"op": "hex", "args": [1, 65536]})", "!hex width out of range"},
      {R"({"op": "hex_ints", "args": ["000a00ff", 4, 2]})", "[10,255]"},
      {R"({"op": "hex_ints", "args": ["0a0b0c", 2, 3]})", "[10,11,12]"},
      {R"({"op": "hex_ints", "args": ["0a0b0c", 2, 2]})", "null"},
      {R"({"op": "hex_ints", "args": ["+a+B", 2, 2]})", "[10,11]"},
      {R"({"op": "hex_ints", "args": ["+ 0a", 2, 2]})", "null"},
      {R"({"op": "hex_ints", "args": ["-1", 2, 1]})", "null"},
      {R"({"op": "hex_ints", "args": ["+", 1, 1]})", "null"},
      {R"({"op": "hex_ints", "args": ["ffffffffffffffff", 16, 1]})", "[18446744073709551615]"},
      {R"({"op": "hex_ints", "args": ["10000000000000000", 17, 1]})", "null"},
      {R"({"op": "hex_ints", "args": ["", 0, 5]})", "null"},
      {R"({"op": "hex_ints", "args": ["", 4, 0]})", "[]"},
      {R"({"op": "hex_ints", "args": ["é0", 3, 1]})", "null"},
      {R"({"op": "hex_ints", "args": [10, 2, 1]})", "null"},
  });
}

TEST(Builtins, HexPadsUpToItsLargestWidth) {
  std::string widest = run(R"({"op": "hex", "args": [1, 65535]})");
  EXPECT_EQ(widest.size(), 65535u + 2);
  EXPECT_EQ(widest.substr(widest.size() - 3), "01\"");
}

TEST(Builtins, Texts) {
  check({
      {R"({"op": "len", "args": ["héllo"]})", "5"},
      {R"({"op": "len", "args": [[1, 2]]})", "2"},
      {R"({"op": "len", "args": [{"a": 1}]})", "1"},
      {R"({"op": "len", "args": [7]})", "null"},
      {R"({"op": "text", "args": ["x"]})", R"("x")"},
      {R"({"op": "text", "args": [1]})", R"("")"},
      {R"({"op": "to_string", "args": [2.0]})", R"("2")"},
      {R"({"op": "to_string", "args": [-0.0]})", R"("0")"},
      {R"({"op": "to_string", "args": [999999999999999]})", R"("999999999999999")"},
      {R"({"op": "to_string", "args": [1e15]})", R"("1000000000000000.0")"},
      {R"({"op": "to_string", "args": [1000000000000000]})", R"("1000000000000000")"},
      {R"({"op": "to_string", "args": [2.5]})", R"("2.5")"},
      {R"({"op": "to_string", "args": [null]})", R"("")"},
      {R"({"op": "to_string", "args": [[1, "a"]]})", R"("[1,\"a\"]")"},
      {R"({"op": "to_string", "args": [{"a": true}]})", R"("{\"a\":true}")"},
      {R"({"op": "to_string", "args": [false]})", R"("false")"},
      {R"({"op": "str_concat", "args": ["a", 1, null, true]})", R"("a1true")"},
      {R"({"op": "str_concat"})", R"("")"},
      {R"({"op": "lower", "args": ["HÉLLO İ"]})", "\"héllo i\xcc\x87\""},
      {R"({"op": "lower", "args": [1]})", "null"},
      {R"({"op": "capitalize", "args": ["hELLO"]})", R"("Hello")"},
      {R"({"op": "capitalize", "args": ["ßa"]})", R"("SSa")"},
      {R"({"op": "capitalize", "args": [""]})", R"("")"},
      {R"({"op": "capitalize", "args": [null]})", "null"},
      {R"({"op": "trim_start", "args": ["00012", "0"]})", R"("12")"},
      {R"({"op": "trim_start", "args": ["  x", " "]})", R"("x")"},
      {R"({"op": "trim_start", "args": ["  x"]})", R"("  x")"},
      {R"({"op": "trim_start", "args": ["ababc", "ab"]})", R"("c")"},
      {R"({"op": "trim_end", "args": ["1.500", "0"]})", R"("1.5")"},
      {R"({"op": "trim_end", "args": [5, "0"]})", "null"},
      {R"({"op": "replace", "args": ["a-b-c", "-", "+"]})", R"("a+b+c")"},
      {R"({"op": "replace", "args": ["aaa", "aa", "b"]})", R"("ba")"},
      {R"({"op": "replace", "args": ["ab", "", "-"]})", R"("-a-b-")"},
      {R"({"op": "replace", "args": ["é", "", "-"]})", R"("-é-")"},
      {R"({"op": "replace", "args": ["a-b", "-"]})", R"("ab")"},
      {R"({"op": "replace", "args": [1, "-", "+"]})", "null"},
      {R"({"op": "starts_with", "args": ["hello", "he"]})", "true"},
      {R"({"op": "starts_with", "args": ["hello", 1]})", "true"},
      {R"({"op": "starts_with", "args": [1, ""]})", "false"},
      {R"({"op": "ends_with", "args": ["hello", "lo"]})", "true"},
      {R"({"op": "ends_with", "args": ["lo", "hello"]})", "false"},
      {R"({"op": "contains", "args": ["hello", "ell"]})", "true"},
      {R"({"op": "contains", "args": ["hello", ""]})", "true"},
      {R"({"op": "contains", "args": ["hello", 1]})", "false"},
      {R"({"op": "contains", "args": [[1, 2], true]})", "true"},
      {R"({"op": "contains", "args": [{"a": 1}, "a"]})", "true"},
      {R"({"op": "contains", "args": [{"": 1}, 5]})", "true"},
      {R"({"op": "contains", "args": [5, 5]})", "false"},
      {R"({"op": "index_of", "args": [[1, 2], 2]})", "1"},
      {R"({"op": "index_of", "args": [[1, 2], 1.0]})", "null"},
      {R"({"op": "index_of", "args": ["12", "2"]})", "null"},
      {R"({"op": "parse_json", "args": ["{\"a\": [1, 2.0]}"]})", R"({"a":[1,2.0]})"},
      {R"({"op": "parse_json", "args": ["{bad"]})", "null"},
      {R"({"op": "parse_json", "args": [[1]]})", "[1]"},
  });
}

TEST(Builtins, ListsAndObjects) {
  check({
      {R"({"op": "list", "args": [1, {"op": "get", "path": "list.0"}, null]})", R"([1,"a",null])"},
      {R"({"op": "list"})", "[]"},
      {R"({"op": "zip", "args": [[1, 2, 3], ["a", "b"]]})", R"([[1,"a"],[2,"b"]])"},
      {R"({"op": "zip", "args": [[1], 5]})", "[]"},
      {R"({"op": "concat", "args": [[1, 2], null, 3, [[4]]]})", "[1,2,3,[4]]"},
      {R"({"op": "flatten", "args": [[[1], 2, [3, [4]]]]})", "[1,3,[4]]"},
      {R"({"op": "flatten", "args": [5]})", "[]"},
      {R"({"op": "without", "args": [[1, 1.0, 2, 1], 1]})", "[1.0,2]"},
      {R"({"op": "without", "args": ["x", 1]})", "[]"},
      {R"({"op": "sort", "args": [["b", 3, "a", 1]]})", R"([3,1,"a","b"])"},
      {R"({"op": "sort", "args": [["b", "ab", "a", "B", "é"]]})", R"(["B","a","ab","b","é"])"},
      {R"({"op": "sort", "args": [{"a": 1}]})", "[]"},
      {R"({"op": "codes", "args": [["a", 1, "b"]]})", R"(["a","","b"])"},
      {R"({"op": "codes", "args": ["a"]})", R"(["a"])"},
      {R"({"op": "codes", "args": [1]})", "[]"},
      {R"({"op": "keys", "args": [{"b": 1, "a": 2}]})", R"(["b","a"])"},
      {R"({"op": "values", "args": [{"b": 1, "a": 2}]})", "[1,2]"},
      {R"({"op": "entries", "args": [{"b": 1}]})", R"([["b",1]])"},
      {R"({"op": "keys", "args": [[1]]})", "[]"},
      {R"({"op": "object", "args": [[["x", 1], ["y"], ["x", 2]]]})", R"({"x":2,"y":null})"},
      {R"({"op": "object", "args": [[[1, 2], "z", []]]})", R"({"":null})"},
      {R"({"op": "object", "args": [5]})", "{}"},
      {R"({"op": "lookup", "args": [{"a": {"b": 1}}, "a"]})", R"({"b":1})"},
      {R"({"op": "lookup", "args": [[5, 6], "1"]})", "6"},
      {R"({"op": "lookup", "args": [[5, 6], 1]})", "6"},
      {R"({"op": "lookup", "args": [[5, 6], 2], "default": {"op": "add", "args": [1, 1]}})",
       R"({"op":"add","args":[1,1]})"},
      {R"({"op": "lookup", "args": [{"op": "get", "path": "status.obj"}, "b"]})", "[1,2]"},
      {R"({"op": "lookup", "args": [5, "a"]})", "null"},
  });
}

TEST(Builtins, FeatureFlags) {
  check({
      {R"({"op": "flags", "table": "cover", "when": {"stop": true, "tilt": false}})", "4"},
      {R"({"op": "flags", "table": {"op": "str_concat", "args": ["co", "ver"]}, "when": {"stop": 1, "tilt": 1}})", "12"},
      {R"({"op": "flags", "table": "cover", "when": {"text": true}})", "12"},
      {R"({"op": "flags", "table": "cover", "when": {"top": true}})", "-9223372036854775808"},
      {R"({"op": "flags", "table": "none", "when": {"stop": true}})", "0"},
      {R"({"op": "flags", "table": "cover", "when": [1]})", "0"},
      {R"({"op": "flag", "args": ["cover", "tilt", 12]})", "true"},
      {R"({"op": "flag", "args": ["cover", "tilt", 4]})", "false"},
      {R"({"op": "flag", "args": ["cover", "missing", -1]})", "false"},
  });
  // Without a variable "rules" every mask is 0.
  Context ctx;
  auto flag = evaluate(parse(R"({"op": "flag", "args": ["cover", "stop", 4]})"), ctx);
  ASSERT_TRUE(flag.ok());
  EXPECT_EQ(json::write(*flag), "false");
}

TEST(Builtins, Decoders) {
  check({
      {R"({"op": "b64_utf8", "args": ["aGk="]})", R"("hi")"},
      {R"({"op": "b64_utf8", "args": ["aGk"]})", "null"},
      {R"({"op": "b64_utf8", "args": ["aG\nk="]})", R"("hi")"},
      {R"({"op": "b64_utf8", "args": ["aGl="]})", "null"},
      {R"({"op": "b64_utf8", "args": ["/w=="]})", "null"},
      {R"({"op": "b64_utf8", "args": [5]})", "null"},
      {R"({"op": "b64_utf16be", "args": ["AGgAaQ=="]})", R"("hi")"},
      {R"({"op": "b64_utf16be", "args": ["AGgA"]})", "null"},
      {R"({"op": "b64_utf16be", "args": ["2D3eAA=="]})", "\"\xf0\x9f\x98\x80\""},
      {R"({"op": "b64_utf16be", "args": ["2D0="]})", "null"},
      {R"({"op": "electricity_b64", "args": ["CNwAAGQAAMg="]})",
       R"({"voltage":226.8,"current":100.0,"power":200.0,"reactive_power":null,"apparent_power":null,"power_factor":null})"},
      {R"({"op": "electricity_hex", "args": ["08 dc 00 00 64 00 00 c8"]})",
       R"({"voltage":226.8,"current":100.0,"power":200.0,"reactive_power":null,"apparent_power":null,"power_factor":null})"},
      {R"({"op": "electricity_hex", "args": ["08dc000064"]})", "null"},
      {R"({"op": "electricity_hex", "args": [5]})", "null"},
      {R"({"op": "hs_to_rgb_hex", "args": [[0, 100]]})", R"("#ff0000")"},
      {R"({"op": "hs_to_rgb_hex", "args": [[120, 50]]})", R"("#80ff80")"},
      {R"({"op": "hs_to_rgb_hex", "args": [[240, 100]]})", R"("#0000ff")"},
      {R"({"op": "hs_to_rgb_hex", "args": [[-120, 100]]})", R"("#0000ff")"},
      {R"({"op": "hs_to_rgb_hex", "args": [[480, 200]]})", R"("#00ff00")"},
      {R"({"op": "hs_to_rgb_hex", "args": [[30, 100]]})", R"("#ff8000")"},
      {R"({"op": "hs_to_rgb_hex", "args": ["x"]})", R"("#ffffff")"},
      {R"({"op": "hs_to_rgb_hex", "args": [["nan", 100]]})", R"("#ff0000")"},
      {R"({"op": "rgb_hex_to_hs", "args": ["#ff0000"]})", "[0.0,100.0]"},
      {R"({"op": "rgb_hex_to_hs", "args": ["#00ff00"]})", "[120.0,100.0]"},
      {R"({"op": "rgb_hex_to_hs", "args": ["#0000FF"]})", "[240.0,100.0]"},
      {R"({"op": "rgb_hex_to_hs", "args": ["#ff00ff"]})", "[300.0,100.0]"},
      {R"({"op": "rgb_hex_to_hs", "args": ["#808080"]})", "[0.0,0.0]"},
      {R"({"op": "rgb_hex_to_hs", "args": ["#ff 80 80"]})", "[0.0,49.80392156862745]"},
      {R"({"op": "rgb_hex_to_hs", "args": ["ff0000"]})", "null"},
      {R"({"op": "rgb_hex_to_hs", "args": ["#ff00"]})", "null"},
      {R"({"op": "rgb_hex_to_hs", "args": [""]})", "null"},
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

}  // namespace
}  // namespace orvo::expr
