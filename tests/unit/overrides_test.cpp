// Device overrides, unit by unit in the order creation calls them: the
// validation of one layer (every message, and which fault wins when a layer
// holds several), the merge of the layers into the override set, device
// preparation, the edits on the device and the dp map, the adapter edits,
// the cover groups, the property overrides and the descriptor overrides.
// Each table row is one case. The units are reached here one at a time, with
// inputs a request would stop earlier; tests/cases/create.jsonl runs the
// overrides end to end through "create".
#include <gtest/gtest.h>

#include "json_support.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "adapter/adapter.h"
#include "driver/overrides.h"
#include "driver/record.h"
#include "json/writer.h"
#include "plan/plan.h"

namespace orvo::driver {
namespace {

using json::Value;
using orvo::testing::parse;

// Folds success and failure into one string so that a row needs a single comparison: success gives
// the empty text, a failure its message. This needs each failure to carry a non-empty message,
// since an empty one would read as success.
std::string outcome(const Result<void>& r) { return r.ok() ? std::string() : r.message(); }

// --- validation of one layer ------------------------------------------------------

// The pack's "cover_defaults" name the boolean cover settings; "settle" among
// them shows that the "settle" rule is checked first.
constexpr const char* validation_pack =
    R"({"cover_defaults":{"invert_position":false,"infer_motion":true,"settle":false}})";

// A row has no pack of its own. Which names are cover settings depends on the pack, so a case that
// needs other settings than those in validation_pack doesn't fit this table. It belongs in the
// merge table below, where the "tilt" rows bring their own "cover_defaults".
struct ValidationRow {
  const char* layer;
  const char* message;  // empty: the layer is valid
};

// Calls validate_layer directly, so a row sees the verdict on one layer with no merge before it.
// The pack is parsed once for the whole table, while each layer is parsed afresh as a temporary,
// so no row depends on an earlier one and rows can be added or moved freely.
void check_validation(std::initializer_list<ValidationRow> rows) {
  Value pack = parse(validation_pack);
  // The expected const char* is compared with a std::string, so the contents are compared, not the
  // addresses. EXPECT lets the remaining rows run after a mismatch, and the layer's own text
  // identifies the row that failed.
  for (const ValidationRow& row : rows)
    EXPECT_EQ(outcome(validate_layer(parse(row.layer), pack)), row.message) << row.layer;
}

// The shape of the whole layer comes first: a number, an array and a string are refused, while
// null passes like an empty object. The long row holds the eleven accepted top-level names
// together, so a new top-level key belongs there too. Names are matched with their case, which is
// why "Auto" is unknown although "auto" is not.
TEST(OverrideValidation, Layer) {
  check_validation({
      {"5", "override: must be object"},
      {"[]", "override: must be object"},
      {R"("x")", "override: must be object"},
      {"null", ""},
      {"{}", ""},
      {R"({"dp":{},"remove":[],"category":"x","props":{},"device":{},"converters":{},"remap":{},)"
       R"("expose_unused":true,"auto":false,"cover":{},"delta":{}})",
       ""},
      {R"({"dp":{},"Auto":true})", "override: unknown key Auto"},
  });
}

// The presence of "type" decides how a definition is read. With it, the entry defines a data point
// and may carry mode, values and report_type; without it, the entry is a rename and may hold
// nothing besides "code". A null entry is read as an object without a code, so it fails as an
// invalid definition, whereas 5 fails for not being an object. The code need not be a string: 5
// passes, while 0 and the empty text fail. A mode that is present must be spelled exactly, and
// null does not mean the default.
TEST(OverrideValidation, DpDefinition) {
  check_validation({
      {R"({"dp":5})", ""},  // a table that is not an object counts as empty
      {R"({"dp":{"1":5}})", "override: must be object"},
      {R"({"dp":{"1":null}})", "override: invalid dp definition"},
      {R"({"dp":{"1":{"code":"a","typ":"Enum"}}})", "override: unknown key typ"},
      {R"({"dp":{"1":{"code":""}}})", "override: invalid dp definition"},
      {R"({"dp":{"1":{"code":0,"type":"Enum"}}})", "override: invalid dp definition"},
      {R"({"dp":{"1":{"type":"Enum"}}})", "override: invalid dp definition"},
      {R"({"dp":{"1":{"code":"a","type":"boolean"}}})", "override: invalid dp definition"},
      {R"({"dp":{"1":{"code":"a","type":5}}})", "override: invalid dp definition"},
      {R"({"dp":{"1":{"code":"a","type":"bool"}}})", ""},
      {R"({"dp":{"1":{"code":"a","type":"value","mode":"R","values":{},"report_type":1}}})", ""},
      {R"({"dp":{"1":{"code":"a"}}})", ""},
      {R"({"dp":{"1":{"code":5}}})", ""},
      {R"({"dp":{"1":{"code":"a","values":{}}}})", "override: a rename takes only a `code`"},
      {R"({"dp":{"1":{"code":"a","mode":"R"}}})", "override: a rename takes only a `code`"},
      {R"({"dp":{"1":{"code":"a","type":"Enum","mode":"rw"}}})", "override: invalid mode"},
      {R"({"dp":{"1":{"code":"a","type":"Enum","mode":"WR"}}})", "override: invalid mode"},
      {R"({"dp":{"1":{"code":"a","type":"Enum","mode":null}}})", "override: invalid mode"},
      {R"({"dp":{"1":{"code":"a","type":"Enum","mode":"W"}}})", ""},
  });
}

// Only JSON booleans pass: neither 0 nor the text "false" is converted. A member that is present
// with null is a fault, unlike a null layer or a null "device", so a host that wants the default
// must leave the switch out.
TEST(OverrideValidation, Switches) {
  check_validation({
      {R"({"auto":"false"})", "override: auto: true or false"},
      {R"({"auto":null})", "override: auto: true or false"},
      {R"({"expose_unused":0})", "override: expose_unused: true or false"},
      {R"({"auto":false,"expose_unused":true})", ""},
  });
}

// One wrong element spoils the whole list: ["a",1] fails although "a" is fine. Null and an object
// are not read as an empty list; the way to remove nothing is [] or no member at all. The later
// edits can thus take each element as a string.
TEST(OverrideValidation, Remove) {
  check_validation({
      {R"({"remove":"a"})", "override: remove needs list of codes"},
      {R"({"remove":["a",1]})", "override: remove needs list of codes"},
      {R"({"remove":null})", "override: remove needs list of codes"},
      {R"({"remove":{"a":"b"}})", "override: remove needs list of codes"},
      {R"({"remove":[]})", ""},
      {R"({"remove":["a","b"]})", ""},
  });
}

// Here 5 is a fault although a "dp", "props", "remap" or "converters" of 5 counts as empty. Null
// values inside the object must pass, because apply_descriptor_overrides gives them a meaning:
// {"model":null} takes the member out of the descriptor.
TEST(OverrideValidation, Device) {
  check_validation({
      {R"({"device":5})", "override: must be object"},
      {R"({"device":{"name":"x"}})", "override: unknown key name"},
      {R"({"device":{"kind":null,"class":"c","label":"l","vendor":"v","model":"m"}})", ""},
      {R"({"device":null})", ""},
  });
}

// The presence of "src" selects one of two forms with different keys. With "src" the entry binds a
// property to a data point: it may set min, max, step and options but not "hide", and "rw" may be
// either boolean. Without it the entry edits an existing property: it may hide it, but "min" is
// unknown and "rw" may only be false. A null "src" still selects the first form and then fails for
// lack of a code. A "trigger" type and a "send" member need each other, and a send of null counts
// as present.
TEST(OverrideValidation, Props) {
  check_validation({
      {R"({"props":5})", ""},
      {R"({"props":{"x":5}})", "override: must be object"},
      {R"({"props":{"x":null}})", ""},
      {R"({"props":{"x":{"min":1}}})", "override: unknown key min"},
      {R"({"props":{"x":{"src":"a","hide":true}}})", "override: unknown key hide"},
      {R"({"props":{"x":{"role":5}}})", "override: invalid role"},
      {R"({"props":{"x":{"src":"a","role":[]}}})", "override: invalid role"},
      {R"({"props":{"x":{"role":null}}})", ""},
      {R"({"props":{"x":{"rw":"false"}}})", "override: rw can only be false"},
      {R"({"props":{"x":{"rw":true}}})", "override: rw can only be false"},
      {R"({"props":{"x":{"rw":false}}})", ""},
      {R"({"props":{"x":{"src":"a","rw":true}}})", ""},
      {R"({"props":{"x":{"src":"a","rw":1}}})", "override: rw can only be false"},
      {R"({"props":{"x":{"src":"a","rw":null}}})", "override: rw can only be false"},
      {R"({"props":{"x":{"src":""}}})", "override: src needs code"},
      {R"({"props":{"x":{"src":5}}})", "override: src needs code"},
      {R"({"props":{"x":{"src":null}}})", "override: src needs code"},
      {R"({"props":{"x":{"src":"a","type":"switch"}}})", "override: invalid property type"},
      {R"({"props":{"x":{"src":"a","type":null}}})", "override: invalid property type"},
      {R"({"props":{"x":{"src":"a","type":"event"}}})", "override: invalid property type"},
      {R"({"props":{"x":{"src":"a","type":"trigger"}}})", "override: trigger needs send"},
      {R"({"props":{"x":{"src":"a","send":{}}}})", "override: trigger needs send"},
      {R"({"props":{"x":{"src":"a","type":"number","send":1}}})", "override: trigger needs send"},
      {R"({"props":{"x":{"src":"a","type":"trigger","send":null}}})", ""},
      // Nothing else of a "src" override is checked here.
      {R"({"props":{"x":{"src":"a","type":"number","label":"l","class":"c","category":"any","unit":"u",)"
       R"("series":"any","rw":false,"role":"r","min":0,"max":1,"step":1,"options":[]}}})",
       ""},
      {R"({"props":{"x":{"category":"other"}}})", "override: invalid category"},
      {R"({"props":{"x":{"category":"config"}}})", ""},
      {R"({"props":{"x":{"category":null}}})", ""},
      {R"({"props":{"x":{"series":"sum"}}})", "override: invalid series"},
      {R"({"props":{"x":{"series":null}}})", ""},
      {R"({"props":{"x":{"series":"gauge","hide":true,"label":"x","class":"y","unit":"u","role":"r",)"
       R"("rw":false,"category":"diagnostic"}}})",
       ""},
  });
}

// Two words of one alias may not become the same value, wherever they stand: "1" and "3" both
// giving "x" is a fault although "2" lies between them. Objects are compared by content, so two
// separate {"o":[1]} collide. "bounds" is refused as input because apply_adapter_edits works it
// out from the data point and adds it itself. A null alias means no alias, but a null invert is a
// fault.
TEST(OverrideValidation, Remap) {
  check_validation({
      {R"({"remap":5})", ""},
      {R"({"remap":{"a":5}})", "override: must be object"},
      {R"({"remap":{"a":null}})", ""},
      {R"({"remap":{"a":{"bounds":[0,1]}}})", "override: unknown key bounds"},
      {R"({"remap":{"a":{"invert":1}}})", "override: invert needs bool"},
      {R"({"remap":{"a":{"invert":null}}})", "override: invert needs bool"},
      {R"({"remap":{"a":{"alias":[]}}})", "override: alias needs object"},
      {R"({"remap":{"a":{"alias":null,"invert":false}}})", ""},
      {R"({"remap":{"a":{"alias":{"1":"x","2":"y","3":"x"}}}})", "override: duplicate alias"},
      {R"({"remap":{"a":{"alias":{"1":{"o":[1]},"2":{"o":[1]}}}}})", "override: duplicate alias"},
      {R"({"remap":{"a":{"alias":{"1":1,"2":1.0}}}})", ""},  // strictly, 1 and 1.0 differ
      {R"({"remap":{"a":{"alias":{"1":"open","2":"close"},"invert":true}}})", ""},
  });
}

// A name is first tried as a setting: "settle", "state_source", then the names in the pack's
// "cover_defaults". Only when none fits does an object value make it a group, as "left":{...}
// shows. So "invert_position":{} fails for not being a boolean rather than becoming a group, and
// "left":null is an unknown key. Inside a group the same settings are checked, but a further group
// is refused. Whether the device has such a group is not asked here; check_cover_groups does that
// once the covers are known.
TEST(OverrideValidation, Cover) {
  check_validation({
      {R"({"cover":null})", "override: cover needs object"},
      {R"({"cover":[]})", "override: cover needs object"},
      {R"({"cover":{}})", ""},
      {R"({"cover":{"settle":-1}})", "override: invalid settle"},
      {R"({"cover":{"settle":-0.5}})", "override: invalid settle"},
      {R"({"cover":{"settle":"5"}})", "override: invalid settle"},
      {R"({"cover":{"settle":true}})", "override: invalid settle"},
      {R"({"cover":{"settle":0}})", ""},
      {R"({"cover":{"settle":2.5}})", ""},
      {R"({"cover":{"state_source":"auto"}})", "override: invalid state_source"},
      {R"({"cover":{"state_source":null}})", "override: invalid state_source"},
      {R"({"cover":{"state_source":"control"}})", ""},
      {R"({"cover":{"invert_position":1}})", "override: cover needs bool"},
      {R"({"cover":{"invert_position":{}}})", "override: cover needs bool"},
      {R"({"cover":{"invert_position":true,"infer_motion":false}})", ""},
      {R"({"cover":{"invert_postion":1}})", "override: unknown cover key invert_postion"},
      {R"({"cover":{"left":{"invert_position":true,"settle":1,"state_source":"none"}}})", ""},
      {R"({"cover":{"left":{"settle":-1}}})", "override: invalid settle"},
      {R"({"cover":{"left":{"infer_motion":"x"}}})", "override: cover needs bool"},
      {R"({"cover":{"left":{"right":{}}}})", "override: unknown cover key right"},
      {R"({"cover":{"left":{"x":true}}})", "override: unknown cover key x"},
      {R"({"cover":{"left":null}})", "override: unknown cover key left"},
  });
}

// Converters are checked by name alone: "declarative":null passes because nothing looks at the
// value. The two members also differ in shape: "converters":5 counts as empty, while "delta":5 is
// a fault. The only "delta" key tried here takes a real boolean, so neither "yes" nor null will
// do.
TEST(OverrideValidation, ConvertersAndDelta) {
  check_validation({
      {R"({"converters":5})", ""},
      {R"({"converters":{"declarative":null,"cover_motion":{}}})", ""},
      {R"({"converters":{"motion":{}}})", "override: unknown converter motion"},
      {R"({"delta":5})", "override: must be object"},
      {R"({"delta":{"accept":true}})", "override: unknown key accept"},
      {R"({"delta":{"accept_passive":"yes"}})", "override: delta needs bool"},
      {R"({"delta":{"accept_passive":null}})", "override: delta needs bool"},
      {R"({"delta":{"accept_passive":true}})", ""},
      {R"({"delta":null})", ""},
  });
}

// A layer with a fault in every member: the checks run in a fixed order, not
// in the order of the layer's members. Each row names the fault reported
// and the member that is then dropped to uncover the next one.
TEST(OverrideValidation, FaultsAreReportedInTheOrderOfTheChecks) {
  // The members stand in exactly the reverse of the order in which the checks report them: "delta"
  // is first here and reported last, "bogus" is last and reported first. A validator that walked
  // the layer's members would thus fail on the first row. As each row drops the member that is
  // last at that moment, no other member moves and the reversal holds to the end.
  Value layer =
      parse(R"({"delta":5,"converters":{"x":1},"cover":5,"remap":{"a":5},"props":{"x":5},"device":5,)"
            R"("remove":5,"expose_unused":5,"auto":5,"dp":{"1":5},"bogus":1})");
  struct Row {
    const char* message;
    const char* dropped;
  };
  // The rows form one sequence over a shared layer, so they can't be reordered or run singly: each
  // expects the faults of the rows before it to be gone. A new check needs a faulty member in the
  // layer above and a row at the position where the check runs.
  const Row rows[] = {
      {"override: unknown key bogus", "bogus"},
      {"override: must be object", "dp"},
      {"override: auto: true or false", "auto"},
      {"override: expose_unused: true or false", "expose_unused"},
      {"override: remove needs list of codes", "remove"},
      {"override: must be object", "device"},
      {"override: must be object", "props"},
      {"override: must be object", "remap"},
      {"override: cover needs object", "cover"},
      {"override: unknown converter x", "converters"},
      {"override: must be object", "delta"},
  };
  Value pack = parse(validation_pack);
  for (const Row& row : rows) {
    EXPECT_EQ(outcome(validate_layer(layer, pack)), row.message) << "before dropping " << row.dropped;
    // A failed removal would leave the old fault in place and make each later row report it again,
    // so the test stops here instead of going on with EXPECT. It also catches a name in "dropped"
    // that doesn't match the layer.
    ASSERT_TRUE(layer.remove(row.dropped));
  }
  // After the eleven removals the layer is {}, so the empty message shows that the rows accounted
  // for each fault in it.
  EXPECT_EQ(outcome(validate_layer(layer, pack)), "");
}

// Each row carries more than one fault, or a fault beside sound entries, and the message shows
// which check comes first. For a data point the order is unknown key, code and type, rename limit,
// mode: {"mode":"x","code":"a"} has a bad mode, but without a type it is a rename, and that is
// what gets reported. For a property bound by "src" it is unknown key, role, rw, src, type.
// Entries are visited in member order, not numeric order, so dp "2" is judged before dp "1".
TEST(OverrideValidation, FaultsInsideOneMember) {
  check_validation({
      // dp definitions in member order, each completely before the next
      {R"({"dp":{"2":{"code":"a","type":"Enum","mode":"x"},"1":null}})", "override: invalid mode"},
      {R"({"dp":{"1":{"mode":"x","code":null,"zz":1}}})", "override: unknown key zz"},
      {R"({"dp":{"1":{"mode":"x","type":"nope","code":""}}})", "override: invalid dp definition"},
      {R"({"dp":{"1":{"mode":"x","type":"nope","code":"a"}}})", "override: invalid dp definition"},
      {R"({"dp":{"1":{"mode":"x","code":"a"}}})", "override: a rename takes only a `code`"},
      // property overrides
      {R"({"props":{"x":{"src":"","role":5,"rw":1,"zz":1}}})", "override: unknown key zz"},
      {R"({"props":{"x":{"src":"","rw":1,"role":5}}})", "override: invalid role"},
      {R"({"props":{"x":{"type":"bad","src":"","rw":1}}})", "override: rw can only be false"},
      {R"({"props":{"x":{"type":"bad","src":""}}})", "override: src needs code"},
      {R"({"props":{"x":{"send":1,"type":"bad","src":"a"}}})", "override: invalid property type"},
      {R"({"props":{"x":{"series":"bad","category":"bad"}}})", "override: invalid category"},
      {R"({"props":{"x":{"category":"bad","rw":true}}})", "override: rw can only be false"},
      {R"({"props":{"x":{"label":"ok"},"y":{"role":1},"z":{"rw":1}}})", "override: invalid role"},
      // remap entries
      {R"({"remap":{"a":{"alias":5,"invert":1,"z":1}}})", "override: unknown key z"},
      {R"({"remap":{"a":{"alias":5,"invert":1}}})", "override: invert needs bool"},
      // cover settings in member order
      {R"({"cover":{"state_source":"x","settle":-1}})", "override: invalid state_source"},
      {R"({"cover":{"left":{"settle":-1},"state_source":"x"}})", "override: invalid settle"},
      // delta
      {R"({"delta":{"accept_passive":1,"x":1}})", "override: unknown key x"},
  });
}

// --- the merge of the layers -------------------------------------------------------

struct MergeRow {
  const char* name;
  // Besides "overrides", this may hold "cover_defaults", which the validation inside the merge
  // uses. The last two rows differ in that alone: with "tilt" listed there the layer passes,
  // without it "tilt" is an unknown cover key.
  const char* pack;
  const char* options;
  const char* device;
  // One column can serve both outcomes because a written set begins with a brace and a message
  // with "override:", so neither can be mistaken for the other.
  const char* expected;  // the override set, or the message
};

// The host's "overrides" are first merged over the pack's, key by key. From the result the layer
// under the product id is taken, then the one under the device id, and each is validated by itself
// before the second is merged over the first. That order explains the rows: a pack layer
// {"auto":1} is saved by a host {"auto":true}, since validation sees only the merged layer, and a
// device layer {"label":"L"} passes as a plain edit although it ends up on a property that has
// "src".
TEST(OverrideMerge, Layers) {
  // As an example of the depth, the pack gives property x {"label":"a","unit":"W"} under the
  // product, and the host gives x {"label":"b"} and a new y under the device. The label is
  // replaced where it stands, the unit survives because the device layer doesn't name it, and y
  // goes to the end. Arrays have no such rule: ["c"] over ["a","b"] leaves ["c"]. Null is stored
  // as a value and removes nothing.
  const MergeRow rows[] = {
      {"the host layer is merged over the pack's before the product is chosen",
       R"({"overrides":{"P1":{"auto":false}}})", R"({"overrides":{"P1":{"auto":true}}})",
       R"({"id":"d1","product_id":"P1"})", R"({"auto":true})"},
      {"the device's entry refines the product's",
       R"({"overrides":{"P1":{"expose_unused":false},"d1":{"expose_unused":true}}})", "{}",
       R"({"id":"d1","product_id":"P1"})", R"({"expose_unused":true})"},
      {"the product comes first whatever the member order",
       R"({"overrides":{"d1":{"category":"dev"},"P1":{"category":"prod","auto":true}}})", "{}",
       R"({"id":"d1","product_id":"P1"})", R"({"category":"dev","auto":true})"},
      {"objects merge at every depth", R"({"overrides":{"P1":{"props":{"x":{"label":"a","unit":"W"}}}}})",
       R"({"overrides":{"d1":{"props":{"x":{"label":"b"},"y":{"hide":true}}}}})",
       R"({"id":"d1","product_id":"P1"})", R"({"props":{"x":{"label":"b","unit":"W"},"y":{"hide":true}}})"},
      {"arrays are replaced whole", R"({"overrides":{"P1":{"remove":["a","b"]},"d1":{"remove":["c"]}}})",
       "{}", R"({"id":"d1","product_id":"P1"})", R"({"remove":["c"]})"},
      {"a null replaces", R"({"overrides":{"P1":{"delta":{"accept_passive":true}},"d1":{"delta":null}}})",
       "{}", R"({"id":"d1","product_id":"P1"})", R"({"delta":null})"},
      {"a null layer is skipped", R"({"overrides":{"P1":null,"d1":{"auto":false}}})", "{}",
       R"({"id":"d1","product_id":"P1"})", R"({"auto":false})"},
      {"a host null hides the pack's faulty layer", R"({"overrides":{"P1":{"auto":1}}})",
       R"({"overrides":{"P1":null}})", R"({"id":"d1","product_id":"P1"})", "{}"},
      {"a layer is validated after the host's part is merged in", R"({"overrides":{"P1":{"auto":1}}})",
       R"({"overrides":{"P1":{"auto":true}}})", R"({"id":"d1","product_id":"P1"})", R"({"auto":true})"},
      {"the host's part can make a layer faulty", R"({"overrides":{"P1":{"auto":true}}})",
       R"({"overrides":{"P1":{"remove":"a"}}})", R"({"id":"d1","product_id":"P1"})",
       "override: remove needs list of codes"},
      {"the patch markers of rule layering mean nothing here",
       R"({"overrides":{"P1":{"props":{"x":{"label":"a"}}}}})",
       R"({"overrides":{"P1":{"props":{"x":{"$delete":true}}}}})", R"({"id":"d1","product_id":"P1"})",
       "override: unknown key $delete"},
      {"a layer that is a number", R"({"overrides":{"P1":1}})", "{}", R"({"id":"d1","product_id":"P1"})",
       "override: must be object"},
      {"the device's layer fails although the product's is valid",
       R"({"overrides":{"P1":{"auto":true},"d1":{"auto":"no"}}})", "{}", R"({"id":"d1","product_id":"P1"})",
       "override: auto: true or false"},
      {"the product's fault is reported first", R"({"overrides":{"d1":{"bogus":1},"P1":{"dp":{"1":null}}}})",
       "{}", R"({"id":"d1","product_id":"P1"})", "override: invalid dp definition"},
      {"layers are valid one by one, not as a whole",
       R"({"overrides":{"P1":{"props":{"x":{"src":"a","type":"trigger","send":1}}},"d1":{"props":{"x":{"label":"L"}}}}})",
       "{}", R"({"id":"d1","product_id":"P1"})",
       R"({"props":{"x":{"src":"a","type":"trigger","send":1,"label":"L"}}})"},
      {"pack overrides that are not an object count as none", R"({"overrides":[1]})",
       R"({"overrides":{"d1":{"auto":false}}})", R"({"id":"d1","product_id":"P1"})", R"({"auto":false})"},
      {"host overrides that are not an object count as none", R"({"overrides":{"P1":{"auto":false}}})",
       R"({"overrides":"x"})", R"({"id":"d1","product_id":"P1"})", R"({"auto":false})"},
      {"a product id that is not a string reads as the empty text", R"({"overrides":{"":{"auto":false}}})",
       "{}", R"({"id":"d1","product_id":5})", R"({"auto":false})"},
      {"other products and devices are not looked at", R"({"overrides":{"P2":{"bogus":1},"d2":5}})", "{}",
       R"({"id":"d1","product_id":"P1"})", "{}"},
      {"cover settings are those of the pack's cover_defaults",
       R"({"cover_defaults":{"tilt":false},"overrides":{"P1":{"cover":{"tilt":true}}}})", "{}",
       R"({"id":"d1","product_id":"P1"})", R"({"cover":{"tilt":true}})"},
      {"without cover_defaults a setting is an unknown key",
       R"({"overrides":{"P1":{"cover":{"tilt":true}}}})", "{}", R"({"id":"d1","product_id":"P1"})",
       "override: unknown cover key tilt"},
  };
  for (const MergeRow& row : rows) {
    // The call takes device, options, pack, while the row lists pack, options, device. All three
    // are plain JSON values, so a swap would compile and show up only as wrong results.
    auto set = merge_override_set(parse(row.device), parse(row.options), parse(row.pack));
    EXPECT_EQ(set.ok() ? json::write(*set) : set.message(), row.expected) << row.name;
  }
}

// --- device preparation ------------------------------------------------------------

constexpr const char* preparation_pack = R"({
  "constants":{"manufacturer":"Acme"},
  "quirks":{
    "P1":{"meta":{"manufacturer":"Q","model":"QM","model_id":"q1"},
          "ops":[{"op":"DefineDp","code":"work","dpid":4,"mode":"R","type":"Enum","values":{"range":["idle","busy"]}},
                 {"op":"MapInitialStatus","code":"work","mapping":[[0,"idle"],[1,"busy"]]}]},
    "P3":{"ops":[{"op":"TypeOverride","code":"a","as":"Enum"}]}},
  "overrides":{"P1":{"category":"kg"}}})";

