// Lighting family, writing: the colour and scene texts of lamps, from the
// objects (or the spaced JSON texts) the reading side gives. Numbers are
// read with numeric reading, so a missing member writes zeros.
#include <string>

#include "adapter/conversions_internal.h"
#include "json/functions.h"

namespace orvo::adapter::conversion {

namespace {

double number_of(const Value& object, std::string_view name) {
  return json::numeric_reading(object.get(name));
}

void append_truncated(std::string& out, const Value& object, std::string_view name, int width) {
  append_hex(out, truncated(number_of(object, name)), width);
}

void append_colour(std::string& out, const Value& object) {
  for (std::string_view name : {"h", "s", "v", "bright", "temperature"})
    append_truncated(out, object, name, 4);
}

}  // namespace

// The text without one trailing "|0|0". The value is taken as received: a
// string (any other value is the empty text), not the JSON it might hold.
Result<Value> write_jsq_light(const Value& value, const Value&) {
  std::string_view text = value.as_string();
  constexpr std::string_view suffix = "|0|0";
  if (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return Value(text);
}

// rr gg bb hhhh ss vv: h, s and v rounded to integers (ties to even), the
// channels computed from those integers and rounded the same way.
Result<Value> write_hsv(const Value& value, const Value&) {
  Value storage;
  const Value& hsv = structured(value, storage);
  const std::int64_t h = rounded(number_of(hsv, "h"));
  const std::int64_t s = rounded(number_of(hsv, "s"));
  const std::int64_t v = rounded(number_of(hsv, "v"));
  const Rgb rgb =
      hsv_to_rgb(static_cast<double>(h) / 360, static_cast<double>(s) / 255, static_cast<double>(v) / 255);
  std::string text;
  append_hex(text, rounded(rgb.r * 255), 2);
  append_hex(text, rounded(rgb.g * 255), 2);
  append_hex(text, rounded(rgb.b * 255), 2);
  append_hex(text, h, 4);
  append_hex(text, s, 2);
  append_hex(text, v, 2);
  return Value(text);
}

// hhhh ssss vvvv.
Result<Value> write_v2_color(const Value& value, const Value&) {
  Value storage;
  const Value& hsv = structured(value, storage);
  std::string text;
  for (std::string_view name : {"h", "s", "v"}) append_truncated(text, hsv, name, 4);
  return Value(text);
}

// m hhhh ssss vvvv bbbb tttt, m 1 for a gradual change and 0 otherwise.
Result<Value> write_v2_control(const Value& value, const Value&) {
  Value storage;
  const Value& control = structured(value, storage);
  const Value& mode = control.get("change_mode");
  std::string text(mode.is_string() && mode.as_string() == "gradient" ? "1" : "0");
  append_colour(text, control);
  return Value(text);
}

// nn (the scene number counted from 0), then per unit ss gg mm hhhh ssss
// vvvv bbbb tttt. The scene number is cut toward zero and 1 is taken from
// it in 64-bit two's complement, so a missing number writes -1 as
// ffffffffffffffff rather than failing.
Result<Value> write_v2_scene(const Value& value, const Value&) {
  Value storage;
  const Value& scene = structured(value, storage);
  std::string text;
  const auto number = static_cast<std::uint64_t>(truncated(number_of(scene, "scene_num"))) - 1;
  append_hex(text, static_cast<std::int64_t>(number), 2);
  for (const Value& unit : scene.get("scene_units").items()) {
    append_truncated(text, unit, "unit_switch_duration", 2);
    append_truncated(text, unit, "unit_gradient_duration", 2);
    const Value& mode = unit.get("unit_change_mode");
    const std::string_view name = mode.as_string();
    append_hex(text, name == "jump" ? 1 : name == "gradient" ? 2 : 0, 2);
    append_colour(text, unit);
  }
  return Value(text);
}

}  // namespace orvo::adapter::conversion
