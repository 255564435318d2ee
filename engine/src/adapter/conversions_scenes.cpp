// Lighting family, reading: the scene texts of lamps, a header followed by
// fixed-width parts.
#include <utility>

#include "adapter/conversions_internal.h"

namespace orvo::adapter::conversion {

namespace {

constexpr std::size_t v2_unit_width = 26;
constexpr std::size_t v1_colours_start = 8;
constexpr std::size_t v1_colour_width = 6;

std::string_view unit_change_mode(double mode) {
  if (mode == 0) return "static";
  if (mode == 1) return "jump";
  if (mode == 2) return "gradient";
  return "";
}

}  // namespace

// nn, then units of 26 characters: switch duration ss, gradient duration
// gg, mode mm, hhhh ssss vvvv bbbb tttt. A trailing partial unit is ignored.
// The scene number of the text counts from 0; the engine's counts from 1.
Result<Value> read_v2_scene(const Value& raw, const Value&, const Value&) {
  std::string_view text = text_of(raw);
  auto number = hex_field(text, 0, 2);
  if (!number) return std::move(number).error();
  const std::size_t count = text.size() >= 2 ? (text.size() - 2) / v2_unit_width : 0;
  Value units = Value::array(count);
  for (std::size_t k = 0; k < count; ++k) {
    std::string_view unit = text.substr(2 + v2_unit_width * k, v2_unit_width);
    static constexpr Field durations[] = {{"unit_switch_duration", 0, 2}, {"unit_gradient_duration", 2, 4}};
    static constexpr Field colour[] = {
        {"h", 6, 10}, {"s", 10, 14}, {"v", 14, 18}, {"bright", 18, 22}, {"temperature", 22, 26}};
    Value out = Value::object(9);
    ORVO_TRY(append_fields(out, unit, durations));
    auto mode = hex_field(unit, 4, 6);
    if (!mode) return std::move(mode).error();
    out.append_new("unit_change_mode", Value(unit_change_mode(*mode)));
    ORVO_TRY(append_fields(out, unit, colour));
    units.push_back(std::move(out));
  }
  Value out = Value::object(2);
  out.append_new("scene_num", Value(*number + 1));
  out.append_new("scene_units", std::move(units));
  return spaced_json_text(std::move(out), KeepList::electricity);
}

// bb tt ff ??, then colours rrggbb from index 8 to the end of the text. The
// empty text stands for no scene and gives "". The colours are converted
// first, in order, so a faulty colour is reported before a faulty header.
Result<Value> read_v1_scene(const Value& raw, const Value&, const Value&) {
  std::string_view text = text_of(raw);
  if (text.empty()) return Value("");
  const std::size_t n = text.size();
  Value colours = Value::array();
  if (n >= v1_colours_start) {
    // floor((n - 3) / 6) colours: enough to cover the text, the last one
    // partial when the colour part is not a whole number of colours.
    const std::size_t count = (n - 3) / v1_colour_width;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t start = v1_colours_start + v1_colour_width * k;
      if (start + v1_colour_width > n) return fail("invalid scene");
      auto hsv = rgb_to_hsv(text.substr(start, v1_colour_width));
      if (!hsv) return hsv;
      colours.push_back(std::move(*hsv));
    }
  }
  static constexpr Field fields[] = {{"frequency", 4, 6}, {"bright", 0, 2}, {"temperature", 2, 4}};
  Value out = Value::object(4);
  ORVO_TRY(append_fields(out, text, fields));
  out.append_new("hsv", std::move(colours));
  return spaced_json_text(std::move(out), KeepList::colour);
}

}  // namespace orvo::adapter::conversion