// One input is compared with four outputs because the steps feed each other: a quirk's data point
// shows up in the device, in the dp map and in the info. For a failing row only "prepared" is
// read, and the three columns after it stay empty.
struct PrepareRow {
  const char* name;
  const char* device;
  const char* options;
  const char* prepared;  // the prepared device, or the message
  // Maps data point ids to codes, with later sources replacing earlier ones. In the local_strategy
  // row the options give 1:a and 2:b. The device then turns 2 into "bee", adds 3 with the code
  // found inside its statusFormat text, and adds 5. Its empty entry 9 gives no code and leaves no
  // trace.
  const char* dpmap;
  // The set as merge_override_set yields it, with the product's members first. A host entry for
  // the same product comes after the pack's, hence "category" before "dp" in the rename row,
  // although only the host wrote the rename.
  const char* overrides;
  // Each member has its own fallback. Without the quirk the manufacturer comes from the pack's
  // constants, the model is null and model_id is the product id; without a product id, model_id is
  // null as well.
  const char* info;
};

// The product id P1 selects both the quirk and the pack's {"category":"kg"}, so each successful
// row with this device shows the category even when its options name no override. The status is
// the raw number 1, so whether the quirk ran can be read from it: the mapping [1,"busy"] turns it
// into the word.
constexpr const char* lamp = R"({"id":"d1","product_id":"P1","name":"Lamp","status":{"work":1}})";
// The order of the members tells the order of the steps. The device's own members keep their
// places, the missing "function" and "status_range" are appended as empty objects, and "category"
// comes last because the set is applied after that. "function" stays empty since the quirk defines
// "work" as read-only.
constexpr const char* lamp_quirked =
    R"({"id":"d1","product_id":"P1","name":"Lamp","status":{"work":"busy"},"function":{},)"
    R"("status_range":{"work":{"type":"Enum","values":{"range":["idle","busy"]},"report_type":null}},"category":"kg"})";
