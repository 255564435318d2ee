/*
 * Translates between a device's raw data points, keyed by id, and values keyed by status code, in
 * both directions. An adapter is first built from the device description, an id-to-code map and a
 * rule pack; its entries then decide which code and conversion each id gets. Reading goes from id
 * through conversion, alias and inversion to an enum check, and writing undoes inversion, alias
 * and conversion in the opposite order. Building leaves the remaps unset; toggling inversion fills
 * them in later, and both directions consult them by code. The adapter can be turned into JSON and
 * back between these steps.
 */
#include "adapter/adapter.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "adapter/conversions.h"
#include "base/siphash.h"
#include "data/device.h"
#include "json/decode.h"
#include "json/record_fields.h"
#include "json/functions.h"

namespace orvo::adapter {

using json::Value;
namespace decode = json::decode;

namespace {

// Texts to the position of their first entry; built once per call so that
// lookups stay linear in the size of a request.
using FirstIndex = std::unordered_map<std::string_view, std::size_t, SeededStringHash>;

// The keys are views into the entries' own texts, so the index is valid only while the entries
// stay unchanged.
FirstIndex index_by_id(const Entries& entries) {
  FirstIndex index;
  index.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) index.emplace(entries[i].first, i);
  return index;
}

// Two ids may share one code; emplace keeps the first, so a write for that code goes to the
// earliest entry.
FirstIndex index_by_code(const Entries& entries) {
  FirstIndex index;
  index.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) index.emplace(entries[i].second.code, i);
  return index;
}

// The code a strategy names: the last member of the embedded JSON of
// config_item.statusFormat when that is a non-empty object, else
// "status_code" when it is a string, else empty.
std::string status_code(const Value& strategy) {
  Value format = json::embedded_json_reading(strategy.get("config_item").get("statusFormat"));
  // Member order matters here: a format with members "a" then "b" yields "b", even when
  // status_code is also present.
  if (format.is_object() && !format.empty()) return std::string(format.members().back().key());
  const Value& code = strategy.get("status_code");
  return code.is_string() ? std::string(code.as_string()) : std::string();
}

bool pack_lists_strategy(const Value& pack, std::string_view name) {
  for (const Value& s : pack.get("strategies").items())
    if (s.is_string() && s.as_string() == name) return true;
  return false;
}

}  // namespace

constexpr json::RecordFields<Adapter, 4> adapter_fields{"struct Adapter", {{
    json::field<&Adapter::entries>("entries"),
    json::field<&Adapter::enum_ranges>("enum_ranges"),
    json::field<&Adapter::unsupported>("unsupported"),
    json::field<&Adapter::remaps>("remaps"),
}}};

Value Adapter::to_json() const& { return adapter_fields.encode(*this); }
Value Adapter::to_json() && { return adapter_fields.encode(std::move(*this)); }
Result<Adapter> Adapter::from_json(const Value& v) { return adapter_fields.decode(v); }
Result<Adapter> Adapter::from_json(Value&& v) { return adapter_fields.decode(std::move(v)); }

Adapter build_adapter(const Value& device, const Value& dpmap, const Value& pack) {
  Adapter adapter;
  for (const json::Member& m : device.get("local_strategy").members()) {
    const Value& strategy = m.value;
    std::string code = status_code(strategy);
    // An id skipped here is not counted as known below, so dpmap can still supply its code.
    if (code.empty()) continue;
    const Value& convert = strategy.get("value_convert");
    std::string requested = json::truthiness(convert) ? std::string(convert.as_string()) : std::string("default");
    std::string algorithm = "default";
    // An unlisted name is recorded under its id, and the entry still converts with "default".
    // "default" itself goes through the same check.
    if (pack_lists_strategy(pack, requested)) algorithm = requested;
    else adapter.unsupported.set(m.key(), Value(requested));
    adapter.entries.append(std::string(m.key()),
                                 Entry{std::move(code), std::move(algorithm), strategy.get("config_item")});
  }
  // The ids are kept as texts of their own: appending entries moves the
  // entries' strings.
  std::unordered_set<std::string, SeededStringHash> known;
  for (const auto& entry : adapter.entries) known.insert(entry.first);
  for (const json::Member& m : dpmap.members()) {
    // The strategy's entry wins over dpmap for the same id, and a repeated id within dpmap adds
    // nothing.
    if (!known.emplace(m.key()).second) continue;
    adapter.entries.append(std::string(m.key()),
                                 Entry{std::string(m.value.as_string()), "default", Value::object()});
  }
  for (const json::Member& m : device.get("status_range").members()) {
    const Value& type = m.value.get("type");
    if (!type.is_string() || type.as_string() != "Enum") continue;
    Value values = json::embedded_json_reading(m.value.get("values"));
    // Keyed by code rather than id, because read_values checks the range after the id has been
    // resolved.
    adapter.enum_ranges.set(m.key(), values.get("range"));
  }
  return adapter;
}

