/*
 * Compiles a device description and a rule pack into plans, in two passes. classify() walks the
 * pack's platforms and their entries for the device's category and takes, for an entry, the first
 * variant that yields a plan. compile_unused() takes such plans and covers the remaining codes,
 * using the variants in the pack's "unused" section. Both bind variables in an expression context,
 * run steps that assign into them, and have build_plan() move the results out, so a context's
 * compile variables are spent once a plan is built.
 */
#include "plan/compile.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "data/device.h"
#include "expr/context.h"
#include "expr/evaluator.h"
#include "expr/program.h"
#include "json/functions.h"
#include "plan/statements.h"

namespace orvo::plan {

using expr::Outcome;
using json::Value;

// Follows "$use" links by name through the pack's templates: {"$use":"a"} with a = {"$use":"b"}
// and b = [1] gives [1] after two rounds. Eight rounds at most, so templates that refer to each
// other in a circle still end, with a value that is itself a link. Members beside "$use" are
// ignored. The result is a reference and not a copy, so the value and the pack must outlive its
// use.
const Value& resolve_template(const Value& v, const Value& pack) noexcept {
  const Value* current = &v;
  for (int i = 0; i < 8; ++i) {
    const Value* use = current->find("$use");
    if (use == nullptr || !use->is_string()) break;
    current = &pack.get("templates").get(use->as_string());
  }
  return *current;
}

namespace {

// Runs a resolved program with the spec statements under a fresh
// instruction budget.
Result<Outcome> run_spec(const Value& program, expr::Context& ctx, SpecStatementHandler& handler) {
  expr::Run run{ctx, handler};
  return expr::run_program(program, run);
}

// Builds the plan from the compile variables as the runs left them.
Plan build_plan(expr::Context& ctx, std::string platform, std::string key, RoleMap roles, const Value* entity,
                const Value& pack) {
  Plan plan;
  Value settings;
  // The steps may have assigned anything to this variable; whatever is not an object counts as no
  // settings. Moving it out, like identity and config below, empties the binding, so no expression
  // may read these variables afterwards.
  if (Value* v = ctx.find_owned("plan")) settings = std::move(*v);
  if (!settings.is_object()) settings = Value::object();

  if (entity != nullptr) {
    const Value& order = resolve_template(entity->get("role_order"), pack);
    if (order.is_array()) {
      // Listed roles move to the front and the others keep their order behind them: a, b, c with
      // the order [c, x, a] becomes c, a, b. This has to come before the default for depends_on,
      // which takes its codes in role order.
      RoleMap ordered;
      ordered.reserve(roles.size());
      for (const Value& name : order.items()) {
        std::string_view wanted = name.as_string();
        std::optional<data::Role> role = roles.take(wanted);
        if (!role) continue;  // not in the map, or named before
        ordered.append(std::string(wanted), std::move(*role));
      }
      for (auto& [name, role] : roles) ordered.append(std::move(name), std::move(role));
      roles = std::move(ordered);
    }
  }

  plan.depends_on = json::string_list_reading(settings.get("depends_on"));
  // With no list from the steps, the plan depends on the codes of its roles, without repeats: two
  // roles on one code give one entry.
  if (plan.depends_on.empty()) {
    for (const auto& [name, role] : roles)
      if (std::find(plan.depends_on.begin(), plan.depends_on.end(), role.code) == plan.depends_on.end())
        plan.depends_on.push_back(role.code);
  }
  plan.platform = std::move(platform);
  plan.key = std::move(key);
  if (Value* v = ctx.find_owned("identity")) plan.identity = std::move(*v);
  plan.roles = std::move(roles);
  const Value& slot_kind = settings.get("slot_kind");
  if (slot_kind.is_string()) plan.slot_kind = std::string(slot_kind.as_string());
  plan.update_all = json::truthiness(settings.get("update_all")) ||
                    (entity != nullptr && json::truthiness(resolve_template(entity->get("update_all"), pack)));
  if (Value* v = ctx.find_owned("config")) plan.config = std::move(*v);
  return plan;
}

// Binds the compile variables that spec statements assign into.
void bind_compile_variables(expr::Context& ctx, Value identity, Value roles, Value values) {
  // These are owned bindings, since build_plan() takes identity, config and plan back through
  // find_owned(). The plan's roles do not come from the "roles" variable but from the statement
  // handler's map.
  ctx.bind("identity", std::move(identity));
  ctx.bind("config", Value::object());
  ctx.bind("roles", std::move(roles));
  ctx.bind("values", std::move(values));
  ctx.bind("plan", Value::object());
}

// Searches the variants of one entry depth first. An error or a plan ends the search; an empty
// optional sends it on to the next candidate. group() and leaf() drop the bindings they made on
// each way out, so a failed candidate leaves none to the next. The members are references, the
// caller's context included, and must outlive the object.
class Classifier {
 public:
  Classifier(const Value& device, const Value& pack, const std::string& platform, const Value& entity,
             expr::Context& ctx)
      : device_(device), pack_(pack), platform_(platform), entity_(entity), ctx_(ctx) {}

