// Writing a setting switch into a driver. No operation reaches write_switch
// yet (commands come through "handle"), so its contract is held here,
// including the switches creation never makes: a negative target without
// "delta" and a cover index out of range.
#include <gtest/gtest.h>

#include "json_support.h"

#include <cstdint>
#include <string>

#include "driver/record.h"
#include "driver/settings.h"
#include "json/writer.h"

namespace orvo::driver {
namespace {

using json::Value;

using orvo::testing::parse;

// A driver with one cover (settings {"settle":5,"invert_tilt":false}) and,
// when `with_delta`, the delta settings {"accept_passive":false}.
Driver make_driver(bool with_delta) {
  std::string text = R"({"device":{},"block":null,"plans":[],
    "assembly":{"descriptor":null,"bindings":{},"unsupported":[],"covers":[]},
    "adapter":{"entries":{},"enum_ranges":{},"unsupported":{},"remaps":{}},
    "covers":[{"plan":0,"prefix":"","group":null,"hazardous":false,"defaults":{},
      "settings":{"settle":5,"invert_tilt":false},"cur":null,"setp":null,"ins":null,"tilt":null,
      "position_choice":false,"switches":[],"words":null}],
    "motions":[],"delta":)";
  text += with_delta ? R"({"accept_passive":false})" : "null";
  text += R"(,"switches":{},"own_blocks":[],"timers":[],"codes":{},"dps":{},"values":{},
    "described":false,"linked":false,"synced":false,"seq":0,"machines":[],"rules_id":"","rules_fingerprint":""})";
  auto driver = Driver::from_json(parse(text));
  EXPECT_TRUE(driver.ok()) << (driver.ok() ? "" : driver.message());
  return driver.ok() ? std::move(*driver) : Driver{};
}

TEST(WriteSwitch, WritesTheSettingItMirrors) {
  struct Case {
    bool with_delta;
    std::int64_t target;
    const char* key;
    const char* value;
    bool written;
    const char* delta;     // "delta" afterwards, "null" for none
    const char* settings;  // the cover's "settings" afterwards
  };
  const char* const untouched = R"({"settle":5,"invert_tilt":false})";
  const Case table[] = {
      // A negative target is "delta": replaced in place, or added at the end.
      {true, -1, "accept_passive", "true", true, R"({"accept_passive":true})", untouched},
      {true, -7, "window", "3", true, R"({"accept_passive":false,"window":3})", untouched},
      // Target 0 is the first cover: replaced in place, or added at the end.
      {true, 0, "settle", "5.0", true, R"({"accept_passive":false})",
       R"({"settle":5.0,"invert_tilt":false})"},
      {false, 0, "invert_control", "true", true, "null",
       R"({"settle":5,"invert_tilt":false,"invert_control":true})"},
      // Targets creation never makes: nothing is written, nothing fails.
      {false, -1, "accept_passive", "true", false, "null", untouched},
      {false, INT64_MIN, "accept_passive", "true", false, "null", untouched},
      {true, 1, "settle", "9", false, R"({"accept_passive":false})", untouched},
      {true, INT64_MAX, "settle", "9", false, R"({"accept_passive":false})", untouched},
      // 2^32: an index that would wrap to 0 in 32 bits is still out of range.
      {true, 4294967296, "settle", "9", false, R"({"accept_passive":false})", untouched},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(std::to_string(c.target) + " " + c.key);
    Driver driver = make_driver(c.with_delta);
    EXPECT_EQ(write_switch(driver, Switch{c.target, c.key}, parse(c.value)), c.written);
    EXPECT_EQ(json::write(driver.delta ? *driver.delta : Value()), c.delta);
    EXPECT_EQ(json::write(driver.covers[0].settings), c.settings);
  }
}

}  // namespace
}  // namespace orvo::driver
