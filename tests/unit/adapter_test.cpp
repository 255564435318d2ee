// The adapter's toggle of a code's inversion, which only driver creation
// reaches: each call flips "invert", and an Integer point also gets its
// bounds from the spec's values (not normalised).
#include <gtest/gtest.h>

#include "json_support.h"

#include "adapter/adapter.h"
#include "json/writer.h"

namespace orvo::adapter {
namespace {

using orvo::testing::parse;

TEST(ToggleInvert, FlipsAndRecordsIntegerBounds) {
  json::Value device = parse(R"({
    "status_range": {"percent": {"type": "value", "values": "{\"min\":\"0\",\"max\":100}"}},
    "function": {"percent": {"type": "Boolean"}, "control": {"type": "Enum", "values": {"range": ["a"]}}}})");
  Adapter adapter;
  toggle_invert(adapter, "percent", device);
  EXPECT_EQ(json::write(adapter.remaps), R"({"percent":{"invert":true,"bounds":["0",100]}})");
  toggle_invert(adapter, "percent", device);
  EXPECT_EQ(json::write(adapter.remaps), R"({"percent":{"invert":false,"bounds":["0",100]}})");
  // A point only in "function", not an Integer: no bounds.
  toggle_invert(adapter, "control", device);
  EXPECT_EQ(json::write(adapter.remaps.get("control")), R"({"invert":true})");
  // An existing remap keeps its other members and its place.
  adapter.remaps.set("mode", parse(R"({"alias": {"1": "a"}, "invert": 0})"));
  toggle_invert(adapter, "mode", device);
  EXPECT_EQ(json::write(adapter.remaps.get("mode")), R"({"alias":{"1":"a"},"invert":true})");
}

TEST(ToggleInvert, MissingValuesGiveNullBounds) {
  json::Value device = parse(R"({"status_range": {"n": {"type": "Integer"}}})");
  Adapter adapter;
  toggle_invert(adapter, "n", device);
  EXPECT_EQ(json::write(adapter.remaps), R"({"n":{"invert":true,"bounds":[null,null]}})");
}

}  // namespace
}  // namespace orvo::adapter
