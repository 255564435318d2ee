// Rule programs and the rule statements of state machines: one row a
// program, run with a variable "state" and a rule pack of templates; the row
// gives what the run leaves behind (state, emits, timers, sends and the
// variable x) or "!" and the error.
#include <gtest/gtest.h>

#include "json_support.h"

#include <string>

#include "expr/context.h"
#include "expr/evaluator.h"
#include "expr/program.h"
#include "expr/rule_statements.h"
#include "json/reader.h"
#include "json/writer.h"

namespace orvo::expr {
namespace {

using json::Value;

using orvo::testing::parse;

// Static, so that the value bound by reference as "rules" outlives every context that uses it.
const Value& pack() {
  static const Value p = parse(R"({"templates": {
    "inc": [{"let": "x", "value": {"op": "add", "args": [{"op": "get", "path": "x", "default": 0}, 1]}}],
    "twice": [{"$use": "inc"}, {"$use": "inc"}],
    "self": [{"$use": "self"}],
    "ping": [{"$use": "pong"}],
    "pong": [{"$use": "ping"}],
    "bad": "x",
    "replaces_rules": [{"let": "rules", "value": 1}, {"emit": "after", "value": "still running"}]
  }})");
  return p;
}

// Runs one program in a fresh context and writes its effects as one line, the format of
// `Row::expected`. An error replaces the whole line, so what a program did before failing is not
// shown.
std::string run_rules(const std::string& program, const std::string& state = "{}", bool with_rules = true) {
  Context ctx;
  if (with_rules) ctx.bind_ref("rules", pack());
  // Kept in a local because the context binds it by reference and because it is compared with a
  // fresh parse after the run.
  Value initial_state = parse(state);
  ctx.bind_ref("state", initial_state);
  RuleStatementHandler handler;
  expr::Run run{ctx, handler};
  Value p = parse(program);
  auto outcome = run_program(p, run);
  if (!outcome) return "!" + outcome.message();
  std::string out = json::write(*ctx.find("state"));
  // Each part is added just when it has content, so a run without effects gives the bare state.
  if (!handler.outputs.emitted.empty()) out += " emit " + json::write(handler.outputs.emitted);
  if (!handler.outputs.timers.empty()) out += " timer " + json::write(handler.outputs.timers);
  if (!handler.outputs.sends.empty()) out += " send " + json::write(handler.outputs.sends);
  // A variable set to null still prints as `x null`, which keeps it apart from one that was never
  // set.
  if (const Value* x = ctx.find("x")) out += " x " + json::write(*x);
  // The caller's state is never changed in place.
  EXPECT_EQ(json::write(initial_state), json::write(parse(state)));
  return out;
}

struct Row {
  const char* program;
  const char* state;
  const char* expected;
};

TEST(Programs, RunnerForms) {
  // Templates share the caller's variables: "twice" then "inc" adds 1 three times, giving x 3. An
  // unknown template is skipped, but one that is not an array fails. After "replaces_rules" the
  // name "rules" holds 1, so the template already running finishes, while the later "inc" finds
  // nothing and x stays unset.
  const Row rows[] = {
      {"null", "{}", "{}"},
      {"{}", "{}", "!rule program must be an array"},
      {"[]", "{}", "{}"},
      {R"([{"if": true}])", "{}", "{}"},
      {R"([{"if": true, "then": "x"}])", "{}", "!rule program must be an array"},
      {R"([{"if": false, "then": "x", "else": [{"let": "x", "value": 3}]}])", "{}", "{} x 3"},
      {R"([{"if": false, "let": "x", "value": 1}])", "{}", "{}"},
      {R"([{"let": "x", "value": 1}, {"if": true, "then": [{"let": "x", "value": 2}]}])", "{}", "{} x 2"},
      {R"([{"let": "x"}])", "{}", "{} x null"},
      {R"([{"if": {"op": "error", "message": "bad condition"}}])", "{}", "!bad condition"},
      {R"([{"$use": "twice"}, {"$use": "inc"}])", "{}", "{} x 3"},
      {R"([{"$use": "missing"}])", "{}", "{}"},
      {R"([{"$use": 5}])", "{}", "{}"},
      {R"([{"$use": "bad"}])", "{}", "!rule program must be an array"},
      {R"([{"$use": "self"}])", "{}", "!rule program nesting limit exceeded"},
      {R"([{"$use": "ping"}])", "{}", "!rule program nesting limit exceeded"},
      {R"([{"$use": "replaces_rules"}, {"$use": "inc"}])", "{}", R"({} emit {"after":"still running"})"},
      {R"([{"$use": "inc", "if": false}])", "{}", "{}"},
      {R"([{"$use": "inc", "let": "y"}])", "{}", "{} x 1"},
  };
  for (const Row& row : rows) EXPECT_EQ(run_rules(row.program, row.state), row.expected) << row.program;
  // Only an unbound "rules" is an error; the rows above show that a bound value without the
  // template is passed over.
  EXPECT_EQ(run_rules(R"([{"$use": "inc"}])", "{}", false), "!templates need a rule pack");
}

