// The entity assembly of creation: descriptor, bindings, unsupported
// list and cover entries, from the plans and their layout rows.
#include <optional>
#include <string>
#include <utility>

#include "base/unicode_case.h"
#include "base/utf8.h"
#include "driver/create.h"
#include "expr/context.h"
#include "expr/evaluator.h"
#include "json/functions.h"
#include "plan/compile.h"
#include "plan/entity.h"

namespace orvo::driver {

using json::Value;

namespace {

// An object whose members are the evaluated members of `source` (none when
// it is not an object); members that evaluate to null are left out when
// `drop_null` says so.
Result<Value> evaluate_members(const Value& source, expr::Context& ctx, bool drop_null) {
  // The first member whose expression fails ends the walk, so a caller gets either every evaluated
  // member or only the error.
  Value out = Value::object(source.size());
  for (const json::Member& m : source.members()) {
    auto value = expr::evaluate(m.value, ctx);
    if (!value) return value.error();
    if (drop_null && value->is_null()) continue;
    out.set(m.key(), std::move(*value));
  }
  return out;
}

// The descriptor member only when its value is truthy.
void put_truthy(Value& descriptor, std::string_view name, const Value& value) {
  if (json::truthiness(value)) descriptor.append_new(name, value);
}

}  // namespace

// Builds the name from `prefix`, kept as it is, and the lower-cased `text`, in which each
// character outside a-z and 0-9 becomes one underscore: "Café 2" gives "caf__2". Nothing is
// recorded in `props` here, so a name counts as taken only after the caller has added it.
std::string make_name(std::string_view prefix, std::string_view text, const Value& props,
                      NameSuffixes& suffixes) {
  std::string lower = to_lower_full(text);
  std::string base(prefix);
  std::size_t start = base.size();
  for (std::size_t pos = 0; pos < lower.size();) {
    DecodedChar c = decode_utf8(lower, pos);
    // A byte that starts no well-formed sequence counts as one character.
    pos += c.size == 0 ? 1 : c.size;
    // A malformed byte is read as U+FFFD, which fails the test below and so becomes an underscore.
    char32_t cp = c.size == 0 ? U'\uFFFD' : c.code_point;
    bool keep = (cp >= U'a' && cp <= U'z') || (cp >= U'0' && cp <= U'9');
    base.push_back(keep ? static_cast<char>(cp) : '_');
  }
  if (base.size() == start) base += "prop";
  auto taken = [&](const std::string& name) { return name == "available" || props.contains(name); };
  if (!taken(base)) return base;
  // The counter is a reference into `suffixes`, so a later clash on the same base resumes at the
  // last number given out. With "power" taken, the first clash gives "power_2"; once that is in
  // `props`, the next one finds 2 taken and gives "power_3".
  for (std::uint64_t& n = suffixes.try_emplace(base, 2).first->second;; ++n) {
    std::string name = base + "_" + std::to_string(n);
    if (!taken(name)) return name;
  }
}

// Gives each shown layout row a property and a binding of the same name. `props` and `suffixes`
// live across all plans, which keeps property names unique over the whole device. The first
// expression that fails ends the call, and the partial assembly is dropped.
Result<Assembly> build_assembly(std::span<const plan::Plan> plans, const Value& device, const Value& info,
                                bool allow_hazardous, const Value& pack) {
  Assembly assembly;
  Value props = Value::object();
  NameSuffixes suffixes;
  {
    Value available = Value::object(2);
    available.append_new("type", Value("binary"));
    available.append_new("role", Value("available"));
    props.append_new("available", std::move(available));
  }
  Value groups = Value::object();
  bool composite_seen = false;
  Value kind;
  Value device_class;
  const Value& status = device.get("status");
  const Value& entities = pack.get("entities");

  for (std::size_t index = 0; index < plans.size(); ++index) {
    const plan::Plan& plan = plans[index];
    const auto plan_index = static_cast<std::uint32_t>(index);
    const Value* entity = entities.find(plan.platform);
    // A platform the pack does not describe is passed over without an entry in the unsupported
    // list, unlike the entity below whose "expose" is false.
    if (entity == nullptr) continue;
    const Value& expose = plan::resolve_template(entity->get("expose"), pack);
    // Only a literal false hides the entity; an absent or null "expose" lets it through.
    if (expose.is_bool() && !expose.as_bool()) {
      assembly.unsupported.push_back(plan.platform + ":" + plan.key);
      continue;
    }

    expr::Context ctx(&pack.get("functions"));
    plan::bind_entity_context(ctx, plan, *entity, status, pack);
    // The order of the bindings matters: the "hazard" expression may read `allow_hazardous`, and
    // the common members and the rows may read `hazard`, already reduced to a boolean.
    ctx.bind("allow_hazardous", Value(allow_hazardous));
    auto hazard_value = expr::evaluate(entity->get("hazard"), ctx);
    if (!hazard_value) return hazard_value.error();
    const bool hazard = json::truthiness(*hazard_value);
    ctx.bind("hazard", Value(hazard));
    auto common = evaluate_members(pack.get("layout_common"), ctx, true);
    if (!common) return common.error();

    std::string prefix;
    std::optional<std::string> group;
    if (json::truthiness(plan::resolve_template(entity->get("composite"), pack))) {
      const Value& resolved_kind = plan::resolve_template(entity->get("kind"), pack);
      Value plan_kind = resolved_kind.is_string() ? resolved_kind : Value(plan.platform);
      const Value& plan_class = plan.identity.get("device_class");
      // The first composite plan lends its kind and class to the descriptor itself and gets no
      // prefix. Each later one becomes a group: key "Switch 2" gives group "switch_2" and prefix
      // "switch_2_", so its row "level" is named "switch_2_level".
      if (!composite_seen) {
        composite_seen = true;
        kind = std::move(plan_kind);
        device_class = plan_class;
      } else {
        std::string name = make_name("", plan.key, props, suffixes);
        Value description = Value::object(2);
        description.append_new("kind", std::move(plan_kind));
        if (json::truthiness(plan_class)) description.append_new("class", plan_class);
        groups.set(name, std::move(description));
        // Set before the rows are walked, because `common` is merged into the description of each
        // of them.
        common->set("group", Value(name));
        prefix = name + "_";
        group = std::move(name);
      }
    }

    // Waits for the composite decision above, since the entry carries the prefix and group the
    // cover's own properties are named with.
    if (entity->get("cover").is_object())
      assembly.covers.push_back(CoverEntry{plan_index, prefix, group, hazard});

    const Value& layout = plan::resolve_template(entity->get("layout"), pack);
    const std::string& src_code = plan.depends_on.empty() ? plan.key : plan.depends_on.front();
    std::span<const Value> rows = layout.items();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const Value& row = plan::resolve_template(rows[r], pack);
      if (const Value* when = row.find("when")) {
        auto shown = expr::evaluate(*when, ctx);
        if (!shown) return shown.error();
        if (!json::truthiness(*shown)) continue;
      }
      auto name_value = expr::evaluate(row.get("name"), ctx);
      if (!name_value) return name_value.error();
      const Value& grouped = row.get("grouped");
      // Only a literal false drops the prefix; the row still has `common` merged in.
      const bool ungrouped = grouped.is_bool() && !grouped.as_bool();
      std::string name =
          make_name(ungrouped ? std::string_view() : prefix, expr::text_form(*name_value), props, suffixes);

      // Nulls are kept here, whereas `common` was evaluated without them.
      auto description = evaluate_members(row.get("definition"), ctx, false);
      if (!description) return description.error();
      json::deep_merge(*description, *common);
      // Set after the merge, so neither the definition nor the common members can replace the
      // source code.
      description->set("src", Value(src_code));

      bool writable = false;
      // Without a "write" member the row is read-only and its "writable" expression is not
      // evaluated; with one, an absent "writable" means true.
      if (!row.get("write").is_null()) {
        writable = true;
        if (const Value* writable_expr = row.find("writable")) {
          auto allowed = expr::evaluate(*writable_expr, ctx);
          if (!allowed) return allowed.error();
          writable = json::truthiness(*allowed);
        }
      }
      props.append_new(name, std::move(*description));
      Binding binding;
      // `r` is the position in the layout's full list, skipped rows included, because the row is
      // looked up by it later. If row 0 is hidden, the first binding holds 1.
      binding.source.variant = LayoutSource{plan_index, static_cast<std::uint32_t>(r)};
      binding.writable = writable;
      assembly.bindings.append(std::move(name), std::move(binding));
    }
  }

  Value descriptor = Value::object(12);
  descriptor.append_new("il", Value(0u));
  descriptor.append_new("id", device.get("id"));
  descriptor.append_new("source", Value("orvo"));
  descriptor.append_new("props", std::move(props));
  Value identifiers = Value::object(2);
  identifiers.append_new("orvo_id", device.get("id"));
  put_truthy(identifiers, "orvo_product_id", device.get("product_id"));
  descriptor.append_new("identifiers", std::move(identifiers));
  put_truthy(descriptor, "kind", kind);
  put_truthy(descriptor, "class", device_class);
  put_truthy(descriptor, "label", device.get("name"));
  put_truthy(descriptor, "vendor", info.get("manufacturer"));
  put_truthy(descriptor, "model", info.get("model"));
  if (!groups.empty()) descriptor.append_new("groups", std::move(groups));
  assembly.descriptor = std::move(descriptor);
  return assembly;
}

}  // namespace orvo::driver