// Taken whole from the quirk's "meta", so "Q" wins over the "Acme" of the pack's constants and
// "q1" over the product id.
constexpr const char* quirk_info = R"({"manufacturer":"Q","model":"QM","model_id":"q1"})";

// The alias row shows best how the steps depend on each other. The raw status 1 first becomes
// "busy" through the quirk's mapping, and the set's alias then turns "busy" into "running" in the
// status and in the range the quirk defined. With the edits applied before the quirk, the alias
// would find a number and no range. The same holds for the rename of dp 4, which exists only
// because the quirk defined it.
TEST(OverridePrepare, Device) {
  const PrepareRow rows[] = {
      {"the product's quirk and its initial status, then the set's edits", lamp, "{}", lamp_quirked,
       R"({"4":"work"})", R"({"category":"kg"})", quirk_info},
      {"use_quirks false switches the quirk off", lamp, R"({"use_quirks":false})",
       R"({"id":"d1","product_id":"P1","name":"Lamp","status":{"work":1},"function":{},"status_range":{},"category":"kg"})",
       "{}", R"({"category":"kg"})", R"({"manufacturer":"Acme","model":null,"model_id":"P1"})"},
      {"only the boolean false switches it off", lamp, R"({"use_quirks":0})", lamp_quirked, R"({"4":"work"})",
       R"({"category":"kg"})", quirk_info},
      {"options dpmap, then the codes of local_strategy",
       R"({"id":"d1","product_id":"P2","local_strategy":{"2":{"status_code":"bee"},)"
       R"("3":{"config_item":{"statusFormat":"{\"c\":0}"}},"9":{},"5":{"status_code":"e"}}})",
       R"({"dpmap":{"1":"a","2":"b"}})",
       R"({"id":"d1","product_id":"P2","local_strategy":{"2":{"status_code":"bee"},)"
       R"("3":{"config_item":{"statusFormat":"{\"c\":0}"}},"9":{},"5":{"status_code":"e"}},)"
       R"("function":{},"status_range":{},"status":{}})",
       R"({"1":"a","2":"bee","3":"c","5":"e"})", "{}",
       R"({"manufacturer":"Acme","model":null,"model_id":"P2"})"},
      {"a rename sees the options' dp map; the set is recorded before its edits",
       R"({"id":"d1","status_range":{"old":{"type":"Boolean"}}})",
       R"({"dpmap":{"7":"old"},"overrides":{"d1":{"dp":{"7":{"code":"new"}}}}})",
       R"({"id":"d1","status_range":{"new":{"type":"Boolean"}},"function":{},"status":{}})", R"({"7":"new"})",
       R"({"dp":{"7":{"code":"new"}}})", R"({"manufacturer":"Acme","model":null,"model_id":null})"},
      {"a rename sees the quirk's data point and its mapped status", lamp,
       R"({"overrides":{"P1":{"dp":{"4":{"code":"job"}}}}})",
       R"({"id":"d1","product_id":"P1","name":"Lamp","status":{"job":"busy"},"function":{},)"
       R"("status_range":{"job":{"type":"Enum","values":{"range":["idle","busy"]},"report_type":null}},"category":"kg"})",
       R"({"4":"job"})", R"({"category":"kg","dp":{"4":{"code":"job"}}})", quirk_info},
      {"an alias renames the mapped status and the quirk's range", lamp,
       R"({"overrides":{"d1":{"remap":{"work":{"alias":{"busy":"running"}}}}}})",
       R"({"id":"d1","product_id":"P1","name":"Lamp","status":{"work":"running"},"function":{},)"
       R"("status_range":{"work":{"type":"Enum","values":"{\"range\":[\"idle\",\"running\"]}","report_type":null}},)"
       R"("category":"kg"})",
       R"({"4":"work"})", R"({"category":"kg","remap":{"work":{"alias":{"busy":"running"}}}})", quirk_info},
      {"an id that is not a string", R"({"id":5})", "{}", "device needs id", "", "", ""},
      {"no id", R"({"product_id":"P1"})", "{}", "device needs id", "", "", ""},
      {"a device that is not an object", R"("d1")", "{}", "device needs id", "", "", ""},
      {"a faulty layer", lamp, R"({"overrides":{"d1":{"auto":1}}})", "override: auto: true or false", "", "",
       ""},
      {"a quirk that cannot be applied", R"({"id":"d1","product_id":"P3","type_overrides":5})", "{}",
       "quirk: type_overrides is not an object", "", "", ""},
  };
  Value pack = parse(preparation_pack);
  for (const PrepareRow& row : rows) {
    Value device = parse(row.device);
    // The input is written out before the call so that a change made in place can be seen
    // afterwards. It is compared ahead of the test for failure, so the promise to leave the
    // caller's device alone is also checked on rows that stop halfway.
    std::string before = json::write(device);
    auto prepared = prepare_device(device, parse(row.options), pack);
    EXPECT_EQ(json::write(device), before) << row.name << ": the device is not changed";
    if (!prepared.ok()) {
      EXPECT_EQ(prepared.message(), row.prepared) << row.name;
      // A failed result has no prepared value to read, so the remaining comparisons are skipped.
      continue;
    }
    EXPECT_EQ(json::write(prepared->device), row.prepared) << row.name;
    EXPECT_EQ(json::write(prepared->dpmap), row.dpmap) << row.name;
    EXPECT_EQ(json::write(prepared->overrides), row.overrides) << row.name;
    EXPECT_EQ(json::write(prepared->info), row.info) << row.name;
  }
}

