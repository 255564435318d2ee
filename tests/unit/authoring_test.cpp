// The pack authors' units (tools/authoring): positions of JSON Pointers in a
// text, the place of the operation that raised an error, and lint's fault
// boundary on documents of any shape.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "authoring/expression.h"
#include "authoring/lint.h"
#include "authoring/source_map.h"
#include "authoring/trace.h"
#include "expr/context.h"
#include "expr/evaluator.h"
#include "json/reader.h"
#include "json/writer.h"

namespace {

using orvo::authoring::child_pointer;
using orvo::authoring::locate;
using orvo::authoring::Position;

Position at(std::string_view text, const std::string& pointer) {
  auto found = locate(text, {pointer});
  auto it = found.find(pointer);
  return it == found.end() ? Position{} : it->second;
}

// The number 3 becomes an array index, and an empty name still adds its slash, so "/" is a member
// with an empty name while "" is the whole document.
TEST(SourceMap, PointersEscapeTildeAndSlash) {
  EXPECT_EQ(child_pointer("", "a/b~c"), "/a~1b~0c");
  EXPECT_EQ(child_pointer("/x", 3), "/x/3");
  EXPECT_EQ(child_pointer("", ""), "/");
}

TEST(SourceMap, FindsValuesByLineAndByteColumn) {
  const std::string text =
      "{\n  \"a\": [1,\n    {\"b/c\": true, \"~\": \"x\"}],\r\n  \"\\u00e9\\\"\": null\n}";
  EXPECT_EQ(at(text, "").line, 1);
  EXPECT_EQ(at(text, "").column, 1);
  EXPECT_EQ(at(text, "/a").line, 2);
  EXPECT_EQ(at(text, "/a").column, 8);
  EXPECT_EQ(at(text, "/a/0").column, 9);
  EXPECT_EQ(at(text, "/a/1").line, 3);
  // Four spaces put the brace at column 5; the quoted name takes columns 6 to 10, then come the
  // colon and a space, so `true` starts at 13.
  EXPECT_EQ(at(text, "/a/1/b~1c").column, 13);
  EXPECT_EQ(at(text, "/a/1/~0").column, 24);
  // A name written with escapes is found by its decoded text.
  EXPECT_EQ(at(text, "/\xc3\xa9\"").line, 4);
  // Columns count the bytes as written: the escaped name with its quotes fills columns 3 to 12,
  // although it decodes to three bytes, and the null follows at 15.
  EXPECT_EQ(at(text, "/\xc3\xa9\"").column, 15);
  EXPECT_EQ(at(text, "/missing").line, 0);
  EXPECT_EQ(at(text, "/a/2").line, 0);
}

// Position and value must come from the same duplicate, otherwise an author would be sent to a
// line whose value is not in use.
TEST(SourceMap, ALaterDuplicateMemberCountsAsTheReaderKeepsItsValue) {
  const std::string text = "{\"k\": 1,\n\"k\": 2}";
  EXPECT_EQ(at(text, "/k").line, 2);
  auto value = orvo::json::read(text);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->get("k").as_uint(), 2u);
}

TEST(SourceMap, SurrogatePairsInNamesDecodeToOneCharacter) {
  const std::string text = "{\"\\ud83d\\ude00\": {\"x\": 1}}";
  // The two escapes take twelve columns, 3 to 14, so the inner brace is at 18 and the 1 at 24. The
  // pointer holds the four UTF-8 bytes of the single character.
  EXPECT_EQ(at(text, "/\xf0\x9f\x98\x80/x").column, 24);
}

TEST(SourceMap, ReadJsonRefusesInvalidUtf8WithItsPlace) {
  auto bad = orvo::authoring::read_json("{\"a\":\n \"\xc3\x28\"}");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.message(), "invalid UTF-8 at line 2 column 3");
  auto malformed = orvo::authoring::read_json("{\"a\": }");
  ASSERT_FALSE(malformed);
  EXPECT_NE(malformed.message().find(" at line 1 column "), std::string::npos);
}

TEST(Trace, NamesTheOperationThatRaisedTheErrorAndKeepsTheEngineAnswer) {
  auto expression = orvo::json::read(
      R"({"op": "add", "args": [1, {"op": "str_concat", "args": [{"op": "error", "message": "boom"}]}]})");
  ASSERT_TRUE(expression);
  // The same expression runs once without and once with a recorder, each in a fresh context, so
  // that message and remaining budget can be compared: tracing must change neither.
  orvo::expr::Context plain;
  auto untraced = orvo::expr::evaluate(*expression, plain);
  orvo::expr::Context traced;
  orvo::authoring::Recorder recorder;
  traced.trace = &recorder;
  auto result = orvo::expr::evaluate(*expression, traced);
  ASSERT_FALSE(result);
  ASSERT_FALSE(untraced);
  EXPECT_EQ(result.message(), untraced.message());
  EXPECT_EQ(traced.budget, plain.budget);
  auto pointer = orvo::authoring::pointer_of(*expression, recorder.failing());
  ASSERT_TRUE(pointer);
  // Argument 1 of "add" is the "str_concat", whose argument 0 is the "error"; the enclosing
  // operations fail as well, but the innermost one is named.
  EXPECT_EQ(*pointer, "/args/1/args/0");
  // Entries stand in the order the operations were entered, outermost first, and the literal 1
  // gets none. The first entry is not ok because the error passed up through it.
  ASSERT_EQ(recorder.entries().size(), 3u);
  EXPECT_EQ(recorder.entries()[0].depth, 0);
  EXPECT_EQ(recorder.entries()[2].depth, 2);
  EXPECT_FALSE(recorder.entries()[0].ok);
  EXPECT_EQ(recorder.operations(), 3u);
}

