// A driver read from a request it may take apart, and written from a driver
// that is dropped afterwards, must be exactly the driver read and written in
// place: same members, same number kinds, same messages on failure.
#include <gtest/gtest.h>

#include "json_support.h"

#include <string>
#include <utility>

#include "driver/record.h"
#include "json/writer.h"

namespace orvo::driver {
namespace {

using json::Value;
using orvo::testing::parse;

// Every nested record with members of its own: a plan with a role, a cover
// with roles, a motion with numbers of both kinds, bindings of a "dp" and a
// "layout" source, cover entries, switches, a machine, settings blocks.
const char* const full_driver = R"({"device":{"id":"d1","spec":[1,2.5,"x"]},"block":{"quirk":true},)"
    R"("plans":[{"platform":"cover","key":"curtain","identity":{"name":"Curtain"},)"
    R"("roles":{"pos":{"code":"percent_control","kind":"Integer","spec":{"min":0,"max":100,"scale":0,"step":1},"report_type":null}},)"
    R"("depends_on":["a","b"],"slot_kind":"delta","update_all":true,"config":{"device_class":"curtain","n":5.0}}],)"
    R"("assembly":{"descriptor":{"entities":[{"key":"curtain"}]},"bindings":{)"
    R"("position":{"source":{"kind":"dp","plan":0,"role":{"code":"percent_state","kind":"Integer","spec":{"max":100},"report_type":"sum"},"trigger":false,"send":{"x":1}},"writable":true,"total":2.5,"last_ts":17},)"
    R"("row":{"source":{"kind":"layout","plan":0,"row":3},"writable":false,"total":0,"last_ts":null}},)"
    R"("unsupported":["fault"],"covers":[[0,"curtain_","g1",true]]},)"
    R"("adapter":{"entries":{},"enum_ranges":{"mode":["a","b"]},"unsupported":{"9":"raw"},"remaps":{"pos":{"invert":true}}},)"
    R"("covers":[{"plan":0,"prefix":"curtain_","group":"g1","hazardous":false,"defaults":{"settle":5},)"
    R"("settings":{"settle":5.0,"invert_tilt":false},"cur":{"code":"percent_state","kind":"Integer","spec":{},"report_type":null},)"
    R"("setp":null,"ins":null,"tilt":null,"position_choice":true,"switches":["settle"],"words":{"open":"open"}}],)"
    R"("motions":[{"prop":"motion","group":"g1","command":"control","target_code":null,"position":"percent_state",)"
    R"("words":{"open":"open","close":"close","stop":"stop"},"invert":false,"settle":30,"mode":"inferred",)"
    R"("invert_report":true,"state":"opening","target":50.0,"by_word":false,"last":-3}],)"
    R"("delta":{"accept_passive":false},"switches":{"settle switch":[0,"settle"],"passive":[-1,"accept_passive"]},)"
    R"("own_blocks":[{"a":1},null],"timers":["c:settle"],"codes":{"switch":true,"temp":21.5},"dps":{"1":true},)"
    R"("values":{"position":40},"described":true,"linked":false,"synced":true,"seq":-4,)"
    R"("machines":[{"config":{"states":["a","b"],"initial":"a"},"state":{"s":"a","n":1.0}}],)"
    R"("rules_id":"home","rules_fingerprint":"sha256:00"})";

TEST(RecordTaking, ReadsAndWritesTheSameDriverAsInPlace) {
  const Value text = parse(full_driver);
  auto in_place = Driver::from_json(text);
  ASSERT_TRUE(in_place.ok()) << in_place.message();
  Value source = text;
  auto taken = Driver::from_json(std::move(source));
  ASSERT_TRUE(taken.ok()) << taken.message();

  const std::string expected = json::write(text);
  EXPECT_EQ(json::write(in_place->to_json()), expected);
  EXPECT_EQ(json::write(taken->to_json()), expected);
  EXPECT_EQ(json::write(std::move(*taken).to_json()), expected);
}

TEST(RecordTaking, FailsWithTheSameMessageAsInPlace) {
  // Each fault lies after members that taking has already moved out, so a
  // message built from what was moved would show here.
  struct Case {
    const char* from;  // replaced once in the full driver
    const char* to;
    const char* message;
  };
  const Case table[] = {
      {R"("rules_fingerprint":"sha256:00")", R"("rules_fingerprint":5)",
       "invalid type: integer `5`, expected a string"},
      {R"("linked":false)", R"("linked":"no")", R"(invalid type: string "no", expected a boolean)"},
      {R"("seq":-4,)", "", "missing field `seq`"},
      {R"("trigger":false)", R"("trigger":0)", "invalid type: integer `0`, expected a boolean"},
      {R"("last":-3)", R"("last":"far")", R"(invalid type: string "far", expected a number)"},
      {R"(,"state":{"s":"a","n":1.0}})", "}", "missing field `state`"},
  };
  for (const Case& c : table) {
    std::string text = full_driver;
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, std::string(c.from).size(), c.to);
    const Value v = parse(text);
    auto in_place = Driver::from_json(v);
    Value source = v;
    auto taken = Driver::from_json(std::move(source));
    ASSERT_FALSE(in_place.ok()) << c.to;
    ASSERT_FALSE(taken.ok()) << c.to;
    EXPECT_EQ(in_place.message(), c.message) << c.to;
    EXPECT_EQ(taken.message(), in_place.message()) << c.to;
    EXPECT_EQ(taken.kind(), in_place.kind()) << c.to;
  }
}

}  // namespace
}  // namespace orvo::driver