// --- edits on the device and the dp map ----------------------------------------------

struct DeviceEditRow {
  const char* name;
  const char* device;
  // Given separately from the device because the edits change both. A rename looks its old code up
  // here by data point id, so without an entry, or with one that is not a non-empty string, it has
  // nothing to rename and fails.
  const char* dpmap;
  const char* overrides;
  const char* expected;  // the device, or the message
  // Read only for rows that succeed; failing rows leave it empty.
  const char* expected_dpmap;
};

// The least device the edits accept: each of the three sections has to be an object even when a
// row touches none of them, as the rows without "status" and with a numeric "function" show. It
// doubles as an expected result where edits cancel out, such as a data point defined and removed
// by one set.
constexpr const char* bare = R"({"function":{},"status_range":{},"status":{}})";

// The set's member order doesn't decide the sequence of steps: "remove" is written first in two
// rows, yet definitions and aliases take effect before it. Within "dp", entries do run in member
// order. The mode decides which sections a definition fills: R gives status_range, W gives
// function and deletes a status_range entry of that code, and RW gives both. Only status_range
// specs carry report_type, null when the override names none.
TEST(OverrideDeviceEdits, Edits) {
  // For a rename from a to x, the function section a, b, c loses a, so c moves to the front, and x
  // is then appended: c, b, x. In the dp map the values change in place, and for each id that had
  // the old code, so 9 follows 1. In the scan row x leaves first and r takes its place, then y
  // leaves, giving r, q. Going by the remove list, y before x, would give q, r instead.
  const DeviceEditRow rows[] = {
      // category
      {"a truthy category replaces in place",
       R"({"category":"old","function":{},"status_range":{},"status":{}})", "{}", R"({"category":"new"})",
       R"({"category":"new","function":{},"status_range":{},"status":{}})", "{}"},
      {"an empty category changes nothing",
       R"({"category":"old","function":{},"status_range":{},"status":{}})", "{}", R"({"category":""})",
       R"({"category":"old","function":{},"status_range":{},"status":{}})", "{}"},
      {"a category is added at the end", bare, "{}", R"({"category":{"a":1}})",
       R"({"function":{},"status_range":{},"status":{},"category":{"a":1}})", "{}"},
      // definitions
      {"a read-only definition", bare, "{}",
       R"({"dp":{"101":{"code":"temp","type":"Integer","mode":"R","values":{}}}})",
       R"({"function":{},"status_range":{"temp":{"type":"Integer","values":{},"report_type":null}},"status":{}})",
       R"({"101":"temp"})"},
      {"the mode is RW by default", bare, "{}", R"({"dp":{"5":{"code":"sw","type":"Boolean"}}})",
       R"({"function":{"sw":{"type":"Boolean","values":null}},)"
       R"("status_range":{"sw":{"type":"Boolean","values":null,"report_type":null}},"status":{}})",
       R"({"5":"sw"})"},
      {"a write-only redefinition",
       R"({"function":{"sw":{"type":"Enum"}},"status_range":{"sw":{"type":"Enum"},"other":{"type":"Raw"}},"status":{}})",
       R"({"5":"old","6":"x"})",
       R"({"dp":{"5":{"code":"sw","type":"bool","mode":"W","values":{"x":1},"report_type":"r"}}})",
       R"({"function":{"sw":{"type":"bool","values":{"x":1}}},"status_range":{"other":{"type":"Raw"}},"status":{}})",
       R"({"5":"sw","6":"x"})"},
      // renames
      {"a rename moves the members to the end under the new code",
       R"({"function":{"a":{"t":1},"b":{"t":2},"c":{"t":3}},"status_range":{"a":{"r":1},"z":{"r":2}},)"
       R"("status":{"a":true,"b":false}})",
       R"({"1":"a","2":"b","9":"a"})", R"({"dp":{"1":{"code":"x"}}})",
       R"({"function":{"c":{"t":3},"b":{"t":2},"x":{"t":1}},"status_range":{"z":{"r":2},"x":{"r":1}},)"
       R"("status":{"b":false,"x":true}})",
       R"({"1":"x","2":"b","9":"x"})"},
      {"a rename onto a code the section has replaces it in place",
       R"({"function":{"a":{"t":1},"x":{"t":0},"b":{"t":2}},"status_range":{},"status":{}})", R"({"1":"a"})",
       R"({"dp":{"1":{"code":"x"}}})",
       R"({"function":{"b":{"t":2},"x":{"t":1}},"status_range":{},"status":{}})", R"({"1":"x"})"},
      {"a rename of an unknown dp id", bare, R"({"8":"a"})", R"({"dp":{"7":{"code":"x"}}})",
       "override: dp.7: no dp 7 to rename", ""},
      {"a rename of a dp id mapped to the empty text", bare, R"({"7":""})", R"({"dp":{"7":{"code":"x"}}})",
       "override: dp.7: no dp 7 to rename", ""},
      {"a rename of a dp id mapped to a number", bare, R"({"7":3})", R"({"dp":{"7":{"code":"x"}}})",
       "override: dp.7: no dp 7 to rename", ""},
      {"definitions and renames in order", R"({"function":{},"status_range":{},"status":{"old":1}})",
       R"({"2":"old"})", R"({"dp":{"1":{"code":"a","type":"Boolean","mode":"R"},"2":{"code":"b"}}})",
       R"({"function":{},"status_range":{"a":{"type":"Boolean","values":null,"report_type":null}},"status":{"b":1}})",
       R"({"2":"b","1":"a"})"},
      // aliases
      {"an alias renames the range and the status",
       R"({"function":{},"status_range":{"mode":{"type":"Enum","values":{"range":["1","2","3"]}}},"status":{"mode":"1"}})",
       "{}", R"({"remap":{"mode":{"alias":{"1":"open","2":"close"}}}})",
       R"({"function":{},"status_range":{"mode":{"type":"Enum","values":"{\"range\":[\"open\",\"close\",\"3\"]}"}},)"
       R"("status":{"mode":"open"}})",
       "{}"},
      {"both sections, values given as text, only string words",
       R"({"function":{"mode":{"type":"enum","values":"{\"range\":[\"1\",2],\"x\":1}"}},"status_range":{},"status":{}})",
       "{}", R"({"remap":{"mode":{"alias":{"1":10,"2":"two"}}}})",
       R"({"function":{"mode":{"type":"enum","values":"{\"range\":[10,2],\"x\":1}"}},"status_range":{},"status":{}})",
       "{}"},
      {"the spec of another type keeps its values; a string status is still renamed",
       R"({"function":{},"status_range":{"level":{"type":"Integer","values":{"min":0}}},"status":{"level":"1"}})",
       "{}", R"({"remap":{"level":{"alias":{"1":"one"}}}})",
       R"({"function":{},"status_range":{"level":{"type":"Integer","values":{"min":0}}},"status":{"level":"one"}})",
       "{}"},
      {"a status that is not a string is not renamed",
       R"({"function":{},"status_range":{},"status":{"mode":1}})", "{}",
       R"({"remap":{"mode":{"alias":{"1":"open","":"blank"}}}})",
       R"({"function":{},"status_range":{},"status":{"mode":1}})", "{}"},
      {"an Enum spec without a range still gets its values as text",
       R"({"function":{},"status_range":{"mode":{"type":"Enum","values":{}},"m2":{"type":"Enum"}},"status":{}})",
       "{}", R"({"remap":{"mode":{"alias":{"1":"open"}},"m2":{"alias":{}}}})",
       R"({"function":{},"status_range":{"mode":{"type":"Enum","values":"{}"},"m2":{"type":"Enum","values":"null"}},)"
       R"("status":{}})",
       "{}"},
      {"a remap without alias edits nothing",
       R"({"function":{},"status_range":{"mode":{"type":"Enum","values":{"range":["1"]}}},"status":{"mode":"1"}})",
       "{}", R"({"remap":{"mode":{"invert":true,"alias":null}}})",
       R"({"function":{},"status_range":{"mode":{"type":"Enum","values":{"range":["1"]}}},"status":{"mode":"1"}})",
       "{}"},
      // removal
      {"remove takes the codes out of the sections and the dp map",
       R"({"function":{"a":{},"b":{},"c":{}},"status_range":{"b":{},"a":{}},"status":{"a":1,"c":2,"d":3}})",
       R"({"1":"a","2":"b","3":"c","4":"a"})", R"({"remove":["a","c"]})",
       R"({"function":{"b":{}},"status_range":{"b":{}},"status":{"d":3}})", R"({"2":"b"})"},
      {"the dp map is scanned once from the start", bare, R"({"a":"x","b":"y","c":"q","d":"r"})",
       R"({"remove":["y","x"]})", bare, R"({"d":"r","c":"q"})"},
      {"definitions come before removals", bare, "{}",
       R"({"remove":["a"],"dp":{"1":{"code":"a","type":"Boolean"}}})", bare, "{}"},
      {"aliases come before removals", R"({"function":{},"status_range":{},"status":{"a":"1","b":"1"}})",
       "{}", R"({"remove":["b"],"remap":{"a":{"alias":{"1":"x"}},"b":{"alias":{"1":"y"}}}})",
       R"({"function":{},"status_range":{},"status":{"a":"x"}})", "{}"},
      // targets that cannot be edited
      {"a device that is not an object", R"("x")", "{}", "{}", "override: device is not an object", ""},
      {"a section that is not an object", R"({"function":5,"status_range":{},"status":{}})", "{}", "{}",
       "override: function is not an object", ""},
      {"a missing status", R"({"function":{},"status_range":{}})", "{}", "{}",
       "override: status is not an object", ""},
      {"a dp map that is not an object", bare, "5", "{}", "override: dpmap is not an object", ""},
  };
  for (const DeviceEditRow& row : rows) {
    Value device = parse(row.device);
    Value dpmap = parse(row.dpmap);
    // Device and dp map are both changed in place, so they are parsed anew for each row; sharing
    // them would carry one row's edits into the next.
    auto edited = apply_device_edits(parse(row.overrides), device, dpmap);
    if (!edited.ok()) {
      EXPECT_EQ(edited.message(), row.expected) << row.name;
      // After a failure only the message is compared. The rows say nothing about what the device
      // and the map then hold.
      continue;
    }
    // Comparing the written text makes member order part of the expectation, so a removal that
    // closed the gap instead of moving the last member into it would fail here.
    EXPECT_EQ(json::write(device), row.expected) << row.name;
    EXPECT_EQ(json::write(dpmap), row.expected_dpmap) << row.name;
  }
}

