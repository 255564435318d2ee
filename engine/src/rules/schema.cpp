/*
 * Holds the rule pack schema as text and interprets it against JSON values, stopping at the first
 * failure. The text is parsed on first use into one shared value, which both the list of required
 * names and the pack checks read. Each entry point builds a short-lived validator over a schema
 * root and runs it on one value. The validator calls itself for members and elements, extending a
 * path as it descends and cutting it back on success, so that a message can name the failing
 * place. References are looked up from that same root at whatever depth they occur.
 */
#include "rules/schema.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <stdexcept>
#include <string_view>

#include "base/utf8.h"
#include "json/functions.h"
#include "json/reader.h"
#include "json/writer.h"

namespace orvo::rules {

namespace {

using json::Value;

// The embedded schema. Hosts see its behaviour through every message the
// validator makes, so a change here is a change of the rule pack format.
constexpr std::string_view schema_text = R"json({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "$id": "urn:orvolink:rule-pack:1",
  "title": "Orvo portable rule pack version 1",
  "type": "object",
  "additionalProperties": false,
  "required": [
    "version", "platforms", "entities", "unused", "templates", "functions", "quirks", "units",
    "host_units", "maps", "features", "constants", "cover_defaults", "cover_switches",
    "motion_defaults", "motion_property", "strategies"
  ],
  "properties": {
    "version": {"const": 1},
    "platforms": {
      "type": "object",
      "additionalProperties": {
        "type": "object",
        "required": ["table", "categories"],
        "properties": {
          "table": {"type": "string"},
          "categories": {"type": "object"}
        },
        "additionalProperties": false
      }
    },
    "entities": {
      "type": "object",
      "additionalProperties": {"$ref": "#/$defs/entity"}
    },
    "unused": {
      "type": "object",
      "required": ["role", "variants"],
      "properties": {
        "role": {"type": "string", "minLength": 1},
        "variants": {"type": "array", "items": {"$ref": "#/$defs/unused"}}
      },
      "additionalProperties": false
    },
    "layout_common": {"type": "object"},
    "identity_defaults": {"type": "object"},
    "templates": {"type": "object"},
    "functions": {
      "type": "object",
      "additionalProperties": {"$ref": "#/$defs/function"}
    },
    "quirks": {"type": "object"},
    "units": {"type": "object"},
    "host_units": {"type": "object"},
    "rw_roles": {"type": "array", "items": {"type": "string"}, "uniqueItems": true},
    "maps": {"type": "object"},
    "features": {"type": "object"},
    "constants": {
      "type": "object",
      "properties": {
        "manufacturer": {"type": "string"},
        "vacuum_return_mode": {"type": "string", "minLength": 1},
        "alarm_non_triggering_messages": {
          "type": "array",
          "items": {"type": "string", "minLength": 1}
        },
        "temperature_unit_dp": {"type": "string", "minLength": 1}
      }
    },
    "cover_defaults": {"type": "object"},
    "cover_switches": {"type": "object"},
    "motion_defaults": {"type": "object"},
    "motion_property": {"type": "object"},
    "strategies": {"type": "array", "items": {"type": "string"}, "uniqueItems": true},
    "wind": {"type": "object"},
    "electricity": {"type": "object"},
    "meter_alarms": {"type": "object"},
    "overrides": {
      "type": "object",
      "additionalProperties": {"type": "object"}
    }
  },
  "$defs": {
    "entity": {
      "type": "object",
      "additionalProperties": false,
      "properties": {
        "params": {"type": "object"},
        "composite": {"type": "boolean"},
        "kind": {"type": "string", "minLength": 1},
        "expose": {"type": "boolean"},
        "update_all": {"type": "boolean"},
        "hazard": {},
        "role_order": {"type": "array", "items": {"type": "string"}, "uniqueItems": true},
        "cover": {"$ref": "#/$defs/cover"},
        "variants": {},
        "state": {},
        "actions": {"type": "object"},
        "layout": {},
        "finish": {}
      }
    },
    "cover": {
      "type": "object",
      "additionalProperties": false,
      "required": ["position", "target", "instruction", "tilt", "words"],
      "properties": {
        "position": {"type": "array", "items": {"type": "string"}},
        "target": {"type": "string"},
        "instruction": {"type": "string"},
        "tilt": {"type": "string"},
        "words": {"type": "array", "items": {"type": "string"}}
      }
    },
    "unused": {
      "type": "object",
      "additionalProperties": false,
      "required": ["when", "platform", "steps"],
      "properties": {
        "when": {},
        "platform": {"type": "string", "minLength": 1},
        "steps": {}
      }
    },
    "function": {
      "type": "object",
      "additionalProperties": false,
      "required": ["params", "body"],
      "properties": {
        "params": {"type": "array", "items": {"type": "string"}, "uniqueItems": true},
        "body": {}
      }
    }
  }
})json";

