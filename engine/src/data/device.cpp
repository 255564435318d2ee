#include "data/device.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include "base/hex.h"
#include "json/record_fields.h"
#include "base/numbers.h"
#include "base/utf8.h"
#include "json/decode.h"
#include "json/functions.h"

namespace orvo::data {

namespace decode = json::decode;
using json::Value;

namespace {

struct TypeText {
  std::string_view text;
  std::string_view canonical;
};

constexpr std::array<TypeText, 14> type_texts = {{
    {"Boolean", "Boolean"}, {"bool", "Boolean"},  {"Enum", "Enum"},     {"enum", "Enum"},
    {"Integer", "Integer"}, {"value", "Integer"}, {"Bitmap", "Bitmap"}, {"bitmap", "Bitmap"},
    {"Json", "Json"},       {"json", "Json"},     {"Raw", "Raw"},       {"raw", "Raw"},
    {"String", "String"},   {"string", "String"},
}};

constexpr std::array<std::string_view, 4> integer_fields = {"min", "max", "scale", "step"};

bool is_true(const Value& v) noexcept { return v.is_bool() && v.as_bool(); }

// Whether `range` is an array holding an element strictly equal to `v`.
bool in_range(const Value& range, const Value& v) noexcept {
  for (const Value& item : range.items())
    if (json::strict_equality(item, v)) return true;
  return false;
}

// Surrounding white space is every leading and trailing character with the
// Unicode White_Space property (the same set the lenient hexadecimal reading
// drops), not only the ASCII blanks: a no-break space around a number is
// still just white space. Bytes that are not well-formed UTF-8 end the
// trimming on their side; the digit check then refuses them.
std::string_view trim_white_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    const DecodedChar c = decode_utf8(text, begin);
    if (c.size == 0 || c.size > end - begin || !is_white_space(c.code_point)) break;
    begin += c.size;
  }
  while (end > begin) {
    const DecodedChar c = decode_utf8_before(text, end);
    if (c.size == 0 || c.size > end - begin || !is_white_space(c.code_point)) break;
    end -= c.size;
  }
  return text.substr(begin, end - begin);
}

// An optional single sign and one or more ASCII digits, within the signed
// 64-bit range.
std::optional<std::int64_t> integer_text(std::string_view text) noexcept {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars would take a second sign for a signed type; the magnitude is
  // read unsigned so that only digits pass.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t magnitude = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, magnitude);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (magnitude > max) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > max + 1) return std::nullopt;
  if (magnitude == 0) return 0;
  return -static_cast<std::int64_t>(magnitude - 1) - 1;
}

// The signed 64-bit integer a member of an Integer description converts to:
// a number truncated toward zero and saturated, a boolean 1 or 0, a string
// as integer_text reads it once trimmed; nothing for anything else.
std::optional<std::int64_t> integer_member(const Value& v) noexcept {
  constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
  // 2^63, exactly representable; every double below it and at or above -2^63
  // converts without overflow once truncated.
  constexpr double two_63 = 9223372036854775808.0;
  switch (v.tag()) {
    case Value::Tag::uint_:
      return v.as_uint() > static_cast<std::uint64_t>(highest) ? highest
                                                               : static_cast<std::int64_t>(v.as_uint());
    case Value::Tag::int_:
      return v.as_int();
    case Value::Tag::float_: {
      const double d = std::trunc(v.as_float());
      if (d >= two_63) return highest;
      if (d < -two_63) return lowest;
      return static_cast<std::int64_t>(d);
    }
    case Value::Tag::false_:
      return 0;
    case Value::Tag::true_:
      return 1;
    case Value::Tag::short_string:
    case Value::Tag::long_string:
      return integer_text(trim_white_space(v.as_string()));
    default:
      return std::nullopt;
  }
}