// --- the adapter edits ----------------------------------------------------------------

struct AdapterEditRow {
  const char* name;
  // Keyed by data point id, each entry being a code, an algorithm and its configuration. A
  // definition writes "default" with an empty configuration, while a rename changes the first
  // element alone.
  const char* entries;  // the adapter's entries
  // Keyed by code, not by data point id. A row may put a number here to see what happens when
  // there is no object to write into.
  const char* remaps;   // the adapter's remaps
  // Only read for the data point's spec, from which the bounds are taken. The definitions of the
  // override set are not in it here, because the device edits have not run on it.
  const char* device;
  const char* overrides;
  const char* expected;  // the adapter's entries and remaps as [entries, remaps], or the message
};

// Definitions leave an entry alone if it already has the code, so an algorithm and configuration
// chosen earlier survive; with another code the whole entry is replaced. Remap entries are copied
// into the adapter, and those of an Integer data point also get "bounds" as [min, max]. The spec
// comes from status_range if the code is there, even when that one is an Enum and the function's
// is an Integer; then no bounds are added. The limits are copied unchanged: a min of "0" stays
// text and a missing max becomes null.
TEST(OverrideAdapterEdits, Edits) {
  // In the removal row the entries 1:a, 2:b, 3:c, 4:a lose code a. Taking out 1 moves 4 to the
  // front, which has the code too and must also go; then 3 moves to the front, leaving 3, 2. An
  // entry that has just been moved must therefore not be passed over.
  const AdapterEditRow rows[] = {
      {"a definition adds an entry", R"({"1":["switch","default",null]})", "{}", bare,
       R"({"dp":{"101":{"code":"temp","type":"Integer","mode":"R"}}})",
       R"([{"1":["switch","default",null],"101":["temp","default",{}]},{}])"},
      {"an entry that has the code stays", R"({"101":["temp","scale",{"k":1}]})", "{}", bare,
       R"({"dp":{"101":{"code":"temp","type":"Integer"}}})", R"([{"101":["temp","scale",{"k":1}]},{}])"},
      {"an entry of another code is replaced in place",
       R"({"101":["old","scale",{"k":1}],"2":["b","default",{}]})", "{}", bare,
       R"({"dp":{"101":{"code":"temp","type":"Integer"}}})",
       R"([{"101":["temp","default",{}],"2":["b","default",{}]},{}])"},
      {"a rename keeps algorithm and configuration", R"({"3":["old","scale",{"k":1}]})", "{}", bare,
       R"({"dp":{"3":{"code":"new"}}})", R"([{"3":["new","scale",{"k":1}]},{}])"},
      {"a rename without an entry adds none", R"({"3":["old","scale",{"k":1}]})", "{}", bare,
       R"({"dp":{"4":{"code":"new"}}})", R"([{"3":["old","scale",{"k":1}]},{}])"},
      {"removed codes lose their entries, the last taking the place",
       R"({"1":["a","default",{}],"2":["b","default",{}],"3":["c","default",{}],"4":["a","default",{}]})",
       "{}", bare, R"({"remove":["a"]})", R"([{"3":["c","default",{}],"2":["b","default",{}]},{}])"},
      {"an inverted Integer point gets its bounds", "{}", "{}",
       R"({"function":{},"status_range":{"pos":{"type":"Integer","values":"{\"min\":0,\"max\":100}"}},"status":{}})",
       R"({"remap":{"pos":{"invert":true}}})", R"([{},{"pos":{"invert":true,"bounds":[0,100]}}])"},
      {"bounds from the function spec, a missing limit copied as null", "{}", "{}",
       R"({"function":{"pos":{"type":"value","values":{"min":"0"}}},"status_range":{},"status":{}})",
       R"({"remap":{"pos":{"alias":null}}})", R"([{},{"pos":{"alias":null,"bounds":["0",null]}}])"},
      {"the status_range spec wins", "{}", "{}",
       R"({"function":{"pos":{"type":"Integer","values":{"min":0,"max":9}}},)"
       R"("status_range":{"pos":{"type":"Enum","values":{"range":["1"]}}},"status":{}})",
       R"({"remap":{"pos":{"alias":{"1":"one"}}}})", R"([{},{"pos":{"alias":{"1":"one"}}}])"},
      {"a null entry stays null on a point without bounds", "{}", "{}", bare, R"({"remap":{"mode":null}})",
       R"([{},{"mode":null}])"},
      {"a null entry of an Integer point becomes its bounds", "{}", "{}",
       R"({"function":{},"status_range":{"pos":{"type":"Integer","values":{"min":1,"max":2}}},"status":{}})",
       R"({"remap":{"pos":null}})", R"([{},{"pos":{"bounds":[1,2]}}])"},
      {"remaps are replaced in place", "{}", R"({"pos":{"x":1},"a":{"invert":true}})", bare,
       R"({"remap":{"pos":{"invert":false}}})", R"([{},{"pos":{"invert":false},"a":{"invert":true}}])"},
      {"remaps that are not an object", "{}", "5", bare, R"({"remap":{"pos":{"invert":true}}})",
       "override: remaps is not an object"},
      {"remaps that are not an object and no remap to make", "{}", "5", bare, R"({"remap":{}})", R"([{},5])"},
  };
  for (const AdapterEditRow& row : rows) {
    // The row's two texts are spliced into the adapter's JSON form, which lets a row start from
    // remaps that are not an object. from_json has to accept such a value for the last two rows to
    // reach the edits at all.
    auto adapter = orvo::adapter::Adapter::from_json(parse(std::string(R"({"entries":)") + row.entries +
                                                           R"(,"enum_ranges":{},"unsupported":{},"remaps":)" +
                                                           row.remaps + "}"));
    // Must stop the test, since the adapter is dereferenced just below.
    ASSERT_TRUE(adapter.ok()) << row.name << ": " << adapter.message();
    // Changes the adapter in place. Whether the remaps are an object matters only once there is
    // one to write: with remaps 5, {"pos":...} fails while an empty "remap" succeeds and leaves
    // the 5 as it was.
    auto edited = apply_adapter_edits(parse(row.overrides), *adapter, parse(row.device));
    if (!edited.ok()) {
      EXPECT_EQ(edited.message(), row.expected) << row.name;
      continue;
    }
    Value json = adapter->to_json();
    EXPECT_EQ("[" + json::write(json.get("entries")) + "," + json::write(json.get("remaps")) + "]",
              row.expected)
        << row.name;
    // An alias on an Enum is among the rows, and even that must leave the adapter's enum ranges
    // alone; this step records it in the remaps only.
    EXPECT_EQ(json::write(json.get("enum_ranges")), "{}") << row.name;
  }
}

// --- cover groups ---------------------------------------------------------------------

