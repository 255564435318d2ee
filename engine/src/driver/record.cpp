#include "driver/record.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>
#include <unordered_map>

#include "base/siphash.h"
#include "json/decode.h"

namespace orvo::driver {

namespace decode = json::decode;
using json::Value;

namespace {

// --- reading members ------------------------------------------------------------
// One overload per kind of member, so that each record's visit is one call
// per field. Every overload leaves the decoder's message of the first fault.

Result<void> read_into(const Value& m, std::string& out) {
  if (!m.is_string()) return fail(ErrorKind::decode, decode::invalid_type(m, "a string"));
  out.assign(m.as_string());
  return {};
}

Result<void> read_into(const Value& m, bool& out) {
  if (!m.is_bool()) return fail(ErrorKind::decode, decode::invalid_type(m, "a boolean"));
  out = m.as_bool();
  return {};
}

Result<void> read_into(const Value& m, std::uint32_t& out) {
  auto n = decode::to_u32(m);
  if (!n) return n.error();
  out = *n;
  return {};
}

Result<void> read_into(const Value& m, std::int64_t& out) {
  auto n = decode::to_i64(m);
  if (!n) return n.error();
  out = *n;
  return {};
}

// A member that is any JSON value, kept verbatim.
Result<void> read_into(const Value& m, Value& out) {
  out = m;
  return {};
}

// Tuples, defined below; declared here so that the templates find them.
Result<void> read_into(const Value& m, CoverEntry& out);
Result<void> read_into(const Value& m, Switch& out);

// A nested record.
template <class T>
requires requires(const Value& v) { T::from_json(v); }
Result<void> read_into(const Value& m, T& out) {
  auto decoded = T::from_json(m);
  if (!decoded) return decoded.error();
  out = std::move(decoded).value();
  return {};
}

template <class T>
Result<void> read_into(const Value& m, std::optional<T>& out) {
  if (m.is_null()) {
    out.reset();
    return {};
  }
  T value;
  ORVO_TRY(read_into(m, value));
  out = std::move(value);
  return {};
}

template <class T>
Result<void> read_into(const Value& m, std::vector<T>& out) {
  if (!m.is_array()) return fail(ErrorKind::decode, decode::invalid_type(m, "a sequence"));
  out.clear();
  out.reserve(m.size());
  for (const Value& item : m.items()) {
    T value;
    ORVO_TRY(read_into(item, value));
    out.push_back(std::move(value));
  }
  return {};
}

// Members whose JSON form is "object" or "number" are kept as JSON values of
// that shape; the checks below stand in for the type.
Result<void> read_map(const Value& m, Value& out) {
  if (!m.is_object()) return fail(ErrorKind::decode, decode::invalid_type(m, "a map"));
  out = m;
  return {};
}

Result<void> read_number(const Value& m, Value& out) {
  if (!m.is_number()) return fail(ErrorKind::decode, decode::invalid_type(m, "a number"));
  out = m;
  return {};
}

// "object or null" and "number or null".
Result<void> read_optional(const Value& m, std::optional<Value>& out,
                           Result<void> (*read)(const Value&, Value&)) {
  if (m.is_null()) {
    out.reset();
    return {};
  }
  Value value;
  ORVO_TRY(read(m, value));
  out = std::move(value);
  return {};
}

// The array [v0, v1, ...] of exactly `size` elements.
Result<void> check_tuple(const Value& m, std::size_t size, std::string_view expected) {
  if (!m.is_array()) return fail(ErrorKind::decode, decode::invalid_type(m, expected));
  if (m.size() != size) return fail(ErrorKind::decode, decode::invalid_length(m.size(), expected));
  return {};
}

Result<void> read_into(const Value& m, CoverEntry& out) {
  ORVO_TRY(check_tuple(m, 4, "a tuple of size 4"));
  ORVO_TRY(read_into(m[0], out.plan));
  ORVO_TRY(read_into(m[1], out.prefix));
  ORVO_TRY(read_into(m[2], out.group));
  return read_into(m[3], out.hazardous);
}

Result<void> read_into(const Value& m, Switch& out) {
  ORVO_TRY(check_tuple(m, 2, "a tuple of size 2"));
  ORVO_TRY(read_into(m[0], out.target));
  return read_into(m[1], out.key);
}

// An object of name -> T, in member order.
template <class T>
Result<void> read_into(const Value& m, std::vector<std::pair<std::string, T>>& out) {
  if (!m.is_object()) return fail(ErrorKind::decode, decode::invalid_type(m, "a map"));
  out.clear();
  out.reserve(m.size());
  for (const json::Member& member : m.members()) {
    T value;
    ORVO_TRY(read_into(member.value, value));
    out.emplace_back(std::string(member.key()), std::move(value));
  }
  return {};
}

// Whether each field is required: all but those named, so that a record's
// optional members are listed by name.
template <std::size_t N>
constexpr std::array<bool, N> required_except(const std::array<std::string_view, N>& fields,
                                              std::initializer_list<std::string_view> optional) {
  std::array<bool, N> required{};
  for (std::size_t i = 0; i < N; ++i)
    required[i] = std::find(optional.begin(), optional.end(), fields[i]) == optional.end();
  return required;
}

// A record's fields; unknown members are dropped and the array form is
// accepted (see the header).
decode::Record record_of(std::string_view name, std::span<const std::string_view> fields,
                         std::span<const bool> required = {}) {
  return decode::Record{name, fields, required, false, true};
}

// --- writing members ------------------------------------------------------------

Value text_or_null(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

Value role_or_null(const std::optional<data::Role>& role) { return role ? role->to_json() : Value(); }

Value value_or_null(const std::optional<Value>& value) { return value ? *value : Value(); }

Value texts(const std::vector<std::string>& list) {
  Value out = Value::array(list.size());
  for (const std::string& text : list) out.push_back(Value(text));
  return out;
}

template <class T>
Value records(const std::vector<T>& list) {
  Value out = Value::array(list.size());
  for (const T& item : list) out.push_back(item.to_json());
  return out;
}

// --- sources --------------------------------------------------------------------

constexpr std::array<std::string_view, 4> source_kinds = {"layout", "dp", "machine", "motion"};

Result<void> read_variant(const Value& members, LayoutSource& s) {
  static constexpr std::array<std::string_view, 2> fields = {"plan", "row"};
  return decode::read_record(members, record_of("struct variant Source::Layout", fields),
                             [&](std::size_t i, const Value& m) -> Result<void> {
                               return i == 0 ? read_into(m, s.plan) : read_into(m, s.row);
                             });
}

Result<void> read_variant(const Value& members, DpSource& s) {
  static constexpr std::array<std::string_view, 4> fields = {"plan", "role", "trigger", "send"};
  return decode::read_record(members, record_of("struct variant Source::Dp", fields),
                             [&](std::size_t i, const Value& m) -> Result<void> {
                               switch (i) {
                                 case 0:
                                   return read_into(m, s.plan);
                                 case 1:
                                   return read_into(m, s.role);
                                 case 2:
                                   return read_into(m, s.trigger);
                                 default:
                                   return read_into(m, s.send);
                               }
                             });
}

Result<void> read_variant(const Value& members, MachineSource& s) {
  static constexpr std::array<std::string_view, 1> fields = {"index"};
  return decode::read_record(members, record_of("struct variant Source::Machine", fields),
                             [&](std::size_t, const Value& m) { return read_into(m, s.index); });
}

Result<void> read_variant(const Value& members, MotionSource&) {
  // No members: an object may hold anything else, an array nothing after the
  // kind.
  return decode::read_record(members, record_of("unit variant Source::Motion", {}),
                             [](std::size_t, const Value&) -> Result<void> { return {}; });
}

template <class Variant>
Result<Source> read_source(const Value& members) {
  Variant variant;
  ORVO_TRY(read_variant(members, variant));
  return Source{std::move(variant)};
}

// --- carrying -------------------------------------------------------------------

// The plan of a "layout" or "dp" binding when it exists in `driver` and has
// slot kind "delta"; otherwise null.
const plan::Plan* delta_plan(const Driver& driver, const Binding& binding) {
  std::optional<std::uint32_t> index = binding.source.plan();
  if (!index || *index >= driver.plans.size()) return nullptr;
  const plan::Plan& plan = driver.plans[*index];
  return plan.slot_kind == "delta" ? &plan : nullptr;
}

}  // namespace

// --- Cover ----------------------------------------------------------------------

Value Cover::to_json() const {
  Value out = Value::object(13);
  out.append_new("plan", Value(plan));
  out.append_new("prefix", Value(prefix));
  out.append_new("group", text_or_null(group));
  out.append_new("hazardous", Value(hazardous));
  out.append_new("defaults", defaults);
  out.append_new("settings", settings);
  out.append_new("cur", role_or_null(cur));
  out.append_new("setp", role_or_null(setp));
  out.append_new("ins", role_or_null(ins));
  out.append_new("tilt", role_or_null(tilt));
  out.append_new("position_choice", Value(position_choice));
  out.append_new("switches", texts(switches));
  out.append_new("words", words);
  return out;
}

Result<Cover> Cover::from_json(const Value& v) {
  static constexpr std::array<std::string_view, 13> fields = {
      "plan", "prefix", "group", "hazardous",       "defaults", "settings", "cur",
      "setp", "ins",    "tilt",  "position_choice", "switches", "words"};
  static constexpr auto required = required_except(fields, {"group", "cur", "setp", "ins", "tilt"});
  Cover c;
  ORVO_TRY(decode::read_record(v, record_of("struct Cover", fields, required),
                               [&](std::size_t i, const Value& m) -> Result<void> {
                                 switch (i) {
                                   case 0:
                                     return read_into(m, c.plan);
                                   case 1:
                                     return read_into(m, c.prefix);
                                   case 2:
                                     return read_into(m, c.group);
                                   case 3:
                                     return read_into(m, c.hazardous);
                                   case 4:
                                     return read_map(m, c.defaults);
                                   case 5:
                                     return read_map(m, c.settings);
                                   case 6:
                                     return read_into(m, c.cur);
                                   case 7:
                                     return read_into(m, c.setp);
                                   case 8:
                                     return read_into(m, c.ins);
                                   case 9:
                                     return read_into(m, c.tilt);
                                   case 10:
                                     return read_into(m, c.position_choice);
                                   case 11:
                                     return read_into(m, c.switches);
                                   default:
                                     return read_into(m, c.words);
                                 }
                               }));
  return c;
}

// --- Motion ---------------------------------------------------------------------

Value Motion::to_json() const {
  Value out = Value::object(14);
  out.append_new("prop", Value(prop));
  out.append_new("group", text_or_null(group));
  out.append_new("command", text_or_null(command));
  out.append_new("target_code", text_or_null(target_code));
  out.append_new("position", text_or_null(position));
  out.append_new("words", value_or_null(words));
  out.append_new("invert", Value(invert));
  out.append_new("settle", settle);
  out.append_new("mode", Value(mode));
  out.append_new("invert_report", Value(invert_report));
  out.append_new("state", text_or_null(state));
  out.append_new("target", value_or_null(target));
  out.append_new("by_word", Value(by_word));
  out.append_new("last", value_or_null(last));
  return out;
}

Result<Motion> Motion::from_json(const Value& v) {
  static constexpr std::array<std::string_view, 14> fields = {
      "prop",   "group", "command",       "target_code", "position", "words",   "invert",
      "settle", "mode",  "invert_report", "state",       "target",   "by_word", "last"};
  static constexpr auto required = required_except(
      fields, {"group", "command", "target_code", "position", "words", "state", "target", "last"});
  Motion mo;
  ORVO_TRY(decode::read_record(v, record_of("struct Motion", fields, required),
                               [&](std::size_t i, const Value& m) -> Result<void> {
                                 switch (i) {
                                   case 0:
                                     return read_into(m, mo.prop);
                                   case 1:
                                     return read_into(m, mo.group);
                                   case 2:
                                     return read_into(m, mo.command);
                                   case 3:
                                     return read_into(m, mo.target_code);
                                   case 4:
                                     return read_into(m, mo.position);
                                   case 5:
                                     return read_optional(m, mo.words, read_map);
                                   case 6:
                                     return read_into(m, mo.invert);
                                   case 7:
                                     return read_number(m, mo.settle);
                                   case 8:
                                     return read_into(m, mo.mode);
                                   case 9:
                                     return read_into(m, mo.invert_report);
                                   case 10:
                                     return read_into(m, mo.state);
                                   case 11:
                                     return read_optional(m, mo.target, read_number);
                                   case 12:
                                     return read_into(m, mo.by_word);
                                   default:
                                     return read_optional(m, mo.last, read_number);
                                 }
                               }));
  return mo;
}

// --- Machine --------------------------------------------------------------------

Value Machine::to_json() const {
  Value out = Value::object(2);
  out.append_new("config", config);
  out.append_new("state", state);
  return out;
}

Result<Machine> Machine::from_json(const Value& v) {
  static constexpr std::array<std::string_view, 2> fields = {"config", "state"};
  Machine machine;
  ORVO_TRY(decode::read_record(v, record_of("struct Machine", fields),
                               [&](std::size_t i, const Value& m) -> Result<void> {
                                 return read_into(m, i == 0 ? machine.config : machine.state);
                               }));
  return machine;
}

// --- Source ---------------------------------------------------------------------

std::optional<std::uint32_t> Source::plan() const noexcept {
  if (const auto* layout = std::get_if<LayoutSource>(&variant)) return layout->plan;
  if (const auto* dp = std::get_if<DpSource>(&variant)) return dp->plan;
  return std::nullopt;
}

Value Source::to_json() const {
  Value out = Value::object(5);
  out.append_new("kind", Value(source_kinds[variant.index()]));
  if (const auto* layout = std::get_if<LayoutSource>(&variant)) {
    out.append_new("plan", Value(layout->plan));
    out.append_new("row", Value(layout->row));
  } else if (const auto* dp = std::get_if<DpSource>(&variant)) {
    out.append_new("plan", Value(dp->plan));
    out.append_new("role", dp->role.to_json());
    out.append_new("trigger", Value(dp->trigger));
    out.append_new("send", dp->send);
  } else if (const auto* machine = std::get_if<MachineSource>(&variant)) {
    out.append_new("index", Value(machine->index));
  }
  return out;
}

Result<Source> Source::from_json(const Value& v) {
  // The kind is found first, wherever it stands; the variant's members are
  // then read from the object (where "kind" is one more member to pass over)
  // or from the array after the kind.
  const Value* kind = nullptr;
  if (v.is_object())
    kind = v.find("kind");
  else if (v.is_array())
    kind = v.empty() ? nullptr : &v[0];
  else
    return fail(ErrorKind::decode, decode::invalid_type(v, "internally tagged enum Source"));
  if (kind == nullptr) return fail(ErrorKind::decode, decode::missing_field("kind"));
  if (!kind->is_string()) return fail(ErrorKind::decode, decode::invalid_type(*kind, "variant identifier"));
  const auto found = std::find(source_kinds.begin(), source_kinds.end(), kind->as_string());
  if (found == source_kinds.end()) return fail(ErrorKind::decode, decode::unknown_variant(kind->as_string(), source_kinds));

  // Only the array form, which hosts do not get back, pays for a copy.
  Value rest;
  if (v.is_array()) {
    rest = Value::array(v.size() - 1);
    for (std::size_t i = 1; i < v.size(); ++i) rest.push_back(v[i]);
  }
  const Value& members = v.is_array() ? rest : v;
  switch (found - source_kinds.begin()) {
    case 0:
      return read_source<LayoutSource>(members);
    case 1:
      return read_source<DpSource>(members);
    case 2:
      return read_source<MachineSource>(members);
    default:
      return read_source<MotionSource>(members);
  }
}

// --- Binding --------------------------------------------------------------------

Value Binding::to_json() const {
  Value out = Value::object(4);
  out.append_new("source", source.to_json());
  out.append_new("writable", Value(writable));
  out.append_new("total", total);
  out.append_new("last_ts", last_ts);
  return out;
}

Result<Binding> Binding::from_json(const Value& v) {
  static constexpr std::array<std::string_view, 4> fields = {"source", "writable", "total", "last_ts"};
  Binding b;
  ORVO_TRY(decode::read_record(v, record_of("struct Binding", fields),
                               [&](std::size_t i, const Value& m) -> Result<void> {
                                 switch (i) {
                                   case 0:
                                     return read_into(m, b.source);
                                   case 1:
                                     return read_into(m, b.writable);
                                   case 2:
                                     return read_number(m, b.total);
                                   default:
                                     return read_into(m, b.last_ts);
                                 }
                               }));
  return b;
}

// --- Assembly -------------------------------------------------------------------

Value Assembly::to_json() const {
  Value out = Value::object(4);
  out.append_new("descriptor", descriptor);
  Value binding_object = Value::object(bindings.size());
  for (const auto& [name, binding] : bindings) binding_object.append_new(name, binding.to_json());
  out.append_new("bindings", std::move(binding_object));
  out.append_new("unsupported", texts(unsupported));
  Value entries = Value::array(covers.size());
  for (const CoverEntry& cover : covers) {
    Value entry = Value::array(4);
    entry.push_back(Value(cover.plan));
    entry.push_back(Value(cover.prefix));
    entry.push_back(text_or_null(cover.group));
    entry.push_back(Value(cover.hazardous));
    entries.push_back(std::move(entry));
  }
  out.append_new("covers", std::move(entries));
  return out;
}

Result<Assembly> Assembly::from_json(const Value& v) {
  static constexpr std::array<std::string_view, 4> fields = {"descriptor", "bindings", "unsupported",
                                                             "covers"};
  Assembly a;
  ORVO_TRY(decode::read_record(v, record_of("struct Assembly", fields),
                               [&](std::size_t i, const Value& m) -> Result<void> {
                                 switch (i) {
                                   case 0:
                                     return read_into(m, a.descriptor);
                                   case 1:
                                     return read_into(m, a.bindings);
                                   case 2:
                                     return read_into(m, a.unsupported);
                                   default:
                                     return read_into(m, a.covers);
                                 }
                               }));
  return a;
}

// --- Driver ---------------------------------------------------------------------

Value Driver::to_json() const {
  Value out = Value::object(21);
  out.append_new("device", device);
  out.append_new("block", block);
  out.append_new("plans", plan::plans_to_json(plans));
  out.append_new("assembly", assembly.to_json());
  out.append_new("adapter", adapter.to_json());
  out.append_new("covers", records(covers));
  out.append_new("motions", records(motions));
  out.append_new("delta", value_or_null(delta));
  Value switch_object = Value::object(switches.size());
  for (const auto& [name, s] : switches) {
    Value pair = Value::array(2);
    pair.push_back(Value(s.target));
    pair.push_back(Value(s.key));
    switch_object.append_new(name, std::move(pair));
  }
  out.append_new("switches", std::move(switch_object));
  Value blocks = Value::array(own_blocks.size());
  for (const Value& b : own_blocks) blocks.push_back(b);
  out.append_new("own_blocks", std::move(blocks));
  out.append_new("timers", texts(timers));
  out.append_new("codes", codes);
  out.append_new("dps", dps);
  out.append_new("values", values);
  out.append_new("described", Value(described));
  out.append_new("linked", Value(linked));
  out.append_new("synced", Value(synced));
  out.append_new("seq", Value(seq));
  out.append_new("machines", records(machines));
  out.append_new("rules_id", Value(rules_id));
  out.append_new("rules_fingerprint", Value(rules_fingerprint));
  return out;
}

Result<Driver> Driver::from_json(const Value& v) {
  static constexpr std::array<std::string_view, 21> fields = {
      "device",    "block",    "plans",      "assembly", "adapter",  "covers",   "motions",
      "delta",     "switches", "own_blocks", "timers",   "codes",    "dps",      "values",
      "described", "linked",   "synced",     "seq",      "machines", "rules_id", "rules_fingerprint"};
  // "delta" may be absent (no settings), "rules_id" too (the empty text).
  static constexpr auto required = required_except(fields, {"delta", "rules_id"});
  Driver d;
  ORVO_TRY(decode::read_record(v, record_of("struct Driver", fields, required),
                               [&](std::size_t i, const Value& m) -> Result<void> {
                                 switch (i) {
                                   case 0:
                                     return read_into(m, d.device);
                                   case 1:
                                     return read_into(m, d.block);
                                   case 2:
                                     return read_into(m, d.plans);
                                   case 3:
                                     return read_into(m, d.assembly);
                                   case 4:
                                     return read_into(m, d.adapter);
                                   case 5:
                                     return read_into(m, d.covers);
                                   case 6:
                                     return read_into(m, d.motions);
                                   case 7:
                                     return read_optional(m, d.delta, read_map);
                                   case 8:
                                     return read_into(m, d.switches);
                                   case 9:
                                     return read_into(m, d.own_blocks);
                                   case 10:
                                     return read_into(m, d.timers);
                                   case 11:
                                     return read_map(m, d.codes);
                                   case 12:
                                     return read_map(m, d.dps);
                                   case 13:
                                     return read_map(m, d.values);
                                   case 14:
                                     return read_into(m, d.described);
                                   case 15:
                                     return read_into(m, d.linked);
                                   case 16:
                                     return read_into(m, d.synced);
                                   case 17:
                                     return read_into(m, d.seq);
                                   case 18:
                                     return read_into(m, d.machines);
                                   case 19:
                                     return read_into(m, d.rules_id);
                                   default:
                                     return read_into(m, d.rules_fingerprint);
                                 }
                               }));
  return d;
}

// --- carry ----------------------------------------------------------------------

Driver carry(Driver new_driver, const Driver& old_driver) {
  new_driver.seq = std::max(new_driver.seq, old_driver.seq);
  // Old bindings by name, so that carrying stays linear in the bindings.
  std::unordered_map<std::string_view, const Binding*, SeededStringHash> old_bindings;
  old_bindings.reserve(old_driver.assembly.bindings.size());
  for (const auto& [name, binding] : old_driver.assembly.bindings) old_bindings.emplace(name, &binding);
  for (auto& [name, binding] : new_driver.assembly.bindings) {
    auto old = old_bindings.find(name);
    if (old == old_bindings.end()) continue;
    const plan::Plan* new_plan = delta_plan(new_driver, binding);
    const plan::Plan* old_plan = delta_plan(old_driver, *old->second);
    if (new_plan == nullptr || old_plan == nullptr || new_plan->depends_on != old_plan->depends_on) continue;
    binding.total = old->second->total;
    binding.last_ts = old->second->last_ts;
  }
  return new_driver;
}

}  // namespace orvo::driver
