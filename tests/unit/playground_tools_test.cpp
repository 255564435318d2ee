// The playground's authoring call (authoring/playground.h): lint findings
// placed in the text the author edits (a whole pack, or a layer over a
// base), the place of a rule error, the trace of an expression as the
// command line prints it, and refusals for requests it cannot serve.
#include <gtest/gtest.h>

#include <string>

#include "authoring/playground.h"
#include "json/reader.h"
#include "json/writer.h"

namespace {

using orvo::json::Value;

// A small pack with one mistake: the "gett" of line 7.
const char* const pack_text = R"({
  "version": 1,
  "platforms": {"switch": {"table": "switch", "categories": {"kg": [{"key": "switch", "name": "Switch"}]}}},
  "entities": {
    "switch": {
      "variants": [{"steps": [{"role": "on", "codes": ["switch_1"], "types": ["Boolean"], "prefer": "function"}]}],
      "state": {"fields": {"on": {"op": "gett", "path": "values.on"}}},
      "actions": {},
      "layout": []
    }
  },
  "unused": {"role": "value", "variants": []},
  "templates": {}, "functions": {},
  "quirks": {}, "units": {}, "host_units": {}, "maps": {}, "features": {},
  "constants": {}, "cover_defaults": {}, "cover_switches": {}, "motion_defaults": {}, "motion_property": {},
  "strategies": ["default"]
})";
// JSON Pointer to the mistaken value in `pack_text`, shared by the lint and locate tests. Renaming
// or moving the `on` field of the pack means changing this too.
const char* const gett_pointer = "/entities/switch/state/fields/on/op";

// Sends one request and reads the answer back as JSON. A response that does not parse is recorded
// with EXPECT, since ASSERT cannot be used in a function that returns a value, and a null Value is
// returned for the caller's own checks to fail on.
Value ask(const std::string& request) {
  std::string response = orvo::authoring::playground_request(request);
  auto value = orvo::json::read(response);
  EXPECT_TRUE(value) << response;
  return value ? std::move(value).value() : Value();
}

// Writes text as a quoted, escaped JSON string, so that a pack with its own quotes and newlines
// can be spliced into a request as one member.
std::string json_text(std::string_view text) { return orvo::json::write(Value(text)); }

// The finding at `pointer`, or null.
const Value* finding_at(const Value& response, std::string_view pointer) {
  // The result points into `response`, so callers keep the response in a local for as long as they
  // use the finding.
  for (const Value& f : response.get("findings").items())
    if (f.get("pointer").as_string() == pointer) return &f;
  return nullptr;
}

TEST(PlaygroundTools, LintPlacesFindingsInThePackText) {
  // Without a "pack" member the text is linted as a whole pack, not as a layer.
  Value response = ask(R"({"tool":"lint","text":)" + json_text(pack_text) + "}");
  ASSERT_TRUE(response.get("ok").as_bool());
  const Value* f = finding_at(response, gett_pointer);
  ASSERT_NE(f, nullptr) << orvo::json::write(response);
  EXPECT_EQ(f->get("line").as_uint(), 7u);
  // Columns count from 1 and name the opening quote of the value: six spaces, then `"state":
  // {"fields": {"on": {"op": ` fill columns 7 to 40, so `"gett"` starts at 41.
  EXPECT_EQ(f->get("column").as_uint(), 41u);
  EXPECT_EQ(f->get("severity").as_string(), "error");
  EXPECT_EQ(f->get("message").as_string(), "unknown expression op \"gett\"");
  // Every finding has the five members, in order.
  for (const Value& each : response.get("findings").items()) {
    // The size is asserted first because the next two checks index the first and the fifth member.
    ASSERT_EQ(each.size(), 5u);
    EXPECT_EQ(each.members()[0].key(), "line");
    EXPECT_EQ(each.members()[4].key(), "message");
  }
}