TEST(OverrideCoverGroups, EveryGroupHasACover) {
  // The first cover keeps its default group and the second gets "left". Since a row takes covers
  // from the front, one cover means a device without the group "left", and two mean a device that
  // has it.
  std::vector<Cover> covers(2);
  covers[1].group = "left";
  struct Row {
    const char* overrides;
    std::size_t covers;  // how many of the covers above the device has
    const char* message;
  };
  // Only members whose value is an object are looked up as groups, so "settle":5 and
  // "invert_position":true need no cover. With both "left" and "right" named, "left" is found and
  // the message names "right". A "cover" of 5 counts as having no groups here, although
  // validate_layer would already have refused it.
  const Row rows[] = {
      {R"({"cover":{"left":{"invert_position":true},"settle":5}})", 2, ""},
      {R"({"cover":{"settle":1,"invert_position":true}})", 2, ""},
      {R"({"cover":{"right":{"invert_position":true}}})", 2,
       "override: cover.right: the device has no cover in a group of that name"},
      {R"({"cover":{"left":{},"right":{}}})", 2,
       "override: cover.right: the device has no cover in a group of that name"},
      {R"({"cover":{"left":{}}})", 1,
       "override: cover.left: the device has no cover in a group of that name"},
      {R"({"cover":5})", 0, ""},
      {"{}", 0, ""},
  };
  for (const Row& row : rows) {
    // A view of the first row.covers elements without a copy. The count must not exceed the two
    // covers in the vector, which has to outlive the span.
    std::span<const Cover> some(covers.data(), row.covers);
    EXPECT_EQ(outcome(check_cover_groups(parse(row.overrides), some)), row.message) << row.overrides;
  }
}

// --- property overrides -------------------------------------------------------------

constexpr const char* property_device = R"({"id":"d1",
  "function":{"power":{"type":"Integer","values":{"min":0,"max":1000,"step":1,"scale":1,"unit":"W"},"report_type":"fn"},
              "mode":{"type":"Enum","values":"{\"range\":[\"a\",\"b\"]}"},
              "switch":{"type":"Boolean","values":{}}},
  "status_range":{"temp":{"type":"Integer","values":"{\"min\":-100,\"max\":500,\"step\":5,\"scale\":1}","report_type":"sum"},
                  "mode":{"type":"Enum","values":{"range":["a","b","c"]},"report_type":"x"},
                  "door":{"type":"bool","values":{}},
                  "info":{"type":"String"},
                  "blob":{"type":"Raw","values":{}},
                  "odd":{"type":"Float"}},
  "status":{}})";

// The assembly before the overrides: two plans, four bound properties and
// "available".
constexpr const char* property_assembly = R"({
  "descriptor":{"il":0,"id":"d1","source":"orvo","props":{
     "available":{"type":"binary","role":"available"},
     "power":{"type":"number","src":"power","rw":true,"unit":"W","role":"setpoint"},
     "on":{"type":"binary","src":"switch","rw":true,"class":"outlet","unit":"x"},
     "go":{"type":"trigger","src":"switch","rw":true},
     "ev":{"type":"event","src":"mode"}},"identifiers":{"orvo_id":"d1"}},
  "bindings":{
     "power":{"source":{"kind":"layout","plan":0,"row":0},"writable":true,"total":0,"last_ts":null},
     "on":{"source":{"kind":"layout","plan":0,"row":1},"writable":true,"total":0,"last_ts":null},
     "go":{"source":{"kind":"layout","plan":1,"row":0},"writable":true,"total":0,"last_ts":null},
     "ev":{"source":{"kind":"layout","plan":1,"row":1},"writable":false,"total":0,"last_ts":null}},
  "unsupported":[],"covers":[]})";

// The properties of property_assembly as written text, in the same order but without the outer
// braces, so that a row can append to them. A change to a property in that assembly has to be
// repeated here, in EditsOfExistingProperties, and in the rows that spell out the whole object.
constexpr const char* base_props =
    R"("available":{"type":"binary","role":"available"},)"
    R"("power":{"type":"number","src":"power","rw":true,"unit":"W","role":"setpoint"},)"
    R"("on":{"type":"binary","src":"switch","rw":true,"class":"outlet","unit":"x"},)"
    R"("go":{"type":"trigger","src":"switch","rw":true},"ev":{"type":"event","src":"mode"})";

// The defaults let a row name just the fields it needs. C++ requires designated initializers to
// follow the order of declaration, so moving a field here breaks rows that set it out of turn.
struct PropertyRow {
  const char* name = "";
  const char* overrides = "{}";
  const char* pack = "{}";
  // A non-empty text also switches the check: the row must then fail, and none of the fields below
  // is read.
  std::string message = "";   // the failure, when the row fails
  std::string props = "";     // the descriptor's "props" afterwards
  std::string bindings = "";  // binding names in order, each with w (writable) or r
  // Left empty, the full check of a binding is skipped and only the name and writable flag in
  // "bindings" are compared.
  std::string bound = "";     // a property whose binding is checked in full
  std::string binding = "";
  std::string plans = "[]";  // the plans appended
};

// The addition has to bring its own leading comma, as in ,"x":{...}, because base_props ends
// without one. An empty addition gives the unchanged properties, which the rows for edits without
// effect use.
std::string props_with(const std::string& extra) { return "{" + std::string(base_props) + extra + "}"; }

// Shortens each binding to its name and one letter, giving "power:w on:w go:w ev:r" for the
// assembly before any override. The order is kept, so a binding replaced in place can be told from
// one removed and appended.
std::string binding_summary(const Bindings& bindings) {
  std::string out;
  for (const auto& [name, binding] : bindings) {
    if (!out.empty()) out += ' ';
    out += name + (binding.writable ? ":w" : ":r");
  }
  return out;
}

// The plan expected for one bound property. Key and dependency are both the data point's code, not
// the property's name: a property "watts" with src "power" gives a plan with the key "power". The
// code is inserted without JSON escaping, so it must be a plain name.
std::string plan_text(const char* code) {
  return std::string(R"({"platform":"override","key":")") + code +
         R"(","identity":{},"roles":{},"depends_on":[")" + code +
         R"("],"slot_kind":null,"update_all":false,"config":{}})";
}

// The device is only consulted and is shared by the rows; the assembly and the plans are changed
// in place and built anew for each row. A successful row is compared on several sides, since one
// override has to keep the property, its binding and its plan in step.
void check_properties(const std::vector<PropertyRow>& rows) {
  Value device = parse(property_device);
  for (const PropertyRow& row : rows) {
    auto assembly = Assembly::from_json(parse(property_assembly));
    // A failed ASSERT leaves this helper only: the remaining rows are skipped, but the test that
    // called it goes on.
    ASSERT_TRUE(assembly.ok()) << assembly.message();
    // Two empty plans occupy indexes 0 and 1, which the assembly's existing bindings refer to. The
    // first plan an override appends therefore gets index 2, the number seen in the expected
    // bindings, and 3 follows for a second one.
    std::vector<plan::Plan> plans(2);
    auto done = apply_property_overrides(parse(row.overrides), device, parse(row.pack), plans, *assembly);
    if (!row.message.empty()) {
      EXPECT_EQ(outcome(done), row.message) << row.name;
      // Nothing is compared after a failure except the message, so the rows make no promise about
      // an assembly that was partly edited.
      continue;
    }
    ASSERT_EQ(outcome(done), "") << row.name;
    EXPECT_EQ(json::write(assembly->descriptor.get("props")), row.props) << row.name;
    EXPECT_EQ(binding_summary(assembly->bindings), row.bindings) << row.name;
    // Skips the two plans that were there before, leaving those the override added. Edits without
    // "src" add none, which is the default "[]" of a row.
    std::vector<plan::Plan> appended(plans.begin() + 2, plans.end());
    EXPECT_EQ(json::write(plan::plans_to_json(appended)), row.plans) << row.name;
    if (!row.bound.empty()) {
      auto found = std::find_if(assembly->bindings.begin(), assembly->bindings.end(),
                                [&](const auto& b) { return b.first == row.bound; });
      // The iterator is dereferenced next, so a missing binding has to stop the helper.
      ASSERT_NE(found, assembly->bindings.end()) << row.name;
      EXPECT_EQ(json::write(found->second.to_json()), row.binding) << row.name;
    }
    // The rest of the descriptor is not touched.
    Value rest = assembly->descriptor;
    // Removing "props" moves the last member into its place, and here that is "identifiers", its
    // direct neighbour, so the expected text looks as if the gap had simply closed. A member added
    // after "identifiers" in the assembly would change that order.
    rest.remove("props");
    EXPECT_EQ(json::write(rest), R"({"il":0,"id":"d1","source":"orvo","identifiers":{"orvo_id":"d1"}})")
        << row.name;
  }
}

// The expected summary when no binding changes. "available" is missing from it because the
// assembly has that property without a binding.
constexpr const char* base_bindings = "power:w on:w go:w ev:r";

