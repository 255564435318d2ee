// The schema interpreter on schemas that use keywords and corners the
// embedded schema does not reach (enum, "integer", references by pointer,
// malformed schema nodes), and the embedded schema's full and loose forms.
// The messages of the embedded schema member by member are in
// tests/cases/schema.jsonl.
#include <gtest/gtest.h>

#include "json_support.h"

#include <string>

#include "json/reader.h"
#include "rules/schema.h"

namespace orvo::rules {
namespace {

using json::Value;

using orvo::testing::parse;

// The message of validating `value` against `schema`, or "" when it passes.
std::string outcome(std::string_view value, std::string_view schema) {
  Result<void> r = validate(parse(value), parse(schema));
  return r.ok() ? "" : r.message();
}

struct Case {
  const char* schema;
  const char* value;
  const char* message;  // "" when the value passes
};

void run(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c)
    EXPECT_EQ(outcome(c->value, c->schema), c->message) << "schema " << c->schema << "\nvalue " << c->value;
}

TEST(SchemaInterpreter, TypeConstAndEnumInThatOrder) {
  const Case table[] = {
      {R"({"type":"number"})", "1", ""},
      {R"({"type":"number"})", "-1", ""},
      {R"({"type":"number"})", "1.5", ""},
      {R"({"type":"number"})", "\"1\"", R"(rules : expected "number")"},
      {R"({"type":"integer"})", "1", R"(rules : expected "integer")"},
      {R"({"type":"null"})", "null", R"(rules : expected "null")"},
      {R"({"type":"boolean"})", "false", ""},
      {R"({"type":"boolean"})", "0", R"(rules : expected "boolean")"},
      {R"({"type":["string","number"]})", "1", ""},  // a non-text type is ignored
      {R"({"const":1})", "1.0", "rules : expected 1"},
      {R"({"const":1.0})", "1", "rules : expected 1.0"},
      {R"({"const":null})", "null", ""},
      {R"({"const":null})", "false", "rules : expected null"},
      {R"({"const":{"a":[1,"x"],"b":2}})", R"({"b":2,"a":[1,"x"]})", ""},
      {R"({"const":{"a":[1,"x"]}})", R"({"a":["x",1]})", R"(rules : expected {"a":[1,"x"]})"},
      {R"({"enum":["a",2,null]})", "null", ""},
      {R"({"enum":["a",2,null]})", "2.0", "rules : unsupported value 2.0"},
      {R"({"enum":["a",2,null]})", R"({"k":["v\"",1e20]})", R"(rules : unsupported value {"k":["v\"",1e+20]})"},
      {R"({"enum":[]})", "1", "rules : unsupported value 1"},
      {R"({"enum":"a"})", "\"b\"", ""},  // not an array: ignored
      {R"({"type":"string","const":"a","enum":["b"]})", "5", R"(rules : expected "string")"},
      {R"({"type":"string","const":"a","enum":["b"]})", "\"c\"", R"(rules : expected "a")"},
      {R"({"type":"string","const":"a","enum":["b"]})", "\"a\"", R"(rules : unsupported value "a")"},
  };
  run(std::begin(table), std::end(table));
}

TEST(SchemaInterpreter, StringsCountScalarValuesAndStopThere) {
  const Case table[] = {
      {R"({"minLength":2})", "\"\u00e9\"", "rules : string too short"},  // two bytes, one character
      {R"({"minLength":2})", "\"\u00e9\u00e9\"", ""},
      {R"({"minLength":2})", "\"\xF0\x9F\x98\x80\"", "rules : string too short"},  // four bytes, one character
      {R"({"minLength":0})", "\"\"", ""},
      {R"({"minLength":1})", "\"\"", "rules : string too short"},
      {R"({"minLength":-1})", "\"\"", ""},      // not a non-negative integer: ignored
      {R"({"minLength":1.0})", "\"\"", ""},     // a float is not an integer here
      {R"({"minLength":"1"})", "\"\"", ""},
      {R"({"minLength":5})", "[]", ""},          // applies to strings only
      // A string is done after its length: object and array keywords do not apply.
      {R"({"required":["a"],"items":{"type":"number"},"uniqueItems":true})", "\"x\"", ""},
  };
  run(std::begin(table), std::end(table));
}

