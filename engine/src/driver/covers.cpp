/*
 * Builds the covers of a device from their assembly entries and carries their settings into the
 * rest of the driver. Each cover gets its roles from the pack's entity description and its
 * settings from the pack's defaults under the host's overrides. Those settings then decide whether
 * the position code is dropped from a copy of the device, which codes the adapter inverts or has
 * its words swapped for, and which switches the descriptor offers. Covers are matched by their
 * place in the vector, both between builds and from a switch to its cover, so their order must not
 * change.
 */
#include "driver/covers.h"

#include <algorithm>
#include <cstdint>

#include "json/functions.h"

namespace orvo::driver {

using json::Value;

namespace {

// The plan's role named by a text member of the cover description; none for
// a member that is not a string or a name the plan does not have.
std::optional<data::Role> named_role(const plan::Plan* plan, const Value& name) {
  if (plan == nullptr || !name.is_string()) return std::nullopt;
  const data::Role* role = plan->role(name.as_string());
  if (role == nullptr) return std::nullopt;
  return *role;
}

// The first role the plan has among "position": one name, or a list of names
// in order of preference (names the plan lacks and non-texts are skipped).
std::optional<data::Role> first_role(const plan::Plan* plan, const Value& names) {
  if (names.is_string()) return named_role(plan, names);
  for (const Value& name : names.items())
    if (auto role = named_role(plan, name)) return role;
  return std::nullopt;
}

// The type is tested first because a value that is not a string reads as empty text and would
// otherwise match an empty `text`.
bool is_text(const Value& v, std::string_view text) noexcept {
  return v.is_string() && v.as_string() == text;
}

bool in_range(const Value& range, const Value& v) noexcept {
  const auto elements = range.items();
  return std::any_of(elements.begin(), elements.end(),
                     [&](const Value& element) { return json::strict_equality(element, v); });
}

// The text of a word used as an alias name: a string's text, else empty.
std::string_view text_of(const Value& v) noexcept { return v.as_string(); }

// The adapter's remap object of a code, made (and a non-object replaced by
// an empty object) when needed, as toggle_invert does.
Value& remap_of(adapter::Adapter& adapter, std::string_view code) {
  if (!adapter.remaps.is_object()) adapter.remaps = Value::object();
  Value* remap = adapter.remaps.find(code);
  if (remap == nullptr) remap = &adapter.remaps.append_new(code, Value::object());
  if (!remap->is_object()) *remap = Value::object();
  return *remap;
}

// The descriptor's "props" object, made when the descriptor has none.
Value& props_of(Value& descriptor) {
  if (!descriptor.is_object()) descriptor = Value::object();
  Value* props = descriptor.find("props");
  if (props == nullptr) props = &descriptor.append_new("props", Value::object());
  if (!props->is_object()) *props = Value::object();
  return *props;
}

}  // namespace

// Without a group the settings lie directly in overrides."cover"; with group "left" they lie in
// overrides."cover"."left". The result may refer into `overrides`, so it must not outlive it.
const Value& cover_layer(const Value& overrides, const std::optional<std::string>& group) noexcept {
  const Value& layer = overrides.get("cover");
  return group ? layer.get(*group) : layer;
}

Cover build_cover(const CoverEntry& entry, std::span<const plan::Plan> plans, const Value& pack,
                  const Value& overrides, bool device_settings) {
  Cover cover;
  cover.plan = entry.plan;
  cover.prefix = entry.prefix;
  cover.group = entry.group;
  cover.hazardous = entry.hazardous;

  // An index beyond the plans leaves the cover without roles, but its defaults and settings are
  // still filled in.
  const plan::Plan* plan = entry.plan < plans.size() ? &plans[entry.plan] : nullptr;
  const Value& description =
      plan == nullptr ? Value::null_value() : pack.get("entities").get(plan->platform).get("cover");

  const Value& defaults = pack.get("cover_defaults");
  cover.defaults = defaults.is_object() ? defaults : Value::object();
  // Replaces whatever the pack says for this key, and comes before the copy into `settings` so
  // that an override can still change it.
  cover.defaults.set("infer_motion", Value(device_settings));

  cover.settings = cover.defaults;
  const Value& layer = cover_layer(overrides, cover.group);
  for (const json::Member& m : layer.members())
    if (cover.defaults.contains(m.key())) cover.settings.set(m.key(), m.value);

  cover.cur = first_role(plan, description.get("position"));
  cover.setp = named_role(plan, description.get("target"));
  cover.ins = named_role(plan, description.get("instruction"));
  cover.tilt = named_role(plan, description.get("tilt"));
  cover.words = description.get("words");
  // Needs `cur` and `setp`, so it must follow their lookup.
  cover.position_choice = codes_differ(cover);
  return cover;
}

std::vector<Cover> build_covers(std::span<const CoverEntry> entries, std::span<const plan::Plan> plans,
                                const Value& pack, const Value& overrides, bool device_settings) {
  std::vector<Cover> covers;
  covers.reserve(entries.size());
  // One cover per entry, in the same order, which is what lets an index stand for a cover
  // elsewhere.
  for (const CoverEntry& entry : entries)
    covers.push_back(build_cover(entry, plans, pack, overrides, device_settings));
  return covers;
}

bool codes_differ(const Cover& cover) noexcept {
  return cover.cur && cover.setp && cover.cur->code != cover.setp->code;
}

bool setting_applies(const Cover& cover, std::string_view key) {
  const bool cur = cover.cur.has_value();
  const bool setp = cover.setp.has_value();
  const bool ins = cover.ins.has_value();
  if (key == "state_source") return cur || ins;
  if (key == "infer_motion") return cur && (codes_differ(cover) || ins);
  if (key == "invert_position") return cur;
  // When position and target share one code, "invert_position" already covers it, so a separate
  // target setting is offered only for a code of its own.
  if (key == "invert_set_position") return setp && (!cur || codes_differ(cover));
  if (key == "invert_control") return ins && !setp;
  // Reads the stored choice instead of comparing the codes again, because a rebuilt cover may no
  // longer have two codes once its position code was removed.
  if (key == "position_from_target") return cover.position_choice;
  if (key == "invert_reported_motion") {
    if (!ins) return false;
    const Value& source = cover.settings.get("state_source");
    // An explicit source decides alone: "control" makes the setting apply, "inferred" or "none"
    // does not. Only without one does "infer_motion" decide.
    if (json::truthiness(source)) return is_text(source, "control");
    return json::truthiness(cover.settings.get("infer_motion"));
  }
  return true;
}

// Returns a copy of the device without the position codes of the covers that ask for it, or
// nothing when no cover does. The copy is made at the first such cover and shared by the later
// ones; `device` itself is not touched.
std::optional<Value> position_from_target(std::span<const Cover> covers, const Value& device) {
  std::optional<Value> working;
  for (const Cover& cover : covers) {
    // The codes must differ, since removing a shared code would take the target away together with
    // the position.
    if (!json::truthiness(cover.settings.get("position_from_target")) || !codes_differ(cover)) continue;
    if (!working) working = device;
    for (std::string_view section : {"function", "status_range", "status"})
      if (Value* object = working->find(section)) object->remove(cover.cur->code);
  }
  return working;
}

// Carries the choice over from the first build by index; without it the "position_from_target"
// switch could vanish as soon as it is used. A rebuilt cover with no counterpart in `first` gets
// false.
void keep_position_choice(std::vector<Cover>& rebuilt, std::span<const Cover> first) {
  for (std::size_t i = 0; i < rebuilt.size(); ++i)
    rebuilt[i].position_choice = i < first.size() && first[i].position_choice;
}

void apply_cover_inversions(std::span<const Cover> covers, adapter::Adapter& adapter, const Value& device,
                            const Value& pack) {
  for (const Cover& cover : covers) {
    const Value& settings = cover.settings;
    if (cover.cur && json::truthiness(settings.get("invert_position")))
      adapter::toggle_invert(adapter, cover.cur->code, device);
    // The same test as in `setting_applies`: a code shared with the position must not be toggled a
    // second time for the target.
    if (cover.setp && (!cover.cur || codes_differ(cover)) &&
        json::truthiness(settings.get("invert_set_position")))
      adapter::toggle_invert(adapter, cover.setp->code, device);
    if (cover.tilt && json::truthiness(settings.get("invert_tilt")))
      adapter::toggle_invert(adapter, cover.tilt->code, device);
    if (cover.ins && !cover.setp && json::truthiness(settings.get("invert_control"))) {
      // A boolean instruction has no words to exchange, so its value is inverted instead.
      if (data::canonical_type_name(cover.ins->kind) == "Boolean")
        adapter::toggle_invert(adapter, cover.ins->code, device);
      else
        swap_instruction_words(adapter, *cover.ins, cover.words, pack);
    }
  }
}

void swap_instruction_words(adapter::Adapter& adapter, const data::Role& ins, const Value& words,
                            const Value& pack) {
  // The swap: open word -> close word and close word -> open word, when both
  // are words of the point. Like the word map itself, a map without "open"
  // or "close" has no words to swap, even when the range holds a null.
  const Value map = data::cover_word_map(ins, words, pack);
  const Value& range = ins.spec.get("range");
  Value swap = Value::object(2);
  const Value* open = map.find("open");
  const Value* close = map.find("close");
  if (open != nullptr && close != nullptr && in_range(range, *open) && in_range(range, *close)) {
    swap.set(text_of(*open), *close);
    swap.set(text_of(*close), *open);
  }

  Value& remap = remap_of(adapter, ins.code);
  const Value& old = remap.get("alias");
  // A copy, because `names` below holds views of its keys and must stay valid until the composed
  // map replaces the old alias in `remap`.
  const Value alias = old.is_object() ? old : Value::object();

  // The names to map: the alias's own, then the swapped words that no alias
  // already produces (those are reached through the alias name instead).
  std::vector<std::string_view> names;
  names.reserve(alias.size() + swap.size());
  for (const json::Member& m : alias.members()) names.push_back(m.key());
  for (const json::Member& s : swap.members()) {
    const auto members = alias.members();
    // With alias {"a": "up"} and the swap of "up" and "down", "up" is reached through "a" and gets
    // no entry of its own. The result is {"a": "down", "down": "up"}.
    const bool produced = std::any_of(members.begin(), members.end(),
                                      [&](const json::Member& m) { return is_text(m.value, s.key()); });
    if (!produced) names.push_back(s.key());
  }

  Value composed = Value::object(names.size());
  for (std::string_view name : names) {
    const Value* aliased = alias.find(name);
    const Value word = aliased != nullptr ? *aliased : Value(name);
    const Value* swapped = swap.find(text_of(word));
    const Value& result = swapped != nullptr ? *swapped : word;
    // A word that maps to itself needs no entry. Swapping "up" and "down" on an empty alias gives
    // {"up": "down", "down": "up"}; a second swap maps both back to themselves and leaves the
    // alias empty.
    if (!is_text(result, name)) composed.set(name, result);
  }
  remap.set("alias", std::move(composed));
}

// Offers each setting that applies to a cover as a config property, and records it in the cover
// and in `switches`. Run it on covers whose settings and position choice are final, because
// `setting_applies` reads both.
void make_setting_switches(std::vector<Cover>& covers, const Value& pack,
                           std::span<const std::string> converter_names, bool device_settings,
                           Value& descriptor, Switches& switches) {
  if (!device_settings) return;
  const Value& labels = pack.get("cover_switches");
  for (std::size_t i = 0; i < covers.size(); ++i) {
    Cover& cover = covers[i];
    const std::string motion_name = cover.prefix + std::string(motion_property_suffix);
    const bool converted =
        std::find(converter_names.begin(), converter_names.end(), motion_name) != converter_names.end();
    for (const json::Member& m : labels.members()) {
      const std::string_view key = m.key();
      if (!setting_applies(cover, key)) continue;
      // When a converter already bears the name of this cover's motion property, the two settings
      // about where motion comes from are not offered.
      if (converted && (key == "state_source" || key == "invert_reported_motion")) continue;
      std::string name = cover.prefix + "cover_" + std::string(key);
      Value& props = props_of(descriptor);
      // A property that already has this name is kept, and the setting then gets neither a
      // description nor a switch.
      if (props.contains(name)) continue;

      Value desc = Value::object(6);
      desc.append_new("type", Value("binary"));
      desc.append_new("category", Value("config"));
      desc.append_new("label", m.value);
      // A hazardous cover still shows its settings, but without the "rw" mark.
      if (!cover.hazardous) desc.append_new("rw", Value(true));
      if (key == "state_source") {
        // Replaces the "binary" set above, as this setting chooses among words; "control" is among
        // them only when the cover has an instruction role.
        desc.set("type", Value("select"));
        Value options = Value::array(3);
        if (cover.ins) options.push_back(Value("control"));
        options.push_back(Value("inferred"));
        options.push_back(Value("none"));
        desc.append_new("options", std::move(options));
      }
      if (cover.group) desc.append_new("group", Value(*cover.group));

      props.append_new(name, std::move(desc));
      cover.switches.emplace_back(key);
      // Stores the cover's index rather than a pointer, so a write finds its cover by place in the
      // vector.
      switches.put(name, Switch{static_cast<std::int64_t>(i), std::string(key)});
    }
  }
}

}  // namespace orvo::driver
