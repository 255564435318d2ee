/*
 * Merges the override layers of a product and a device into one set and applies it to the device,
 * the dp map, the adapter and the entity description. prepare_device comes first: on a copy of the
 * device it applies the quirk, fills the dp map, builds the override set and makes the device
 * edits. The remaining functions take that set and rely on the shapes validate_layer has checked.
 * They edit their arguments in place and stop at the first failure, so edits made before it
 * remain.
 */
#include "driver/overrides.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/not_an_object.h"
#include "data/device.h"
#include "data/quirks.h"
#include "json/functions.h"
#include "json/writer.h"

namespace orvo::driver {

using json::Member;
using json::Value;

namespace {

// A list of names (member names, or the words a member may hold).
using Names = std::span<const std::string_view>;

// The count must match the list: too many names do not compile, while too few leave empty names at
// the end that is_one_of would accept.
template <std::size_t N>
using NameTable = std::array<std::string_view, N>;

constexpr NameTable<3> spec_sections = {"function", "status_range", "status"};
// "status" is left out because it holds values and not specs; alias_words treats it separately.
constexpr NameTable<2> alias_sections = {"function", "status_range"};
// The keys that bind_property and edit_property both carry over into a description as they are.
// "rw", "hide", "send" and the limits have rules of their own.
constexpr NameTable<6> description_keys = {"label", "class", "category", "unit", "series", "role"};

Error override_error(std::string_view what) { return fail("override: " + std::string(what)); }

// The failure of an edit whose target cannot be edited.
Error not_an_object(std::string_view target) { return orvo::not_an_object("override", target); }

bool is_one_of(std::string_view text, Names names) {
  return std::find(names.begin(), names.end(), text) != names.end();
}

bool is_string_of(const Value& v, Names names) { return v.is_string() && is_one_of(v.as_string(), names); }

// True for the literal false alone: a missing, null or 0 setting does not count as switched off.
bool is_false(const Value& v) { return v.is_bool() && !v.as_bool(); }

// --- validation -----------------------------------------------------------------

constexpr NameTable<11> layer_keys = {"dp",    "remove",        "category", "props", "device", "converters",
                                      "remap", "expose_unused", "auto",     "cover", "delta"};
constexpr NameTable<5> dp_keys = {"code", "type", "values", "mode", "report_type"};
constexpr NameTable<3> modes = {"R", "W", "RW"};
constexpr NameTable<2> switches = {"auto", "expose_unused"};
constexpr NameTable<5> device_keys = {"kind", "class", "label", "vendor", "model"};
// A property override with "src" makes a property of its own and may give type, limits and "send".
// One without it edits an existing property, so it has none of these but may "hide" it.
constexpr NameTable<14> bound_property_keys = {"src",  "type",   "label",   "class", "category",
                                               "unit", "series", "rw",      "role",  "min",
                                               "max",  "step",   "options", "send"};
constexpr NameTable<8> edit_property_keys = {"label",  "class", "category", "unit",
                                             "series", "rw",    "role",     "hide"};
constexpr NameTable<5> property_types = {"binary", "number", "select", "text", "trigger"};
constexpr NameTable<2> categories = {"config", "diagnostic"};
constexpr NameTable<2> series_kinds = {"counter", "gauge"};
constexpr NameTable<2> remap_keys = {"alias", "invert"};
constexpr NameTable<3> state_sources = {"none", "inferred", "control"};
constexpr NameTable<2> converters = {"declarative", "cover_motion"};
constexpr NameTable<1> delta_keys = {"accept_passive"};
constexpr NameTable<1> number_type = {"number"};
constexpr NameTable<2> never_read_only = {"trigger", "event"};

// Null passes; an object passes when every member name is allowed; anything
// else is refused.
Result<void> check_keys(const Value& v, Names allowed) {
  // A missing member reads as null, so callers can pass layer.get(...) without testing for it
  // first.
  if (v.is_null()) return {};
  if (!v.is_object()) return override_error("must be object");
  for (const Member& m : v.members())
    if (!is_one_of(m.key(), allowed)) return override_error("unknown key " + std::string(m.key()));
  return {};
}

// A definition with a "type" makes a data point; one without it is a rename. apply_device_edits
// and apply_adapter_edits tell the two apart by the same member.
Result<void> validate_dp_definition(const Value& d) {
  ORVO_TRY(check_keys(d, dp_keys));
  if (!json::truthiness(d.get("code"))) return override_error("invalid dp definition");
  if (const Value* type = d.find("type")) {
    if (data::canonical_type_name(type->as_string()).empty()) return override_error("invalid dp definition");
  } else if (d.size() != 1) {
    // "code" is known to be present by now, so a size of 1 means "code" alone: {"code": "a",
    // "mode": "R"} is refused.
    return override_error("a rename takes only a `code`");
  }
  if (const Value* mode = d.find("mode"); mode != nullptr && !is_string_of(*mode, modes))
    return override_error("invalid mode");
  return {};
}

Result<void> validate_property(const Value& p) {
  // The presence of "src" picks the key list here and the rules below, and
  // apply_property_overrides later chooses between binding and editing by the same test.
  const bool bound = p.contains("src");
  ORVO_TRY(check_keys(p, bound ? Names(bound_property_keys) : Names(edit_property_keys)));
  if (const Value* role = p.find("role"); role != nullptr && !role->is_null() && !role->is_string())
    return override_error("invalid role");
  // An edit can take write access away but not grant it. A bound property may ask for it, and
  // bind_property then checks that the data point allows it.
  if (const Value* rw = p.find("rw"); rw != nullptr && (!rw->is_bool() || (!bound && rw->as_bool())))
    return override_error("rw can only be false");
  if (bound) {
    const Value& src = p.get("src");
    if (!src.is_string() || src.as_string().empty()) return override_error("src needs code");
    const Value* type = p.find("type");
    if (type != nullptr && !is_string_of(*type, property_types))
      return override_error("invalid property type");
    const bool trigger = type != nullptr && type->as_string() == "trigger";
    // One comparison covers both mistakes: a trigger without "send" and a "send" on another type,
    // or on a property with no type. What counts is that the member is there, not its value.
    if (p.contains("send") != trigger) return override_error("trigger needs send");
    return {};
  }
  // Null passes because edit_property takes it as the order to remove the key.
  if (const Value* category = p.find("category");
      category != nullptr && !category->is_null() && !is_string_of(*category, categories))
    return override_error("invalid category");
  if (const Value* series = p.find("series");
      series != nullptr && !series->is_null() && !is_string_of(*series, series_kinds))
    return override_error("invalid series");
  return {};
}

Result<void> validate_remap(const Value& r) {
  ORVO_TRY(check_keys(r, remap_keys));
  if (const Value* invert = r.find("invert"); invert != nullptr && !invert->is_bool())
    return override_error("invert needs bool");
  const Value* alias = r.find("alias");
  if (alias == nullptr || alias->is_null()) return {};
  if (!alias->is_object()) return override_error("alias needs object");
  // Every pair is compared; an alias maps a handful of device words.
  auto words = alias->members();
  // Two device words for one engine word could not be told apart on the way back to the device:
  // {"1": "open", "2": "open"} is refused.
  for (std::size_t i = 0; i < words.size(); ++i)
    for (std::size_t j = i + 1; j < words.size(); ++j)
      if (json::strict_equality(words[i].value, words[j].value)) return override_error("duplicate alias");
  return {};
}

// A cover override: settings at the top level and, one level down, the
// settings of a group. A key that is both a setting of "cover_defaults" and
// "settle" or "state_source" is checked as the latter.
Result<void> validate_cover(const Value& c, const Value& cover_defaults, bool top_level) {
  if (!c.is_object()) return override_error("cover needs object");
  for (const Member& m : c.members()) {
    std::string_view key = m.key();
    const Value& v = m.value;
    if (key == "settle") {
      // Zero is accepted; a motion with a settle of 0 leaves its timer alone.
      if (!v.is_number() || v.number_as_double() < 0) return override_error("invalid settle");
    } else if (key == "state_source") {
      if (!is_string_of(v, state_sources)) return override_error("invalid state_source");
    } else if (cover_defaults.contains(key)) {
      if (!v.is_bool()) return override_error("cover needs bool");
    } else if (top_level && v.is_object()) {
      // The nested call passes false, so an object inside a group ends up as an unknown key and
      // the recursion stops after one level.
      ORVO_TRY(validate_cover(v, cover_defaults, false));
    } else {
      return override_error("unknown cover key " + std::string(key));
    }
  }
  return {};
}

// OV[key] of OV = the pack's "overrides" deep-merged with the host's
// "overrides", made without copying the entries of other products and
// devices.
Value merged_layer(const Value& pack_overrides, const Value& host_overrides, std::string_view key) {
  const Value* base = pack_overrides.find(key);
  const Value* host = host_overrides.find(key);
  if (host == nullptr) return base != nullptr ? *base : Value();
  // Without two objects there is nothing to merge and the host's value stands alone. A host entry
  // of null thus drops the pack's layer, since merge_override_set skips a null layer.
  if (base == nullptr || !base->is_object() || !host->is_object()) return *host;
  Value layer = *base;
  json::deep_merge(layer, *host);
  return layer;
}

// --- edits on the device and the dp map --------------------------------------------

// Removes every member whose value is a string among `codes`. Members are
// looked at from the first on; a removal moves the last member into the
// place just looked at, which is then looked at again.
void remove_members_named_by(Value& object, const std::vector<std::string_view>& codes) {
  std::size_t i = 0;
  while (i < object.size()) {
    const Value& value = object.members()[i].value;
    if (value.is_string() && std::find(codes.begin(), codes.end(), value.as_string()) != codes.end()) {
      // Copied because the key is a view into the member that the removal is about to take away.
      std::string key(object.members()[i].key());
      object.remove(key);
    } else {
      ++i;
    }
  }
}

// The string codes of the set's "remove" (validation lets only strings in).
std::vector<std::string_view> removed_codes(const Value& overrides) {
  // The views point into the override set, which has to outlive the list and stay unchanged while
  // it is used.
  std::vector<std::string_view> codes;
  for (const Value& code : overrides.get("remove").items())
    if (code.is_string()) codes.push_back(code.as_string());
  return codes;
}

// Expressed as a quirk with a single operation, so a data point from an override takes the same
// path through data::apply_quirk as one from the pack. A definition without "mode" becomes "RW";
// missing "values" and "report_type" go in as null.
Result<void> define_dp(Value& device, Value& dpmap, std::string_view dp_id, const Value& d) {
  Value op = Value::object(7);
  op.append_new("op", Value("DefineDp"));
  op.append_new("dpid", Value(dp_id));
  op.append_new("code", Value(d.get("code").as_string()));
  op.append_new("type", d.get("type"));
  op.append_new("mode", d.contains("mode") ? d.get("mode") : Value("RW"));
  op.append_new("values", d.get("values"));
  op.append_new("report_type", d.get("report_type"));
  Value ops = Value::array(1);
  ops.push_back(std::move(op));
  Value quirk = Value::object(1);
  quirk.append_new("ops", std::move(ops));
  return data::apply_quirk(device, dpmap, quirk);
}

// A rename moves the old code's member of each section to the end under the
// new code (replacing a member of that name in place when the section
// already has one) and renames the dp map's values.
Result<void> rename_dp(Value& device, Value& dpmap, std::string_view dp_id, std::string_view code) {
  const Value& old_value = dpmap.get(dp_id);
  if (!old_value.is_string() || old_value.as_string().empty()) {
    std::string id(dp_id);
    return override_error("dp." + id + ": no dp " + id + " to rename");
  }
  // Needs its own copy: the last loop overwrites the dp map value that old_value refers to while
  // it still compares with the old code.
  std::string old(old_value.as_string());
  for (std::string_view name : spec_sections) {
    // apply_device_edits has checked that the three sections are objects, so the result of find
    // can be dereferenced.
    Value& section = *device.find(name);
    Value* member = section.find(old);
    if (member == nullptr) continue;
    // The value is taken out before the removal, after which `member` must not be used any more.
    Value moved = std::move(*member);
    section.remove(old);
    section.set(code, std::move(moved));
  }
  // Goes through the whole map because more than one dp id can carry the old code.
  for (Member& m : dpmap.members())
    if (m.value.is_string() && m.value.as_string() == old) m.value = Value(code);
  return {};
}

// The device describes and reports the engine-side words of an alias: the
// range of an Enum spec (whose "values" become JSON text) and a string
// status value. Only a string status value is looked up, as reading a
// report looks up only strings.
void alias_words(Value& device, std::string_view code, const Value& alias) {
  for (std::string_view name : alias_sections) {
    Value* spec = device.find(name)->find(code);
    if (spec == nullptr || data::canonical_type_name(spec->get("type").as_string()) != "Enum") continue;
    Value values = json::embedded_json_reading(spec->get("values"));
    if (Value* range = values.find("range")) {
      // Words without an alias stay: with the alias {"1": "open"} the range ["1", "2"] becomes
      // ["open", "2"].
      for (Value& word : range->items()) {
        if (!word.is_string()) continue;
        if (const Value* engine_word = alias.find(word.as_string())) word = *engine_word;
      }
    }
    spec->set("values", Value(json::write(values)));
  }
  Value* status = device.find("status")->find(code);
  if (status == nullptr || !status->is_string()) return;
  if (const Value* engine_word = alias.find(status->as_string())) *status = *engine_word;
}

// --- property overrides ---------------------------------------------------------

// The property type a data point gives by itself.
std::string_view natural_type(std::string_view canonical) {
  if (canonical == "Enum") return "select";
  if (canonical == "Boolean") return "binary";
  if (canonical == "Integer") return "number";
  // Other types fall back to text, which bind_property keeps read-only.
  return "text";
}

// A property bound to the data point P."src".
Result<void> bind_property(std::string_view name, const Value& p, const Value& device,
                           std::vector<plan::Plan>& plans, Assembly& assembly) {
  std::string code(p.get("src").as_string());
  const Value* spec = data::find_spec(device, code);
  if (spec == nullptr) return override_error("props." + std::string(name) + ".src: no dp " + code);

  std::string_view kind = data::canonical_type_name(spec->get("type").as_string());
  std::string_view natural = natural_type(kind);
  std::string type(p.contains("type") ? p.get("type").as_string() : natural);
  // Text and trigger fit a data point of whatever type; the rest must be the natural type. An
  // Integer point can be bound as number, text or trigger, but not as select.
  if (type != "trigger" && type != "text" && type != natural)
    return override_error("property type does not fit dp");
  // A trigger is writable without asking for it, and text stays read-only even with "rw": true.
  const bool writable = type == "trigger" || (type != "text" && json::truthiness(p.get("rw")));
  // For this check a data point can be written when its code is in the "function" section; being
  // in "status_range" alone is not enough.
  if (writable && !device.get("function").contains(code)) return override_error("dp is not writable");

  // A missing or null "props" becomes an empty object, while a value of another type is reported
  // and not overwritten.
  Value* props = assembly.descriptor.find("props");
  if (props == nullptr)
    props = &assembly.descriptor.append_new("props", Value::object());
  else if (props->is_null())
    *props = Value::object();
  else if (!props->is_object())
    return not_an_object("props");

  // Limits in entity units, as the role description gives them to rules.
  Value values = json::embedded_json_reading(spec->get("values"));
  Value description = Value::object();
  description.append_new("type", Value(type));
  description.append_new("src", Value(code));
  if (writable) description.append_new("rw", Value(true));
  if (type == "number") {
    // The spec's limits are divided by the scale: a max of 1000 with a factor of 10 is described
    // as 100. Limits given in the override are taken to be in entity units already and are not
    // divided.
    const double factor = data::scale_factor(values);
    for (std::string_view key : {"min", "max", "step"}) {
      description.append_new(
          key, p.contains(key) ? p.get(key)
                               : json::number_from_double(json::numeric_reading(values.get(key)) / factor));
    }
    // A unit only when P or the spec has one: a description has no null unit.
    const Value* unit = p.contains("unit") ? p.find("unit") : values.find("unit");
    if (unit != nullptr) description.append_new("unit", *unit);
  } else if (type == "select") {
    // A select always lists its options; null when the spec has no range.
    description.append_new("options", p.contains("options") ? p.get("options") : values.get("range"));
  }
  // Uses set and not append_new, since "unit" may already be in the description of a number.
  for (std::string_view key : description_keys)
    if (const Value* v = p.find(key)) description.set(key, *v);

  // No failure is returned from here on, so plan, description and binding are added together or
  // not at all.
  plan::Plan plan;
  plan.platform = "override";
  plan.key = code;
  plan.identity = Value::object();
  plan.depends_on = {code};
  plan.config = Value::object();
  // The binding finds its plan by this position. It has to be taken before the push, and the plans
  // must not be reordered or shortened afterwards.
  const auto index = static_cast<std::uint32_t>(plans.size());
  plans.push_back(std::move(plan));

  // The data point's role as the spec states it: no resolution, so a spec
  // that role resolution would refuse still binds.
  data::Role role{code, std::string(kind), std::move(values),
                  device.get("status_range").get(code).get("report_type")};
  Binding binding;
  binding.source.variant = DpSource{index, std::move(role), type == "trigger", p.get("send")};
  binding.writable = writable;

  // A property of the same name is replaced in both places, so an override with "src" can take
  // over an existing property.
  props->set(name, std::move(description));
  assembly.bindings.put(name, std::move(binding));
  return {};
}

bool rw_roles_list(const Value& pack, const Value& role) {
  for (const Value& listed : pack.get("rw_roles").items())
    if (json::strict_equality(listed, role)) return true;
  return false;
}

// An edit of an existing property.
Result<void> edit_property(std::string_view name, const Value& p, const Value& pack, Assembly& assembly) {
  Value* props = assembly.descriptor.find("props");
  Value* description = props != nullptr ? props->find(name) : nullptr;
  if (description == nullptr) return override_error("props." + std::string(name) + ": no such property");
  // Hiding comes before the other keys, which are then ignored. Description and binding go
  // together, so neither is left without the other.
  if (json::truthiness(p.get("hide"))) {
    props->remove(name);
    assembly.bindings.remove(name);
    return {};
  }
  for (std::string_view key : description_keys) {
    const Value* v = p.find(key);
    if (v == nullptr) continue;
    // Handled before the type check below, so a null "unit" or "series" can be given for a
    // property that is not a number.
    if (v->is_null()) {
      description->remove(key);
      continue;
    }
    if ((key == "unit" || key == "series") && !is_string_of(description->get("type"), number_type))
      return override_error(std::string(key) + " only applies to number");
    if (!description->is_object() && !description->is_null())
      return not_an_object("props." + std::string(name));
    description->set(key, *v);
  }
  if (is_false(p.get("rw"))) {
    if (is_string_of(description->get("type"), never_read_only))
      return override_error("trigger/event cannot be made read only");
    // Write access is recorded in the description and again in the binding below; the two have to
    // agree.
    description->remove("rw");
    // Read after the loop above, so a role set by this same override is tested too. A role that
    // the pack lists in "rw_roles" goes with the write access; other roles stay.
    const Value* role = description->find("role");
    if (role != nullptr && rw_roles_list(pack, *role)) description->remove("role");
    if (Binding* binding = assembly.bindings.find(name)) binding->writable = false;
  }
  return {};
}

}  // namespace

// Runs on a single layer before the merge, so values that a later layer would replace are checked
// as well. It stops at the first problem found.
Result<void> validate_layer(const Value& layer, const Value& pack) {
  ORVO_TRY(check_keys(layer, layer_keys));
  for (const Member& m : layer.get("dp").members()) ORVO_TRY(validate_dp_definition(m.value));
  for (std::string_view key : switches) {
    if (const Value* v = layer.find(key); v != nullptr && !v->is_bool())
      return override_error(std::string(key) + ": true or false");
  }
  if (const Value* remove = layer.find("remove")) {
    auto codes = remove->items();
    // The array test is needed by itself, because all_of is true for an empty range.
    if (!remove->is_array() ||
        !std::all_of(codes.begin(), codes.end(), [](const Value& c) { return c.is_string(); }))
      return override_error("remove needs list of codes");
  }
  ORVO_TRY(check_keys(layer.get("device"), device_keys));
  for (const Member& m : layer.get("props").members()) ORVO_TRY(validate_property(m.value));
  for (const Member& m : layer.get("remap").members()) ORVO_TRY(validate_remap(m.value));
  // Tested with find, so "cover": null reaches validate_cover and is refused, whereas a null
  // "device" or "delta" passes check_keys.
  if (const Value* cover = layer.find("cover"))
    ORVO_TRY(validate_cover(*cover, pack.get("cover_defaults"), true));
  // Just the converter names are checked here; what a converter holds is not looked at.
  for (const Member& m : layer.get("converters").members()) {
    if (!is_one_of(m.key(), converters)) return override_error("unknown converter " + std::string(m.key()));
  }
  const Value& delta = layer.get("delta");
  ORVO_TRY(check_keys(delta, delta_keys));
  if (const Value* passive = delta.find("accept_passive"); passive != nullptr && !passive->is_bool())
    return override_error("delta needs bool");
  return {};
}

Result<Value> merge_override_set(const Value& device, const Value& options, const Value& pack) {
  const Value& pack_overrides = pack.get("overrides");
  const Value& host_overrides = options.get("overrides");
  Value set = Value::object();
  // The product's layer goes in first and the device's second, so the device wins where both set
  // the same key: "settle" 5 for the product and 3 for the device gives 3.
  for (std::string_view key : {device.get("product_id").as_string(), device.get("id").as_string()}) {
    Value layer = merged_layer(pack_overrides, host_overrides, key);
    if (layer.is_null()) continue;
    ORVO_TRY(validate_layer(layer, pack));
    json::deep_merge(set, layer);
  }
  return set;
}

Result<void> apply_device_edits(const Value& overrides, Value& device, Value& dpmap) {
  // These checks come before the first edit, so a device or dp map of the wrong shape is refused
  // unchanged, and the helpers below can use the sections without testing them again.
  if (!device.is_object()) return not_an_object("device");
  for (std::string_view name : spec_sections)
    if (!device.get(name).is_object()) return not_an_object(name);
  if (!dpmap.is_object()) return not_an_object("dpmap");

  const Value& category = overrides.get("category");
  if (json::truthiness(category)) device.set("category", category);

  // Definitions and renames run first, in member order, so "remap" and "remove" must use the
  // resulting names: after a rename of "a" to "b", a "remove" of "a" finds nothing under that
  // name.
  for (const Member& m : overrides.get("dp").members()) {
    if (m.value.contains("type"))
      ORVO_TRY(define_dp(device, dpmap, m.key(), m.value));
    else
      ORVO_TRY(rename_dp(device, dpmap, m.key(), m.value.get("code").as_string()));
  }

  for (const Member& m : overrides.get("remap").members()) {
    const Value& alias = m.value.get("alias");
    if (alias.is_object()) alias_words(device, m.key(), alias);
  }

  std::vector<std::string_view> removed = removed_codes(overrides);
  for (std::string_view code : removed)
    for (std::string_view name : spec_sections) device.find(name)->remove(code);
  // Drops the dp ids that lead to a removed code, so the map does not name a data point whose
  // specs are gone.
  remove_members_named_by(dpmap, removed);
  return {};
}

Result<PreparedDevice> prepare_device(const Value& device, const Value& options, const Value& pack) {
  // The edits go to this copy, so the caller's device stays as it was even when a later step
  // fails.
  PreparedDevice prepared{device, Value::object(), Value(), Value()};
  Value& copy = prepared.device;
  // The id is needed below to pick the device's layer in merge_override_set.
  if (!copy.get("id").is_string()) return fail("device needs id");
  data::ensure_spec_sections(copy);

  // With quirks switched off a null quirk goes through the same calls, so the steps below need no
  // second path.
  const Value& quirk = is_false(options.get("use_quirks"))
                           ? Value::null_value()
                           : data::select_quirk(Value::null_value(), copy, pack);
  ORVO_TRY(data::apply_quirk(copy, prepared.dpmap, quirk));
  // Ensured above; a quirk removes members of the status, never the status.
  ORVO_TRY(data::remap_initial_status(*copy.find("status"), quirk));
  // Taken before the override edits, so a "category" set by an override is not reflected in it.
  prepared.info = data::device_information(copy, quirk, pack);

  // The dp map is filled in order of rising precedence: the quirk above, then the host's "dpmap",
  // then the codes of the local strategy.
  json::deep_merge(prepared.dpmap, options.get("dpmap"));
  // The codes that "local_strategy" names are those an adapter built from
  // the device alone takes: one rule for the status code of a strategy.
  adapter::Adapter strategies = adapter::build_adapter(copy, Value::null_value(), Value::null_value());
  for (const auto& [dp_id, entry] : strategies.entries) prepared.dpmap.set(dp_id, Value(entry.code));

  auto overrides = merge_override_set(copy, options, pack);
  if (!overrides) return overrides.error();
  prepared.overrides = std::move(*overrides);
  // Has to follow the filling of the dp map: rename_dp looks up the old code by dp id there and
  // fails when the id has none.
  ORVO_TRY(apply_device_edits(prepared.overrides, copy, prepared.dpmap));
  return prepared;
}

// Repeats on the adapter's entries what apply_device_edits did to the device, so both use the same
// codes. The order matters here too: renames first, then removals by the new names.
Result<void> apply_adapter_edits(const Value& overrides, adapter::Adapter& adapter, const Value& device) {
  adapter::Entries& entries = adapter.entries;
  for (const Member& m : overrides.get("dp").members()) {
    std::string_view code = m.value.get("code").as_string();
    adapter::Entry* found = entries.find(m.key());
    if (m.value.contains("type")) {
      // An entry that already has this code keeps its strategy and settings; otherwise a plain
      // "default" entry takes its place.
      if (found != nullptr && found->code == code) continue;
      entries.put(m.key(), adapter::Entry{std::string(code), "default", Value::object()});
    } else if (found != nullptr) {
      // A dp id without an entry is no failure here, since rename_dp has already refused ids that
      // the dp map does not know.
      found->code = code;
    }
  }

  std::vector<std::string_view> removed = removed_codes(overrides);
  // The index stays put after a removal, because another entry may now stand at that place; moving
  // on would skip it.
  std::size_t i = 0;
  while (i < entries.size()) {
    if (std::find(removed.begin(), removed.end(), entries[i].second.code) != removed.end())
      entries.remove_at(i);
    else
      ++i;
  }

  const Value& remap = overrides.get("remap");
  if (remap.empty()) return {};
  // Checked after the early return, so an adapter with odd remaps is refused just when there is
  // something to write into them.
  if (!adapter.remaps.is_object() && !adapter.remaps.is_null()) return not_an_object("remaps");
  for (const Member& m : remap.members()) {
    Value entry = m.value;
    // The mirror interval of an Integer point is the one toggle_invert
    // records; a scratch adapter gives it without touching "invert".
    adapter::Adapter scratch;
    adapter::toggle_invert(scratch, m.key(), device);
    // The entry keeps the override's own "alias" and "invert"; the interval is added when the
    // scratch adapter has one for this code.
    if (const Value* bounds = scratch.remaps.get(m.key()).find("bounds")) {
      if (!entry.is_object() && !entry.is_null()) return not_an_object("remap." + std::string(m.key()));
      entry.set("bounds", *bounds);
    }
    // Replaces an earlier remap of this code as a whole; the two are not merged.
    adapter.remaps.set(m.key(), std::move(entry));
  }
  return {};
}

Result<void> check_cover_groups(const Value& overrides, std::span<const Cover> covers) {
  for (const Member& m : overrides.get("cover").members()) {
    // Validation lets an object in at this level just as the settings of a group; the other
    // members are settings for the device's covers and name no group.
    if (!m.value.is_object()) continue;
    bool known = std::any_of(covers.begin(), covers.end(),
                             [&](const Cover& c) { return c.group.has_value() && *c.group == m.key(); });
    // A misspelled group would otherwise have no effect and give no sign of it.
    if (!known)
      return override_error("cover." + std::string(m.key()) +
                            ": the device has no cover in a group of that name");
  }
  return {};
}

Result<void> apply_property_overrides(const Value& overrides, const Value& device, const Value& pack,
                                      std::vector<plan::Plan>& plans, Assembly& assembly) {
  const Value& props = overrides.get("props");
  // Without property overrides the descriptor is not looked at, so one that is not an object
  // passes.
  if (props.empty()) return {};
  if (!assembly.descriptor.is_object()) return not_an_object("descriptor");
  for (const Member& m : props.members()) {
    // Tested ahead of the choice below, so "available" can be neither rebound nor edited or
    // hidden.
    if (m.key() == "available") return override_error("props.available cannot be overridden");
    if (m.value.contains("src"))
      ORVO_TRY(bind_property(m.key(), m.value, device, plans, assembly));
    else
      ORVO_TRY(edit_property(m.key(), m.value, pack, assembly));
  }
  return {};
}

Result<void> apply_descriptor_overrides(const Value& overrides, Value& descriptor) {
  for (const Member& m : overrides.get("device").members()) {
    // A null value means removal, so a key that the descriptor got earlier can be taken out again.
    if (m.value.is_null()) {
      descriptor.remove(m.key());
      continue;
    }
    if (!descriptor.is_object()) return not_an_object("descriptor");
    // Validation lets through just the names in device_keys, so "props" cannot be overwritten from
    // here.
    descriptor.set(m.key(), m.value);
  }
  return {};
}

}  // namespace orvo::driver
