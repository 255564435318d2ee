/*
 * Folds an ordered list of layers into a copy of a base pack. layer_at resolves each element to a
 * name and a content, and apply_layer patches that content in recursively, with single-member
 * marker objects steering removal and appending. Normal mode patches the merged pack in place and
 * stops at the first failure, while tolerant mode patches a copy and adopts it only once it
 * validates. Both modes end in one full validation before the result is built.
 */
#include "rules/layering.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "rules/schema.h"

namespace orvo::rules {

namespace {

using json::Value;

// The value of the single member `marker` of `v`, or null when `v` is not an
// object of exactly that one member.
const Value* sole_member(const Value& v, std::string_view marker) {
  if (!v.is_object() || v.size() != 1) return nullptr;
  const json::Member& only = v.members()[0];
  return only.key() == marker ? &only.value : nullptr;
}

// {"$delete": false} is no marker: it is merged as an ordinary object.
bool is_delete(const Value& v) {
  const Value* flag = sole_member(v, "$delete");
  return flag != nullptr && flag->is_bool() && flag->as_bool();
}

// The result points into `v`. With a non-array, as in {"$append": 5}, it is null and the object is
// merged as plain data.
const Value* appended_items(const Value& v) {
  const Value* items = sole_member(v, "$append");
  return items != nullptr && items->is_array() ? items : nullptr;
}

// `content` is borrowed from the caller's layers, so a Layer must not outlive them.
struct Layer {
  std::string name;
  const Value* content;
};

// A near miss is not an error: {"source": 5, "rules": {}} at index 2 becomes "layer 2" and is
// patched in whole, both members included.
Layer layer_at(const Value& element, std::size_t index) {
  if (element.is_object() && element.size() == 2) {
    const Value* source = element.find("source");
    const Value* content = element.find("rules");
    if (source != nullptr && source->is_string() && content != nullptr)
      return {std::string(source->as_string()), content};
  }
  return {"layer " + std::to_string(index), &element};
}

bool has_every_required_member(const Value& pack) {
  const auto& names = required_members();
  return std::all_of(names.begin(), names.end(), [&](const std::string& name) { return pack.contains(name); });
}

std::string layer_failure(const Layer& layer, std::string_view message) {
  std::string text = layer.name;
  text += ": ";
  text += message;
  return text;
}

}  // namespace

// Markers are recognised only as member values, so a whole layer {"$delete": true} just sets a
// member named "$delete" to true.
void apply_layer(Value& target, const Value& layer) {
  if (!layer.is_object()) {
    target = layer;
    return;
  }
  if (!target.is_object()) target = Value::object(layer.size());
  for (const json::Member& m : layer.members()) {
    const Value& patch = m.value;
    if (is_delete(patch)) {
      target.remove(m.key());
      continue;
    }
    if (const Value* items = appended_items(patch)) {
      Value* existing = target.find(m.key());
      if (existing != nullptr && existing->is_array()) {
        existing->reserve(existing->size() + items->size());
        for (const Value& item : items->items()) existing->push_back(item);
      } else {
        target.set(m.key(), *items);
      }
      continue;
    }
    Value* slot = target.find(m.key());
    // Starting from null instead of copying the patch keeps nested markers working: {"a": {"b":
    // {"$append": [1]}}} on an empty object gives {"a": {"b": [1]}}.
    if (slot == nullptr) slot = &target.append_new(m.key(), Value());
    apply_layer(*slot, patch);
  }
}

Result<json::Value> merge_rules(const json::Value& base, bool tolerant, std::span<const json::Value> layers) {
  Value merged = base;
  Value sources = Value::array();
  Value warnings = Value::array();
  for (std::size_t i = 0; i < layers.size(); ++i) {
    Layer layer = layer_at(layers[i], i);
    if (!layer.content->is_object()) {
      std::string failure = layer_failure(layer, "rule layer must be a JSON object");
      if (!tolerant) return fail(std::move(failure));
      warnings.push_back(Value(failure));
      continue;
    }
    if (!tolerant) {
      // Nothing after this point can fail the layer, and a failure of the
      // final validation discards everything anyway: patch in place.
      apply_layer(merged, *layer.content);
      sources.push_back(Value(layer.name));
      continue;
    }
    // Tolerant mode may leave the layer out, so it patches a copy.
    Value candidate = merged;
    apply_layer(candidate, *layer.content);
    Result<void> valid =
        has_every_required_member(candidate) ? validate_pack(candidate) : validate_pack_loose(candidate);
    if (!valid) {
      warnings.push_back(Value(layer_failure(layer, valid.message())));
      continue;
    }
    merged = std::move(candidate);
    sources.push_back(Value(layer.name));
  }

  // Still needed after tolerant layers, which may have passed only the loose schema, and when
  // there are no layers at all.
  ORVO_TRY(validate_pack(merged));

  Value result = Value::object(3);
  result.append_new("rules", std::move(merged));
  result.append_new("sources", std::move(sources));
  result.append_new("warnings", std::move(warnings));
  return result;
}

}  // namespace orvo::rules
