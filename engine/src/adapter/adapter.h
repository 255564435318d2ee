// The adapter: the per-device table between numbered data points and the
// code-keyed values the rest of the engine works with.
//
// Reading turns a report keyed by dp id into values keyed by code, each
// converted by its entry's algorithm, renamed by the code's "alias", mirrored
// by its "invert" remap and kept only inside the code's enum range. Writing
// does the reverse for a list of commands.
//
// JSON form: {"entries", "enum_ranges", "unsupported", "remaps"} in this
// order (entries as dp id -> [code, algorithm, config]); reading also
// accepts the four values as an array.
#pragma once

#include <span>
#include <string_view>

#include "adapter/entries.h"
#include "base/result.h"
#include "json/value.h"

namespace orvo::adapter {

struct Adapter {
  Entries entries;
  json::Value enum_ranges = json::Value::object();  // code -> allowed values
  json::Value unsupported = json::Value::object();  // dp id -> algorithm the pack does not list
  json::Value remaps = json::Value::object();       // code -> {"invert", "bounds", "alias"}

  json::Value to_json() const&;
  json::Value to_json() &&;
  static Result<Adapter> from_json(const json::Value& v);
  static Result<Adapter> from_json(json::Value&& v);
};

// Builds the adapter of a device from its "local_strategy", the dp map and
// its "status_range" Enum points.
Adapter build_adapter(const json::Value& device, const json::Value& dpmap, const json::Value& pack);

// A dps report (dp id -> raw) as code -> value. A data point that cannot be
// converted, is not known, or falls outside its enum range is left out.
json::Value read_values(const Adapter& adapter, const json::Value& dps, const json::Value& pack);

// Commands ({"code", "value"}) as dp id -> raw value.
Result<json::Value> write_values(const Adapter& adapter, std::span<const json::Value> commands);

// The code's "invert" remap: booleans negated, numbers mirrored in "bounds".
json::Value apply_remap(const Adapter& adapter, std::string_view code, const json::Value& value);

// Flips the code's "invert" remap; an Integer point also gets its bounds.
void toggle_invert(Adapter& adapter, std::string_view code, const json::Value& device);

}  // namespace orvo::adapter
