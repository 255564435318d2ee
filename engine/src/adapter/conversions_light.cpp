// Lighting family, reading: the colour texts of lamps. Hexadecimal fields
// read a short text as zeros (see hex_field), so only a character that is
// not hexadecimal fails.
#include <string>
#include <utility>

#include "adapter/conversions_internal.h"
#include "json/functions.h"

namespace orvo::adapter::conversion {

Result<Value> read_jsq_light(const Value& raw, const Value&, const Value&) {
  std::string text(text_of(raw));
  text.append("|0|0");
  return Value(text);
}

// {"h", "s", "v"} (or its JSON text; anything else reads as zeros), hue in
// degrees and saturation and value 0..255, to the text "r|g|b" of the
// channels 0..255 cut toward zero.
Result<Value> read_djv1_color(const Value& raw, const Value&, const Value&) {
  Value storage;
  const Value& hsv = structured(raw, storage);
  const Rgb rgb =
      hsv_to_rgb(json::numeric_reading(hsv.get("h")) / 360, json::numeric_reading(hsv.get("s")) / 255,
                 json::numeric_reading(hsv.get("v")) / 255);
  std::string text = std::to_string(truncated(rgb.r * 255));
  text.push_back('|');
  text.append(std::to_string(truncated(rgb.g * 255)));
  text.push_back('|');
  text.append(std::to_string(truncated(rgb.b * 255)));
  return Value(text);
}

namespace {

// rrggbb hhhh ss vv. The marker 0168ffff (exactly, in lower case) after six
// characters says the colour lives in rrggbb; otherwise hue, saturation and
// value are read, saturation and value rounded through `decimals` decimals
// of the 0..1 scale and then to one decimal of 0..255.
Result<Value> read_hsv_text(std::string_view text, int decimals) {
  if (text.size() == 14 && text.substr(6) == "0168ffff") {
    auto hsv = rgb_to_hsv(text.substr(0, 6));
    if (!hsv) return hsv;
    return spaced_json_text(std::move(*hsv), KeepList::colour);
  }
  auto h = hex_field(text, 6, 10);
  if (!h) return std::move(h).error();
  auto s = hex_field(text, 10, 12);
  if (!s) return std::move(s).error();
  auto v = hex_field(text, 12, to_end);
  if (!v) return std::move(v).error();
  auto level = [decimals](double x) { return round_decimals(round_decimals(x / 255, decimals) * 255, 1); };
  Value out = Value::object(3);
  out.append_new("h", Value(*h));
  out.append_new("s", Value(level(*s)));
  out.append_new("v", Value(level(*v)));
  return spaced_json_text(std::move(out), KeepList::colour);
}

}  // namespace

Result<Value> read_v1_hsv(const Value& raw, const Value&, const Value&) {
  return read_hsv_text(text_of(raw), 3);
}

Result<Value> read_voice_atm_color(const Value& raw, const Value&, const Value&) {
  return read_hsv_text(text_of(raw), 4);
}

// hhhh ssss vvvv.
Result<Value> read_v2_color(const Value& raw, const Value&, const Value&) {
  static constexpr Field fields[] = {{"h", 0, 4}, {"s", 4, 8}, {"v", 8, 12}};
  Value out = Value::object(3);
  ORVO_TRY(append_fields(out, text_of(raw), fields));
  return spaced_json_text(std::move(out), KeepList::electricity);
}

// m hhhh ssss vvvv bbbb tttt, for "dj_v2_contr_alg" and "dj_v2_music_alg".
// The empty text stands for no setting and gives "".
Result<Value> read_v2_control(const Value& raw, const Value&, const Value&) {
  std::string_view text = text_of(raw);
  if (text.empty()) return Value("");
  auto mode = hex_field(text, 0, 1);
  if (!mode) return std::move(mode).error();
  static constexpr Field fields[] = {
      {"h", 1, 5}, {"s", 5, 9}, {"v", 9, 13}, {"bright", 13, 17}, {"temperature", 17, to_end}};
  Value out = Value::object(6);
  out.append_new("change_mode", Value(*mode == 0 ? "direct" : *mode == 1 ? "gradient" : ""));
  ORVO_TRY(append_fields(out, text, fields));
  return spaced_json_text(std::move(out), KeepList::electricity);
}

}  // namespace orvo::adapter::conversion
