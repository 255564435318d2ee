// Covers: building a cover from its assembly entry, the applicability of
// every setting key, reading the position from the set-position point, the
// inversions on the adapter's remaps (with the open/close swap through the
// alias) and the setting switches. Every table row is one case; results are
// compared as written JSON.
#include <gtest/gtest.h>

#include "json_support.h"

#include <sstream>
#include <string>
#include <vector>

#include "driver/covers.h"
#include "json/writer.h"

namespace orvo::driver {
namespace {

using json::Value;
using orvo::testing::parse;

// The spec is given as JSON text and parsed here. Left out, it becomes a JSON null, which is what
// the Boolean roles of these tests carry. The fourth member of the role stays an empty Value.
data::Role role(const char* code, const char* kind, const char* spec = "null") {
  return data::Role{code, kind, parse(spec), Value()};
}

// The roles a cover plan may have, by role name.
const char* const kIntegerSpec = R"({"min":0,"max":100,"scale":0,"step":1})";
// The words here are the ones the default word map of InversionRow uses, so an Enum instruction
// built with this spec can be swapped through "std" unless a row replaces the range with
// with_ins_spec.
const char* const kEnumSpec = R"({"range":["open","close","stop"]})";

// Builds a plan from role names separated by spaces. A name that matches none of the lines below
// is dropped without an error, so a misspelt role shows up as a null role in the expected text.
// The default platform "blind" is the key under "entities" where the tests put their cover
// description; another platform finds no description there.
plan::Plan plan_with(const std::string& names, const char* platform = "blind") {
  plan::Plan plan;
  plan.platform = platform;
  std::istringstream in(names);
  for (std::string name; in >> name;) {
    if (name == "percent_state") plan.roles.put(name, role("cur_pos", "Integer", kIntegerSpec));
    if (name == "percent_control") plan.roles.put(name, role("set_pos", "Integer", kIntegerSpec));
    // Deliberately the same code as "percent_control": two role names then lead to one data point,
    // which is how a row gets a position and a target that differ by name but not by code, and so
    // a position_choice of false.
    if (name == "same_position") plan.roles.put(name, role("set_pos", "Integer", kIntegerSpec));
    if (name == "control") plan.roles.put(name, role("control", "Enum", kEnumSpec));
    // Shares the code "control" with the Enum role above but has the kind Boolean and no spec.
    if (name == "switch") plan.roles.put(name, role("control", "Boolean"));
    if (name == "angle") plan.roles.put(name, role("angle", "Integer", kIntegerSpec));
  }
  return plan;
}

// An absent role is written as null rather than as an empty text, so the expected JSON tells "no
// role" from a role with an empty code.
Value code_or_null(const std::optional<data::Role>& r) { return r ? Value(r->code) : Value(); }

// A cover with its roles written as their codes.
std::string summary(const Cover& c) {
  // The members are appended in a fixed order and the result is compared as text, so each expected
  // string has to list them in this same order. The switches of the cover are not part of the
  // text; CoverBuild checks them separately.
  Value out = Value::object();
  out.append_new("plan", Value(c.plan));
  out.append_new("prefix", Value(c.prefix));
  out.append_new("group", c.group ? Value(*c.group) : Value());
  out.append_new("hazardous", Value(c.hazardous));
  // Defaults and settings are written with their own member order, so the expected strings also
  // pin where a key such as "infer_motion" lands, not just its value.
  out.append_new("defaults", c.defaults);
  out.append_new("settings", c.settings);
  out.append_new("cur", code_or_null(c.cur));
  out.append_new("setp", code_or_null(c.setp));
  out.append_new("ins", code_or_null(c.ins));
  out.append_new("tilt", code_or_null(c.tilt));
  out.append_new("position_choice", Value(c.position_choice));
  out.append_new("words", c.words);
  return json::write(out);
}

// A cover made directly from role codes ("" for an absent role).
Cover cover_of(const char* cur, const char* setp, const char* ins, const char* settings = "{}",
               const char* ins_kind = "Enum") {
  // Bypasses build_cover: the roles and settings are exactly what the caller gives, with no pack
  // defaults and no "infer_motion" added. A settings text of "{}" therefore means that no setting
  // exists, which is not the state build_cover produces.
  Cover c;
  if (*cur != '\0') c.cur = role(cur, "Integer", kIntegerSpec);
  if (*setp != '\0') c.setp = role(setp, "Integer", kIntegerSpec);
  // Only an Enum instruction gets a range of words. Other kinds, such as Boolean, get a null spec.
  if (*ins != '\0') c.ins = role(ins, ins_kind, std::string_view(ins_kind) == "Enum" ? kEnumSpec : "null");
  c.settings = parse(settings);
  // Has to come after cur and setp are filled, since codes_differ compares those two roles. With
  // "p" and "t" the choice is true; with "p" and "p", or with one of them absent, it is false.
  c.position_choice = codes_differ(c);
  return c;
}

// --- build cover ------------------------------------------------------------------

struct BuildRow {
  // One call of build_cover. The texts are JSON except for the name and the role names, and the
  // expected text is the output of summary().
  const char* name;
  const char* description;  // entities.blind.cover
  const char* roles;        // role names of plan 0
  CoverEntry entry;
  const char* defaults;  // the pack's "cover_defaults"; nullptr: absent
  // The user's overrides as a whole; the part that concerns covers sits under their "cover"
  // member.
  const char* overrides;
  // Becomes the default of "infer_motion": true gives true, false gives false, whatever the pack's
  // own defaults say about that key.
  bool device_settings;
  const char* expected;
};

// Checks the whole written cover in each row, so a change to one step of build_cover cannot slip
// past in a field the row is not about. The steps are: find the description for the plan's
// platform, resolve role names against the plan, set "infer_motion" in the defaults, then lay the
// overrides over a copy of them to get the settings.
TEST(CoverBuild, FromEntryPlanPackAndOverrides) {
  // "position" is a list tried from left to right, and the first name the plan has wins. With
  // "percent_state" present the position is "cur_pos"; without it the next name gives "set_pos",
  // the same code as the target. "target", "instruction" and "tilt" take one name each, and
  // "words" is carried over as it stands.
  const char* full = R"({"position":["percent_state","percent_control"],"target":"percent_control",)"
                     R"("instruction":"control","tilt":"angle","words":["std","alt"]})";
  const char* all = "percent_state percent_control control angle";
  // Plan 0, no prefix, no group, not hazardous: the entry for rows that are about something else.
  const CoverEntry plain{0, "", std::nullopt, false};
  // Settings start from the defaults, and an override counts only if its key is already there. In
  // the ungrouped layer row "settle" goes from 0 to 4 and "unknown" is dropped. "infer_motion" is
  // taken although the pack does not name it, because it joins the defaults before the overrides
  // are read; the defaults keep false while the settings show true.
  const BuildRow table[] = {
      {"every role", full, all, plain, R"({"invert_position":false,"settle":0})", "{}", true,
       R"({"plan":0,"prefix":"","group":null,"hazardous":false,)"
       R"("defaults":{"invert_position":false,"settle":0,"infer_motion":true},)"
       R"("settings":{"invert_position":false,"settle":0,"infer_motion":true},)"
       R"("cur":"cur_pos","setp":"set_pos","ins":"control","tilt":"angle","position_choice":true,)"
       R"("words":["std","alt"]})"},
      {"entry members are kept", full, all, CoverEntry{0, "b_", "blinds", true}, "{}", "{}", false,
       R"({"plan":0,"prefix":"b_","group":"blinds","hazardous":true,"defaults":{"infer_motion":false},)"
       R"("settings":{"infer_motion":false},"cur":"cur_pos","setp":"set_pos","ins":"control",)"
       R"("tilt":"angle","position_choice":true,"words":["std","alt"]})"},
      {"position falls back to the next name", full, "percent_control control", plain, "{}", "{}", true,
       R"({"plan":0,"prefix":"","group":null,"hazardous":false,"defaults":{"infer_motion":true},)"
       R"("settings":{"infer_motion":true},"cur":"set_pos","setp":"set_pos","ins":"control","tilt":null,)"
       R"("position_choice":false,"words":["std","alt"]})"},
      {"position as one name, other members not texts",
       R"({"position":"percent_state","target":["percent_control"],"instruction":5,"words":"std"})", all,
       plain, "{}", "{}", true,
       R"({"plan":0,"prefix":"","group":null,"hazardous":false,"defaults":{"infer_motion":true},)"
       R"("settings":{"infer_motion":true},"cur":"cur_pos","setp":null,"ins":null,"tilt":null,)"
       R"("position_choice":false,"words":"std"})"},
      {"position list skips non-texts and unknown names",
       R"({"position":[1,"nope",null,"percent_control"],"target":"percent_state"})", all, plain, "{}", "{}",
       true, R"({"plan":0,"prefix":"","group":null,"hazardous":false,"defaults":{"infer_motion":true},)"
       R"("settings":{"infer_motion":true},"cur":"set_pos","setp":"cur_pos","ins":null,"tilt":null,)"
       R"("position_choice":true,"words":null})"},
      {"same code for position and target", R"({"position":"same_position","target":"percent_control"})",
       "same_position percent_control", plain, "{}", "{}", true,
       R"({"plan":0,"prefix":"","group":null,"hazardous":false,"defaults":{"infer_motion":true},)"
       R"("settings":{"infer_motion":true},"cur":"set_pos","setp":"set_pos","ins":null,"tilt":null,)"
       R"("position_choice":false,"words":null})"},
      {"no cover description", "null", all, plain, "{}", "{}", true,
       R"({"plan":0,"prefix":"","group":null,"hazardous":false,"defaults":{"infer_motion":true},)"
       R"("settings":{"infer_motion":true},"cur":null,"setp":null,"ins":null,"tilt":null,)"
       R"("position_choice":false,"words":null})"},
      {"plan index out of range", full, all, CoverEntry{7, "", std::nullopt, false}, "{}", "{}", true,
       R"({"plan":7,"prefix":"","group":null,"hazardous":false,"defaults":{"infer_motion":true},)"
       R"("settings":{"infer_motion":true},"cur":null,"setp":null,"ins":null,"tilt":null,)"
       R"("position_choice":false,"words":null})"},
      {"infer_motion replaced in its place", "null", all, plain,
       R"({"infer_motion":true,"settle":2,"invert_control":false})", "{}", false,
       R"({"plan":0,"prefix":"","group":null,"hazardous":false,)"
       R"("defaults":{"infer_motion":false,"settle":2,"invert_control":false},)"
       R"("settings":{"infer_motion":false,"settle":2,"invert_control":false},)"
       R"("cur":null,"setp":null,"ins":null,"tilt":null,"position_choice":false,"words":null})"},
      {"defaults absent or not an object", "null", all, plain, nullptr, "{}", true,
       R"({"plan":0,"prefix":"","group":null,"hazardous":false,"defaults":{"infer_motion":true},)"
       R"("settings":{"infer_motion":true},"cur":null,"setp":null,"ins":null,"tilt":null,)"
       R"("position_choice":false,"words":null})"},
      {"defaults a list", "null", all, plain, "[1]", "{}", true,
       R"({"plan":0,"prefix":"","group":null,"hazardous":false,"defaults":{"infer_motion":true},)"
       R"("settings":{"infer_motion":true},"cur":null,"setp":null,"ins":null,"tilt":null,)"
       R"("position_choice":false,"words":null})"},
      // Only keys of the defaults are taken from the layer, in the layer's order
      // (existing keys keep their place); group objects are no settings.
      {"top-level layer of an ungrouped cover", "null", all, plain,
       R"({"invert_position":false,"settle":0,"state_source":null})",
       R"({"cover":{"settle":4,"unknown":true,"blinds":{"settle":9},"infer_motion":true,)"
       R"("state_source":"none"}})", false, R"({"plan":0,"prefix":"","group":null,"hazardous":false,)"
       R"("defaults":{"invert_position":false,"settle":0,"state_source":null,"infer_motion":false},)"
       R"("settings":{"invert_position":false,"settle":4,"state_source":"none","infer_motion":true},)"
       R"("cur":null,"setp":null,"ins":null,"tilt":null,"position_choice":false,"words":null})"},
      {"a grouped cover reads its group's layer only", "null", all, CoverEntry{0, "b_", "blinds", false},
       R"({"settle":0,"invert_position":false})",
       R"({"cover":{"invert_position":true,"blinds":{"settle":9},"other":{"settle":5}}})", true,
       R"({"plan":0,"prefix":"b_","group":"blinds","hazardous":false,)"
       R"("defaults":{"settle":0,"invert_position":false,"infer_motion":true},)"
       R"("settings":{"settle":9,"invert_position":false,"infer_motion":true},)"
       R"("cur":null,"setp":null,"ins":null,"tilt":null,"position_choice":false,"words":null})"},
      {"a grouped cover without its group's layer", "null", all, CoverEntry{0, "b_", "blinds", false},
       R"({"settle":0})", R"({"cover":{"settle":3}})", true,
       R"({"plan":0,"prefix":"b_","group":"blinds","hazardous":false,)"
       R"("defaults":{"settle":0,"infer_motion":true},"settings":{"settle":0,"infer_motion":true},)"
       R"("cur":null,"setp":null,"ins":null,"tilt":null,"position_choice":false,"words":null})"},
      {"a layer that is not an object changes nothing", "null", all, plain, R"({"settle":0})",
       R"({"cover":[["settle",3]]})", true, R"({"plan":0,"prefix":"","group":null,"hazardous":false,)"
       R"("defaults":{"settle":0,"infer_motion":true},"settings":{"settle":0,"infer_motion":true},)"
       R"("cur":null,"setp":null,"ins":null,"tilt":null,"position_choice":false,"words":null})"},
  };
  for (const BuildRow& row : table) {
    SCOPED_TRACE(row.name);
    Value pack = Value::object();
    // Each set() hands back the member it stored, so the chain nests and the description ends up
    // at entities.blind.cover. The key "blind" has to match the default platform of plan_with.
    pack.set("entities", Value::object()).set("blind", Value::object()).set("cover", parse(row.description));
    // A nullptr leaves the key out of the pack altogether, which is a different case from an empty
    // object or a value of the wrong type.
    if (row.defaults != nullptr) pack.set("cover_defaults", parse(row.defaults));
    // Only plan 0 exists, so the row whose entry names plan 7 points past the end. It keeps the
    // number 7 in the cover but resolves no role.
    const std::vector<plan::Plan> plans{plan_with(row.roles)};
    const Cover c = build_cover(row.entry, plans, pack, parse(row.overrides), row.device_settings);
    EXPECT_EQ(summary(c), row.expected);
    // build_cover leaves this list empty; it is make_setting_switches that fills it later.
    EXPECT_TRUE(c.switches.empty());
  }
}

// The result follows the order of the entries, not of the plans: covers[0] comes from plan 1 and
// covers[1] from plan 0. An entry that resolves nothing still yields a cover, so indexes into the
// entries and into the covers stay in step.
TEST(CoverBuild, ListOfEntriesAndMissingEntities) {
  const Value pack = parse(R"({"entities":{"blind":{"cover":{"position":"percent_state"}}}})");
  // Both plans hold the same role, which leaves the platform as the only reason for the first
  // cover to have no position.
  const std::vector<plan::Plan> plans{plan_with("percent_state"), plan_with("percent_state", "awning")};
  const CoverEntry entries[] = {
      {1, "", std::nullopt, false}, {0, "x_", std::nullopt, false}, {2, "", std::nullopt, false}};
  // The overrides are a null Value here, which has to count as no overrides rather than as an
  // error.
  const std::vector<Cover> covers = build_covers(entries, plans, pack, Value(), true);
  ASSERT_EQ(covers.size(), 3u);
  EXPECT_FALSE(covers[0].cur.has_value());  // "awning" has no entity
  // Stops the test before the role is dereferenced on the next line.
  ASSERT_TRUE(covers[1].cur.has_value());
  EXPECT_EQ(covers[1].cur->code, "cur_pos");
  EXPECT_EQ(covers[1].prefix, "x_");
  EXPECT_FALSE(covers[2].cur.has_value());  // no plan 2
  EXPECT_TRUE(build_covers({}, plans, pack, Value(), true).empty());
}

// Without a group the layer is the whole "cover" object, nested group objects included;
// build_cover drops those later because they are not keys of the defaults. With a group it is that
// one member and nothing from the level above. A missing group, null overrides or a "cover" that
// is not an object give null.
TEST(CoverBuild, CoverLayer) {
  const Value overrides = parse(R"({"cover":{"settle":1,"g":{"settle":2}}})");
  EXPECT_EQ(json::write(cover_layer(overrides, std::nullopt)), R"({"settle":1,"g":{"settle":2}})");
  EXPECT_EQ(json::write(cover_layer(overrides, "g")), R"({"settle":2})");
  EXPECT_EQ(json::write(cover_layer(overrides, "h")), "null");
  EXPECT_EQ(json::write(cover_layer(Value(), "g")), "null");
  EXPECT_EQ(json::write(cover_layer(parse(R"({"cover":5})"), "g")), "null");
}

// --- applicability ----------------------------------------------------------------

// The keys in the order of the expected flags of each row.
const char* const kKeys[] = {"state_source",           "infer_motion",   "invert_position",
                             "invert_set_position",    "invert_control", "position_from_target",
                             "invert_reported_motion", "invert_tilt",    "settle",
                             "anything_else"};

// A ready-made cover and the answer setting_applies should give for each key, as one string that
// reads left to right along kKeys.
struct ApplyRow {
  const char* name;
  Cover cover;
  const char* flags;  // one '1' or '0' per key of kKeys
};

// The rows vary which roles exist first, then the settings that decide the source of motion. A key
// applies when the cover has the points it acts on, so the same key can be offered for one cover
// and hidden for another.
TEST(CoverSettingApplies, EveryKeyForEveryShape) {
  // Without this setting "invert_reported_motion" would not apply in the rows about roles, since
  // they name no state source.
  const char* inferring = R"({"infer_motion":true})";
  // What the flags encode: "state_source" needs a position or an instruction; "infer_motion" a
  // position plus an instruction or a target of another code; "invert_set_position" a target that
  // is not the position's code; "invert_control" an instruction and no target.
  // "invert_reported_motion" needs an instruction and a source of "control", or an empty source
  // while inferring. The last three keys apply in each row, "invert_tilt" even without a tilt
  // role.
  const ApplyRow table[] = {
      {"position, target and instruction", cover_of("p", "t", "i", inferring), "1111011111"},
      {"position and target, no instruction", cover_of("p", "t", "", inferring), "1111010111"},
      {"position and target share a code", cover_of("p", "p", "", inferring), "1010000111"},
      {"shared code with an instruction", cover_of("p", "p", "i", inferring), "1110001111"},
      {"target only", cover_of("", "t", "", inferring), "0001000111"},
      {"target and instruction", cover_of("", "t", "i", inferring), "1001001111"},
      {"instruction only", cover_of("", "", "i", inferring), "1000101111"},
      {"position and instruction", cover_of("p", "", "i", inferring), "1110101111"},
      {"position only", cover_of("p", "", "", inferring), "1010000111"},
      {"no roles", cover_of("", "", "", inferring), "0000000111"},
      // "invert_reported_motion" follows the motion source of the settings.
      {"not inferring", cover_of("p", "", "i", R"({"infer_motion":false})"), "1110100111"},
      {"no settings at all", cover_of("p", "", "i"), "1110100111"},
      {"source control", cover_of("p", "", "i", R"({"state_source":"control","infer_motion":false})"),
       "1110101111"},
      {"source inferred", cover_of("p", "", "i", R"({"state_source":"inferred","infer_motion":true})"),
       "1110100111"},
      {"source none", cover_of("p", "", "i", R"({"state_source":"none","infer_motion":true})"), "1110100111"},
      {"source truthy, not a text", cover_of("p", "", "i", R"({"state_source":1,"infer_motion":true})"),
       "1110100111"},
      {"empty source falls back to inferring",
       cover_of("p", "", "i", R"({"state_source":"","infer_motion":1})"), "1110101111"},
      {"control without an instruction", cover_of("p", "t", "", R"({"state_source":"control"})"),
       "1111010111"},
  };
  for (const ApplyRow& row : table) {
    SCOPED_TRACE(row.name);
    // The flag strings are indexed by k, so each needs one character per key. Adding a key to
    // kKeys means extending the flags of each row at the same position.
    for (std::size_t k = 0; k < std::size(kKeys); ++k)
      EXPECT_EQ(setting_applies(row.cover, kKeys[k]), row.flags[k] == '1') << kKeys[k];
  }
}

// setting_applies reads the stored position_choice and does not compare the codes again. That
// matters once the setting is on: the rebuilt cover has lost its position point, and comparing
// codes would make the very setting that removed it stop applying.
TEST(CoverSettingApplies, PositionChoiceIsTheCoversOwn) {
  // A cover that lost its position point keeps the choice of the first build.
  Cover c = cover_of("", "t", "");
  EXPECT_FALSE(setting_applies(c, "position_from_target"));
  // Sets the field by hand, standing in for keep_position_choice. The role codes stay as they
  // were, which is why codes_differ still says false below.
  c.position_choice = true;
  EXPECT_TRUE(setting_applies(c, "position_from_target"));
  EXPECT_FALSE(codes_differ(c));
}

// --- position from target -----------------------------------------------------------

struct PositionRow {
  // The expected text is either the written working copy or "none" when position_from_target
  // returns no value, meaning that no cover calls for a rebuild.
  const char* name;
  std::vector<Cover> covers;
  const char* expected;  // the working copy, or "none"
};

// A working copy is made when at least one cover has the setting truthy and has a position and a
// target of different codes. The position's code is then removed from "function", "status_range"
// and "status" of the copy. Covers that do not ask are left out of the removal, even when another
// cover triggers it.
TEST(CoverPositionFromTarget, RemovesThePositionPoint) {
  // "cur_pos" sits first in "function" and "status" but last in "status_range", so the rows show
  // both a removal that moves another member and one that does not. It is also a value in "dpmap",
  // where it has to survive.
  const char* device =
      R"({"id":"d","function":{"cur_pos":1,"set_pos":2,"x":3},"status_range":{"a":1,"cur_pos":2},)"
      R"("status":{"cur_pos":40,"set_pos":50},"dpmap":{"3":"cur_pos"}})";
  const char* on = R"({"position_from_target":true})";
  // In "function", removing "cur_pos" from cur_pos, set_pos, x moves x to the front and gives x,
  // set_pos. In the row with two asking covers, "x" goes from "function" and "a" from
  // "status_range", while "cur_pos" stays because the cover in between has no such setting.
  const PositionRow table[] = {
      {"no cover asks", {cover_of("cur_pos", "set_pos", "", R"({"position_from_target":false})")}, "none"},
      {"no covers", {}, "none"},
      {"shared code", {cover_of("cur_pos", "cur_pos", "", on)}, "none"},
      {"no target point", {cover_of("cur_pos", "", "", on)}, "none"},
      // The last member of each section takes the removed one's place; the
      // dp map is not touched.
      {"removed from every section", {cover_of("cur_pos", "set_pos", "", on)},
       R"({"id":"d","function":{"x":3,"set_pos":2},"status_range":{"a":1},"status":{"set_pos":50},)"
       R"("dpmap":{"3":"cur_pos"}})"},
      {"truthiness decides", {cover_of("cur_pos", "set_pos", "", R"({"position_from_target":"yes"})")},
       R"({"id":"d","function":{"x":3,"set_pos":2},"status_range":{"a":1},"status":{"set_pos":50},)"
       R"("dpmap":{"3":"cur_pos"}})"},
      // A cover whose point the device does not list still asks for the rebuild.
      {"nothing to remove", {cover_of("gone", "set_pos", "", on)},
       R"({"id":"d","function":{"cur_pos":1,"set_pos":2,"x":3},"status_range":{"a":1,"cur_pos":2},)"
       R"("status":{"cur_pos":40,"set_pos":50},"dpmap":{"3":"cur_pos"}})"},
      {"two covers", {cover_of("x", "set_pos", "", on), cover_of("cur_pos", "set_pos", "", "{}"),
       cover_of("a", "b", "", on)},
       R"({"id":"d","function":{"cur_pos":1,"set_pos":2},"status_range":{"cur_pos":2},)"
       R"("status":{"cur_pos":40,"set_pos":50},"dpmap":{"3":"cur_pos"}})"},
  };
  for (const PositionRow& row : table) {
    SCOPED_TRACE(row.name);
    const Value original = parse(device);
    auto working = position_from_target(row.covers, original);
    // An empty result is turned into the text "none" so that both outcomes fit the one expected
    // column. A copy with nothing removed is still written out and so differs from "none".
    EXPECT_EQ(working ? json::write(*working) : "none", row.expected);
    EXPECT_EQ(json::write(original), json::write(parse(device)));  // the prepared device stays
  }
}

// A section that is a list, a text or absent is passed over and copied as it is. The call still
// returns a value, even for a null device, because whether to rebuild depends on the covers and
// not on what could be removed.
TEST(CoverPositionFromTarget, SectionsThatAreNotObjects) {
  const Value device = parse(R"({"function":[1],"status":"x"})");
  auto working =
      position_from_target(std::vector{cover_of("p", "t", "", R"({"position_from_target":1})")}, device);
  // Guards the dereference that follows.
  ASSERT_TRUE(working.has_value());
  EXPECT_EQ(json::write(*working), R"({"function":[1],"status":"x"})");
  EXPECT_TRUE(
      position_from_target(std::vector{cover_of("p", "t", "", R"({"position_from_target":1})")}, Value())
          .has_value());
}

// Choices are carried over by index. The first build has true and false; the rebuilt covers start
// with false, true and true from their own codes and end with true, false and false. So the old
// choice replaces the new one in both directions, and a cover with no counterpart gets false.
TEST(CoverPositionFromTarget, RebuiltCoversKeepTheFirstChoice) {
  std::vector<Cover> first{cover_of("p", "t", ""), cover_of("p", "p", "")};
  std::vector<Cover> rebuilt{cover_of("", "t", ""), cover_of("p", "t", ""), cover_of("p", "t", "")};
  keep_position_choice(rebuilt, first);
  EXPECT_TRUE(rebuilt[0].position_choice);
  EXPECT_FALSE(rebuilt[1].position_choice);
  EXPECT_FALSE(rebuilt[2].position_choice);  // the first build had no third cover
  std::vector<Cover> none;
  // More covers in the first build than in the new one is allowed; nothing is appended to the
  // shorter list.
  keep_position_choice(none, first);
  EXPECT_TRUE(none.empty());
}

// --- inversions -------------------------------------------------------------------

struct InversionRow {
  // One set of remaps before and after apply_cover_inversions. The last two members have defaults,
  // so a row only spells out a pack or a count of applications when it is about them.
  const char* name;
  Cover cover;
  const char* remaps;  // before
  const char* expected;
  // In this map the words for open and close are "open" and "close" themselves, which is why a
  // swap without any alias comes out as {"open":"close","close":"open"}.
  const char* pack = R"({"maps":{"std":{"open":"open","close":"close","stop":"stop"}}})";
  // How often the inversions run over the same adapter. With 2 the second run starts from what the
  // first one wrote.
  int applications = 1;
};

// Takes the cover by value and returns it, as do the two helpers below, so that calls can be
// nested inside a table row.
Cover with_tilt(Cover c) {
  c.tilt = role("angle", "Integer", kIntegerSpec);
  return c;
}

// The words are JSON text, so a single map name needs its own quotation marks inside the string,
// while several names are given as a JSON list.
Cover with_words(Cover c, const char* words) {
  c.words = parse(words);
  return c;
}

// Dereferences the instruction role, so the cover passed in must have been made with a non-empty
// instruction code.
Cover with_ins_spec(Cover c, const char* spec) {
  c.ins->spec = parse(spec);
  return c;
}

// Position, set position and tilt flip the "invert" flag of their code's remap, with bounds where
// the device gives them. "invert_control" acts only on a cover without a target point: a Boolean
// instruction gets the flag, an Enum instruction has its open and close words exchanged in the
// alias. Other members of a remap are kept.
TEST(CoverInversions, OnTheAdaptersRemaps) {
  // The device's specs give the Integer bounds; "set_pos" reads its values from text.
  const char* swapped = R"({"control":{"alias":{"open":"close","close":"open"}}})";
  // "std" speaks of up and down, "alt" of open and close. With the range open, close, stop the
  // first map does not fit and the second is used; with down, up, stop the first one fits.
  const char* two_maps = R"({"maps":{"std":{"open":"up","close":"down","stop":"stop"},)"
                         R"("alt":{"open":"open","close":"close","stop":"stop"}}})";
  // The order of writing is position, set position, tilt, even if the settings list them the other
  // way round. A word that would map to itself is left out of the alias: swapping open and close
  // once gives two members, and swapping again gives {} instead of open to open. When no word map
  // fits, an empty alias is still written, but members already in an alias stay.
  const InversionRow table[] = {
      {"nothing asked", cover_of("cur_pos", "set_pos", "control"), "{}", "{}"},
      {"all settings false", cover_of( "cur_pos", "", "control",
       R"({"invert_position":false,"invert_set_position":0,"invert_control":"","invert_tilt":null})"),
       "{}", "{}"},
      {"position", cover_of("cur_pos", "set_pos", "", R"({"invert_position":true})"), "{}",
       R"({"cur_pos":{"invert":true,"bounds":[0,100]}})"},
      {"set position", cover_of("cur_pos", "set_pos", "", R"({"invert_set_position":true})"), "{}",
       R"({"set_pos":{"invert":true,"bounds":["0","1000"]}})"},
      {"set position without position", cover_of("", "set_pos", "", R"({"invert_set_position":1})"), "{}",
       R"({"set_pos":{"invert":true,"bounds":["0","1000"]}})"},
      // One data point serving both: only "invert_position" reverses it.
      {"set position on the position's code",
       cover_of("cur_pos", "cur_pos", "", R"({"invert_set_position":true})"), "{}", "{}"},
      {"both on a shared code",
       cover_of("cur_pos", "cur_pos", "", R"({"invert_position":true,"invert_set_position":true})"), "{}",
       R"({"cur_pos":{"invert":true,"bounds":[0,100]}})"},
      {"in order position, set position, tilt", with_tilt(cover_of("cur_pos", "set_pos", "",
       R"({"invert_tilt":true,"invert_set_position":true,"invert_position":true})")), "{}",
       R"({"cur_pos":{"invert":true,"bounds":[0,100]},"set_pos":{"invert":true,"bounds":["0","1000"]},)"
       R"("angle":{"invert":true}})"},
      {"tilt without a tilt point", cover_of("cur_pos", "", "", R"({"invert_tilt":true})"), "{}", "{}"},
      {"position without a position point", cover_of("", "set_pos", "", R"({"invert_position":true})"), "{}",
       "{}"},
      {"toggling an existing inversion", cover_of("cur_pos", "", "", R"({"invert_position":true})"),
       R"({"cur_pos":{"invert":true,"alias":{"a":"b"}}})",
       R"({"cur_pos":{"invert":false,"alias":{"a":"b"},"bounds":[0,100]}})"},
      {"boolean instruction", cover_of("", "", "control", R"({"invert_control":true})", "Boolean"), "{}",
       R"({"control":{"invert":true}})"},
      {"instruction with a target point",
       cover_of("", "set_pos", "control", R"({"invert_control":true})", "Boolean"), "{}", "{}"},
      {"enum instruction with a target point",
       cover_of("cur_pos", "set_pos", "control", R"({"invert_control":true})"), "{}", "{}"},
      {"enum swap", with_words(cover_of("cur_pos", "", "control", R"({"invert_control":true})"), R"("std")"),
       "{}", swapped},
      {"swapping twice restores",
       with_words(cover_of("cur_pos", "", "control", R"({"invert_control":true})"), R"(["std"])"), "{}",
       R"({"control":{"alias":{}}})", R"({"maps":{"std":{"open":"open","close":"close","stop":"stop"}}})", 2},
      {"swap over the same swap",
       with_words(cover_of("", "", "control", R"({"invert_control":true})"), "\"std\""), swapped,
       R"({"control":{"alias":{}}})"},
      // Device words renamed by the alias are swapped through it.
      {"swap through device words",
       with_words(cover_of("", "", "control", R"({"invert_control":true})"), "\"std\""),
       R"({"control":{"alias":{"1":"open","2":"close"},"invert":false}})",
       R"({"control":{"alias":{"1":"close","2":"open"},"invert":false}})"},
      {"unrelated alias members stay",
       with_words(cover_of("", "", "control", R"({"invert_control":true})"), "\"std\""),
       R"({"control":{"alias":{"x":"y","3":"stop"}}})",
       R"({"control":{"alias":{"x":"y","3":"stop","open":"close","close":"open"}}})"},
      {"alias renaming a word itself",
       with_words(cover_of("", "", "control", R"({"invert_control":true})"), "\"std\""),
       R"({"control":{"alias":{"open":"stop"}}})", R"({"control":{"alias":{"open":"stop","close":"open"}}})"},
      {"alias that is not an object",
       with_words(cover_of("", "", "control", R"({"invert_control":true})"), "\"std\""),
       R"({"control":{"alias":["x"]}})", swapped},
      {"remap that is not an object",
       with_words(cover_of("", "", "control", R"({"invert_control":true})"), "\"std\""),
       R"({"control":7,"other":{}})", R"({"control":{"alias":{"open":"close","close":"open"}},"other":{}})"},
      {"remaps that are not an object",
       with_words(cover_of("", "", "control", R"({"invert_control":true})"), "\"std\""), "null", swapped},
      // Words that are not in the range swap nothing; the alias is still written.
      {"words outside the range",
       with_words(with_ins_spec(cover_of("", "", "control", R"({"invert_control":true})"),
       R"({"range":["up","down"]})"), "\"std\""), "{}", R"({"control":{"alias":{}}})"},
      {"range that is not a list", with_words(
       with_ins_spec(cover_of("", "", "control", R"({"invert_control":true})"), R"({"range":"open"})"),
       "\"std\""), R"({"control":{"alias":{"a":"b"}}})", R"({"control":{"alias":{"a":"b"}}})"},
      {"no words", cover_of("", "", "control", R"({"invert_control":true})"), "{}",
       R"({"control":{"alias":{}}})"},
      {"map without a close word",
       with_words(cover_of("", "", "control", R"({"invert_control":true})"), "\"half\""), "{}",
       R"({"control":{"alias":{}}})", R"({"maps":{"half":{"open":"open","stop":"stop"}}})"},
      // The word map is the first whose words are in the range.
      {"second map qualifies",
       with_words(cover_of("", "", "control", R"({"invert_control":true})"), R"(["std","alt"])"), "{}",
       swapped, two_maps},
      {"swapped words are written in the map's order",
       with_words(with_ins_spec(cover_of("", "", "control", R"({"invert_control":true})"),
       R"({"range":["down","up","stop"]})"), R"(["std","alt"])"),
       "{}", R"({"control":{"alias":{"up":"down","down":"up"}}})", two_maps},
  };
  // "set_pos" has bounds 0 to 1000 here while the cover's own role spec says 0 to 100, so the
  // expected ["0","1000"] shows that bounds come from the device. Its limits are texts inside a
  // text and stay texts. "angle" has no limits in either section, and its remap gets no bounds.
  const Value device =
      parse(R"({"status_range":{"cur_pos":{"type":"Integer","values":{"min":0,"max":100}},)"
            R"("angle":{"type":"Enum","values":{"range":["a"]}}},)"
            R"("function":{"set_pos":{"type":"value","values":"{\"min\":\"0\",\"max\":\"1000\"}"},)"
            R"("angle":{"type":"Integer"}}})");
  for (const InversionRow& row : table) {
    SCOPED_TRACE(row.name);
    // A new adapter for each row, because the inversions toggle what is already in the remaps and
    // leftovers from one row would flip the next.
    adapter::Adapter adapter;
    adapter.remaps = parse(row.remaps);
    const Value pack = parse(row.pack);
    const std::vector<Cover> covers{row.cover};
    // The adapter is changed in place, so repeated passes build on each other.
    for (int i = 0; i < row.applications; ++i) apply_cover_inversions(covers, adapter, device, pack);
    EXPECT_EQ(json::write(adapter.remaps), row.expected);
  }
}

// The flag for "p" goes to true with the first cover and back to false with the second. The remap
// stays behind with "invert":false rather than being removed. "q" belongs to one cover and is not
// listed by the device, yet it is still inverted. A null pack is enough because no instruction
// word has to be looked up.
TEST(CoverInversions, EachCoverInOrder) {
  // Two covers sharing a position point toggle it twice.
  const Value device = parse(R"({"status_range":{"p":{"type":"Boolean"}}})");
  adapter::Adapter adapter;
  const std::vector<Cover> covers{cover_of("p", "", "", R"({"invert_position":true})"),
                                  cover_of("p", "", "", R"({"invert_position":true})"),
                                  cover_of("q", "", "", R"({"invert_position":true})")};
  apply_cover_inversions(covers, adapter, device, Value());
  EXPECT_EQ(json::write(adapter.remaps), R"({"p":{"invert":false},"q":{"invert":true}})");
}

// --- setting switches -------------------------------------------------------------

struct SwitchRow {
  // One call of make_setting_switches, which writes to three places: the descriptor's properties,
  // the driver's switches and each cover's own list of keys. The last three columns check one
  // place each.
  const char* name;
  std::vector<Cover> covers;
  const char* labels;  // the pack's "cover_switches"
  // Names of converters the driver has; in these rows only "cover_state" appears, as the converter
  // motion.
  std::vector<std::string> converters;
  bool device_settings;
  const char* before;    // the descriptor's "props" before
  const char* props;     // the descriptor's "props" after
  const char* switches;  // the driver's switches after, as an object
  const char* keys;      // each cover's "switches", one list per cover
};

// An empty group text leaves the group unset, so a cover can have a prefix without belonging to a
// group.
Cover grouped(Cover c, const char* prefix, const char* group, bool hazardous = false) {
  c.prefix = prefix;
  if (*group != '\0') c.group = group;
  c.hazardous = hazardous;
  return c;
}

std::string switches_json(const Switches& switches) {
  Value out = Value::object();
  for (const auto& [name, s] : switches) {
    // The 2 makes room but adds no elements: the two push_back calls below give a pair such as
    // [0,"settle"], the target first and the setting key second. For the switches made here the
    // target is the index of the cover in the list.
    Value pair = Value::array(2);
    pair.push_back(Value(s.target));
    pair.push_back(Value(s.key));
    out.append_new(name, std::move(pair));
  }
  return json::write(out);
}

// A cover without switches is written as an empty list, so the position in the outer list still
// tells which cover a key belongs to.
std::string cover_keys(const std::vector<Cover>& covers) {
  Value out = Value::array();
  for (const Cover& c : covers) {
    Value keys = Value::array();
    for (const std::string& k : c.switches) keys.push_back(Value(k));
    out.push_back(std::move(keys));
  }
  return json::write(out);
}

// A switch is made for a key that has a label in the pack, applies to the cover and whose property
// name is still free. The name is the cover's prefix, then "cover_", then the key: prefix "b_" and
// key "settle" give "b_cover_settle". With device settings off, or without labels, nothing is
// added.
TEST(CoverSettingSwitches, MadeForApplicableKeys) {
  // Switches come out in the order of these labels. "infer_motion" has no label here and so gets
  // no switch even where it applies. A label may be a text or an object by language; it is copied
  // into the property as it is.
  const char* labels =
      R"({"state_source":"Source","invert_position":"Reverse","invert_control":"Swap",)"
      R"("position_from_target":"From target","invert_reported_motion":"Report","settle":{"en":"Settle"}})";
  const char* inferring = R"({"infer_motion":true})";
  const char* existing = R"({"available":{"type":"binary"}})";
  // "state_source" becomes a select, the other keys become binary properties. The select offers
  // "control" only if the cover has an instruction: a position alone gives "inferred" and "none".
  // A hazardous cover's properties come without "rw", and a grouped cover's carry its "group".
  // With equal prefixes both covers want "cover_invert_position"; the first gets it, and the
  // second ends with an empty list.
  const SwitchRow table[] = {
      {"device settings off", {cover_of("p", "t", "i", inferring)}, labels, {}, false, existing, existing,
       "{}", "[[]]"},
      {"no labels", {cover_of("p", "t", "i", inferring)}, "null", {}, true, existing, existing, "{}", "[[]]"},
      {"position, target, instruction", {cover_of("p", "t", "i", inferring)}, labels, {}, true, existing,
       R"({"available":{"type":"binary"},)"
       R"("cover_state_source":{"type":"select","category":"config","label":"Source","rw":true,)"
       R"("options":["control","inferred","none"]},)"
       R"("cover_invert_position":{"type":"binary","category":"config","label":"Reverse","rw":true},)"
       R"("cover_position_from_target":)"
       R"({"type":"binary","category":"config","label":"From target","rw":true},)"
       R"("cover_invert_reported_motion":{"type":"binary","category":"config","label":"Report","rw":true},)"
       R"("cover_settle":{"type":"binary","category":"config","label":{"en":"Settle"},"rw":true}})",
       R"({"cover_state_source":[0,"state_source"],"cover_invert_position":[0,"invert_position"],)"
       R"("cover_position_from_target":[0,"position_from_target"],)"
       R"("cover_invert_reported_motion":[0,"invert_reported_motion"],"cover_settle":[0,"settle"]})",
       R"([["state_source","invert_position","position_from_target","invert_reported_motion","settle"]])"},
      {"hazardous grouped cover without instruction",
       {grouped(cover_of("p", "", "", inferring), "b_", "blinds", true)},
       R"({"state_source":"Source","invert_control":"Swap","settle":"Settle"})", {}, true, existing,
       R"({"available":{"type":"binary"},)"
       R"("b_cover_state_source":{"type":"select","category":"config","label":"Source",)"
       R"("options":["inferred","none"],"group":"blinds"},)"
       R"("b_cover_settle":{"type":"binary","category":"config","label":"Settle","group":"blinds"}})",
       R"({"b_cover_state_source":[0,"state_source"],"b_cover_settle":[0,"settle"]})",
       R"([["state_source","settle"]])"},
      // The converter motion replaces the motion of the cover with the empty
      // prefix, and with it that cover's motion settings.
      {"converter motion",
       {cover_of("", "", "i", inferring), grouped(cover_of("", "", "i", inferring), "b_", "")},
       R"({"state_source":"Source","invert_reported_motion":"Report","invert_control":"Swap"})",
       {"cover_state"}, true, existing, R"({"available":{"type":"binary"},)"
       R"("cover_invert_control":{"type":"binary","category":"config","label":"Swap","rw":true},)"
       R"("b_cover_state_source":{"type":"select","category":"config","label":"Source","rw":true,)"
       R"("options":["control","inferred","none"]},)"
       R"("b_cover_invert_reported_motion":{"type":"binary","category":"config","label":"Report","rw":true},)"
       R"("b_cover_invert_control":{"type":"binary","category":"config","label":"Swap","rw":true}})",
       R"({"cover_invert_control":[0,"invert_control"],"b_cover_state_source":[1,"state_source"],)"
       R"("b_cover_invert_reported_motion":[1,"invert_reported_motion"],)"
       R"("b_cover_invert_control":[1,"invert_control"]})",
       R"([["invert_control"],["state_source","invert_reported_motion","invert_control"]])"},
      // A property of the same name is kept, and an earlier cover's switch
      // wins over a later cover's.
      {"names already taken", {cover_of("p", "", "", inferring), cover_of("p", "", "", inferring)},
       R"({"invert_position":"Reverse","settle":"Settle"})", {}, true,
       R"({"cover_settle":{"type":"number"}})", R"({"cover_settle":{"type":"number"},)"
       R"("cover_invert_position":{"type":"binary","category":"config","label":"Reverse","rw":true}})",
       R"({"cover_invert_position":[0,"invert_position"]})", R"([["invert_position"],[]])"},
      {"no roles: only free keys", {cover_of("", "", "", inferring)},
       R"({"state_source":"S","infer_motion":"I","invert_tilt":"T","custom":"C"})", {}, true, "{}",
       R"({"cover_invert_tilt":{"type":"binary","category":"config","label":"T","rw":true},)"
       R"("cover_custom":{"type":"binary","category":"config","label":"C","rw":true}})",
       R"({"cover_invert_tilt":[0,"invert_tilt"],"cover_custom":[0,"custom"]})",
       R"([["invert_tilt","custom"]])"},
  };
  for (const SwitchRow& row : table) {
    SCOPED_TRACE(row.name);
    // The label text is placed directly into the JSON, so the row with "null" tests a
    // "cover_switches" member that exists but is null.
    const Value pack = parse(std::string(R"({"cover_switches":)") + row.labels + "}");
    Value descriptor = Value::object();
    // An unrelated member, checked again at the end of the loop to show that only "props" is
    // changed.
    descriptor.set("il", Value(0));
    descriptor.set("props", parse(row.before));
    // A copy, because the call records the made keys in each cover and the rows of the table are
    // const.
    std::vector<Cover> covers = row.covers;
    Switches switches;
    make_setting_switches(covers, pack, row.converters, row.device_settings, descriptor, switches);
    EXPECT_EQ(json::write(descriptor.get("props")), row.props);
    EXPECT_EQ(switches_json(switches), row.switches);
    EXPECT_EQ(cover_keys(covers), row.keys);
    EXPECT_EQ(json::write(descriptor.get("il")), "0");
  }
}

// Missing "props" are created and placed after the members already there. The cover has no
// settings, yet "invert_position" applies because it has a position point.
TEST(CoverSettingSwitches, DescriptorWithoutProps) {
  std::vector<Cover> covers{cover_of("p", "", "")};
  Value descriptor = parse(R"({"id":"d"})");
  // An entry that is there before the call, with a target of -1 instead of a cover index. It has
  // to stay, and stay first, while the new switch is added after it.
  Switches switches{{"delta_accept_passive", Switch{-1, "accept_passive"}}};
  make_setting_switches(covers, parse(R"({"cover_switches":{"invert_position":"R"}})"), {}, true, descriptor,
                        switches);
  EXPECT_EQ(json::write(descriptor), R"({"id":"d","props":{"cover_invert_position":)"
                                     R"({"type":"binary","category":"config","label":"R","rw":true}}})");
  EXPECT_EQ(
      switches_json(switches),
      R"({"delta_accept_passive":[-1,"accept_passive"],"cover_invert_position":[0,"invert_position"]})");
}

}  // namespace
}  // namespace orvo::driver