TEST(SchemaInterpreter, ObjectsRequiredFirstThenMembersInValueOrder) {
  const Case table[] = {
      {R"({"required":["a","b"]})", R"({"b":1})", R"(rules : missing "a")"},
      {R"({"required":["a\"q"]})", R"({})", R"(rules : missing "a\"q")"},
      {R"({"required":["a",1]})", R"({})", R"(rules : missing "a")"},
      {R"({"required":["a",1]})", R"({"a":0})", "invalid schema required field"},
      {R"({"required":"a"})", R"({})", ""},  // not an array: ignored
      {R"({"required":["a"]})", "[]", ""},   // applies to objects only
      {R"({"required":["z"],"additionalProperties":false})", R"({"x":1})", R"(rules : missing "z")"},
      {R"({"properties":{"a":{"type":"string"}},"additionalProperties":false})", R"({"x":1,"a":1})",
       "rules : unknown field x"},
      {R"({"properties":{"a":{"type":"string"}},"additionalProperties":false})", R"({"a":1,"x":1})",
       R"(rules /a: expected "string")"},
      // "properties" wins over "additionalProperties" for the names it lists.
      {R"({"properties":{"a":{}},"additionalProperties":{"type":"number"}})", R"({"a":"s","b":"t"})",
       R"(rules /b: expected "number")"},
      {R"({"additionalProperties":true})", R"({"a":1})", ""},
      {R"({"additionalProperties":false})", R"({})", ""},
      {R"({"properties":[{"type":"string"}],"additionalProperties":false})", R"({"0":1})",
       "rules : unknown field 0"},
      // Names go into paths and messages as they stand.
      {R"({"additionalProperties":{"additionalProperties":false}})", R"({"a/b~0":{"q\"r":1}})",
       R"(rules /a/b~0: unknown field q"r)"},
      {R"({"properties":{"a":5}})", R"({"a":1})", ""},  // a schema node that is not an object
  };
  run(std::begin(table), std::end(table));
}

TEST(SchemaInterpreter, ArraysCheckEachElementBeforeComparingIt) {
  const char* unique_texts = R"({"items":{"type":"string"},"uniqueItems":true})";
  const char* unique = R"({"uniqueItems":true})";
  const Case table[] = {
      {unique_texts, R"(["a","b","c"])", ""},
      {unique_texts, R"(["a","b","a",1])", "rules : duplicate item"},
      {unique_texts, R"(["a",1,"a"])", R"(rules /1: expected "string")"},
      {unique_texts, R"([1,1])", R"(rules /0: expected "string")"},
      {unique, R"([1,1.0,"1",true,null,[1],{"a":1}])", ""},
      {unique, R"([0.0,-0.0])", "rules : duplicate item"},
      {unique, R"([{"a":1,"b":2},{"b":2,"a":1}])", "rules : duplicate item"},
      {unique, R"([[1,2],[2,1],[1,2]])", "rules : duplicate item"},
      {unique, R"(["x",null,"y",null])", "rules : duplicate item"},
      {unique, R"(["a","A","a\u0000","a"])", "rules : duplicate item"},
      {R"({"uniqueItems":"true"})", R"([1,1])", ""},
      {R"({"items":{"items":{"type":"number"}}})", R"([[1],[2,"x"]])", R"(rules /1/1: expected "number")"},
      {R"({"items":false})", R"([1])", ""},  // a schema node that is not an object
  };
  run(std::begin(table), std::end(table));
}

TEST(SchemaInterpreter, LongListsReportTheFirstBadElement) {
  // Repeats in long lists are found by sorting, yet the outcome must be that
  // of the element-by-element walk: whichever of a repeat and a non-string
  // comes first decides.
  std::string distinct = "[";
  for (int i = 0; i < 20000; ++i) distinct += "\"s" + std::to_string(i) + "\",";
  const char* schema = R"({"items":{"type":"string"},"uniqueItems":true})";
  EXPECT_EQ(outcome(distinct + "\"s7\",1]", schema), "rules : duplicate item");
  EXPECT_EQ(outcome(distinct + "1,\"s7\"]", schema), R"(rules /20000: expected "string")");
  EXPECT_EQ(outcome(distinct + "\"t\"]", schema), "");
}