  // A plan, no plan (an empty optional) or an error.
  Result<std::optional<Plan>> variant(const Value& unresolved, int depth) {
    const Value& v = resolve_template(unresolved, pack_);
    // Evaluated before anything below it, so a false condition on a group skips its whole subtree,
    // "each" included.
    if (const Value* when = v.find("when")) {
      auto applies = expr::evaluate(*when, ctx_);
      if (!applies) return applies.error();
      if (!json::truthiness(*applies)) return std::optional<Plan>();
    }
    // The presence of "variants" makes this a group; any "steps" beside it are not read.
    if (const Value* nested = v.find("variants")) return group(v, *nested, depth);
    return leaf(v);
  }

 private:
  Result<std::optional<Plan>> group(const Value& v, const Value& nested, int depth) {
    // The entity's own variants start at depth 0 and a group passes depth + 1 down. The limit
    // bounds the recursion, also for a template that contains itself as a nested variant.
    if (depth >= variant_nesting_limit) return fail(ErrorKind::limit, "variant nesting limit exceeded");
    auto variants = resolve_template(nested, pack_).items();
    // The items live here while their bindings refer to them.
    Value items;
    if (const Value* each = v.find("each")) {
      auto evaluated = expr::evaluate(*each, ctx_);
      if (!evaluated) return evaluated.error();
      // A result that is not an array gives no items, so the group yields no plan and no error.
      if (evaluated->is_array()) items = std::move(*evaluated);
      else items = Value::array();
    } else {
      items = Value::array(1);
      // Without "each" the variants are tried once, with the item name bound to null.
      items.push_back(Value());
    }
    const Value* as = v.find("as");
    std::string_view name = as == nullptr ? std::string_view("item") : as->as_string();
    // Items are the outer loop: items 1, 2 with variants A, B are tried as 1A, 1B, 2A, 2B, and the
    // first plan wins.
    for (const Value& item : items.items()) {
      std::size_t mark = ctx_.mark();
      ctx_.bind_ref(name, item);
      for (const Value& nested_variant : variants) {
        auto result = variant(nested_variant, depth + 1);
        if (!result || result->has_value()) {
          ctx_.truncate(mark);
          return result;
        }
      }
      ctx_.truncate(mark);
    }
    return std::optional<Plan>();
  }

  Result<std::optional<Plan>> leaf(const Value& v) {
    const Value* desc = ctx_.find("desc");
    const Value& description = desc == nullptr ? Value::null_value() : *desc;
    const Value& key_member = description.get("key");
    // Copied before the steps run, so a step that rewrites identity does not change the plan's
    // key.
    std::string key(key_member.as_string());
    // The description wins over the pack's defaults: {"key":"k","icon":"x"} with the defaults
    // {"icon":"y","unit":"z"} gives key k, icon x and unit z.
    Value identity = description.is_object() ? description : Value::object();
    for (const json::Member& m : pack_.get("identity_defaults").members())
      if (!identity.contains(m.key())) identity.append_new(m.key(), m.value);

    std::size_t mark = ctx_.mark();
    bind_compile_variables(ctx_, std::move(identity), Value::object(), Value::object());
    SpecStatementHandler handler(device_);
    auto steps = run_spec(resolve_template(v.get("steps"), pack_), ctx_, handler);
    // The entity's "finish" runs in the same context and with the same handler, so it sees and can
    // amend what the steps assigned. It is skipped when they failed or stopped.
    if (steps && *steps == Outcome::proceed)
      steps = run_spec(resolve_template(entity_.get("finish"), pack_), ctx_, handler);
    // A stop, from the steps or from "finish", is not an error: the candidate gives no plan and
    // the search goes on.
    if (!steps || *steps == Outcome::stop) {
      ctx_.truncate(mark);
      if (!steps) return steps.error();
      return std::optional<Plan>();
    }
    // Must precede the truncate, which drops the bindings the plan is moved from.
    Plan plan = build_plan(ctx_, platform_, std::move(key), std::move(handler.roles), &entity_, pack_);
    ctx_.truncate(mark);
    return std::optional<Plan>(std::move(plan));
  }

