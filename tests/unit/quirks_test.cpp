// Quirks below the host operations: the condition language as a table, the
// exact order of numbers in "ge", and the edits whose targets the operations
// never let through (a device that is not an object, spec sections that are
// not objects), which end with a message naming the target. The host
// operations themselves are tested in tests/cases/quirks.jsonl.
#include <gtest/gtest.h>

#include "json_support.h"

#include <string>

#include "data/quirks.h"
#include "json/reader.h"
#include "json/writer.h"

namespace orvo::data {
namespace {

using json::Value;

using orvo::testing::parse;

struct ConditionRow {
  const char* condition;
  const char* status;
  const char* value;  // written JSON
};

void check_conditions(std::initializer_list<ConditionRow> rows) {
  for (const ConditionRow& row : rows) {
    Value result = evaluate_condition(parse(row.condition), parse(row.status));
    EXPECT_EQ(json::write(result), row.value) << row.condition << " against " << row.status;
  }
}

TEST(QuirkCondition, ValuesThatAreNotObjects) {
  check_conditions({
      {"5", "{}", "5"},
      {"1.0", "{}", "1.0"},
      {"\"x\"", "{}", "\"x\""},
      {"[{\"status\":\"a\"}]", "{\"a\":1}", "[{\"status\":\"a\"}]"},  // not evaluated inside
      {"null", "{}", "null"},
      {"false", "{}", "false"},
      {"{}", "{}", "null"},
  });
}

TEST(QuirkCondition, Status) {
  check_conditions({
      {"{\"status\":\"a\"}", "{\"a\":[1]}", "[1]"},
      {"{\"status\":\"a\"}", "{\"a\":null}", "null"},
      {"{\"status\":\"b\"}", "{\"a\":1}", "null"},
      {"{\"status\":5}", "{\"5\":1}", "null"},
      // The name is taken as written, not evaluated.
      {"{\"status\":{\"status\":\"a\"}}", "{\"a\":\"a\"}", "null"},
      {"{\"status\":\"a\"}", "[1]", "null"},
      {"{\"status\":\"a\"}", "null", "null"},
      {"{\"Status\":\"a\"}", "{\"a\":1}", "null"},
  });
}

TEST(QuirkCondition, Ge) {
  check_conditions({
      {"{\"ge\":[2,1]}", "{}", "true"},
      {"{\"ge\":[1,1]}", "{}", "true"},
      {"{\"ge\":[1,2]}", "{}", "false"},
      {"{\"ge\":[1,1.0]}", "{}", "true"},
      {"{\"ge\":[0.5,1]}", "{}", "false"},
      {"{\"ge\":[-1,0]}", "{}", "false"},
      {"{\"ge\":[0,-1]}", "{}", "true"},
      {"{\"ge\":[-1,-2]}", "{}", "true"},
      {"{\"ge\":[-1.5,-1]}", "{}", "false"},
      {"{\"ge\":[true,1]}", "{}", "true"},
      {"{\"ge\":[false,0.0]}", "{}", "true"},
      {"{\"ge\":[false,true]}", "{}", "false"},
      {"{\"ge\":[1.5,true]}", "{}", "true"},
      {"{\"ge\":[\"2\",1]}", "{}", "false"},
      {"{\"ge\":[2,\"1\"]}", "{}", "false"},
      {"{\"ge\":[null,0]}", "{}", "false"},
      {"{\"ge\":[0,null]}", "{}", "false"},
      {"{\"ge\":[[1],0]}", "{}", "false"},
      {"{\"ge\":[1]}", "{}", "false"},
      {"{\"ge\":[]}", "{}", "false"},
      {"{\"ge\":5}", "{}", "false"},
      {"{\"ge\":[3,1,100]}", "{}", "true"},  // elements after the second are not read
      {"{\"ge\":[{\"status\":\"t\"},{\"status\":\"u\"}]}", "{\"t\":3,\"u\":2}", "true"},
      {"{\"ge\":[{\"status\":\"t\"},{\"status\":\"u\"}]}", "{\"t\":2,\"u\":3}", "false"},
      {"{\"ge\":[{\"status\":\"t\"},30]}", "{}", "false"},
      {"{\"ge\":[{\"is_int\":1},1]}", "{}", "true"},
  });
}

// Integers are compared exactly, also with doubles they round to.
TEST(QuirkCondition, GeIsExactBeyondDoublePrecision) {
  check_conditions({
      {"{\"ge\":[9007199254740992,9007199254740993]}", "{}", "false"},
      {"{\"ge\":[9007199254740992.0,9007199254740993]}", "{}", "false"},
      {"{\"ge\":[9007199254740993,9007199254740992.0]}", "{}", "true"},
      {"{\"ge\":[-9007199254740993,-9007199254740992.0]}", "{}", "false"},
      {"{\"ge\":[-9007199254740992.0,-9007199254740993]}", "{}", "true"},
      // 2^64 - 1 rounds to the double 2^64, which is above it.
      {"{\"ge\":[18446744073709551615,18446744073709551616.0]}", "{}", "false"},
      {"{\"ge\":[18446744073709551616.0,18446744073709551615]}", "{}", "true"},
      {"{\"ge\":[-9223372036854775808,-9223372036854775808.0]}", "{}", "true"},
      {"{\"ge\":[-9223372036854775808.0,-9223372036854775808]}", "{}", "true"},
      {"{\"ge\":[-9223372036854775808,0]}", "{}", "false"},
      {"{\"ge\":[0,-9223372036854775808]}", "{}", "true"},
  });
}

TEST(QuirkCondition, AndOr) {
  check_conditions({
      {"{\"and\":[]}", "{}", "true"},
      {"{\"and\":5}", "{}", "true"},
      {"{\"and\":[1,\"x\",[0]]}", "{}", "true"},
      {"{\"and\":[1,0]}", "{}", "false"},
      {"{\"and\":[0,1]}", "{}", "false"},
      {"{\"and\":[1,{\"status\":\"missing\"}]}", "{}", "false"},
      {"{\"and\":[{\"status\":\"a\"},{\"not\":{\"status\":\"b\"}}]}", "{\"a\":1,\"b\":0}", "true"},
      {"{\"or\":[]}", "{}", "false"},
      {"{\"or\":true}", "{}", "false"},
      {"{\"or\":[0,\"\",null,{}]}", "{}", "false"},
      {"{\"or\":[0,{\"status\":\"a\"}]}", "{\"a\":\"x\"}", "true"},
      {"{\"or\":[1,0]}", "{}", "true"},
  });
}

TEST(QuirkCondition, NotAndIsInt) {
  check_conditions({
      {"{\"not\":null}", "{}", "true"},
      {"{\"not\":0}", "{}", "true"},
      {"{\"not\":0.0}", "{}", "true"},
      {"{\"not\":[]}", "{}", "true"},
      {"{\"not\":{}}", "{}", "true"},
      {"{\"not\":\"x\"}", "{}", "false"},
      {"{\"not\":{\"status\":\"a\"}}", "{\"a\":\"x\"}", "false"},
      {"{\"not\":{\"not\":3}}", "{}", "true"},
      {"{\"is_int\":1}", "{}", "true"},
      {"{\"is_int\":-1}", "{}", "true"},
      {"{\"is_int\":18446744073709551615}", "{}", "true"},
      {"{\"is_int\":1.0}", "{}", "false"},
      {"{\"is_int\":1.5}", "{}", "false"},
      {"{\"is_int\":true}", "{}", "true"},
      {"{\"is_int\":false}", "{}", "true"},
      {"{\"is_int\":\"1\"}", "{}", "false"},
      {"{\"is_int\":null}", "{}", "false"},
      {"{\"is_int\":{\"status\":\"a\"}}", "{\"a\":2}", "true"},
      {"{\"is_int\":{\"status\":\"a\"}}", "{\"a\":2.5}", "false"},
  });
}

TEST(QuirkCondition, OnlyTheFirstMemberCounts) {
  check_conditions({
      {"{\"and\":[0],\"or\":[1]}", "{}", "false"},
      {"{\"or\":[1],\"and\":[0]}", "{}", "true"},
      {"{\"unknown\":1,\"not\":null}", "{}", "null"},
      {"{\"eq\":[1,1]}", "{}", "null"},
  });
}

struct EditRow {
  const char* device;
  const char* dpmap;
  const char* ops;
  const char* outcome;  // the device and the dp map written, or "error: " and the message
};

void check_edits(std::initializer_list<EditRow> rows) {
  for (const EditRow& row : rows) {
    Value device = parse(row.device);
    Value dpmap = parse(row.dpmap);
    Value quirk = Value::object();
    quirk.set("ops", parse(row.ops));
    Result<void> applied = apply_quirk(device, dpmap, quirk);
    std::string outcome =
        applied ? json::write(device) + " " + json::write(dpmap) : "error: " + applied.message();
    EXPECT_EQ(outcome, row.outcome) << row.device << " " << row.dpmap << " " << row.ops;
  }
}

// A device that is neither an object nor null cannot be edited; a null
// device becomes an object where an edit writes into it.
TEST(QuirkEdits, TheDeviceItself) {
  check_edits({
      {"5", "{}", "[{\"op\":\"SetCategory\",\"category\":\"c\"}]", "error: quirk: device is not an object"},
      {"\"x\"", "{}", "[{\"op\":\"TypeOverride\",\"code\":\"a\"}]", "error: quirk: device is not an object"},
      {"[]", "{}", "[{\"op\":\"DefineDp\",\"code\":\"a\",\"mode\":\"RW\"}]",
       "error: quirk: device is not an object"},
      {"true", "{}", "[{\"op\":\"RemoveDp\",\"code\":\"a\"}]", "error: quirk: device is not an object"},
      // Operations that edit nothing never meet the device.
      {"5", "{}",
       "[{\"op\":\"MapInitialStatus\",\"code\":\"a\",\"mapping\":[[null,1]]},{\"op\":\"Other\"},"
       "{\"op\":\"SetCategory\",\"when\":false}]",
       "5 {}"},
      {"null", "{}", "[{\"op\":\"SetCategory\",\"category\":\"c\"}]", "{\"category\":\"c\"} {}"},
      {"null", "{}", "[{\"op\":\"TypeOverride\",\"code\":\"a\",\"as\":\"Enum\"}]",
       "{\"type_overrides\":{\"a\":\"Enum\"}} {}"},
      {"null", "null", "[{\"op\":\"DefineDp\",\"code\":\"a\",\"dpid\":1,\"mode\":\"RW\"}]",
       "{\"function\":{\"a\":{\"type\":null,\"values\":null}},"
       "\"status_range\":{\"a\":{\"type\":null,\"values\":null,\"report_type\":null}}} {\"1\":\"a\"}"},
  });
}

// Spec sections are ensured by every caller before a quirk is applied; here
// they are not, and an edit that meets one that cannot be edited ends with
// the section's name.
TEST(QuirkEdits, SpecSectionsThatAreNotObjects) {
  check_edits({
      // Defining: an absent or null section becomes {} in its place.
      {"{\"status_range\":null,\"function\":{}}", "{}",
       "[{\"op\":\"DefineDp\",\"code\":\"a\",\"dpid\":1,\"mode\":\"RW\"}]",
       "{\"status_range\":{\"a\":{\"type\":null,\"values\":null,\"report_type\":null}},"
       "\"function\":{\"a\":{\"type\":null,\"values\":null}}} {\"1\":\"a\"}"},
      {"{\"function\":5,\"status_range\":{}}", "{}", "[{\"op\":\"DefineDp\",\"code\":\"a\",\"mode\":\"W\"}]",
       "error: quirk: function is not an object"},
      {"{\"function\":{},\"status_range\":[]}", "{}",
       "[{\"op\":\"DefineDp\",\"code\":\"a\",\"mode\":\"RW\"}]",
       "error: quirk: status_range is not an object"},
      // Removing: only an object can lose a member, absent and null included.
      {"{\"function\":\"x\",\"status_range\":{}}", "{}",
       "[{\"op\":\"DefineDp\",\"code\":\"a\",\"mode\":\"R\"}]", "error: quirk: function is not an object"},
      {"{\"function\":{},\"status_range\":null}", "{}",
       "[{\"op\":\"DefineDp\",\"code\":\"a\",\"mode\":\"W\"}]",
       "error: quirk: status_range is not an object"},
      {"{\"status_range\":{},\"status\":{}}", "{}", "[{\"op\":\"RemoveDp\",\"code\":\"a\"}]",
       "error: quirk: function is not an object"},
      {"{\"function\":{},\"status_range\":{},\"status\":[]}", "{}", "[{\"op\":\"RemoveDp\",\"code\":\"a\"}]",
       "error: quirk: status is not an object"},
      {"null", "{}", "[{\"op\":\"RemoveDp\",\"code\":\"a\"}]", "error: quirk: function is not an object"},
      {"{\"function\":{},\"status_range\":{},\"status\":{}}", "5", "[{\"op\":\"RemoveDp\",\"code\":\"a\"}]",
       "error: quirk: dpmap is not an object"},
  });
}

TEST(QuirkSelection, IsTheGivenQuirkOrRefersIntoThePack) {
  Value pack = parse("{\"quirks\":{\"p\":{\"ops\":[]},\"\":{\"meta\":{}}}}");
  Value device = parse("{\"product_id\":\"p\"}");
  // Any given quirk but null is the quirk, even a falsy one.
  Value given = parse("0");
  EXPECT_EQ(&select_quirk(given, device, pack), &given);
  EXPECT_EQ(&select_quirk(Value(), device, pack), pack.get("quirks").find("p"));
  EXPECT_EQ(&select_quirk(Value(), parse("{\"product_id\":[\"p\"]}"), pack), pack.get("quirks").find(""));
  EXPECT_TRUE(select_quirk(Value(), parse("{\"product_id\":\"q\"}"), pack).is_null());
  EXPECT_TRUE(select_quirk(Value(), device, Value()).is_null());
}

}  // namespace
}  // namespace orvo::data
