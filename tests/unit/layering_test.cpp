// Layer application at every depth and the bookkeeping of merge_rules that
// the case table tests/cases/merge_rules.jsonl does not show on its own.
#include <gtest/gtest.h>

#include "json_support.h"

#include <string>

#include "json/reader.h"
#include "json/writer.h"
#include "rules/layering.h"

namespace orvo::rules {
namespace {

using json::Value;

using orvo::testing::parse;

// Results are compared as text, so that member order and number kinds count.
TEST(ApplyLayer, PatchesAtEveryDepth) {
  struct Case {
    const char* target;
    const char* layer;
    const char* result;
  };
  const Case table[] = {
      // A layer that is not an object replaces the target, whatever it was.
      {R"({"a":1})", "[1]", "[1]"},
      {R"({"a":1})", "null", "null"},
      {"5", R"({"a":1})", R"({"a":1})"},
      {"[1]", "{}", "{}"},
      // Merge: existing members keep their place, new ones go last.
      {R"({"a":1,"b":2})", R"({"c":3,"a":{"x":1}})", R"({"a":{"x":1},"b":2,"c":3})"},
      {R"({"a":{"b":{"c":1,"d":2}}})", R"({"a":{"b":{"d":3,"e":4}}})", R"({"a":{"b":{"c":1,"d":3,"e":4}}})"},
      {R"({"a":[1,2]})", R"({"a":[3]})", R"({"a":[3]})"},
      {R"({"a":1})", R"({"a":1.0})", R"({"a":1.0})"},
      // Delete: the last member moves into the gap, at any depth.
      {R"({"x":1,"y":2,"z":3})", R"({"x":{"$delete":true}})", R"({"z":3,"y":2})"},
      {R"({"a":{"p":1,"q":2,"r":3}})", R"({"a":{"p":{"$delete":true},"r":{"$delete":true}}})", R"({"a":{"q":2}})"},
      {R"({"a":1})", R"({"b":{"$delete":true}})", R"({"a":1})"},
      {R"({"a":5})", R"({"a":{"b":{"$delete":true}}})", R"({"a":{}})"},
      // Not deletions: other values, other members.
      {R"({"a":1})", R"({"a":{"$delete":false}})", R"({"a":{"$delete":false}})"},
      {R"({"a":{"k":1}})", R"({"a":{"$delete":true,"x":1}})", R"({"a":{"k":1,"$delete":true,"x":1}})"},
      {R"({"a":1})", R"({"$delete":true})", R"({"a":1,"$delete":true})"},
      // Append: copies of the elements onto an array, or the array itself.
      {R"({"a":[1]})", R"({"a":{"$append":[2,[3]]}})", R"({"a":[1,2,[3]]})"},
      {R"({"a":"s","b":2})", R"({"a":{"$append":[1]}})", R"({"a":[1],"b":2})"},
      {R"({"b":2})", R"({"a":{"$append":[]}})", R"({"b":2,"a":[]})"},
      {R"({"a":{"b":[1]}})", R"({"a":{"b":{"$append":[1]}}})", R"({"a":{"b":[1,1]}})"},
      // Not appends.
      {R"({"a":[1]})", R"({"a":{"$append":2}})", R"({"a":{"$append":2}})"},
      {R"({"a":[1]})", R"({"a":{"$append":[2],"b":0}})", R"({"a":{"$append":[2],"b":0}})"},
      // Markers inside a value that is set whole are data.
      {R"({"a":1})", R"({"a":[{"$delete":true}]})", R"({"a":[{"$delete":true}]})"},
      // A marker below a member that does not exist yet.
      {R"({})", R"({"a":{"b":{"$delete":true},"c":{"$append":[1]}}})", R"({"a":{"c":[1]}})"},
  };
  for (const Case& c : table) {
    Value target = parse(c.target);
    apply_layer(target, parse(c.layer));
    EXPECT_EQ(json::write(target), c.result) << c.target << " + " << c.layer;
  }
}

TEST(ApplyLayer, AppendedElementsAreCopies) {
  Value layer = parse(R"({"a":{"$append":[{"k":1}]}})");
  Value target = parse(R"({"a":[]})");
  apply_layer(target, layer);
  apply_layer(target, layer);
  target.find("a")->items()[0].set("k", Value(2));
  EXPECT_EQ(json::write(target), R"({"a":[{"k":2},{"k":1}]})");
  EXPECT_EQ(json::write(layer), R"({"a":{"$append":[{"k":1}]}})");
}

const char* const minimal_pack =
    R"({"version":1,"platforms":{},"entities":{},"unused":{"role":"x","variants":[]},"templates":{},)"
    R"("functions":{},"quirks":{},"units":{},"host_units":{},"maps":{},"features":{},"constants":{},)"
    R"("cover_defaults":{},"cover_switches":{},"motion_defaults":{},"motion_property":{},"strategies":[]})";


TEST(MergeRules, TolerantModeRollsBackAFailedLayerCompletely) {
  // The failing layer first changes members that are valid on their own
  // (a merge, a delete, an append) and only then breaks the pack.
  Value base = parse(minimal_pack);
  Value layers = parse(
      R"([{"units":{"a":1,"b":2}},
          {"units":{"a":{"$delete":true},"c":3},"strategies":{"$append":["s"]},"maps":{"m":1},"version":2},
          {"maps":{"n":1}}])");
  Result<Value> merged = merge_rules(base, true, layers.items());
  ASSERT_TRUE(merged.ok()) << merged.message();
  const Value& result = *merged;
  EXPECT_EQ(json::write(result.get("rules").get("units")), R"({"a":1,"b":2})");
  EXPECT_EQ(json::write(result.get("rules").get("strategies")), "[]");
  EXPECT_EQ(json::write(result.get("rules").get("maps")), R"({"n":1})");
  EXPECT_EQ(json::write(result.get("sources")), R"(["layer 0","layer 2"])");
  EXPECT_EQ(json::write(result.get("warnings")), R"(["layer 1: rules /version: expected 1"])");
}

TEST(MergeRules, LeavesTheBaseAndTheLayersUntouched) {
  // Normal mode patches its own copy of the base in place; the base and the
  // layers it was given must come out as they went in.
  Value base = parse(minimal_pack);
  Value layers = parse(R"([{"units":{"a":1}},{"units":{"a":{"$delete":true},"b":{"$append":[1]}}}])");
  std::string base_before = json::write(base);
  std::string layers_before = json::write(layers);
  Result<Value> merged = merge_rules(base, false, layers.items());
  ASSERT_TRUE(merged.ok()) << merged.message();
  EXPECT_EQ(json::write(merged->get("rules").get("units")), R"({"b":[1]})");
  EXPECT_EQ(json::write(base), base_before);
  EXPECT_EQ(json::write(layers), layers_before);
}

}  // namespace
}  // namespace orvo::rules