// A "$ref" chain longer than this is taken for a loop, which would otherwise
// never end; the embedded schema has chains of one.
constexpr int max_reference_hops = 64;

// Resolves a JSON pointer (RFC 6901) inside `root`; null when it finds nothing.
const Value* resolve_pointer(const Value& root, std::string_view pointer) {
  // Each round cuts one token off `pointer` and moves `node` down one level, so an empty pointer
  // returns the root itself. "/$defs/entity" goes to "$defs" first, then to "entity" inside it.
  const Value* node = &root;
  std::string token;
  while (!pointer.empty()) {
    if (pointer.front() != '/') return nullptr;
    pointer.remove_prefix(1);
    // For the last token find gives npos, and min turns that into the rest of the text.
    std::size_t end = std::min(pointer.find('/'), pointer.size());
    std::string_view raw = pointer.substr(0, end);
    pointer.remove_prefix(end);
    token.clear();
    // Unescapes in a single pass: "~1" becomes "/" and "~0" becomes "~". An unescaped character is
    // not looked at again, so "~01" gives "~1" and not "/". A "~" followed by anything else, or by
    // nothing, makes the whole pointer invalid.
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '~') {
        token.push_back(raw[i]);
      } else if (i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        token.push_back(raw[i + 1] == '0' ? '~' : '/');
        ++i;
      } else {
        return nullptr;
      }
    }
    if (node->is_object()) {
      node = node->find(token);
      if (node == nullptr) return nullptr;
    } else if (node->is_array()) {
      // A decimal index without leading zeros.
      std::size_t index = 0;
      // from_chars stops at the first non-digit, so `stop` must reach the end of the token: "1x"
      // parses as 1 but is refused here. An index too large for size_t is refused through `ec`.
      auto [stop, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
      if (token.empty() || ec != std::errc() || stop != token.data() + token.size() ||
          (token.size() > 1 && token[0] == '0') || index >= node->size())
        return nullptr;
      node = &(*node)[index];
    } else {
      // A scalar has nothing below it, so a pointer with tokens left finds nothing.
      return nullptr;
    }
  }
  return node;
}

// Names outside this list, "integer" and "null" among them, fall through to false, so a schema
// using one rejects every value at that node.
bool satisfies_type(const Value& v, std::string_view type) {
  if (type == "object") return v.is_object();
  if (type == "array") return v.is_array();
  if (type == "string") return v.is_string();
  if (type == "number") return v.is_number();
  if (type == "boolean") return v.is_bool();
  return false;
}

// The index of the first string element equal to an earlier string element,
// or the element count when there is none. Sorting keeps this at n log n for
// the long string lists a pack may carry, where comparing every pair would
// let one request cost quadratic time on every call that sends the pack.
std::size_t first_repeated_string(std::span<const Value> items) {
  if (items.size() < 2) return items.size();
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].is_string()) order.push_back(i);
  // Stable: equal strings stay in index order, so the later of two
  // neighbours is the repeated one.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return items[a].as_string() < items[b].as_string(); });
  // The sort groups equal strings by text, not by position, so the smallest repeated index needs a
  // minimum over all groups. For ["b","a","b","a"] the sorted indexes are 1, 3, 0, 2; the equal
  // neighbours give 3 and then 2, and the result is 2.
  std::size_t first = items.size();
  for (std::size_t k = 1; k < order.size(); ++k)
    if (items[order[k]].as_string() == items[order[k - 1]].as_string()) first = std::min(first, order[k]);
  return first;
}

