// The pieces the conversion families share, and the families' entry points.
// Only the conversion units include this header; everyone else goes through
// conversions.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace orvo::adapter::conversion {

using json::Value;

// The messages of the forward direction.
inline constexpr std::string_view invalid_hex = "invalid hex";
inline constexpr std::string_view invalid_base64 = "invalid base64";

// --- The dispatch tables (conversions.cpp) ---------------------------------

// A forward algorithm: the raw value (never null, except for "default" and
// "enum"), the configuration and the rule pack.
using Forward = Result<Value> (*)(const Value& raw, const Value& config, const Value& pack);
// An inverse algorithm: the value received (before embedded JSON reading;
// the algorithms that want the structured form read it themselves) and the
// configuration.
using Inverse = Result<Value> (*)(const Value& value, const Value& config);

// What a null raw value gives.
enum class OnNull : std::uint8_t {
  convert,     // the algorithm itself sees the null
  empty_text,  // ""
  null,        // null
};

struct ForwardAlgorithm {
  std::string_view name;
  Forward convert;
  OnNull on_null;
};

struct InverseAlgorithm {
  std::string_view name;
  Inverse convert;
};

// The tables, sorted by name (byte order), and their lookups: one binary
// search per call; null when the name is not in the table.
std::span<const ForwardAlgorithm> forward_algorithms() noexcept;
std::span<const InverseAlgorithm> inverse_algorithms() noexcept;
const ForwardAlgorithm* find_forward(std::string_view name) noexcept;
const InverseAlgorithm* find_inverse(std::string_view name) noexcept;

// --- Shared pieces (conversions_shared.cpp) --------------------------------

// The text a hexadecimal or digit algorithm reads: the string itself, or the
// empty text for any other value.
std::string_view text_of(const Value& raw) noexcept;

// hex[a..b]: the bytes from a up to b, both clamped to the text's length. An
// empty range is 0; otherwise an optional "+" and one or more hexadecimal
// digits worth at most 64 bits, as a double. Anything else, or an end before
// the start, is "invalid hex". `to_end` runs a field to the end of the text.
inline constexpr std::size_t to_end = static_cast<std::size_t>(-1);
Result<double> hex_field(std::string_view text, std::size_t a, std::size_t b);

// A named hexadecimal field hex[from..to] of a record text.
struct Field {
  std::string_view name;
  std::size_t from;
  std::size_t to;
};

// Appends the fields of `text` to the object `out` in order, each as a
// double; the first field that is not hexadecimal ends with "invalid hex".
Result<void> append_fields(Value& out, std::string_view text, std::span<const Field> fields);

// The names whose numbers keep their float form in a spaced JSON text.
enum class KeepList : std::uint8_t {
  electricity,  // voltage, electricCurrent, power, reactivePower, apparentPower, powerFactor, electricTotal
  colour,       // h, s, v
};

// Normalises the numbers of `v` for `keep` and answers its spaced JSON text
// as a string value.
Value spaced_json_text(Value v, KeepList keep);
// The spaced form alone: arrays as "[a, b]", objects as {"k": v, "l": w},
// scalars as compact JSON.
void write_spaced(const Value& v, std::string& out);

// The double written with exactly `decimals` digits after the point
// (correctly rounded) and read back. A non-finite double stays as it is.
double round_decimals(double d, int decimals);

// HSV (each in 0..1, hue in turns) to RGB (each in 0..1).
struct Rgb {
  double r, g, b;
};
Rgb hsv_to_rgb(double h, double s, double v) noexcept;

// The object {"h", "s", "v"} of a six-character text rrggbb: hue in
// degrees, saturation and value 0..255, each rounded to one decimal and kept
// as a double. A field that is not hexadecimal is "invalid hex".
Result<Value> rgb_to_hsv(std::string_view rrggbb);

// The default value of a configuration, by its "valueType".
Value default_value(const Value& config);

// The structured form of a value: the value itself, or for a string the JSON
// value its text holds (null when it holds none), kept in `storage`.
const Value& structured(const Value& v, Value& storage);

// Base64 reading of a raw value: a string, with every character outside the
// alphabet and "=" dropped, in canonical form. Nothing otherwise.
std::optional<std::string> base64_reading(const Value& raw);

// Conversions to 64-bit integers: cut toward zero (NaN gives 0, the rest
// saturates), or rounded to the nearest with ties to even first.
std::int64_t truncated(double d) noexcept;
std::int64_t rounded(double d) noexcept;

// Appends `v` in lower-case hexadecimal, at least `width` digits; a negative
// number is written in 64-bit two's complement.
void append_hex(std::string& out, std::int64_t v, int width);

// --- Forward algorithms ----------------------------------------------------

// conversions_passthrough.cpp
Result<Value> read_default(const Value& raw, const Value& config, const Value& pack);
Result<Value> read_enum(const Value& raw, const Value& config, const Value& pack);

// conversions_scaling.cpp
Result<Value> read_range_v1(const Value& raw, const Value& config, const Value& pack);
Result<Value> read_range_v2(const Value& raw, const Value& config, const Value& pack);

// conversions_light.cpp
Result<Value> read_jsq_light(const Value& raw, const Value& config, const Value& pack);
Result<Value> read_djv1_color(const Value& raw, const Value& config, const Value& pack);
Result<Value> read_v1_hsv(const Value& raw, const Value& config, const Value& pack);
Result<Value> read_voice_atm_color(const Value& raw, const Value& config, const Value& pack);
Result<Value> read_v2_color(const Value& raw, const Value& config, const Value& pack);
Result<Value> read_v2_control(const Value& raw, const Value& config, const Value& pack);

// conversions_scenes.cpp
Result<Value> read_v1_scene(const Value& raw, const Value& config, const Value& pack);
Result<Value> read_v2_scene(const Value& raw, const Value& config, const Value& pack);

// conversions_records.cpp
Result<Value> read_timer1(const Value& raw, const Value& config, const Value& pack);
Result<Value> read_timer2(const Value& raw, const Value& config, const Value& pack);
Result<Value> read_dp_syn(const Value& raw, const Value& config, const Value& pack);

// conversions_meter.cpp
Result<Value> read_params(const Value& raw, const Value& config, const Value& pack);
Result<Value> read_daily(const Value& raw, const Value& config, const Value& pack);
Result<Value> read_month(const Value& raw, const Value& config, const Value& pack);
Result<Value> read_frozen(const Value& raw, const Value& config, const Value& pack);
Result<Value> read_alarm(const Value& raw, const Value& config, const Value& pack);

// conversions_digits.cpp
Result<Value> read_clean_record(const Value& raw, const Value& config, const Value& pack);

// --- Inverse algorithms ----------------------------------------------------

// conversions_inverse_passthrough.cpp
Result<Value> write_default(const Value& value, const Value& config);
Result<Value> write_enum(const Value& value, const Value& config);

// conversions_inverse_light.cpp
Result<Value> write_jsq_light(const Value& value, const Value& config);
Result<Value> write_hsv(const Value& value, const Value& config);
Result<Value> write_v2_color(const Value& value, const Value& config);
Result<Value> write_v2_control(const Value& value, const Value& config);
Result<Value> write_v2_scene(const Value& value, const Value& config);

// conversions_inverse_timers.cpp
Result<Value> write_timer1(const Value& value, const Value& config);
Result<Value> write_timer2(const Value& value, const Value& config);

}  // namespace orvo::adapter::conversion
