// The driver record: the whole runtime state of one device, which the host
// stores as JSON between calls and hands back with the next one.
//
// Promises:
// - Every record encodes as an object whose members follow the declaration
//   order below; an optional member without a value is written as null.
//   Indexes are unsigned 32-bit integers, "seq" a signed 64-bit integer.
//   Encoding never fails.
// - Decoding matches members by name and drops members it does not know. An
//   optional member may be absent or null; `Driver` also lets "delta" be
//   absent (no settings) and "rules_id" be absent (the empty text). Every
//   other member is required. Failures carry the decoder's message of the
//   first fault ("missing field `codes`", "invalid type: string \"x\",
//   expected u32"), without a path: a host only ever repairs a record by
//   rebuilding it.
// - Like `Plan`, `Role` and `Adapter`, which a driver nests, every record here
//   also decodes from the array of its member values in declaration order,
//   and `Source` from the array of its "kind" followed by the variant's
//   member values; an array must hold every member, optional ones included.
//   Hosts get objects back either way. One rule for all nested records keeps
//   a stored driver readable whichever form a tool wrote a part of it in.
// - "settle", "total", "target" and "last" are numbers of the kind they were
//   given: they are held as JSON numbers, not doubles, so that a stored 5
//   comes back as 5 and 5.0 as 5.0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "adapter/adapter.h"
#include "base/named_list.h"
#include "base/result.h"
#include "data/device.h"
#include "json/value.h"
#include "plan/plan.h"

namespace orvo::driver {

// A window-covering entity. JSON: {"plan", "prefix", "group", "hazardous",
// "defaults", "settings", "cur", "setp", "ins", "tilt", "position_choice",
// "switches", "words"}.
struct Cover {
  std::uint32_t plan = 0;            // plan index of the cover entity
  std::string prefix;                // put before its setting-switch names
  std::optional<std::string> group;  // selects its entry in settings blocks
  bool hazardous = false;
  json::Value defaults = json::Value::object();  // default settings
  json::Value settings = json::Value::object();  // effective settings
  std::optional<data::Role> cur;                 // current position
  std::optional<data::Role> setp;                // target position
  std::optional<data::Role> ins;                 // open/close/stop instructions
  std::optional<data::Role> tilt;
  bool position_choice = false;       // the position source is the user's choice
  std::vector<std::string> switches;  // setting keys exposed as switches
  json::Value words;                  // the entity's "words", unchanged

  json::Value to_json() const&;
  json::Value to_json() &&;
  static Result<Cover> from_json(const json::Value& v);
  static Result<Cover> from_json(json::Value&& v);
};

// A motion-inference property. JSON: {"prop", "group", "command",
// "target_code", "position", "words", "invert", "settle", "mode",
// "invert_report", "state", "target", "by_word", "last"}.
struct Motion {
  std::string prop;                        // the host property
  std::optional<std::string> group;        // group of its cover
  std::optional<std::string> command;      // code of the instruction point
  std::optional<std::string> target_code;  // code of the set-position point
  std::optional<std::string> position;     // code of the current-position point
  std::optional<json::Value> words;        // an object: "open", "close", "stop"
  bool invert = false;
  json::Value settle = json::Value(0);  // a number: the "settle" timer's delay
  std::string mode;                     // "inferred", "control" or "none"
  bool invert_report = false;
  std::optional<std::string> state;   // "opening", "closing", "stopped"
  std::optional<json::Value> target;  // a number: last target seen
  bool by_word = false;
  std::optional<json::Value> last;  // a number: last position seen

  json::Value to_json() const&;
  json::Value to_json() &&;
  static Result<Motion> from_json(const json::Value& v);
  static Result<Motion> from_json(json::Value&& v);
};

// A state machine. JSON: {"config", "state"}.
struct Machine {
  json::Value config;  // the declarative definition with its programs
  json::Value state;   // what its programs read and assign