// Inversion is its own inverse, which lets reads and writes share this function. With bounds 0 and
// 100, 30 becomes 70 and 70 becomes 30 again. Numbers without a bounds array, and values that are
// neither boolean nor number, pass unchanged.
Value apply_remap(const Adapter& adapter, std::string_view code, const Value& value) {
  const Value& remap = adapter.remaps.get(code);
  if (!json::truthiness(remap.get("invert"))) return value;
  if (value.is_bool()) return Value(!value.as_bool());
  if (value.is_number()) {
    const Value& bounds = remap.get("bounds");
    if (!bounds.is_array()) return value;
    double lo = json::numeric_reading(bounds.size() > 0 ? bounds[0] : Value::null_value());
    double hi = json::numeric_reading(bounds.size() > 1 ? bounds[1] : Value::null_value());
    return json::number_from_double(lo + hi - value.number_as_double());
  }
  return value;
}

Value read_values(const Adapter& adapter, const Value& dps, const Value& pack) {
  Value result = Value::object();
  if (!dps.is_object()) return result;
  FirstIndex by_id = index_by_id(adapter.entries);
  for (const json::Member& m : dps.members()) {
    auto found = by_id.find(m.key());
    if (found == by_id.end()) continue;
    const Entry& entry = adapter.entries[found->second].second;
    auto converted = convert_forward(entry.algorithm, m.value, entry.config, pack);
    if (!converted) continue;  // an unreadable point is left out, never an error
    Value value = std::move(*converted);
    const Value& remap = adapter.remaps.get(entry.code);
    if (value.is_string()) {
      // Aliases map the converted text to the reported value: with {"1":"low"}, "1" reads as
      // "low".
      if (const Value* alias = remap.get("alias").find(value.as_string())) value = Value(*alias);
    }
    value = apply_remap(adapter, entry.code, value);
    // The check comes after alias and inversion, so the range must hold the final values. A code
    // without a range is not restricted.
    if (const Value* range = adapter.enum_ranges.find(entry.code)) {
      auto allowed = range->items();
      bool inside = std::any_of(allowed.begin(), allowed.end(),
                                [&](const Value& a) { return json::strict_equality(a, value); });
      if (!inside) continue;
    }
    result.set(entry.code, std::move(value));
  }
  return result;
}

// All or nothing: the first command with an unknown code or a failed conversion ends the call with
// its error, and no partial result is returned.
Result<Value> write_values(const Adapter& adapter, std::span<const Value> commands) {
  Value result = Value::object();
  FirstIndex by_code = index_by_code(adapter.entries);
  for (const Value& command : commands) {
    std::string_view code = command.get("code").as_string();
    auto found = by_code.find(code);
    if (found == by_code.end()) return fail(ErrorKind::unsupported, "unsupported: no dp for " + std::string(code));
    const auto& [dp_id, entry] = adapter.entries[found->second];
    Value value = apply_remap(adapter, code, command.get("value"));
    // The alias table is searched backwards, by value: with {"1":"low"}, "low" is sent as "1". If
    // several aliases share a value, the first one wins.
    for (const json::Member& alias : adapter.remaps.get(code).get("alias").members()) {
      if (json::strict_equality(alias.value, value)) {
        value = Value(alias.key());
        break;
      }
    }
    auto raw = convert_inverse(entry.algorithm, value, entry.config);
    if (!raw) return raw.error();
    result.set(dp_id, std::move(*raw));
  }
  // Every command that gets through the loop sets a value, so this catches an empty command list.
  if (result.empty()) return fail(ErrorKind::unsupported, "unsupported: no dp for command");
  return result;
}

// Each call flips the flag, so a second call restores the first state. Missing or non-object
// remaps are replaced with empty objects before use.
void toggle_invert(Adapter& adapter, std::string_view code, const Value& device) {
  if (!adapter.remaps.is_object()) adapter.remaps = Value::object();
  Value* remap = adapter.remaps.find(code);
  if (remap == nullptr) remap = &adapter.remaps.append_new(code, Value::object());
  if (!remap->is_object()) *remap = Value::object();
  bool inverted = json::truthiness(remap->get("invert"));
  remap->set("invert", Value(!inverted));
  const Value* spec = data::find_spec(device, code);
  // A code without a spec still has its flag flipped, but gets no bounds.
  if (spec == nullptr) spec = &Value::null_value();
  if (data::canonical_type_name(spec->get("type").as_string()) == "Integer") {
    // apply_remap needs these limits to mirror numbers: min 10 and max 1000 turn 10 into 1000.
    Value values = json::embedded_json_reading(spec->get("values"));
    Value bounds = Value::array(2);
    bounds.push_back(values.get("min"));
    bounds.push_back(values.get("max"));
    remap->set("bounds", std::move(bounds));
  }
}

}  // namespace orvo::adapter