class Validator {
 public:
  explicit Validator(const Value& root) : root_(root) {}

  Result<void> run(const Value& value, bool with_root_required) {
    // A failed check returns without cutting the path back, so what an earlier run left must go
    // first.
    path_.clear();
    return check(value, root_, with_root_required);
  }

 private:
  // Uses the path as it stands at the call, so callers must report before extending it or after
  // restoring it. An empty "kind" in entity "lamp" gives "rules /entities/lamp/kind: string too
  // short".
  Error at_path(std::string_view what) const {
    std::string message = "rules ";
    message += path_;
    message += ": ";
    message += what;
    return fail(std::move(message));
  }

  Error expected(const Value& shown) const {
    std::string what = "expected ";
    json::write(shown, what);
    return at_path(what);
  }

  // `with_required` concerns only the object `v` itself; values below it are checked with their
  // required lists in force.
  Result<void> check(const Value& v, const Value& node, bool with_required) {
    const Value* s = &node;
    // Follows references until a node has none. Each hop replaces `s`, so keywords standing beside
    // a "$ref" are not applied. Hops 0 to 63 resolve, and a further reference fails.
    // "#/$defs/cover" loses its "#" before the lookup, and a bare "#" becomes the empty pointer,
    // which means the root. The error carries no path because the schema is at fault, not the
    // value.
    for (int hops = 0;; ++hops) {
      const Value* ref = s->find("$ref");
      if (ref == nullptr || !ref->is_string()) break;
      std::string_view pointer = ref->as_string();
      while (!pointer.empty() && pointer.front() == '#') pointer.remove_prefix(1);
      s = hops < max_reference_hops ? resolve_pointer(root_, pointer) : nullptr;
      if (s == nullptr) return fail("invalid schema reference");
    }

    const Value& type = s->get("type");
    if (type.is_string() && !satisfies_type(v, type.as_string())) return expected(type);

    // Uses find because null is itself a possible constant: the pointer tells a "const" of null
    // from no "const" at all.
    if (const Value* constant = s->find("const"))
      if (!json::strict_equality(v, *constant)) return expected(*constant);

    const Value& allowed = s->get("enum");
    // An empty list allows nothing, so every value fails against it.
    if (allowed.is_array()) {
      auto options = allowed.items();
      bool listed = std::any_of(options.begin(), options.end(),
                                [&](const Value& option) { return json::strict_equality(v, option); });
      if (!listed) {
        std::string what = "unsupported value ";
        json::write(v, what);
        return at_path(what);
      }
    }

    if (v.is_string()) {
      // Compares a count of characters, not bytes: "é" takes two bytes in UTF-8 but counts as one,
      // so a minimum of 2 rejects it.
      const Value& min_length = s->get("minLength");
      if (min_length.is_uint() && utf8_length(v.as_string()) < min_length.as_uint())
        return at_path("string too short");
      return {};
    }
    if (v.is_object()) return check_object(v, *s, with_required);
    if (v.is_array()) return check_array(v, *s);
    return {};
  }

  Result<void> check_object(const Value& v, const Value& s, bool with_required) {
    // Runs before any member is looked at, so a missing member is reported ahead of a bad one.
    // With several missing, the first in the schema's list is named.
    const Value& required = s.get("required");
    if (with_required && required.is_array()) {
      for (const Value& name : required.items()) {
        if (!name.is_string()) return fail("invalid schema required field");
        if (!v.contains(name.as_string())) {
          std::string what = "missing ";
          json::write_string(name.as_string(), what);
          return at_path(what);
        }
      }
    }

    const Value& properties = s.get("properties");
    const Value& additional = s.get("additionalProperties");
    for (const json::Member& m : v.members()) {
      const Value* member_schema = properties.find(m.key());
      // "additionalProperties" as a schema covers only members that "properties" does not name; a
      // named member is checked against its own schema alone.
      if (member_schema == nullptr && additional.is_object()) member_schema = &additional;
      if (member_schema == nullptr) {
        // The path is not yet extended here, so the message gives the path of the enclosing object
        // and names the member after it.
        if (additional.is_bool() && !additional.as_bool()) {
          std::string what = "unknown field ";
          what += m.key();
          return at_path(what);
        }
        // Without a sub-schema and without a ban the member is accepted, whatever it contains.
        continue;
      }
      // The old length is enough to undo the step, since deeper calls only append and restore. On
      // failure the path stays extended, which does no harm because the message is already built.
      std::size_t mark = path_.size();
      path_ += '/';
      path_ += m.key();
      // Passes true even in a loose run, so leaving out required members is tolerated at the top
      // level only.
      Result<void> checked = check(m.value, *member_schema, true);
      if (!checked) return checked;
      path_.resize(mark);
    }
    return {};
  }