TEST(PlaygroundTools, LintOfALayerPlacesFindingsInTheLayerOrAroundIt) {
  // The layer's text names the mistake itself, only the entity around it,
  // or nothing of it: the line is the mistake's, the entity's, or none.
  struct Case {
    const char* layer;
    unsigned line;
    unsigned column;
  };
  const Case cases[] = {
      {"{\n  \"entities\": {\n    \"switch\": {\n      \"state\": {\"fields\": {\"on\": {\"op\": \"gett\"}}}\n    }\n  }\n}",
       4, 41},
      {"{\n  \"entities\": {\"switch\": {}}\n}", 2, 26},
      {"{}", 0, 0},
  };
  auto pack = orvo::json::read(pack_text);
  ASSERT_TRUE(pack);
  // The base carries the mistake in every case, so even the layer `{}` yields a finding at the
  // same pointer; just its place in the layer's text differs.
  for (const Case& c : cases) {
    Value response =
        ask(R"({"tool":"lint","text":)" + json_text(c.layer) + R"(,"pack":)" + orvo::json::write(*pack) + "}");
    const Value* f = finding_at(response, gett_pointer);
    ASSERT_NE(f, nullptr) << c.layer;
    EXPECT_EQ(f->get("line").as_uint(), c.line) << c.layer;
    EXPECT_EQ(f->get("column").as_uint(), c.column) << c.layer;
  }
}

TEST(PlaygroundTools, LintOfTextThatIsNotJsonGivesTheReadersPlace) {
  // The `\n` inside the raw string is a JSON escape, so the linted text has three lines. On the
  // second, column 14 is the `2`, the character met where a comma or bracket was due.
  Value response = ask(R"({"tool":"lint","text":"{\n  \"maps\": [1 2]\n}"})");
  ASSERT_EQ(response.get("findings").size(), 1u) << orvo::json::write(response);
  const Value& f = response.get("findings")[0];
  EXPECT_EQ(f.get("line").as_uint(), 2u);
  EXPECT_EQ(f.get("column").as_uint(), 14u);
  EXPECT_EQ(f.get("severity").as_string(), "error");
  EXPECT_EQ(f.get("message").as_string(), "expected `,` or `]`");
}

TEST(PlaygroundTools, LocateGivesARuleErrorsPointerAndLine) {
  auto pack = orvo::json::read(pack_text);
  ASSERT_TRUE(pack);
  // Ends right after `"message":`, so both requests below add their own message and text to the
  // same pack and null driver.
  const std::string prefix = R"({"tool":"locate","pack":)" + orvo::json::write(*pack) + R"(,"driver":null,"message":)";
  // The message is the evaluator's wording, with gett unquoted, while lint reports the same
  // mistake with the name in quotes.
  Value found = ask(prefix + R"("unknown expression op gett","text":)" + json_text(pack_text) + "}");
  const Value& place = found.get("place");
  ASSERT_TRUE(place.is_object()) << orvo::json::write(found);
  EXPECT_EQ(place.get("pointer").as_string(), gett_pointer);
  EXPECT_EQ(place.get("line").as_uint(), 7u);
  EXPECT_FALSE(place.get("exact").as_bool());  // found by lint, without a driver
  EXPECT_NE(place.get("description").as_string().find("gett"), std::string::npos);
  // An error no rule raises has no place.
  Value none = ask(prefix + R"("no such thing","text":)" + json_text(pack_text) + "}");
  // Finding nothing is still an answered request: `ok` stays true and the null place carries the
  // result.
  EXPECT_TRUE(none.get("ok").as_bool());
  EXPECT_TRUE(none.get("place").is_null());
}

// The guide's context for expressions: a probe entity and a lamp's plan.
const char* const trace_context =
    R"("pack":{"entities":{"probe":{"state":{"fields":{}}}},"functions":{}},)"
    R"("plan":{"platform":"probe","key":"lamp","identity":{},"roles":{)"
    R"("switch":{"code":"switch_led","kind":"Boolean","spec":{},"report_type":null}},)"
    R"("depends_on":["switch_led"],"slot_kind":null,"update_all":false,"config":{}},)"
    R"("status":{"switch_led":true},"total":2.5)";