TEST(Trace, KeepsAtMostItsLimitAndCountsTheRest) {
  auto expression = orvo::json::read(
      R"({"op": "count", "args": [{"op": "range", "args": [50]}], "do": {"op": "not", "args": [false]}})");
  ASSERT_TRUE(expression);
  orvo::expr::Context ctx;
  orvo::authoring::Recorder recorder(10);
  ctx.trace = &recorder;
  auto result = orvo::expr::evaluate(*expression, ctx);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->as_uint(), 50u);
  EXPECT_EQ(recorder.entries().size(), 10u);
  // One "count", one "range" and 50 runs of "not" make 52; the recorder keeps 10 of them and only
  // counts the other 42.
  EXPECT_EQ(recorder.operations(), 52u);
  EXPECT_EQ(recorder.failing(), nullptr);
  EXPECT_EQ(orvo::authoring::short_text(*result), "50");
}

// An expression evaluated for an author: the context it is given (variables
// last, replacing what they name), a program's answer, and the stage that
// names where a failure arose.
TEST(EvaluateExpression, BindsTheContextAndNamesTheFailingStage) {
  using orvo::json::Value;
  // The contexts below hold pointers to these values, so they are declared outside the loop and
  // outlive every context.
  const Value pack = *orvo::json::read(R"({"functions":{},"entities":{}})");
  const Value status = *orvo::json::read(R"({"1":true})");
  const Value bad_plan = *orvo::json::read("{}");
  struct Case {
    const char* name;
    const char* expression;
    bool program;
    bool with_plan;
    const char* variable;  // NAME=JSON, or null
    const char* value;     // the answer's compact text, or null
    const char* stage;     // when it fails
  };
  // In the last row the expression is the plain 1, which cannot fail by itself, so the failure can
  // only come from the plan. An empty stage means the evaluation itself failed.
  const Case cases[] = {
      {"status and pack", R"({"op":"get","path":"status.1"})", false, false, nullptr, "true", nullptr},
      {"a variable replaces rules", R"({"op":"get","path":"rules"})", false, false, "rules=5", "5", nullptr},
      {"a program's answer", R"([{"set":"state.n","value":2},{"emit":"e","value":1}])", true, false, nullptr,
       R"({"state":{"n":2},"emitted":{"e":1},"timers":{},"sends":[]})", nullptr},
      {"a program keeps a given state", R"([{"set":"state.m","value":1}])", true, false, "state={\"n\":0}",
       R"({"state":{"n":0,"m":1},"emitted":{},"timers":{},"sends":[]})", nullptr},
      {"the evaluation fails", R"({"op":"error","message":"boom"})", false, false, nullptr, nullptr, ""},
      {"the plan does not decode", "1", false, true, nullptr, nullptr, "plan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Value expression = *orvo::json::read(c.expression);
    orvo::authoring::ExpressionContext context;
    context.pack = &pack;
    context.status = &status;
    context.program = c.program;
    if (c.with_plan) context.plan = &bad_plan;
    if (c.variable != nullptr) {
      std::string_view text(c.variable);
      // The split is at the first '=', so a value may contain further ones.
      std::size_t eq = text.find('=');
      context.variables.emplace_back(std::string(text.substr(0, eq)), *orvo::json::read(text.substr(eq + 1)));
    }
    orvo::authoring::Recorder recorder;
    auto outcome = orvo::authoring::evaluate_expression(expression, context, recorder);
    if (c.value != nullptr) {
      // The answer is read only once the outcome is ok; on failure the stage and message say why,
      // and the trace above names the row.
      ASSERT_TRUE(outcome.ok) << outcome.stage << ": " << outcome.message;
      EXPECT_EQ(orvo::json::write(outcome.value), c.value);
    } else {
      ASSERT_FALSE(outcome.ok);
      EXPECT_EQ(outcome.stage, c.stage);
      EXPECT_FALSE(outcome.message.empty());
      // An evaluation failure is located by the recorder; a failed setup
      // evaluated nothing.
      EXPECT_EQ(recorder.failing() != nullptr, outcome.stage.empty());
    }
  }
}

// Lint takes documents of every shape and answers with findings.
TEST(Lint, AnyDocumentGivesFindingsNeverAFault) {
  const char* texts[] = {
      "null",
      "[]",
      "5",
      "\"x\"",
      "{}",
      R"({"version": 1, "entities": 5, "templates": []})",
      R"({"platforms": {"a": 1}, "entities": {"a": {"variants": {"$use": 3}}}})",
      R"({"entities": {"a": {"layout": [null, 1, {"write": {"action": 5}}]}}, "functions": 1})"};
  for (const char* text : texts) {
    orvo::authoring::Document doc;
    std::string error;
    // Reading has to succeed even where the top level is no object, so that the odd shapes reach
    // lint itself.
    ASSERT_TRUE(orvo::authoring::read_document("t.json", text, doc, error)) << text;
    auto findings = orvo::authoring::lint(doc, {});
    // Without at least one finding the loop below would check nothing and pass.
    ASSERT_FALSE(findings.empty()) << text;
    for (const auto& f : findings) EXPECT_EQ(f.message.find("internal fault"), std::string::npos) << text;
  }
}

}  // namespace