// An Integer description needs all four of min, max, scale and step (all
// checked for presence before any is converted); each becomes an integer in
// place, so that the role carries integers whatever the device wrote.
Result<void> normalise_integer_description(const std::string& code, Value& values) {
  for (std::string_view field : integer_fields)
    if (values.get(field).is_null()) return fail("schema " + code + ": missing integer field");
  for (std::string_view field : integer_fields) {
    Value* member = values.find(field);
    const std::optional<std::int64_t> n = integer_member(*member);
    if (!n) return fail("schema " + code + ": invalid integer " + std::string(field));
    *member = Value(*n);
  }
  return {};
}

}  // namespace

std::string_view canonical_type_name(std::string_view text) noexcept {
  for (const TypeText& t : type_texts)
    if (t.text == text) return t.canonical;
  return {};
}

const Value* find_spec(const Value& device, std::string_view code) noexcept {
  const Value* spec = device.get("status_range").find(code);
  return spec != nullptr ? spec : device.get("function").find(code);
}

void ensure_spec_sections(Value& device) {
  if (!device.is_object() && !device.is_null())
    throw std::logic_error("ensure_spec_sections: the device document is not an object");
  for (std::string_view section : {"function", "status_range", "status"}) {
    Value* member = device.find(section);
    if (member == nullptr) device.append_new(section, Value::object());
    else if (!member->is_object()) *member = Value::object();
  }
}

// Records ignore members they do not know (nothing asks `Role` to refuse
// them); all four fields are required, null being a present value.
constexpr json::RecordFields<Role, 4> role_fields{"struct Role", {{
    json::field<&Role::code>("code"),
    json::field<&Role::kind>("kind"),
    json::field<&Role::spec>("spec"),
    json::field<&Role::report_type>("report_type"),
}}};

Value Role::to_json() const& { return role_fields.encode(*this); }
Value Role::to_json() && { return role_fields.encode(std::move(*this)); }
Result<Role> Role::from_json(const Value& v) { return role_fields.decode(v); }
Result<Role> Role::from_json(Value&& v) { return role_fields.decode(std::move(v)); }

Result<std::optional<Role>> resolve_role(const Value& device, std::span<const std::string> candidates,
                                         std::string_view wanted_type, bool writable) {
  const Value& status_range = device.get("status_range");
  const Value& function = device.get("function");
  const std::array<const Value*, 2> sections =
      writable ? std::array<const Value*, 2>{&function, &status_range}
               : std::array<const Value*, 2>{&status_range, &function};
  for (const std::string& code : candidates) {
    for (const Value* section : sections) {
      const Value& entry = section->get(code);
      const Value& type = entry.get("type");
      const std::string_view kind = canonical_type_name(type.is_string() ? type.as_string() : "");
      if (kind.empty() || kind != wanted_type) continue;
      Value values = json::embedded_json_reading(entry.get("values"));
      if (kind == "Enum" || kind == "Bitmap" || kind == "Integer") {
        // An empty or unreadable description leaves this section unusable;
        // the search goes on.
        if (!json::truthiness(values)) continue;
        if (kind == "Integer") ORVO_TRY(normalise_integer_description(code, values));
      }
      return std::optional<Role>(
          Role{code, std::string(kind), std::move(values), status_range.get(code).get("report_type")});
    }
  }
  return std::optional<Role>();
}

double scale_factor(const Value& spec) noexcept {
  double exponent = json::numeric_reading(spec.get("scale"));
  if (std::isnan(exponent)) exponent = 0;
  exponent = std::clamp(exponent, -2147483648.0, 2147483647.0);
  return power_of_ten(std::trunc(exponent));
}