TEST(PlaygroundTools, TraceReadsAsTheCommandLinePrintsIt) {
  // The expression travels as a string of JSON text, not as nested JSON, which lets the tool
  // report lines and columns as the author typed them.
  Value ok = ask(std::string(R"({"tool":"trace",)") + trace_context + R"(,"expression":)" +
                 json_text(R"({"op": "if", "condition": {"op": "get", "path": "values.switch"}, "then": "on", "else": "off"})") +
                 "}");
  // Each operation costs one unit and the literal "on" costs none, so 1000000 - 2 = 999998. The
  // `if` line comes first but shows the same figure as the `get` under it, because its budget is
  // taken once its operands are done.
  EXPECT_EQ(ok.get("trace").as_string(),
            "if  => \"on\"  [budget left 999998]\n"
            "  get  => true  [budget left 999998]\n"
            "2 operations evaluated, budget used 2 of 1000000\n");
  EXPECT_EQ(ok.find("error"), nullptr);
  Value total = ask(std::string(R"({"tool":"trace",)") + trace_context + R"(,"expression":)" +
                    json_text(R"({"op": "get", "path": "total"})") + "}");
  // Twelve characters cover the operation and its value, the request's "total", and leave the
  // budget out of the comparison.
  EXPECT_EQ(total.get("trace").as_string().substr(0, 12), "get  => 2.5 ");

  Value failed = ask(std::string(R"({"tool":"trace",)") + trace_context + R"(,"expression":)" +
                     json_text("{\"op\": \"add\", \"args\": [1,\n  {\"op\": \"gett\"}]}") + "}");
  // An expression that fails is a result of the trace, not a refused request, so `ok` is true and
  // the error stands beside the trace up to that point.
  EXPECT_TRUE(failed.get("ok").as_bool());
  EXPECT_EQ(failed.get("error").as_string(), "unknown expression op gett");
  EXPECT_EQ(failed.get("raised_by").as_string(), "the gett operation at /args/1 (line 2 column 3)");
  EXPECT_NE(failed.get("trace").as_string().find("  gett  error: unknown expression op gett"), std::string::npos)
      << failed.get("trace").as_string();
}

TEST(PlaygroundTools, RequestsItCannotServeAreRefusedWithAMessage) {
  struct Case {
    std::string request;
    std::string error;
  };
  // The truncated expression is the five characters `{"op"`, hence column 5. In the last row the
  // expression `1` is valid, so the error reported is the plan's.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]", "no such tool: the tools are lint, locate and trace"},
      {R"({"tool":"format"})", "no such tool: the tools are lint, locate and trace"},
      {R"({"tool":"lint","text":5})", "lint wants the pack's text in \"text\""},
      {R"({"tool":"locate","text":"{}"})", "locate wants the error in \"message\" and the pack's text in \"text\""},
      {R"({"tool":"trace","expression":"{\"op\""})", "expression: EOF while parsing an object at line 1 column 5"},
      {R"({"tool":"trace","expression":"1","plan":[]})", "plan: invalid length 0, expected struct Plan with 8 elements"},
  };
  for (const Case& c : cases) {
    Value response = ask(c.request);
    EXPECT_FALSE(response.get("ok").as_bool()) << c.request;
    EXPECT_EQ(response.get("error").as_string(), c.error) << c.request;
  }
}

TEST(PlaygroundTools, HostileDocumentsGetFindingsNeverAFault) {
  // Deep nesting past the reader's limit, a pack of the wrong shape as the
  // layered pack, and a locate with a driver of the wrong shape.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  Value deep_lint = ask(R"({"tool":"lint","text":)" + json_text(deep) + "}");
  ASSERT_EQ(deep_lint.get("findings").size(), 1u);
  EXPECT_EQ(deep_lint.get("findings")[0].get("line").as_uint(), 1u);
  Value shapeless = ask(R"({"tool":"lint","text":"{\"a\": 1}","pack":[1,{"entities":5}]})");
  EXPECT_TRUE(shapeless.get("ok").as_bool()) << orvo::json::write(shapeless);
  EXPECT_FALSE(shapeless.get("findings").empty());
  // Here the text is unreadable JSON as well, and the request must still be answered with `ok`.
  Value odd = ask(R"({"tool":"locate","message":"unknown expression op x","pack":{"entities":[]},"text":"[","driver":{"plans":5}})");
  EXPECT_TRUE(odd.get("ok").as_bool()) << orvo::json::write(odd);
}

}  // namespace
