// Base64 record family, reading: the timers of sockets and the synchronised
// points of a sensor.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "adapter/conversions_internal.h"

namespace orvo::adapter::conversion {

namespace {

const unsigned char* bytes_of(const std::string& bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

// Minutes since midnight as hh:mm, each part at least two digits (a count
// past a day keeps counting hours: 1092:15).
Value clock_text(unsigned minutes) {
  std::string text;
  const unsigned hours = minutes / 60;
  if (hours < 10) text.push_back('0');
  text.append(std::to_string(hours));
  text.push_back(':');
  if (minutes % 60 < 10) text.push_back('0');
  text.append(std::to_string(minutes % 60));
  return Value(text);
}

// Records of 6 bytes: switch, week-day bits, start and end as big-endian
// minutes; with `window`, 10 bytes that add open and close times.
Result<Value> read_timers(const Value& raw, bool window) {
  auto bytes = base64_reading(raw);
  if (!bytes) return fail(std::string(invalid_base64));
  const std::size_t width = window ? 10 : 6;
  if (bytes->size() % width != 0) return fail("invalid timer");
  static constexpr std::string_view times[] = {"start_time", "end_time", "open_time", "close_time"};
  const unsigned char* p = bytes_of(*bytes);
  Value timers = Value::array(bytes->size() / width);
  for (std::size_t at = 0; at < bytes->size(); at += width) {
    const unsigned char* r = p + at;
    Value timer = Value::object(width == 6 ? 4 : 6);
    timer.append_new("timer_switch", Value(r[0] != 0));
    Value days = Value::array();
    for (unsigned bit = 0; bit < 8; ++bit)
      if ((r[1] >> bit) & 1u) days.push_back(Value(bit));
    timer.append_new("week_day", std::move(days));
    for (std::size_t t = 0; 2 + 2 * t < width; ++t)
      timer.append_new(times[t], clock_text(static_cast<unsigned>(r[2 + 2 * t] << 8 | r[3 + 2 * t])));
    timers.push_back(std::move(timer));
  }
  return spaced_json_text(std::move(timers), KeepList::electricity);
}

}  // namespace

Result<Value> read_timer1(const Value& raw, const Value&, const Value&) { return read_timers(raw, false); }

Result<Value> read_timer2(const Value& raw, const Value&, const Value&) { return read_timers(raw, true); }

// Pairs (b0, b1): every bit i set in b1 names the point (b0 & 0x7f) * 8 + i
// - 8. The answer is the points in ascending order without repeats, as a
// JSON array; a value that is not Base64 names no point.
Result<Value> read_dp_syn(const Value& raw, const Value&, const Value&) {
  auto bytes = base64_reading(raw);
  if (!bytes) return Value::array();
  const unsigned char* p = bytes_of(*bytes);
  std::vector<std::int64_t> points;
  for (std::size_t at = 0; at + 1 < bytes->size(); at += 2) {
    for (int bit = 0; bit < 8; ++bit)
      if ((p[at + 1] >> bit) & 1) points.push_back(std::int64_t{p[at] & 0x7f} * 8 + bit - 8);
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  Value out = Value::array(points.size());
  for (std::int64_t point : points) out.push_back(Value(point));
  return out;
}

}  // namespace orvo::adapter::conversion
