#include "driver/record.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>
#include <unordered_map>

#include "base/siphash.h"
#include "json/decode.h"
#include "json/record_fields.h"

namespace orvo::driver {

namespace decode = json::decode;
using json::Value;

namespace {

using json::field;
using json::optional_member;
using json::RecordFields;
using json::Shape;

// --- tables ---------------------------------------------------------------------
// One table per record: its members in JSON order, each with how it is read
// and written (see json/record_fields.h). Unknown members are dropped and the
// array form is accepted (see the header).

constexpr RecordFields<Cover, 13> cover_fields{"struct Cover", {{
    field<&Cover::plan>("plan"),
    field<&Cover::prefix>("prefix"),
    field<&Cover::group>("group", optional_member),
    field<&Cover::hazardous>("hazardous"),
    field<&Cover::defaults, Shape::map>("defaults"),
    field<&Cover::settings, Shape::map>("settings"),
    field<&Cover::cur>("cur", optional_member),
    field<&Cover::setp>("setp", optional_member),
    field<&Cover::ins>("ins", optional_member),
    field<&Cover::tilt>("tilt", optional_member),
    field<&Cover::position_choice>("position_choice"),
    field<&Cover::switches>("switches"),
    field<&Cover::words>("words"),
}}};

constexpr RecordFields<Motion, 14> motion_fields{"struct Motion", {{
    field<&Motion::prop>("prop"),
    field<&Motion::group>("group", optional_member),
    field<&Motion::command>("command", optional_member),
    field<&Motion::target_code>("target_code", optional_member),
    field<&Motion::position>("position", optional_member),
    field<&Motion::words, Shape::map>("words", optional_member),
    field<&Motion::invert>("invert"),
    field<&Motion::settle, Shape::number>("settle"),
    field<&Motion::mode>("mode"),
    field<&Motion::invert_report>("invert_report"),
    field<&Motion::state>("state", optional_member),
    field<&Motion::target, Shape::number>("target", optional_member),
    field<&Motion::by_word>("by_word"),
    field<&Motion::last, Shape::number>("last", optional_member),
}}};

constexpr RecordFields<Machine, 2> machine_fields{"struct Machine", {{
    field<&Machine::config>("config"),
    field<&Machine::state>("state"),
}}};

constexpr RecordFields<LayoutSource, 2> layout_source_fields{"struct variant Source::Layout", {{
    field<&LayoutSource::plan>("plan"),
    field<&LayoutSource::row>("row"),
}}};

constexpr RecordFields<DpSource, 4> dp_source_fields{"struct variant Source::Dp", {{
    field<&DpSource::plan>("plan"),
    field<&DpSource::role>("role"),
    field<&DpSource::trigger>("trigger"),
    field<&DpSource::send>("send"),
}}};

constexpr RecordFields<MachineSource, 1> machine_source_fields{"struct variant Source::Machine", {{
    field<&MachineSource::index>("index"),
}}};

constexpr RecordFields<Binding, 4> binding_fields{"struct Binding", {{
    field<&Binding::source>("source"),
    field<&Binding::writable>("writable"),
    field<&Binding::total, Shape::number>("total"),
    field<&Binding::last_ts>("last_ts"),
}}};

constexpr RecordFields<Assembly, 4> assembly_fields{"struct Assembly", {{
    field<&Assembly::descriptor>("descriptor"),
    field<&Assembly::bindings>("bindings"),
    field<&Assembly::unsupported>("unsupported"),
    field<&Assembly::covers>("covers"),
}}};

constexpr RecordFields<Driver, 21> driver_fields{"struct Driver", {{
    field<&Driver::device>("device"),
    field<&Driver::block>("block"),
    field<&Driver::plans>("plans"),
    field<&Driver::assembly>("assembly"),
    field<&Driver::adapter>("adapter"),
    field<&Driver::covers>("covers"),
    field<&Driver::motions>("motions"),
    field<&Driver::delta, Shape::map>("delta", optional_member),  // absent: no settings
    field<&Driver::switches>("switches"),
    field<&Driver::own_blocks>("own_blocks"),
    field<&Driver::timers>("timers"),
    field<&Driver::codes, Shape::map>("codes"),
    field<&Driver::dps, Shape::map>("dps"),
    field<&Driver::values, Shape::map>("values"),
    field<&Driver::described>("described"),
    field<&Driver::linked>("linked"),
    field<&Driver::synced>("synced"),
    field<&Driver::seq>("seq"),
    field<&Driver::machines>("machines"),
    field<&Driver::rules_id>("rules_id", optional_member),  // absent: the empty text
    field<&Driver::rules_fingerprint>("rules_fingerprint"),
}}};

// --- tuples ---------------------------------------------------------------------

// The array [v0, v1, ...] of exactly `size` elements.
Result<void> check_tuple(const Value& m, std::size_t size, std::string_view expected) {
  if (!m.is_array()) return fail(ErrorKind::decode, decode::invalid_type(m, expected));
  if (m.size() != size) return fail(ErrorKind::decode, decode::invalid_length(m.size(), expected));
  return {};
}

// --- sources --------------------------------------------------------------------

constexpr std::array<std::string_view, 4> source_kinds = {"layout", "dp", "machine", "motion"};

template <class Variant, std::size_t N>
Result<Source> read_source(const Value& members, const RecordFields<Variant, N>& fields) {
  auto variant = fields.decode(members);
  if (!variant) return variant.error();
  return Source{std::move(*variant)};
}

Result<Source> read_motion_source(const Value& members) {
  // No members: an object may hold anything else, an array nothing after the
  // kind.
  ORVO_TRY(decode::read_record(members, decode::Record{"unit variant Source::Motion", {}, {}, false, true},
                               [](std::size_t, const Value&) -> Result<void> { return {}; }));
  return Source{MotionSource{}};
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

Value Cover::to_json() const& { return cover_fields.encode(*this); }
Value Cover::to_json() && { return cover_fields.encode(std::move(*this)); }
Result<Cover> Cover::from_json(const Value& v) { return cover_fields.decode(v); }
Result<Cover> Cover::from_json(Value&& v) { return cover_fields.decode(std::move(v)); }

Value Motion::to_json() const& { return motion_fields.encode(*this); }
Value Motion::to_json() && { return motion_fields.encode(std::move(*this)); }
Result<Motion> Motion::from_json(const Value& v) { return motion_fields.decode(v); }
Result<Motion> Motion::from_json(Value&& v) { return motion_fields.decode(std::move(v)); }

Value Machine::to_json() const& { return machine_fields.encode(*this); }
Value Machine::to_json() && { return machine_fields.encode(std::move(*this)); }
Result<Machine> Machine::from_json(const Value& v) { return machine_fields.decode(v); }
Result<Machine> Machine::from_json(Value&& v) { return machine_fields.decode(std::move(v)); }

Value Binding::to_json() const& { return binding_fields.encode(*this); }
Value Binding::to_json() && { return binding_fields.encode(std::move(*this)); }
Result<Binding> Binding::from_json(const Value& v) { return binding_fields.decode(v); }
Result<Binding> Binding::from_json(Value&& v) { return binding_fields.decode(std::move(v)); }

Value Assembly::to_json() const& { return assembly_fields.encode(*this); }
Value Assembly::to_json() && { return assembly_fields.encode(std::move(*this)); }
Result<Assembly> Assembly::from_json(const Value& v) { return assembly_fields.decode(v); }
Result<Assembly> Assembly::from_json(Value&& v) { return assembly_fields.decode(std::move(v)); }

Value Driver::to_json() const& { return driver_fields.encode(*this); }
Value Driver::to_json() && { return driver_fields.encode(std::move(*this)); }
Result<Driver> Driver::from_json(const Value& v) { return driver_fields.decode(v); }
Result<Driver> Driver::from_json(Value&& v) { return driver_fields.decode(std::move(v)); }

Value CoverEntry::to_json() const {
  Value out = Value::array(4);
  out.push_back(Value(plan));
  out.push_back(Value(prefix));
  out.push_back(group ? Value(*group) : Value());
  out.push_back(Value(hazardous));
  return out;
}

Result<CoverEntry> CoverEntry::from_json(const Value& v) {
  ORVO_TRY(check_tuple(v, 4, "a tuple of size 4"));
  CoverEntry entry;
  ORVO_TRY(json::field_io::read(v[0], entry.plan));
  ORVO_TRY(json::field_io::read(v[1], entry.prefix));
  ORVO_TRY(json::field_io::read(v[2], entry.group));
  ORVO_TRY(json::field_io::read(v[3], entry.hazardous));
  return entry;
}

Value Switch::to_json() const {
  Value out = Value::array(2);
  out.push_back(Value(target));
  out.push_back(Value(key));
  return out;
}

Result<Switch> Switch::from_json(const Value& v) {
  ORVO_TRY(check_tuple(v, 2, "a tuple of size 2"));
  Switch s;
  ORVO_TRY(json::field_io::read(v[0], s.target));
  ORVO_TRY(json::field_io::read(v[1], s.key));
  return s;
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
  if (const auto* layout = std::get_if<LayoutSource>(&variant))
    layout_source_fields.encode_into(*layout, out);
  else if (const auto* dp = std::get_if<DpSource>(&variant))
    dp_source_fields.encode_into(*dp, out);
  else if (const auto* machine = std::get_if<MachineSource>(&variant))
    machine_source_fields.encode_into(*machine, out);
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
  if (found == source_kinds.end())
    return fail(ErrorKind::decode, decode::unknown_variant(kind->as_string(), source_kinds));

  // Only the array form, which hosts do not get back, pays for a copy.
  Value rest;
  if (v.is_array()) {
    rest = Value::array(v.size() - 1);
    for (std::size_t i = 1; i < v.size(); ++i) rest.push_back(v[i]);
  }
  const Value& members = v.is_array() ? rest : v;
  switch (found - source_kinds.begin()) {
    case 0:
      return read_source(members, layout_source_fields);
    case 1:
      return read_source(members, dp_source_fields);
    case 2:
      return read_source(members, machine_source_fields);
    default:
      return read_motion_source(members);
  }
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