TEST(SchemaInterpreter, ReferencesResolveAsPointersIntoTheRoot) {
  const Case table[] = {
      {R"({"properties":{"a":{"$ref":"#/$defs/s"}},"$defs":{"s":{"type":"string"}}})", R"({"a":1})",
       R"(rules /a: expected "string")"},
      // Every leading '#' goes; members beside "$ref" are ignored.
      {R"({"properties":{"a":{"$ref":"###/$defs/s","type":"number"}},"$defs":{"s":{"type":"string"}}})",
       R"({"a":"x"})", ""},
      // A chain of references, escapes and array indexes in the pointer.
      {R"({"items":{"$ref":"#/$defs/a~1b"},"$defs":{"a/b":{"$ref":"#/$defs/t~0/1"},"t~":[{},{"type":"boolean"}]}})",
       R"([true,2])", R"(rules /1: expected "boolean")"},
      // The root itself, recursively.
      {R"({"type":"array","items":{"$ref":"#"}})", R"([[],[[1]]])", R"(rules /1/0/0: expected "array")"},
      {R"({"$ref":"#/$defs/none"})", "1", "invalid schema reference"},
      {R"({"$ref":"#/$defs/t~0/01","$defs":{"t~":[{},{}]}})", "1", "invalid schema reference"},
      {R"({"$ref":"#/$defs/t~0/2","$defs":{"t~":[{},{}]}})", "1", "invalid schema reference"},
      {R"({"$ref":"#/$defs/a~2","$defs":{"a~2":{}}})", "1", "invalid schema reference"},
      {R"({"$ref":"$defs/s","$defs":{"s":{}}})", "1", "invalid schema reference"},
      {R"({"$ref":5,"type":"string"})", "1", R"(rules : expected "string")"},  // not a text: ignored
      // A reference that leads back to itself never resolves to a schema.
      {R"({"$ref":"#"})", "1", "invalid schema reference"},
      {R"({"properties":{"a":{"$ref":"#/nowhere"}}})", R"({"b":1})", ""},  // only followed when used
  };
  run(std::begin(table), std::end(table));
}

TEST(EmbeddedSchema, LooseFormDropsOnlyTheRootRequiredList) {
  Value partial = parse(R"({"units":{},"unused":{"role":"r"}})");
  EXPECT_EQ(validate_pack(partial).message(), R"(rules : missing "version")");
  EXPECT_EQ(validate_pack_loose(partial).message(), R"(rules /unused: missing "variants")");

  Value nested = parse(R"({"entities":{"light":{"cover":{}}}})");
  EXPECT_EQ(validate_pack_loose(nested).message(), R"(rules /entities/light/cover: missing "position")");

  EXPECT_TRUE(validate_pack_loose(parse("{}")).ok());
  EXPECT_EQ(validate_pack_loose(parse(R"({"version":1,"x":1})")).message(), "rules : unknown field x");
  EXPECT_EQ(validate_pack_loose(parse("[]")).message(), R"(rules : expected "object")");
}

TEST(EmbeddedSchema, RequiredMembersAreTheSeventeenInCheckingOrder) {
  // Layering picks the full or the loose schema by this list, and a pack
  // missing several members is told about the first of them in this order.
  const std::vector<std::string> expected = {
      "version",   "platforms", "entities",       "unused",         "templates",       "functions",
      "quirks",    "units",     "host_units",     "maps",           "features",        "constants",
      "cover_defaults", "cover_switches", "motion_defaults", "motion_property", "strategies"};
  EXPECT_EQ(required_members(), expected);
  Value pack = Value::object();
  for (const std::string& name : expected) {
    EXPECT_EQ(validate_pack(pack).message(), "rules : missing \"" + name + "\"");
    pack.set(name, name == "strategies" ? Value::array() : Value::object());
    if (name == "version") pack.set(name, Value(1));
    if (name == "unused") pack.set(name, parse(R"({"role":"x","variants":[]})"));
  }
  EXPECT_TRUE(validate_pack(pack).ok());
}

}  // namespace
}  // namespace orvo::rules