TEST(Programs, RuleStatements) {
  // A set replaces whatever blocks its path: with `{"a": 1, "c": 2}`, assigning `state.a.b` turns
  // a into an object and keeps c. Repeated emits and timers overwrite by name, a keeping its first
  // position, whereas sends accumulate in order. When a statement has several keys, set wins over
  // emit and timer over send.
  const Row rows[] = {
      {R"([{"set": "state.a.b", "value": 1}])", "5", R"({"a":{"b":1}})"},
      {R"([{"set": "state.a.b", "value": 1}])", R"({"a": 1, "c": 2})", R"({"a":{"b":1},"c":2})"},
      {R"([{"set": "state.c", "value": 3}])", R"({"a": 1})", R"({"a":1,"c":3})"},
      {R"([{"set": ["state"], "value": null}])", R"({"a": 1})", "null"},
      {R"([{"set": ["state", 5], "value": 1}])", "{}", R"({"":1})"},
      {R"([{"set": "state", "value": {"op": "get", "path": "state.a"}}])", R"({"a": [1]})", "[1]"},
      {R"([{"set": "config.a", "value": 1}])", "{}", "!rules can assign only state slots"},
      {R"([{"set": [], "value": 1}])", "{}", "!rules can assign only state slots"},
      {R"([{"set": 5, "value": 1}])", "{}", "!rules can assign only state slots"},
      {R"([{"set": "state.a", "value": {"op": "error", "message": "value first"}}])", "{}", "!value first"},
      {R"([{"emit": "a", "value": 1}, {"emit": "b", "value": 2}, {"emit": "a", "value": 3}])", "{}",
       R"({} emit {"a":3,"b":2})"},
      {R"([{"emit": 5}])", "{}", R"({} emit {"":null})"},
      {R"([{"timer": "t", "after": 30}, {"timer": "t", "after": 10}])", "{}", R"({} timer {"t":10})"},
      {R"([{"send": {"code": "switch", "value": true}}, {"send": {"code": "switch", "value": false}}])", "{}",
       R"({} send [{"code":"switch","value":true},{"code":"switch","value":false}])"},
      {R"([{"send": 5}])", "{}", R"({} send [{"code":null,"value":null}])"},
      {R"([{"emit": "e", "set": "state.x", "value": 1}])", "{}", R"({"x":1})"},
      {R"([{"timer": "t", "send": {}, "after": 1}])", "{}", R"({} timer {"t":1})"},
      {R"([{"other": 1}])", "{}", "!unknown rule statement"},
      {R"([5])", "{}", "!unknown rule statement"},
  };
  for (const Row& row : rows) EXPECT_EQ(run_rules(row.program, row.state), row.expected) << row.program;
}

TEST(Programs, SetWithoutStateFails) {
  Context ctx;
  RuleStatementHandler handler;
  // The qualifier is needed in a TEST body, where plain `Run` would find the member function of
  // `testing::Test`.
  expr::Run run{ctx, handler};
  auto outcome = run_program(parse(R"([{"set": "state.a", "value": 1}])"), run);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.message(), "no state");
}

// Builds an array of `count` identical emits. They share one name, so however many run, the output
// stays a single member.
std::string statements(int count) {
  std::string program = "[";
  for (int i = 0; i < count; ++i) program += std::string(i ? "," : "") + R"({"emit": "e", "value": 1})";
  return program + "]";
}

TEST(Programs, TenThousandStatementsRunTenThousandAndOneFail) {
  EXPECT_EQ(run_rules(statements(10000)), R"({} emit {"e":1})");
  // The statement past the limit fails the run as a whole, so the 10000 emits before it do not
  // appear in the result.
  EXPECT_EQ(run_rules(statements(10001)), "!rule instruction limit exceeded");
  // Nested statements count too: a conditional and its branch are two.
  EXPECT_EQ(run_rules("[" + std::string(R"({"if": true, "then": )") + statements(9999) + "}]"), R"({} emit {"e":1})");
  // One conditional and 10000 nested statements make 10001, one too many; the case above has 1 +
  // 9999 and just fits.
  EXPECT_EQ(run_rules("[" + std::string(R"({"if": true, "then": )") + statements(10000) + "}]"),
            "!rule instruction limit exceeded");
}

TEST(Programs, ARunStopsAtTheFirstStopOfAHandler) {
  // Counts the statements handed to it and stops at the second, so `seen` also shows whether
  // anything ran afterwards.
  struct StopAtSecond : StatementHandler {
    int seen = 0;
    Result<Outcome> handle(const Value&, Context&) override {
      return ++seen == 2 ? Outcome::stop : Outcome::proceed;
    }
  } handler;
  Context ctx;
  expr::Run run{ctx, handler};
  // The runner deals with the conditional itself, so the handler sees `a`, then `b`, where it
  // stops. Neither `c` in the same branch nor `d` after the conditional may reach it.
  auto outcome = run_program(parse(R"([{"a": 1}, {"if": true, "then": [{"b": 1}, {"c": 1}]}, {"d": 1}])"), run);
  // Stopping is a successful outcome, not an error, and it has to pass from the nested branch up
  // to the caller.
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, Outcome::stop);
  EXPECT_EQ(handler.seen, 2);
}

}  // namespace
}  // namespace orvo::expr