// A "src" override builds a property from a data point. Without a type, an Integer gives a number,
// an Enum a select, a Boolean a binary and the rest a text. Limits are converted by the scale: 0
// to 1000 in steps of 1 with scale 1 become 0 to 100 in steps of 0.1, while the binding's role
// keeps the raw spec. The status_range spec is preferred to the function's, but writing needs the
// function: "mode" shows the three options of the former and is writable thanks to the latter,
// whereas "temp" can't be written.
TEST(OverrideProperties, BoundToADataPoint) {
  const std::string power_plan = "[" + plan_text("power") + "]";
  const std::string temp_plan = "[" + plan_text("temp") + "]";
  const std::string mode_plan = "[" + plan_text("mode") + "]";
  // A new property's binding goes to the end and is read-only unless the override asks for "rw" or
  // makes a trigger.
  const std::string x_read = std::string(base_bindings) + " x:r";
  const std::string x_write = std::string(base_bindings) + " x:w";
  // The copied members follow a fixed order, not that of the override: "role" is written first in
  // one row and still comes out last. Replacing "on" drops its old rw, class and unit, since the
  // property is built anew and only its place is kept. Entries are applied one after another, so
  // "n" is appended first and then moves into the place of the hidden "on". A report_type comes
  // from status_range alone: the "fn" in the function spec of "power" gives null in the binding.
  check_properties({
      {.name = "a number in entity units from the function spec",
       .overrides = R"({"props":{"watts":{"src":"power"}}})",
       .props =
           props_with(R"(,"watts":{"type":"number","src":"power","min":0,"max":100,"step":0.1,"unit":"W"})"),
       .bindings = std::string(base_bindings) + " watts:r",
       .bound = "watts",
       .binding = R"({"source":{"kind":"dp","plan":2,"role":{"code":"power","kind":"Integer",)"
                  R"("spec":{"min":0,"max":1000,"step":1,"scale":1,"unit":"W"},"report_type":null},)"
                  R"("trigger":false,"send":null},"writable":false,"total":0,"last_ts":null})",
       .plans = power_plan},
      {.name = "rw makes it writable",
       .overrides = R"({"props":{"watts":{"src":"power","rw":true}}})",
       .props = props_with(
           R"(,"watts":{"type":"number","src":"power","rw":true,"min":0,"max":100,"step":0.1,"unit":"W"})"),
       .bindings = std::string(base_bindings) + " watts:w",
       .plans = power_plan},
      {.name = "a status_range spec whose values are text",
       .overrides = R"({"props":{"x":{"src":"temp"}}})",
       .props = props_with(R"(,"x":{"type":"number","src":"temp","min":-10,"max":50,"step":0.5})"),
       .bindings = x_read,
       .bound = "x",
       .binding = R"({"source":{"kind":"dp","plan":2,"role":{"code":"temp","kind":"Integer",)"
                  R"("spec":{"min":-100,"max":500,"step":5,"scale":1},"report_type":"sum"},)"
                  R"("trigger":false,"send":null},"writable":false,"total":0,"last_ts":null})",
       .plans = temp_plan},
      {.name = "limits and unit of the override",
       .overrides = R"({"props":{"x":{"src":"temp","min":1.5,"max":null,"unit":"C"}}})",
       .props =
           props_with(R"(,"x":{"type":"number","src":"temp","min":1.5,"max":null,"step":0.5,"unit":"C"})"),
       .bindings = x_read,
       .plans = temp_plan},
      {.name = "a select takes the range of the status_range spec and writes to the function",
       .overrides = R"({"props":{"x":{"src":"mode","rw":true}}})",
       .props = props_with(R"(,"x":{"type":"select","src":"mode","rw":true,"options":["a","b","c"]})"),
       .bindings = x_write,
       .bound = "x",
       .binding = R"({"source":{"kind":"dp","plan":2,"role":{"code":"mode","kind":"Enum",)"
                  R"("spec":{"range":["a","b","c"]},"report_type":"x"},)"
                  R"("trigger":false,"send":null},"writable":true,"total":0,"last_ts":null})",
       .plans = mode_plan},
      {.name = "options of the override",
       .overrides = R"({"props":{"x":{"src":"mode","type":"select","options":["b"]}}})",
       .props = props_with(R"(,"x":{"type":"select","src":"mode","options":["b"]})"),
       .bindings = x_read,
       .plans = mode_plan},
      {.name = "a text is accepted on any point and never writable",
       .overrides = R"({"props":{"x":{"src":"temp","type":"text","rw":true}}})",
       .props = props_with(R"(,"x":{"type":"text","src":"temp"})"),
       .bindings = x_read,
       .plans = temp_plan},
      {.name = "a trigger is writable and keeps its send",
       .overrides = R"({"props":{"x":{"src":"switch","type":"trigger","send":{"v":true}}}})",
       .props = props_with(R"(,"x":{"type":"trigger","src":"switch","rw":true})"),
       .bindings = x_write,
       .bound = "x",
       .binding = R"({"source":{"kind":"dp","plan":2,"role":{"code":"switch","kind":"Boolean",)"
                  R"("spec":{},"report_type":null},"trigger":true,"send":{"v":true}},)"
                  R"("writable":true,"total":0,"last_ts":null})",
       .plans = "[" + plan_text("switch") + "]"},
      {.name = "a Boolean written bool is a binary",
       .overrides = R"({"props":{"x":{"src":"door","label":"Door"}}})",
       .props = props_with(R"(,"x":{"type":"binary","src":"door","label":"Door"})"),
       .bindings = x_read,
       .bound = "x",
       .binding = R"({"source":{"kind":"dp","plan":2,"role":{"code":"door","kind":"Boolean",)"
                  R"("spec":{},"report_type":null},"trigger":false,"send":null},)"
                  R"("writable":false,"total":0,"last_ts":null})",
       .plans = "[" + plan_text("door") + "]"},
      {.name = "a String without values is a text",
       .overrides = R"({"props":{"x":{"src":"info"}}})",
       .props = props_with(R"(,"x":{"type":"text","src":"info"})"),
       .bindings = x_read,
       .bound = "x",
       .binding = R"({"source":{"kind":"dp","plan":2,"role":{"code":"info","kind":"String",)"
                  R"("spec":null,"report_type":null},"trigger":false,"send":null},)"
                  R"("writable":false,"total":0,"last_ts":null})",
       .plans = "[" + plan_text("info") + "]"},
      {.name = "a type without a canonical name is a text of no kind",
       .overrides = R"({"props":{"x":{"src":"odd"}}})",
       .props = props_with(R"(,"x":{"type":"text","src":"odd"})"),
       .bindings = x_read,
       .bound = "x",
       .binding = R"({"source":{"kind":"dp","plan":2,"role":{"code":"odd","kind":"",)"
                  R"("spec":null,"report_type":null},"trigger":false,"send":null},)"
                  R"("writable":false,"total":0,"last_ts":null})",
       .plans = "[" + plan_text("odd") + "]"},
      {.name = "the members of the override are copied, the unit in its place",
       .overrides =
           R"({"props":{"x":{"src":"power","role":"meter","unit":"kW","label":"Watts","class":"power",)"
           R"("category":"diagnostic","series":"gauge"}}})",
       .props = props_with(
           R"(,"x":{"type":"number","src":"power","min":0,"max":100,"step":0.1,"unit":"kW",)"
           R"("label":"Watts","class":"power","category":"diagnostic","series":"gauge","role":"meter"})"),
       .bindings = x_read,
       .plans = power_plan},
      {.name = "a unit is copied on any type",
       .overrides = R"({"props":{"x":{"src":"blob","unit":"u"}}})",
       .props = props_with(R"(,"x":{"type":"text","src":"blob","unit":"u"})"),
       .bindings = x_read,
       .plans = "[" + plan_text("blob") + "]"},
      {.name = "an existing property and its binding are replaced in place",
       .overrides = R"({"props":{"on":{"src":"door"}}})",
       .props = R"({"available":{"type":"binary","role":"available"},)"
                R"("power":{"type":"number","src":"power","rw":true,"unit":"W","role":"setpoint"},)"
                R"("on":{"type":"binary","src":"door"},)"
                R"("go":{"type":"trigger","src":"switch","rw":true},"ev":{"type":"event","src":"mode"}})",
       .bindings = "power:w on:r go:w ev:r",
       .bound = "on",
       .binding = R"({"source":{"kind":"dp","plan":2,"role":{"code":"door","kind":"Boolean",)"
                  R"("spec":{},"report_type":null},"trigger":false,"send":null},)"
                  R"("writable":false,"total":0,"last_ts":null})",
       .plans = "[" + plan_text("door") + "]"},
      {.name = "every bound property appends its own plan",
       .overrides = R"({"props":{"a":{"src":"door"},"b":{"src":"info"}}})",
       .props = props_with(R"(,"a":{"type":"binary","src":"door"},"b":{"type":"text","src":"info"})"),
       .bindings = std::string(base_bindings) + " a:r b:r",
       .bound = "b",
       .binding = R"({"source":{"kind":"dp","plan":3,"role":{"code":"info","kind":"String",)"
                  R"("spec":null,"report_type":null},"trigger":false,"send":null},)"
                  R"("writable":false,"total":0,"last_ts":null})",
       .plans = "[" + plan_text("door") + "," + plan_text("info") + "]"},
      {.name = "a property bound first can be hidden by a later entry",
       .overrides = R"({"props":{"n":{"src":"door"},"on":{"hide":true}}})",
       .props = R"({"available":{"type":"binary","role":"available"},)"
                R"("power":{"type":"number","src":"power","rw":true,"unit":"W","role":"setpoint"},)"
                R"("n":{"type":"binary","src":"door"},)"
                R"("go":{"type":"trigger","src":"switch","rw":true},"ev":{"type":"event","src":"mode"}})",
       .bindings = "power:w n:r go:w ev:r",
       .plans = "[" + plan_text("door") + "]"},
      {.name = "a status-only point cannot be written",
       .overrides = R"({"props":{"x":{"src":"temp","rw":true}}})",
       .message = "override: dp is not writable"},
      {.name = "a trigger needs a function",
       .overrides = R"({"props":{"x":{"src":"temp","type":"trigger","send":1}}})",
       .message = "override: dp is not writable"},
      {.name = "a binary on a number",
       .overrides = R"({"props":{"x":{"src":"temp","type":"binary"}}})",
       .message = "override: property type does not fit dp"},
      {.name = "a number on an enum",
       .overrides = R"({"props":{"x":{"src":"mode","type":"number"}}})",
       .message = "override: property type does not fit dp"},
      {.name = "a select on a text point",
       .overrides = R"({"props":{"x":{"src":"info","type":"select"}}})",
       .message = "override: property type does not fit dp"},
      {.name = "no such data point",
       .overrides = R"({"props":{"x":{"src":"nope"}}})",
       .message = "override: props.x.src: no dp nope"},
      {.name = "available is never overridden",
       .overrides = R"({"props":{"available":{"src":"door"}}})",
       .message = "override: props.available cannot be overridden"},
  });
}

