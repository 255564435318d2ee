// The kinds that failures carry. Callers that sort failures (a command's
// refusal code, above all) read the kind, so each row checks that the step
// making a message gives it the right kind and that the steps in between
// pass it on unchanged; the message is checked beside it, since the text is
// what a host sees.
#include <gtest/gtest.h>

#include "json_support.h"

#include <string>

#include "adapter/adapter.h"
#include "adapter/conversions.h"
#include "base/result.h"
#include "data/device.h"
#include "expr/context.h"
#include "expr/evaluator.h"

namespace orvo {
namespace {

using json::Value;
using orvo::testing::parse;

// Turns a kind into a word, so that a mismatch prints as text instead of a number. The switch has
// no default label, which lets a compiler that warns about unhandled enumerators point at a kind
// added later; a value outside the cases gives "?", which no row expects.
const char* name_of(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::failure:
      return "failure";
    case ErrorKind::decode:
      return "decode";
    case ErrorKind::unsupported:
      return "unsupported";
    case ErrorKind::invalid_value:
      return "invalid_value";
    case ErrorKind::limit:
      return "limit";
  }
  return "?";
}

struct Expected {
  const char* kind;
  const char* message;
};

// ASSERT_FALSE returns from this helper alone, not from the test that called it: a result that is
// unexpectedly ok is reported once, its kind and message are not read, and the caller goes on to
// its next check.
template <class T>
void expect_failure(const Result<T>& r, const Expected& want) {
  ASSERT_FALSE(r.ok());
  EXPECT_STREQ(name_of(r.kind()), want.kind) << r.message();
  EXPECT_EQ(r.message(), want.message);
}

// Each call makes a fresh context, so depth and budget spent by one row cannot affect the next.
Result<Value> evaluate_text(const std::string& expression, const Value* functions = nullptr) {
  expr::Context ctx(functions);
  return expr::evaluate(parse(expression), ctx);
}

TEST(ErrorKind, PassesThroughTryAndVoidResults) {
  auto inner = []() -> Result<void> { return fail(ErrorKind::unsupported, "unsupported: x"); };
  auto outer = [&]() -> Result<int> {
    // The failure leaves the lambda here, crossing from a void result to an int one; the return
    // below is reached only when the inner call succeeds.
    ORVO_TRY(inner());
    return 1;
  };
  expect_failure(outer(), {"unsupported", "unsupported: x"});
  Result<void> copied = outer().error();
  expect_failure(copied, {"unsupported", "unsupported: x"});
  // A message given without a kind gets the general one, failure.
  expect_failure(Result<int>(fail("plain")), {"failure", "plain"});
}

TEST(ErrorKind, Evaluation) {
  // The body calls itself with no end condition, so only the nesting limit can stop it; the row
  // expecting "limit" relies on that.
  const Value functions = parse(R"({"loop": {"body": {"op": "call", "fn": "loop"}}})");
  struct Row {
    const char* expression;
    Expected want;
  };
  const Row rows[] = {
      {R"({"op": "error", "message": "unsupported: from the pack"})", {"unsupported", "unsupported: from the pack"}},
      {R"({"op": "error", "message": "jammed"})", {"failure", "jammed"}},
      {R"({"op": "error", "message": "Unsupported: case matters"})", {"failure", "Unsupported: case matters"}},
      {R"({"op": "error", "message": "unsupported"})", {"failure", "unsupported"}},
      {R"({"op": "no_such_op"})", {"failure", "unknown expression op no_such_op"}},
      {R"({"op": "call", "fn": "absent"})", {"failure", "unknown function absent"}},
      {R"({"op": "call", "fn": "loop"})", {"limit", "rule nesting limit exceeded"}},
      // A raise nested in other operations keeps its kind on the way out.
      {R"({"op": "list", "args": [1, {"op": "if", "condition": true, "then": {"op": "error", "message": "unsupported: deep"}}]})",
       {"unsupported", "unsupported: deep"}},
  };
  for (const Row& row : rows) {
    // The checks sit in a shared helper, so a failure there would not show which row it came from
    // without this trace.
    SCOPED_TRACE(row.expression);
    expect_failure(evaluate_text(row.expression, &functions), row.want);
  }
}

// The text must begin with "unsupported:", colon included; nothing need follow it, but a leading
// space already makes it a plain failure. The prefix stays in the message.
TEST(ErrorKind, RaisedFailureReadsOnlyTheExactPrefix) {
  expect_failure(Result<void>(expr::raised_failure("unsupported: a")), {"unsupported", "unsupported: a"});
  expect_failure(Result<void>(expr::raised_failure("unsupported:")), {"unsupported", "unsupported:"});
  expect_failure(Result<void>(expr::raised_failure(" unsupported: a")), {"failure", " unsupported: a"});
  expect_failure(Result<void>(expr::raised_failure("")), {"failure", ""});
}

TEST(ErrorKind, WritePathMakers) {
  data::Role boolean{"switch_1", "Boolean", Value::object(), Value()};
  expect_failure(data::encode_command(boolean, Value(3)), {"invalid_value", "invalid boolean value"});
  expect_failure(adapter::convert_inverse("hb_range_v1", Value(1), Value()),
                 {"unsupported", "unsupported: this dp's value conversion has no inverse"});

  // With no commands at all the message ends in the word "command"; with one that matches nothing
  // it ends in that command's code, here "nowhere".
  adapter::Adapter empty;
  expect_failure(adapter::write_values(empty, {}), {"unsupported", "unsupported: no dp for command"});
  const Value commands = parse(R"([{"code": "nowhere", "value": 1}])");
  expect_failure(adapter::write_values(empty, commands.items()), {"unsupported", "unsupported: no dp for nowhere"});
}

TEST(ErrorKind, DecodingIsDecode) {
  expect_failure(data::Role::from_json(parse(R"({"code": "a"})")), {"decode", "missing field `kind`"});
  expect_failure(data::Role::from_json(parse("5")), {"decode", "invalid type: integer `5`, expected struct Role"});
}

}  // namespace
}  // namespace orvo
