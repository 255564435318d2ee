/*
 * Builds a driver in one pass: the device and options are first merged into a prepared device and
 * an override set, which later stages read. Plans come next, and the assembly and covers refer to
 * them by index, so a change to one must keep the others in step. The machine, motion, switch and
 * override stages then edit the same descriptor and bindings in turn, which makes their order
 * matter. Results stay in locals until the end, so a failing stage returns its error and no
 * half-built driver.
 */
#include "driver/create.h"

#include <optional>
#include <utility>
#include <vector>

#include "adapter/adapter.h"
#include "driver/covers.h"
#include "driver/machine.h"
#include "driver/motion.h"
#include "driver/overrides.h"
#include "json/functions.h"
#include "plan/compile.h"

namespace orvo::driver {

using json::Value;

namespace {

// The environment: options "env" when present, whatever its value.
Value environment(const Value& options, const Value& pack) {
  // The host's value replaces the defaults as a whole: an "env" holding only "temperature_unit"
  // gets no "allowed_units" from the pack.
  if (const Value* env = options.find("env")) return *env;
  Value env = Value::object(2);
  env.append_new("temperature_unit", Value("C"));
  env.append_new("allowed_units", pack.get("host_units"));
  return env;
}

bool auto_off(const Value& overrides) noexcept {
  // Only the boolean false counts; a missing "auto", null or 0 leaves classification on.
  const Value& automatic = overrides.get("auto");
  return automatic.is_bool() && !automatic.as_bool();
}

// The classified plans, none when the override set turns them off.
Result<std::vector<plan::Plan>> classified_plans(const Value& device, const Value& env, const Value& overrides,
                                                 const Value& pack) {
  // An empty list is a success, so the assembly still runs and yields a driver without plans.
  if (auto_off(overrides)) return std::vector<plan::Plan>{};
  return plan::classify(device, env, pack, Value());
}

// Whether a "layout" or "dp" binding names an existing plan of the
// slot kind "delta".
bool has_delta_binding(const Bindings& bindings, const std::vector<plan::Plan>& plans) {
  for (const auto& [name, binding] : bindings) {
    std::optional<std::uint32_t> index = binding.source.plan();
    // The bounds check comes first because the index is used directly on the list; an index past
    // the end counts as no match.
    if (index && *index < plans.size() && plans[*index].slot_kind == "delta") return true;
  }
  return false;
}

// The host's own layer for `key`: a copy of options "overrides"[key] when
// the key is a text, else null.
Value own_block(const Value& options, const Value& key) {
  if (!key.is_string()) return Value();
  return options.get("overrides").get(key.as_string());
}

}  // namespace

Result<Driver> create_driver(const Value& device, const Value& options, const Value& pack) {
  // Preparation.
  auto prepared = prepare_device(device, options, pack);
  if (!prepared) return prepared.error();
  // A reference into `prepared`, so it must not be read once the override set is moved into the
  // driver at the end.
  const Value& overrides = prepared->overrides;

  // Adapter, with the override set's data-point edits.
  adapter::Adapter adapter = adapter::build_adapter(prepared->device, prepared->dpmap, pack);
  ORVO_TRY(apply_adapter_edits(overrides, adapter, prepared->device));

  // Environment and flags.
  const Value env = environment(options, pack);
  const bool allow_hazardous = json::truthiness(options.get("allow_hazardous"));
  const bool device_settings = json::truthiness(options.get("device_settings"));

  // Plans.
  auto plans = classified_plans(prepared->device, env, overrides, pack);
  if (!plans) return plans.error();
  if (!auto_off(overrides)) {
    // Presence decides, not truth: an override of false beats a host option of true, and nothing
    // unused is compiled.
    const Value* own_expose = overrides.find("expose_unused");
    const Value& expose = own_expose != nullptr ? *own_expose : options.get("expose_unused");
    if (json::truthiness(expose)) {
      auto unused = plan::compile_unused(prepared->device, adapter.entries, *plans, pack);
      if (!unused) return unused.error();
      // Appending keeps the indexes of the classified plans unchanged.
      for (plan::Plan& p : *unused) plans->push_back(std::move(p));
    }
  }

  // Assembly and covers.
  auto assembly = build_assembly(*plans, prepared->device, prepared->info, allow_hazardous, pack);
  if (!assembly) return assembly.error();
  std::vector<Cover> covers = build_covers(assembly->covers, *plans, pack, overrides, device_settings);

  // Position rebuild: everything that reads the data points is built
  // again from the working copy; the driver keeps the prepared device.
  std::optional<Value> working = position_from_target(covers, prepared->device);
  if (working) {
    auto rebuilt_plans = classified_plans(*working, env, overrides, pack);
    if (!rebuilt_plans) return rebuilt_plans.error();
    auto rebuilt = build_assembly(*rebuilt_plans, *working, prepared->info, allow_hazardous, pack);
    if (!rebuilt) return rebuilt.error();
    std::vector<Cover> rebuilt_covers =
        build_covers(rebuilt->covers, *rebuilt_plans, pack, overrides, device_settings);
    // Needs both cover lists, so it runs before the first one is overwritten below.
    keep_position_choice(rebuilt_covers, covers);
    // Plans, assembly and covers are replaced together, since the latter two hold indexes into the
    // plan list they were built from.
    plans = std::move(rebuilt_plans);
    assembly = std::move(rebuilt);
    covers = std::move(rebuilt_covers);
  }
  // Runs once, on the final covers: inversions are toggles, so a second pass would undo the first.
  // A cover that lost its position point in the rebuild is judged by the roles it has left.
  apply_cover_inversions(covers, adapter, prepared->device, pack);

  // Machine: cover groups, then the declarative machine.
  ORVO_TRY(check_cover_groups(overrides, covers));
  std::vector<Machine> machines;
  ORVO_TRY(make_machine(overrides, assembly->descriptor, assembly->bindings, machines));

  // Motions.
  std::vector<Motion> motions = make_motions(covers, overrides, pack, assembly->descriptor, assembly->bindings);

  // Delta settings.
  std::optional<Value> delta;
  // Checked after the machine stage, which can replace a layout binding of the same name; a delta
  // plan whose properties were all taken over no longer counts.
  if (has_delta_binding(assembly->bindings, *plans)) {
    Value settings = Value::object(1);
    settings.append_new("accept_passive", Value(false));
    // The default goes in first so that the override set's members are laid over it.
    json::deep_merge(settings, overrides.get("delta"));
    delta = std::move(settings);
  }

  // Setting switches.
  Switches switches;
  if (device_settings) {
    std::vector<std::string> claimed = converter_motion_names(overrides);
    make_setting_switches(covers, pack, claimed, device_settings, assembly->descriptor, switches);
    // Looked up after the cover switches were added, so the name check below sees them too.
    Value* props = assembly->descriptor.find("props");
    if (delta && props != nullptr && props->is_object() && !props->contains("delta_accept_passive")) {
      Value description = Value::object(4);
      description.append_new("type", Value("binary"));
      description.append_new("rw", Value(true));
      description.append_new("category", Value("config"));
      description.append_new("label", Value("Count passive reports"));
      props->append_new("delta_accept_passive", std::move(description));
      switches.append("delta_accept_passive", Switch{-1, "accept_passive"});
    }
  }

  // Property and descriptor overrides.
  const Value& specs_device = working ? *working : prepared->device;
  ORVO_TRY(apply_property_overrides(overrides, specs_device, pack, *plans, *assembly));
  ORVO_TRY(apply_descriptor_overrides(overrides, assembly->descriptor));

  // Driver: the host's own layers and the runtime members.
  Driver driver;
  // Both entries are pushed even when null, so the product's layer is at index 0 and the device's
  // at index 1.
  driver.own_blocks.push_back(own_block(options, device.get("product_id")));
  driver.own_blocks.push_back(own_block(options, device.get("id")));
  // From here on the locals are emptied by moves; `overrides` and `specs_device` must not be read
  // below.
  driver.device = std::move(prepared->device);
  driver.block = std::move(prepared->overrides);
  driver.plans = std::move(*plans);
  driver.assembly = std::move(*assembly);
  driver.adapter = std::move(adapter);
  driver.covers = std::move(covers);
  driver.motions = std::move(motions);
  driver.delta = std::move(delta);
  driver.switches = std::move(switches);
  driver.machines = std::move(machines);
  return driver;
}

}  // namespace orvo::driver
