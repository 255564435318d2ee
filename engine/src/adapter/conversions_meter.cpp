// Base64 record family, reading: the records of electricity meters
// (instant quantities, daily and monthly totals, the freeze time, alarms).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "adapter/conversions_internal.h"
#include "base/numbers.h"
#include "data/electricity.h"
#include "json/functions.h"

namespace orvo::adapter::conversion {

namespace {

// Byte i of the record, 0 past its end.
unsigned byte_at(const std::string& bytes, std::size_t i) {
  return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
}

Result<std::string> decoded(const Value& raw) {
  auto bytes = base64_reading(raw);
  if (!bytes) return fail(std::string(invalid_base64));
  return std::move(*bytes);
}

// Four one-byte members, then "electricTotal": bytes 4..8 as a big-endian
// count of hundredths when there are at least 8 bytes, else 0. The total is
// a double and stays one in the text (12.0).
Result<Value> read_totals(const Value& raw, const std::string_view (&names)[4]) {
  auto bytes = decoded(raw);
  if (!bytes) return std::move(bytes).error();
  Value out = Value::object(5);
  for (std::size_t i = 0; i < 4; ++i) out.append_new(names[i], Value(byte_at(*bytes, i)));
  double total = 0;
  if (bytes->size() >= 8) {
    const std::uint32_t hundredths =
        byte_at(*bytes, 4) << 24 | byte_at(*bytes, 5) << 16 | byte_at(*bytes, 6) << 8 | byte_at(*bytes, 7);
    total = hundredths / 100.0;
  }
  out.append_new("electricTotal", Value(total));
  return spaced_json_text(std::move(out), KeepList::electricity);
}

// The threshold raw / 10^scale as text. For a positive scale it is a
// decimal number: a whole threshold with one decimal (12.0), any other with
// the shortest digits that read back exactly, always positional (0.00000123,
// never an exponent). For a scale of 0 or less it is the whole number cut
// toward zero (saturating). The scale is the numeric reading of the alarm's
// second element, cut toward zero and held within 32 bits (NaN reads as 0).
std::string threshold_text(unsigned raw, const Value& scale_member) {
  const double reading = json::numeric_reading(scale_member);
  constexpr double lowest = std::numeric_limits<std::int32_t>::min();
  constexpr double highest = std::numeric_limits<std::int32_t>::max();
  const double scale = std::isnan(reading) ? 0.0 : std::trunc(std::clamp(reading, lowest, highest));
  const double threshold = raw / power_of_ten(scale);
  if (scale <= 0) return std::to_string(truncated(threshold));
  // 0 <= threshold <= 6553.5 here; a tiny one has at most a few hundred
  // leading zeros after the point.
  char buffer[800];
  const auto written =
      threshold == std::trunc(threshold)
          ? std::to_chars(buffer, buffer + sizeof buffer, threshold, std::chars_format::fixed, 1)
          : std::to_chars(buffer, buffer + sizeof buffer, threshold, std::chars_format::fixed);
  return std::string(buffer, written.ptr);
}

}  // namespace

// The electricity payload in the engine's units: current and power from
// milli-units to units (doubles), the extended members only when the payload
// has them.
Result<Value> read_params(const Value& raw, const Value&, const Value&) {
  auto bytes = decoded(raw);
  if (!bytes) return std::move(bytes).error();
  const Value payload = data::electricity_payload(*bytes);
  if (payload.is_null()) return fail("short electricity payload");
  Value out = Value::object(6);
  out.append_new("voltage", payload.get("voltage"));
  out.append_new("electricCurrent", Value(json::numeric_reading(payload.get("current")) / 1000));
  out.append_new("power", Value(json::numeric_reading(payload.get("power")) / 1000));
  if (!payload.get("reactive_power").is_null()) {
    out.append_new("reactivePower",
                   json::number_from_double(json::numeric_reading(payload.get("reactive_power")) / 1000));
    out.append_new("apparentPower",
                   json::number_from_double(json::numeric_reading(payload.get("apparent_power")) / 1000));
    out.append_new("powerFactor", payload.get("power_factor"));
  }
  return spaced_json_text(std::move(out), KeepList::electricity);
}

Result<Value> read_daily(const Value& raw, const Value&, const Value&) {
  static constexpr std::string_view names[4] = {"startMonth", "startDay", "endMonth", "endDay"};
  return read_totals(raw, names);
}

Result<Value> read_month(const Value& raw, const Value&, const Value&) {
  static constexpr std::string_view names[4] = {"startYear", "startMonth", "endYear", "endMonth"};
  return read_totals(raw, names);
}

Result<Value> read_frozen(const Value& raw, const Value&, const Value&) {
  auto bytes = decoded(raw);
  if (!bytes) return std::move(bytes).error();
  Value out = Value::object(2);
  out.append_new("day", Value(byte_at(*bytes, 0)));
  out.append_new("hour", Value(byte_at(*bytes, 1)));
  return spaced_json_text(std::move(out), KeepList::electricity);
}

// Records of 4 bytes (the last may be shorter): alarm number, action flag,
// big-endian threshold. The pack's "meter_alarms" names the alarms the
// engine knows as [alarm code, scale]; the others are skipped.
Result<Value> read_alarm(const Value& raw, const Value&, const Value& pack) {
  auto bytes = decoded(raw);
  if (!bytes) return std::move(bytes).error();
  const Value& known = pack.get("meter_alarms");
  Value alarms = Value::array();
  for (std::size_t at = 0; at < bytes->size(); at += 4) {
    const std::size_t length = std::min<std::size_t>(4, bytes->size() - at);
    const Value& entry = known.get(std::to_string(byte_at(*bytes, at)));
    if (entry.is_null()) continue;
    Value alarm = Value::object(3);
    alarm.append_new("alarmCode", entry.is_array() && !entry.empty() ? entry[0] : Value());
    alarm.append_new("doAction", Value(length >= 2 && byte_at(*bytes, at + 1) == 1));
    if (entry.is_array() && entry.size() >= 2 && !entry[1].is_null()) {
      unsigned threshold = 0;
      if (length >= 3) threshold = byte_at(*bytes, at + 2);
      if (length >= 4) threshold = threshold << 8 | byte_at(*bytes, at + 3);
      alarm.append_new("threshold", Value(threshold_text(threshold, entry[1])));
    }
    alarms.push_back(std::move(alarm));
  }
  return spaced_json_text(std::move(alarms), KeepList::electricity);
}

}  // namespace orvo::adapter::conversion