  Result<void> check_array(const Value& v, const Value& s) {
    const Value* items_schema = s.find("items");
    const Value& unique = s.get("uniqueItems");
    bool unique_items = unique.is_bool() && unique.as_bool();
    auto items = v.items();
    // When uniqueness is not asked for, the element count serves as "none", an index the loop
    // never reaches.
    std::size_t repeated_string = unique_items ? first_repeated_string(items) : items.size();
    std::vector<std::size_t> earlier_others;  // indexes of elements that are not strings

    // Item schema and uniqueness are checked together for each element, so the lowest failing
    // index wins. With string items and uniqueness, ["a","a",5] reports the duplicate at index 1
    // before the wrong type at index 2.
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Value& e = items[i];
      if (items_schema != nullptr) {
        std::size_t mark = path_.size();
        char digits[24];
        // A 64-bit index has at most 20 digits, so the buffer always suffices and the error code
        // can be ignored.
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, i);
        (void)ec;
        path_ += '/';
        path_.append(digits, end);
        Result<void> checked = check(e, *items_schema, true);
        if (!checked) return checked;
        path_.resize(mark);
      }
      if (!unique_items) continue;
      // A string equals only strings, which the sorted pass covered; other
      // values are compared with the earlier non-strings.
      bool repeated = false;
      if (e.is_string()) {
        repeated = i == repeated_string;
      } else {
        repeated = std::any_of(earlier_others.begin(), earlier_others.end(),
                               [&](std::size_t j) { return json::strict_equality(items[j], e); });
        // Added after the comparison, so that an element is never compared with itself.
        earlier_others.push_back(i);
      }
      // The path has been cut back by now, so the message names the array and not the index of the
      // repeated element.
      if (repeated) return at_path("duplicate item");
    }
    return {};
  }

  // Held by reference, so the schema must outlive the validator.
  const Value& root_;
  std::string path_;
};

// A failure here can only come from the text built into the engine, not from a caller's input,
// hence an exception rather than a Result.
Value parse_schema() {
  Result<Value> parsed = json::read(schema_text);
  if (!parsed) throw std::logic_error("the embedded rule pack schema does not parse: " + parsed.message());
  return std::move(parsed).value();
}

// Skips entries that are not strings, whereas validation fails when it reaches one.
std::vector<std::string> collect_required() {
  std::vector<std::string> names;
  for (const Value& name : pack_schema().get("required").items())
    if (name.is_string()) names.emplace_back(name.as_string());
  return names;
}

}  // namespace

const json::Value& pack_schema() {
  // If parsing throws, the static stays uninitialised and the next call tries again.
  static const Value schema = parse_schema();
  return schema;
}

const std::vector<std::string>& required_members() {
  static const std::vector<std::string> names = collect_required();
  return names;
}

// Each call has its own validator and therefore its own path; calls share only the parsed schema,
// which they read.
Result<void> validate_pack(const json::Value& pack) { return Validator(pack_schema()).run(pack, true); }

// {"version":1} passes here, while the full check answers with missing "platforms".
// {"version":1,"unused":{}} still fails, because "role" is required below the root.
Result<void> validate_pack_loose(const json::Value& pack) { return Validator(pack_schema()).run(pack, false); }

Result<void> validate(const json::Value& value, const json::Value& schema) {
  return Validator(schema).run(value, true);
}

}  // namespace orvo::rules