Result<Value> encode_command(const Role& role, const Value& value) {
  if (role.kind == "Enum") {
    if (value.is_string() && in_range(role.spec.get("range"), value)) return value;
    return fail(ErrorKind::invalid_value, "invalid enum value");
  }
  if (role.kind == "Boolean") {
    if (value.is_bool()) return value;
    return fail(ErrorKind::invalid_value, "invalid boolean value");
  }
  if (role.kind == "Integer") {
    if (!value.is_number() && !value.is_bool()) return fail(ErrorKind::invalid_value, "invalid numeric value");
    const double factor = scale_factor(role.spec);
    const double max = json::numeric_reading(role.spec.get("max"));
    double x = json::numeric_reading(value);
    if (is_true(role.spec.get("inverted"))) x = max / factor - x;
    const double raw = round_half_even(x * factor);
    if (raw < json::numeric_reading(role.spec.get("min")) || raw > max) return fail(ErrorKind::invalid_value, "value out of range");
    return json::number_from_double(raw);
  }
  return value;
}

Value decode_status(const Role& role, const Value& status) {
  const Value& raw = status.get(role.code);
  if (role.kind == "Enum") return in_range(role.spec.get("range"), raw) ? raw : Value();
  if (role.kind == "Boolean") {
    // A reported 1 or 0 stays a number: the raw value passes unchanged.
    const bool usable = !raw.is_null() && (json::loose_equality(raw, Value(true)) ||
                                           json::loose_equality(raw, Value(false)));
    return usable ? raw : Value();
  }
  if (role.kind == "Integer") {
    double x = 0;
    if (raw.is_bool()) x = raw.as_bool() ? 1.0 : 0.0;
    else if (raw.is_integer()) x = raw.number_as_double();
    else return Value();
    const double min = json::numeric_reading(role.spec.get("min"));
    const double max = json::numeric_reading(role.spec.get("max"));
    if (!(min <= x && x <= max)) return Value();
    const double factor = scale_factor(role.spec);
    const double r = is_true(role.spec.get("inverted")) ? max / factor - x / factor : x / factor;
    // Always the float kind, so that twenty-five reads 25.0.
    if (!std::isfinite(r)) return Value();
    return Value(r);
  }
  return raw;
}

Value describe_role(const Role& role) {
  const double factor = scale_factor(role.spec);
  const Value& range = role.spec.get("range");
  Value out = Value::object(9);
  out.append_new("code", Value(role.code));
  out.append_new("kind", Value(role.kind));
  out.append_new("spec", role.spec);
  out.append_new("report_type", role.report_type);
  out.append_new("range", range.is_array() ? range : Value::array());
  out.append_new("lo", json::number_from_double(json::numeric_reading(role.spec.get("min")) / factor));
  out.append_new("hi", json::number_from_double(json::numeric_reading(role.spec.get("max")) / factor));
  out.append_new("step", json::number_from_double(json::numeric_reading(role.spec.get("step")) / factor));
  out.append_new("scale", json::number_from_double(factor));
  return out;
}

Value cover_word_map(const Role& role, const Value& names, const Value& pack) {
  if (role.kind == "Boolean") {
    Value out = Value::object(3);
    out.append_new("open", Value(true));
    out.append_new("close", Value(false));
    Value stop = Value::object(1);
    stop.append_new("never", Value(true));
    out.append_new("stop", std::move(stop));
    return out;
  }
  const Value& range = role.spec.get("range");
  const Value& maps = pack.get("maps");
  // One string names one map; an array names the maps of its strings in
  // order (other elements name nothing); any other value names none.
  const std::span<const Value> listed =
      names.is_array() ? names.items() : std::span<const Value>(&names, names.is_string() ? 1 : 0);
  const Value* first = nullptr;
  for (const Value& name : listed) {
    if (!name.is_string()) continue;
    if (first == nullptr) first = &name;
    const Value& map = maps.get(name.as_string());
    // A map that lacks "open" or "close" does not qualify, even when the range
    // holds a null.
    const Value* open = map.find("open");
    const Value* close = map.find("close");
    if (open != nullptr && close != nullptr && in_range(range, *open) && in_range(range, *close))
      return map;
  }
  return first == nullptr ? Value() : maps.get(first->as_string());
}

}  // namespace orvo::data
