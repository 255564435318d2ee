#include "driver/settings.h"

#include "driver/covers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/numbers.h"
#include "base/unicode_case.h"
#include "json/functions.h"
#include "json/writer.h"

namespace orvo::driver {

using json::Value;

namespace {

// --- validation -----------------------------------------------------------------

Validation accept(Value value) { return Accept{std::move(value)}; }

Validation reject(std::string_view code, std::string reason) { return Reject{code, std::move(reason)}; }

// How a reason writes a number: the shortest digits that read back as the
// same double, always positional, with no fraction when it is integral and
// -0 written as 0. A step of 1e21 is written with all its 22 digits and one
// of 1e-7 as 0.0000001: a reason is read by people, who should not meet an
// exponent there, and even the longest double is a text of a few hundred
// characters. The step test never lets a non-finite number through to a
// reason; should one come, it is written inf, -inf or nan.
std::string reason_number(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  if (d == 0) return "0";
  // 309 integer digits for the largest double, 2 + 324 for the smallest
  // subnormal, with the sign: 400 is enough.
  char buffer[400];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
  return std::string(buffer, written.ptr);
}

bool requirement_met(const Value& requirement, const Value& values) {
  if (requirement.is_string()) {
    const Value& v = values.get(requirement.as_string());
    return v.is_bool() && v.as_bool();
  }
  const Value& current = values.get(requirement.get("prop").as_string());
  for (const Value& allowed : requirement.get("in").items())
    if (json::loose_equality(current, allowed)) return true;
  return false;
}

// The text a binary value is read from: an integer's decimal digits, a
// string's lower-case form (the engine's one full Unicode lowercasing; only
// ASCII results can match the words, so no other character matters), and
// the empty text for the rest.
std::string binary_text(const Value& x) {
  if (x.is_uint()) return std::to_string(x.as_uint());
  if (x.is_int()) return std::to_string(x.as_int());
  if (x.is_string()) return to_lower_full(x.as_string());
  return {};
}

Validation validate_binary(const Value& x) {
  if (x.is_bool()) return accept(x);
  const std::string s = binary_text(x);
  if (s == "1" || s == "on" || s == "true") return accept(Value(true));
  if (s == "0" || s == "off" || s == "false") return accept(Value(false));
  return reject("invalid_value", "not a boolean: " + json::write(x));
}

Validation validate_number(const Value& def, const Value& x) {
  if (!x.is_number()) return reject("invalid_value", "not a finite number: " + json::write(x));
  const double v = x.number_as_double();
  const Value& min = def.get("min");
  const Value& max = def.get("max");
  if ((!min.is_null() && v < json::numeric_reading(min)) ||
      (!max.is_null() && v > json::numeric_reading(max)))
    return reject("out_of_range", json::write(min) + ".." + json::write(max));
  const double step = json::numeric_reading(def.get("step"));
  if (step != 0) {
    const double from = json::numeric_reading(min);
    const double q = (v - from) / step;
    // A NaN here (an infinite bound or step) fails the comparison and
    // accepts: such a description sets no grid to be off.
    if (std::fabs((q - round_half_even(q)) * step) > 1e-9)
      return reject("bad_step", "step " + reason_number(step) + " from " + reason_number(from));
  }
  return accept(x);
}

Validation validate_select(const Value& def, const Value& x) {
  const Value& options = def.get("options");
  for (const Value& option : options.items())
    if (json::strict_equality(option, x)) return accept(x);
  return reject("invalid_value", "not one of " + json::write(options));
}

// --- the settings block -----------------------------------------------------------

// The members of `settings`, in order, that are not strictly equal to the
// member of the same name in `base`, or that `device_layer` names.
Value differences(const Value& settings, const Value& base, const Value& device_layer) {
  Value diff = Value::object();
  for (const json::Member& m : settings.members())
    if (!json::strict_equality(m.value, base.get(m.key())) || device_layer.contains(m.key()))
      diff.append_new(m.key(), m.value);
  return diff;
}

}  // namespace

Validation validate(const Value& descriptor, const Value& values, std::string_view prop, const Value& value) {
  const Value* found = descriptor.get("props").find(prop);
  if (found == nullptr) return reject("unknown_property", std::string(prop));
  const Value& def = *found;
  const std::string_view type = def.get("type").as_string();
  if (type == "event") return reject("read_only", std::string(prop));
  if (!json::truthiness(def.get("rw")) && type != "trigger") return reject("read_only", std::string(prop));
  if (const Value* requirement = def.find("requires");
      requirement != nullptr && !requirement_met(*requirement, values))
    return reject("requires_unmet", std::string(prop) + " requires " + json::write(*requirement));

  if (type == "text") {
    if (!value.is_string() || value.as_string().empty())
      return reject("invalid_value", "non-empty string required");
    return accept(value);
  }
  if (type == "trigger") return accept(Value());
  if (type == "binary") return validate_binary(value);
  if (type == "number") return validate_number(def, value);
  if (type == "select") return validate_select(def, value);
  return reject("unsupported", "type " + std::string(type));
}

Value settings_block(const Driver& driver) {
  const Value& product = driver.own_blocks.size() > 0 ? driver.own_blocks[0] : Value::null_value();
  const Value& device = driver.own_blocks.size() > 1 ? driver.own_blocks[1] : Value::null_value();

  Value block = Value::object();
  for (const Cover& cover : driver.covers) {
    Value base = cover.defaults;
    json::deep_merge(base, cover_layer(product, cover.group));
    Value diff = differences(cover.settings, base, cover_layer(device, cover.group));
    if (diff.empty()) continue;
    Value* covers = block.find("cover");
    if (covers == nullptr) covers = &block.append_new("cover", Value::object());
    if (cover.group)
      covers->set(*cover.group, std::move(diff));
    else
      json::deep_merge(*covers, diff);
  }

  if (driver.delta) {
    Value base = Value::object(1);
    base.append_new("accept_passive", Value(false));
    json::deep_merge(base, product.get("delta"));
    Value diff = differences(*driver.delta, base, device.get("delta"));
    if (!diff.empty()) block.append_new("delta", std::move(diff));
  }
  return block;
}

bool write_switch(Driver& driver, const Switch& target, Value value) {
  if (target.target < 0) {
    if (!driver.delta) return false;
    driver.delta->set(target.key, std::move(value));
    return true;
  }
  // Compared unsigned: a 64-bit target never wraps on a 32-bit size_t.
  if (static_cast<std::uint64_t>(target.target) >= driver.covers.size()) return false;
  driver.covers[static_cast<std::size_t>(target.target)].settings.set(target.key, std::move(value));
  return true;
}

}  // namespace orvo::driver
