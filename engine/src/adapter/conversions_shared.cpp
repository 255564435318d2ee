// The pieces the conversion families share: hexadecimal fields, the spaced
// JSON text and its number normalisation, decimal rounding, the colour
// models, the configured default, Base64 reading and the integer and
// hexadecimal forms of the inverse direction.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "adapter/conversions_internal.h"
#include "base/base64.h"
#include "base/hex.h"
#include "base/numbers.h"
#include "json/functions.h"
#include "json/writer.h"

namespace orvo::adapter::conversion {

std::string_view text_of(const Value& raw) noexcept { return raw.as_string(); }

Result<double> hex_field(std::string_view text, std::size_t a, std::size_t b) {
  const std::size_t n = text.size();
  a = std::min(a, n);
  b = std::min(b, n);
  if (b < a) return fail(std::string(invalid_hex));
  if (a == b) return 0.0;
  std::string_view field = text.substr(a, b - a);
  if (field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return fail(std::string(invalid_hex));
  std::uint64_t value = 0;
  for (char c : field) {
    const int digit = hex_digit(c);
    // Leading zeros are free; a value past 64 bits is not hexadecimal to us.
    if (digit < 0 || (value >> 60) != 0) return fail(std::string(invalid_hex));
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return static_cast<double>(value);
}

Result<void> append_fields(Value& out, std::string_view text, std::span<const Field> fields) {
  for (const Field& f : fields) {
    auto value = hex_field(text, f.from, f.to);
    if (!value) return std::move(value).error();
    out.append_new(f.name, Value(*value));
  }
  return {};
}

namespace {

bool kept(std::string_view name, KeepList keep) noexcept {
  static constexpr std::string_view electricity[] = {"voltage",       "electricCurrent", "power",
                                                     "reactivePower", "apparentPower",   "powerFactor",
                                                     "electricTotal"};
  static constexpr std::string_view colour[] = {"h", "s", "v"};
  std::span<const std::string_view> list = keep == KeepList::colour
                                               ? std::span<const std::string_view>(colour)
                                               : std::span<const std::string_view>(electricity);
  return std::find(list.begin(), list.end(), name) != list.end();
}

void renumber(Value& v) { v = json::number_from_double(v.number_as_double()); }

// A number that is a member, or an element of an array that is a member,
// becomes number_from_double of itself unless the member's name is kept.
// Deeper arrays keep their numbers; objects anywhere are walked, their
// members judged by their own names. Only values copied from a rule pack
// (an alarm code) can be shaped so that the difference shows.
void normalise(Value& v, KeepList keep) {
  if (v.is_object()) {
    for (json::Member& m : v.members()) {
      if (!kept(m.key(), keep)) {
        if (m.value.is_number()) {
          renumber(m.value);
        } else if (m.value.is_array()) {
          for (Value& item : m.value.items())
            if (item.is_number()) renumber(item);
        }
      }
      normalise(m.value, keep);
    }
  } else if (v.is_array()) {
    for (Value& item : v.items()) normalise(item, keep);
  }
}

}  // namespace

void write_spaced(const Value& v, std::string& out) {
  if (v.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const Value& item : v.items()) {
      if (!first) out.append(", ");
      first = false;
      write_spaced(item, out);
    }
    out.push_back(']');
  } else if (v.is_object()) {
    out.push_back('{');
    bool first = true;
    for (const json::Member& m : v.members()) {
      if (!first) out.append(", ");
      first = false;
      json::write_string(m.key(), out);
      out.append(": ");
      write_spaced(m.value, out);
    }
    out.push_back('}');
  } else {
    json::write(v, out);
  }
}

Value spaced_json_text(Value v, KeepList keep) {
  normalise(v, keep);
  std::string text;
  write_spaced(v, text);
  return Value(text);
}

double round_decimals(double d, int decimals) {
  if (!std::isfinite(d)) return d;
  // A double has at most 309 integer digits; the buffer holds those, the
  // sign, the point and the decimals.
  char buffer[340];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed, decimals);
  return decimal_to_double(std::string_view(buffer, static_cast<std::size_t>(written.ptr - buffer)));
}

Rgb hsv_to_rgb(double h, double s, double v) noexcept {
  if (s == 0) return {v, v, v};
  const double i = std::floor(h * 6);
  const double f = h * 6 - i;
  const double p = v * (1 - s);
  const double q = v * (1 - s * f);
  const double t = v * (1 - s * (1 - f));
  // The sector is i modulo 6, in 0..5 also for a negative hue. A hue that is
  // not finite has no sector; it takes the first, where its NaN parts later
  // read as 0.
  int k = 0;
  if (std::isfinite(i)) {
    double sector = std::fmod(i, 6.0);
    if (sector < 0) sector += 6;
    k = static_cast<int>(sector);
  }
  switch (k) {
    case 0:
      return {v, t, p};
    case 1:
      return {q, v, p};
    case 2:
      return {p, v, t};
    case 3:
      return {p, q, v};
    case 4:
      return {t, p, v};
    default:
      return {v, p, q};
  }
}

Result<Value> rgb_to_hsv(std::string_view rrggbb) {
  double channel[3];
  for (std::size_t c = 0; c < 3; ++c) {
    auto field = hex_field(rrggbb, 2 * c, 2 * c + 2);
    if (!field) return std::move(field).error();
    channel[c] = *field / 255;
  }
  const double r = channel[0], g = channel[1], b = channel[2];
  const double max = std::max({r, g, b});
  const double min = std::min({r, g, b});
  const double d = max - min;
  double h = 0;
  double s = 0;
  if (d != 0) {
    double raw_hue;
    if (r == max) {
      raw_hue = (g - b) / d;
    } else if (g == max) {
      raw_hue = 2 + (b - r) / d;
    } else {
      raw_hue = 4 + (r - g) / d;
    }
    const double turn = std::fmod(raw_hue / 6, 1.0);
    h = (turn < 0 ? turn + 1 : turn) * 360;
    s = d / max * 255;
  }
  const double v = max * 255;
  Value out = Value::object(3);
  out.append_new("h", Value(round_decimals(h, 1)));
  out.append_new("s", Value(round_decimals(s, 1)));
  out.append_new("v", Value(round_decimals(v, 1)));
  return out;
}

const Value& structured(const Value& v, Value& storage) {
  if (!v.is_string()) return v;
  storage = json::embedded_json_reading(v);
  return storage;
}

Value default_value(const Value& config) {
  std::string type(config.get("valueType").as_string());
  for (char& c : type)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (type == "boolean") return Value(false);
  if (type != "enum" && type != "integer") return Value("");
  Value storage;
  const Value& desc = structured(config.get("valueDesc"), storage);
  if (type == "integer") return desc.get("min");
  const Value& range = desc.get("range");
  if (range.is_array() && !range.empty()) return range[0];
  return Value();
}

std::optional<std::string> base64_reading(const Value& raw) {
  if (!raw.is_string()) return std::nullopt;
  return base64_decode_lenient(raw.as_string());
}

std::int64_t truncated(double d) noexcept {
  constexpr double two_to_63 = 9223372036854775808.0;
  if (std::isnan(d)) return 0;
  if (d >= two_to_63) return std::numeric_limits<std::int64_t>::max();
  if (d < -two_to_63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

std::int64_t rounded(double d) noexcept { return truncated(round_half_even(d)); }

void append_hex(std::string& out, std::int64_t v, int width) {
  char digits[16];
  auto written = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(v), 16);
  const auto count = static_cast<int>(written.ptr - digits);
  if (count < width) out.append(static_cast<std::size_t>(width - count), '0');
  out.append(digits, written.ptr);
}

}  // namespace orvo::adapter::conversion
