// "create": a new driver for a device, tied to its rule pack, with the
// deprecation warnings of its override set.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/members.h"
#include "api/operations.h"
#include "driver/create.h"
#include "json/functions.h"

namespace orvo::api {

using json::Value;

namespace {

// A role the cover lacks matches no code; a present one must equal it exactly, case included.
bool names_cover_role(const std::optional<data::Role>& role, std::string_view code) {
  return role && role->code == code;
}

// The warnings read the merged override set ("block"), so a setting from any
// layer counts.
std::vector<std::string> deprecation_warnings(const driver::Driver& driver) {
  std::vector<std::string> warnings;
  const Value& remap = driver.block.get("remap");
  for (const json::Member& m : remap.members()) {
    if (!json::truthiness(m.value.get("invert"))) continue;
    std::string_view code = m.key();
    for (const driver::Cover& cover : driver.covers) {
      if (names_cover_role(cover.cur, code) || names_cover_role(cover.setp, code) ||
          names_cover_role(cover.ins, code)) {
        warnings.push_back("remap." + std::string(code) + ".invert on a cover is deprecated: move it to the cover settings");
        // One match is enough: a code used by two covers, or in two roles of one cover, still
        // yields one warning.
        break;
      }
    }
  }
  const Value& converters = driver.block.get("converters");
  if (converters.is_object() && converters.contains("cover_motion"))
    warnings.push_back("converters.cover_motion is deprecated: move it to the cover settings");
  return warnings;
}

}  // namespace

// The order matters: the driver gets its pack identity, then its warnings are read, and only then
// is it moved into JSON.
Result<Value> op_create(Call& call) {
  const Value& device = plain_member(call.request, "device");
  const Value& options = plain_member(call.request, "options");
  auto driver = driver::create_driver(device, options, call.rules());
  if (!driver) return driver.error();
  // An inline pack was not looked up by id, so the id is recorded only for a registered one.
  if (call.pack->registered) driver->rules_id = std::string(string_member(call.request, "rules_id"));
  // op_handle refuses a driver whose fingerprint differs from its pack's, so this must be set
  // before the driver is answered. For an inline pack this call does the hashing.
  driver->rules_fingerprint = call.pack->fingerprint();
  std::vector<std::string> texts = deprecation_warnings(*driver);
  Value warnings = Value::array(texts.size());
  for (std::string& text : texts) warnings.push_back(Value(text));
  Value out = Value::object(2);
  out.append_new("driver", std::move(*driver).to_json());
  out.append_new("warnings", std::move(warnings));
  return out;
}

}  // namespace orvo::api