// These entries have no "src", so they need a property that exists, even when the edit is null or
// empty. Hiding is decided before the rest, which is why a unit on the binary "on" does no harm
// beside "hide":true but fails on its own. Unit and series may be set on a number only, yet null
// removes them from any type. The role is set before a false "rw" looks at it, so a role given by
// the same edit can be dropped again.
TEST(OverrideProperties, EditsOfExistingProperties) {
  // The written properties are kept in pieces so that a row can exchange one and leave the others
  // as they are. Joined in order, they equal props_with("").
  const std::string available = R"({"available":{"type":"binary","role":"available"},)";
  const std::string power =
      R"("power":{"type":"number","src":"power","rw":true,"unit":"W","role":"setpoint"},)";
  const std::string on = R"("on":{"type":"binary","src":"switch","rw":true,"class":"outlet","unit":"x"},)";
  const std::string rest =
      R"("go":{"type":"trigger","src":"switch","rw":true},"ev":{"type":"event","src":"mode"}})";
  // The replacement has to end with a comma, because the text of "on" follows it directly. The
  // same holds for with_on, where "go" follows.
  auto with_power = [&](const std::string& p) { return available + p + on + rest; };
  auto with_on = [&](const std::string& o) { return available + power + o + rest; };
  // "on" goes, and "ev", the last, takes its place.
  const std::string hidden =
      available + power +
      R"("ev":{"type":"event","src":"mode"},"go":{"type":"trigger","src":"switch","rw":true}})";
  // The removals explain the odd orders in the results. "power" is type, src, rw, unit, role.
  // Dropping rw moves role into the third place: type, src, role, unit, which is the result when
  // rw_roles does not list the role. If it does, role is dropped next and unit moves up: type,
  // src, unit. The entry ["setpoint"] inside rw_roles is an array and so does not match the
  // string.
  check_properties({
      {.name = "a label is added",
       .overrides = R"({"props":{"power":{"label":"Power"}}})",
       .props = with_power(
           R"("power":{"type":"number","src":"power","rw":true,"unit":"W","role":"setpoint","label":"Power"},)"),
       .bindings = base_bindings},
      {.name = "hide removes the property and its binding, the last taking their places",
       .overrides = R"({"props":{"on":{"hide":true}}})",
       .props = hidden,
       .bindings = "power:w ev:r go:w"},
      {.name = "nothing else of a hiding edit applies",
       .overrides = R"({"props":{"on":{"hide":true,"label":"x","unit":"W"}}})",
       .props = hidden,
       .bindings = "power:w ev:r go:w"},
      {.name = "a false hide hides nothing",
       .overrides = R"({"props":{"on":{"hide":false,"label":"x"}}})",
       .props = with_on(
           R"("on":{"type":"binary","src":"switch","rw":true,"class":"outlet","unit":"x","label":"x"},)"),
       .bindings = base_bindings},
      {.name = "null removes a member, the last taking its place",
       .overrides = R"({"props":{"on":{"class":null}}})",
       .props = with_on(R"("on":{"type":"binary","src":"switch","rw":true,"unit":"x"},)"),
       .bindings = base_bindings},
      {.name = "a null unit is removed from any type",
       .overrides = R"({"props":{"on":{"unit":null,"series":null}}})",
       .props = with_on(R"("on":{"type":"binary","src":"switch","rw":true,"class":"outlet"},)"),
       .bindings = base_bindings},
      {.name = "unit in place and series on a number",
       .overrides = R"({"props":{"power":{"series":"gauge","unit":"kW","category":"config"}}})",
       .props =
           with_power(R"("power":{"type":"number","src":"power","rw":true,"unit":"kW","role":"setpoint",)"
                      R"("category":"config","series":"gauge"},)"),
       .bindings = base_bindings},
      {.name = "rw false drops rw and a role of rw_roles",
       .overrides = R"({"props":{"power":{"rw":false}}})",
       .pack = R"({"rw_roles":["setpoint"]})",
       .props = with_power(R"("power":{"type":"number","src":"power","unit":"W"},)"),
       .bindings = "power:r on:w go:w ev:r"},
      {.name = "rw false keeps a role rw_roles does not list",
       .overrides = R"({"props":{"power":{"rw":false}}})",
       .pack = R"({"rw_roles":["other",["setpoint"]]})",
       .props = with_power(R"("power":{"type":"number","src":"power","role":"setpoint","unit":"W"},)"),
       .bindings = "power:r on:w go:w ev:r"},
      {.name = "rw false without rw_roles",
       .overrides = R"({"props":{"on":{"rw":false}}})",
       .props = with_on(R"("on":{"type":"binary","src":"switch","unit":"x","class":"outlet"},)"),
       .bindings = "power:w on:r go:w ev:r"},
      {.name = "a role set by the edit is the one rw false looks at",
       .overrides = R"({"props":{"power":{"role":"meter","rw":false}}})",
       .pack = R"({"rw_roles":["meter"]})",
       .props = with_power(R"("power":{"type":"number","src":"power","unit":"W"},)"),
       .bindings = "power:r on:w go:w ev:r"},
      {.name = "only a false rw makes a property read only",
       .overrides = R"({"props":{"power":{"rw":true}}})",
       .props = props_with(""),
       .bindings = base_bindings},
      {.name = "an empty edit only needs the property",
       .overrides = R"({"props":{"power":null,"on":{}}})",
       .props = props_with(""),
       .bindings = base_bindings},
      {.name = "a unit on a binary",
       .overrides = R"({"props":{"on":{"unit":"W"}}})",
       .message = "override: unit only applies to number"},
      {.name = "a series on a binary",
       .overrides = R"({"props":{"on":{"series":"gauge"}}})",
       .message = "override: series only applies to number"},
      {.name = "a trigger stays writable",
       .overrides = R"({"props":{"go":{"rw":false}}})",
       .message = "override: trigger/event cannot be made read only"},
      {.name = "an event stays as it is",
       .overrides = R"({"props":{"ev":{"rw":false}}})",
       .message = "override: trigger/event cannot be made read only"},
      {.name = "no such property",
       .overrides = R"({"props":{"nope":{"label":"x"}}})",
       .message = "override: props.nope: no such property"},
      {.name = "no such property for an empty edit",
       .overrides = R"({"props":{"nope":null}})",
       .message = "override: props.nope: no such property"},
      {.name = "available is never edited",
       .overrides = R"({"props":{"available":{"label":"x"}}})",
       .message = "override: props.available cannot be overridden"},
      {.name = "the first failure in member order",
       .overrides = R"({"props":{"power":{"label":"P"},"nope":{},"available":{}}})",
       .message = "override: props.nope: no such property"},
  });
}

// A target is checked only when something has to be written or looked up in it, so a descriptor
// "x" passes with an empty "props". The same faulty "props":5 gives two messages: binding has to
// add a member and needs an object, while an edit merely looks the name up and finds nothing. A
// missing or null "props" is no obstacle to binding.
TEST(OverrideProperties, TargetsThatCannotBeEdited) {
  Value device = parse(property_device);
  struct Row {
    const char* descriptor;
    const char* overrides;
    const char* message;
  };
  // In the last two rows the property itself is a text. Setting a label needs an object to hold it
  // and fails; a null label only removes, and with no member there to remove the edit succeeds.
  const Row rows[] = {
      {R"("x")", R"({"props":{"on":{"label":"x"}}})", "override: descriptor is not an object"},
      {R"("x")", R"({"props":{}})", ""},
      {R"({"props":5})", R"({"props":{"x":{"src":"door"}}})", "override: props is not an object"},
      {R"({"props":5})", R"({"props":{"x":{"label":"a"}}})", "override: props.x: no such property"},
      {R"({})", R"({"props":{"x":{"src":"door"}}})", ""},
      {R"({"props":null})", R"({"props":{"x":{"src":"door"}}})", ""},
      {R"({"props":{"x":"text"}})", R"({"props":{"x":{"label":"a"}}})", "override: props.x is not an object"},
      {R"({"props":{"x":"text"}})", R"({"props":{"x":{"label":null}}})", ""},
  };
  for (const Row& row : rows) {
    // Apart from the descriptor the assembly keeps its defaults, and the plan list starts empty,
    // so the outcome depends on the descriptor and the overrides alone.
    Assembly assembly;
    assembly.descriptor = parse(row.descriptor);
    std::vector<plan::Plan> plans;
    // The pack is a null value here: it has no "rw_roles", and none of these rows makes a property
    // read-only.
    EXPECT_EQ(outcome(apply_property_overrides(parse(row.overrides), device, Value(), plans, assembly)),
              row.message)
        << row.descriptor << " with " << row.overrides;
  }
}

// --- descriptor overrides ------------------------------------------------------------

TEST(OverrideDescriptor, Members) {
  // Ends with "groups", a member that "device" can't name, so each removal among label, vendor and
  // model shows in where "groups" or its neighbour ends up.
  constexpr const char* descriptor =
      R"({"il":0,"id":"d1","source":"orvo","props":{},"identifiers":{},"label":"Old","vendor":"V","model":"M","groups":{"g":{}}})";
  struct Row {
    const char* descriptor;
    const char* overrides;
    const char* expected;  // the descriptor, or the message
  };
  // Nulls are handled one by one in the override's order. With vendor then label, removing vendor
  // puts "groups" in its place, giving label, groups, model; removing label then puts model first,
  // giving model, groups. The other order would give groups, model. A null for a member the
  // descriptor lacks does nothing, and a new member such as "kind" goes to the end.
  const Row rows[] = {
      {descriptor, R"({"device":{"label":"New","model":null}})",
       R"({"il":0,"id":"d1","source":"orvo","props":{},"identifiers":{},"label":"New","vendor":"V","groups":{"g":{}}})"},
      {descriptor, R"({"device":{"class":null,"kind":"fan"}})",
       R"({"il":0,"id":"d1","source":"orvo","props":{},"identifiers":{},"label":"Old","vendor":"V","model":"M",)"
       R"("groups":{"g":{}},"kind":"fan"})"},
      {descriptor, R"({"device":{"vendor":null,"label":null}})",
       R"({"il":0,"id":"d1","source":"orvo","props":{},"identifiers":{},"model":"M","groups":{"g":{}}})"},
      {descriptor, R"({"device":{"model":{"name":"M2"}}})",
       R"({"il":0,"id":"d1","source":"orvo","props":{},"identifiers":{},"label":"Old","vendor":"V",)"
       R"("model":{"name":"M2"},"groups":{"g":{}}})"},
      {descriptor, R"({"device":5})", descriptor},
      {descriptor, "{}", descriptor},
      {R"("x")", R"({"device":{"label":null}})", R"("x")"},
      {R"("x")", R"({"device":{"label":"a"}})", "override: descriptor is not an object"},
  };
  for (const Row& row : rows) {
    // Edited in place, so each row starts from a fresh copy. For the descriptor "x" a null label
    // has nothing to remove and leaves the text alone, while a real label has no object to go into
    // and fails.
    Value value = parse(row.descriptor);
    auto done = apply_descriptor_overrides(parse(row.overrides), value);
    // On success the whole descriptor is compared, so members that "device" doesn't name are
    // checked for staying unchanged as well.
    EXPECT_EQ(done.ok() ? json::write(value) : done.message(), row.expected) << row.overrides;
  }
}

}  // namespace
}  // namespace orvo::driver