  json::Value to_json() const&;
  json::Value to_json() &&;
  static Result<Machine> from_json(const json::Value& v);
  static Result<Machine> from_json(json::Value&& v);
};

// The variants of `Source`, with their members in JSON order after "kind".
struct LayoutSource {  // "layout": row `row` of the "layout" list of plan `plan`
  std::uint32_t plan = 0;
  std::uint32_t row = 0;
};
struct DpSource {  // "dp": a data-point role of plan `plan`
  std::uint32_t plan = 0;
  data::Role role;
  bool trigger = false;  // not read back from reports
  json::Value send;      // used on writes
};
struct MachineSource {  // "machine": index into the driver's "machines"
  std::uint32_t index = 0;
};
struct MotionSource {};  // "motion": driven by motion inference

// Where a property's value comes from: one object whose member "kind" names
// the variant, followed by the variant's members.
struct Source {
  std::variant<LayoutSource, DpSource, MachineSource, MotionSource> variant;

  // The plan index of a "layout" or "dp" source; none for the others.
  std::optional<std::uint32_t> plan() const noexcept;
  json::Value to_json() const;
  static Result<Source> from_json(const json::Value& v);
};

// A host property bound to its source. JSON: {"source", "writable", "total",
// "last_ts"}.
struct Binding {
  Source source;
  bool writable = false;
  json::Value total = json::Value(0);  // a number: running total of a "delta" property
  json::Value last_ts;                 // timestamp of the last report added; null until then

  json::Value to_json() const&;
  json::Value to_json() &&;
  static Result<Binding> from_json(const json::Value& v);
  static Result<Binding> from_json(json::Value&& v);
};

// One entry of Assembly "covers", written as the array [plan, prefix, group
// or null, hazardous].
struct CoverEntry {
  std::uint32_t plan = 0;
  std::string prefix;
  std::optional<std::string> group;
  bool hazardous = false;

  json::Value to_json() const;
  static Result<CoverEntry> from_json(const json::Value& v);
};

// Property name -> binding, in evaluation order.
using Bindings = NamedList<Binding>;

// The entity description and its bindings. JSON: {"descriptor", "bindings",
// "unsupported", "covers"}.
struct Assembly {
  json::Value descriptor;  // sent in the "describe" output record
  Bindings bindings;       // written as an object
  std::vector<std::string> unsupported;
  std::vector<CoverEntry> covers;

  json::Value to_json() const&;
  json::Value to_json() &&;
  static Result<Assembly> from_json(const json::Value& v);
  static Result<Assembly> from_json(json::Value&& v);
};

// A setting switch, written as the array [target, key]: a target of 0 or
// more mirrors member `key` of that cover's "settings", a negative target
// member `key` of the driver's "delta".
struct Switch {
  std::int64_t target = 0;
  std::string key;

  json::Value to_json() const;
  static Result<Switch> from_json(const json::Value& v);
};

// Property name -> switch, in order of creation.
using Switches = NamedList<Switch>;

// JSON: {"device", "block", "plans", "assembly", "adapter", "covers",
// "motions", "delta", "switches", "own_blocks", "timers", "codes", "dps",
// "values", "described", "linked", "synced", "seq", "machines", "rules_id",
// "rules_fingerprint"}.
struct Driver {
  json::Value device;  // the device description it was built from
  json::Value block;   // the device's merged override set
  std::vector<plan::Plan> plans;
  Assembly assembly;
  orvo::adapter::Adapter adapter;
  std::vector<Cover> covers;
  std::vector<Motion> motions;
  std::optional<json::Value> delta;  // an object: the driver-level settings
  Switches switches;                 // written as an object
  std::vector<json::Value> own_blocks;
  std::vector<std::string> timers;             // "c" channel ":" name
  json::Value codes = json::Value::object();   // code -> decoded value
  json::Value dps = json::Value::object();     // dp id -> last raw value
  json::Value values = json::Value::object();  // property -> last reported value
  bool described = false;
  bool linked = false;
  bool synced = false;
  std::int64_t seq = 0;
  std::vector<Machine> machines;
  std::string rules_id;
  std::string rules_fingerprint;

  json::Value to_json() const&;
  json::Value to_json() &&;
  static Result<Driver> from_json(const json::Value& v);
  static Result<Driver> from_json(json::Value&& v);
};

// Moves the accumulated state of `old_driver` into its rebuilt successor and
// returns it: "seq" becomes the larger of the two, and every binding of the
// new driver for which the old one has a binding of the same name takes the
// old "total" and "last_ts" when both have a "layout" or "dp" source whose
// plan exists in its own driver's plans, both plans have slot kind "delta",
// and both list the same codes in the same order. Nothing else is carried.
// Carrying cannot fail.
Driver carry(Driver new_driver, const Driver& old_driver);

}  // namespace orvo::driver