  const Value& device_;
  const Value& pack_;
  const std::string& platform_;
  const Value& entity_;
  expr::Context& ctx_;
};

// A dp id that is a decimal number: an optional "+", digits, within 64 bits.
bool numeric_id(std::string_view id, std::uint64_t& n) {
  // from_chars takes no plus sign, so one is stripped here. "+7" reads as 7; "-7", "++7" and "7a"
  // are not numeric, nor is a number above 2^64-1. n is meaningful only when the result is true.
  if (!id.empty() && id[0] == '+') id.remove_prefix(1);
  if (id.empty()) return false;
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
  return ec == std::errc() && end == id.data() + id.size();
}

}  // namespace

Result<std::vector<Plan>> classify(const Value& device, const Value& env, const Value& pack, const Value& filter) {
  std::vector<Plan> plans;
  std::string_view category = device.get("category").as_string();
  for (const json::Member& platform : pack.get("platforms").members()) {
    // A filter that is not an array admits all platforms; an empty array admits none.
    if (filter.is_array()) {
      auto names = filter.items();
      bool listed = std::any_of(names.begin(), names.end(), [&](const Value& n) {
        return n.is_string() && n.as_string() == platform.key();
      });
      if (!listed) continue;
    }
    const Value& entries_value = platform.value.get("categories").get(category);
    // A category may hold a list of entries or a single object, which is viewed as a list of one.
    // Anything else leaves the span empty.
    std::span<const Value> entries;
    if (entries_value.is_array()) entries = entries_value.items();
    else if (entries_value.is_object()) entries = std::span<const Value>(&entries_value, 1);

    // The classifier keeps a reference to this string, so it must live as long as the loop over
    // the entries.
    std::string platform_name(platform.key());
    for (const Value& entry : entries) {
      const Value* entity = pack.get("entities").find(platform_name);
      if (entity == nullptr) continue;
      // A new context for the entry, so nothing bound for one entry is visible to the next.
      expr::Context ctx(&pack.get("functions"));
      ctx.bind_ref("rules", pack);
      ctx.bind_ref("entity", *entity);
      ctx.bind_ref("device", device);
      ctx.bind_ref("status", device.get("status"));
      ctx.bind_ref("env", env);
      ctx.bind_ref("desc", entry);
      ctx.bind_ref("key", entry.get("key"));
      const Value& variants = resolve_template(entity->get("variants"), pack);
      if (!variants.is_array()) continue;
      Classifier classifier(device, pack, platform_name, *entity, ctx);
      for (const Value& v : variants.items()) {
        auto plan = classifier.variant(v, 0);
        if (!plan) return plan.error();
        if (plan->has_value()) {
          plans.push_back(std::move(**plan));
          // The first variant to give a plan settles the entry; the later ones are not tried.
          break;
        }
      }
    }
  }
  return plans;
}

Result<std::vector<Plan>> compile_unused(const Value& device, const adapter::Entries& entries,
                                         const std::vector<Plan>& plans, const Value& pack) {
  // Codes that get no plan in this pass: those the exposed plans depend on and, as the loop below
  // proceeds, those already handled.
  std::vector<std::string> taken;
  for (const Plan& plan : plans) {
    const Value* entity = pack.get("entities").find(plan.platform);
    bool exposed = true;
    if (entity != nullptr) {
      const Value& expose = resolve_template(entity->get("expose"), pack);
      // Only a literal false hides a plan; a missing or non-boolean "expose" counts as exposed.
      // The codes of a hidden plan stay available to this pass.
      exposed = !(expose.is_bool() && !expose.as_bool());
    }
    if (exposed) taken.insert(taken.end(), plan.depends_on.begin(), plan.depends_on.end());
  }

  // Numeric ids first in ascending order, then the others in byte order.
  std::vector<const std::pair<std::string, adapter::Entry>*> order;
  order.reserve(entries.size());
  for (const auto& entry : entries) order.push_back(&entry);
  // The ids "10", "b", "9", "a" come out as 9, 10, a, b, where plain byte order would put "10"
  // before "9". "7" and "+7" compare equal and keep their order from the entries.
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    std::uint64_t x = 0, y = 0;
    bool a_numeric = numeric_id(a->first, x);
    bool b_numeric = numeric_id(b->first, y);
    if (a_numeric != b_numeric) return a_numeric;
    if (a_numeric) return x < y;
    return a->first < b->first;
  });

  const Value& unused = pack.get("unused");
  std::string_view role_name = unused.get("role").as_string();
  const Value& status = device.get("status");
  std::vector<Plan> result;
  for (const auto* entry : order) {
    const std::string& code = entry->second.code;
    if (std::find(taken.begin(), taken.end(), code) != taken.end()) continue;
    // Marked before the checks below, so a second entry with the same code is passed over even if
    // this one yields no plan.
    taken.push_back(code);

    const Value* spec = data::find_spec(device, code);
    // Declared outside the branch because spec may point to it for the rest of the iteration.
    Value made;
    if (spec == nullptr) {
      const Value& config = entry->second.config;
      made = Value::object(2);
      made.append_new("type", config.contains("valueType") ? config.get("valueType") : Value("String"));
      made.append_new("values", config.get("valueDesc"));
      spec = &made;
    }
    std::string_view kind = data::canonical_type_name(spec->get("type").as_string());
    if (kind.empty()) continue;
    Value values = json::embedded_json_reading(spec->get("values"));
    // These three kinds are skipped when their values read as false; the other kinds go on without
    // values.
    if ((kind == "Enum" || kind == "Bitmap" || kind == "Integer") && !json::truthiness(values)) continue;
    data::Role role{code, std::string(kind), std::move(values), spec->get("report_type")};

    expr::Context ctx(&pack.get("functions"));
    ctx.bind_ref("rules", pack);
    ctx.bind_ref("device", device);
    ctx.bind_ref("status", status);
    ctx.bind("code", Value(code));
    ctx.bind("kind", Value(kind));
    ctx.bind("rw", Value(device.get("function").contains(code)));
    const Value* chosen = nullptr;
    for (const Value& variant : unused.get("variants").items()) {
      const Value* when = variant.find("when");
      if (when == nullptr) continue;  // a variant without a condition is never chosen here
      auto applies = expr::evaluate(*when, ctx);
      if (!applies) return applies.error();
      if (json::truthiness(*applies)) {
        chosen = &variant;
        break;
      }
    }
    // The first variant whose condition holds is final. If its steps stop, the entry gets no plan,
    // whereas classify() would go on to the next variant.
    if (chosen == nullptr) continue;

    // The description and the decoded status are both made from role, so they must be complete
    // before it is moved into the handler below.
    Value described = Value::object(1);
    described.append_new(role_name, data::describe_role(role));
    Value decoded = Value::object(1);
    decoded.append_new(role_name, data::decode_status(role, status));
    bind_compile_variables(ctx, Value::object(), std::move(described), std::move(decoded));
    SpecStatementHandler handler(device);
    // The role is in the map before the steps run, so unless they change the map or set
    // depends_on, the plan depends on this entry's code.
    handler.roles.put(role_name, std::move(role));
    auto steps = run_spec(resolve_template(chosen->get("steps"), pack), ctx, handler);
    if (!steps) return steps.error();
    if (*steps == Outcome::stop) continue;
    // The code serves as the plan's key and the variant names the platform. With a null entity,
    // build_plan() applies no role order and takes update_all from the steps' settings alone.
    result.push_back(build_plan(ctx, std::string(chosen->get("platform").as_string()), code,
                                std::move(handler.roles), nullptr, pack));
  }
  return result;
}

}  // namespace orvo::plan
