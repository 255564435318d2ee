// Base64 record family, writing: the timers of sockets, from the array of
// timer objects (or its spaced JSON text) back to Base64 records.
#include <cstdint>
#include <optional>
#include <string>

#include "adapter/conversions_internal.h"
#include "base/base64.h"
#include "json/functions.h"

namespace orvo::adapter::conversion {

namespace {

// An unsigned 16-bit decimal: an optional "+", then one or more digits.
std::optional<std::uint32_t> unsigned_16(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 0xffff) return std::nullopt;
  }
  return value;
}

// hh:mm to minutes; hours and minutes are not limited beyond their 16 bits
// and a total that fits 16 bits.
std::optional<std::uint32_t> minutes_of(const Value& time) {
  std::string_view text = time.as_string();
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto hours = unsigned_16(text.substr(0, colon));
  auto minutes = unsigned_16(text.substr(colon + 1));  // a second colon makes this fail
  if (!hours || !minutes) return std::nullopt;
  const std::uint32_t total = *hours * 60 + *minutes;
  if (total > 0xffff) return std::nullopt;
  return total;
}

// The week-day byte: each element's numeric reading cut to an unsigned
// 32-bit integer (negative and NaN give 0, larger values saturate) names a
// bit; only 0..7 exist.
unsigned char week_day_bits(const Value& days) {
  unsigned bits = 0;
  for (const Value& day : days.items()) {
    const double reading = json::numeric_reading(day);
    const unsigned bit = reading >= 0 ? (reading < 8 ? static_cast<unsigned>(reading) : 8u) : 0u;
    if (bit < 8) bits |= 1u << bit;
  }
  return static_cast<unsigned char>(bits);
}

Result<Value> write_timers(const Value& value, bool window) {
  Value storage;
  const Value& timers = structured(value, storage);
  static constexpr std::string_view times[] = {"start_time", "end_time", "open_time", "close_time"};
  const std::size_t time_count = window ? 4 : 2;
  std::string bytes;
  bytes.reserve(timers.size() * (2 + 2 * time_count));
  for (const Value& timer : timers.items()) {
    bytes.push_back(json::truthiness(timer.get("timer_switch")) ? '\x01' : '\x00');
    bytes.push_back(static_cast<char>(week_day_bits(timer.get("week_day"))));
    for (std::size_t t = 0; t < time_count; ++t) {
      auto minutes = minutes_of(timer.get(times[t]));
      if (!minutes) return fail(ErrorKind::invalid_value, "invalid time");
      bytes.push_back(static_cast<char>(*minutes >> 8));
      bytes.push_back(static_cast<char>(*minutes & 0xff));
    }
  }
  return Value(base64_encode(bytes));
}

}  // namespace

Result<Value> write_timer1(const Value& value, const Value&) { return write_timers(value, false); }

Result<Value> write_timer2(const Value& value, const Value&) { return write_timers(value, true); }

}  // namespace orvo::adapter::conversion
