/*
 * Unpacks metering bytes into a JSON object: length and prefix pick the layout, fixed offsets are
 * read from p, and a sign byte, where present, negates finished members in place.
 */
#include "data/electricity.h"

#include <cstdint>
#include <utility>

#include "json/functions.h"

namespace orvo::data {

namespace {

constexpr std::size_t plain_minimum = 8;
constexpr std::size_t extended_payload = 15;

std::uint32_t read_u24(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | std::uint32_t{p[2]};
}

}  // namespace

json::Value electricity_payload(std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const unsigned char* p = in;
  bool extended = false;
  bool has_sign = false;
  // Length and prefix must both match; a 17-byte input with another prefix falls through to the
  // plain layout and is read from its first byte.
  if (n == 2 + extended_payload && in[0] == 0x01 && in[1] == 0x0F) {
    p = in + 2;
    extended = true;
  } else if (n == 2 + extended_payload + 1 && in[0] == 0x02 && in[1] == 0x0F) {
    p = in + 2;
    extended = true;
    has_sign = true;
  } else if (n < plain_minimum) {
    return json::Value();
  }

  json::Value out = json::Value::object(6);
  // Bytes 09 1A give 9 * 256 + 26 = 2330, so 233.0.
  out.append_new("voltage", json::Value(static_cast<double>(p[0] * 256 + p[1]) / 10.0));
  out.append_new("current", json::Value(static_cast<double>(read_u24(p + 2))));
  out.append_new("power", json::Value(static_cast<double>(read_u24(p + 5))));
  if (extended) {
    out.append_new("reactive_power", json::number_from_double(read_u24(p + 8)));
    out.append_new("apparent_power", json::number_from_double(read_u24(p + 11)));
    out.append_new("power_factor", json::number_from_double(p[14] / 100.0));
  } else {
    out.append_new("reactive_power", json::Value());
    out.append_new("apparent_power", json::Value());
    out.append_new("power_factor", json::Value());
  }
  if (has_sign) {
    // The sign byte follows the 15 payload bytes, so it is indexed from the whole input, not from
    // p.
    const unsigned char sign = in[n - 1];
    static constexpr std::pair<unsigned char, std::string_view> signed_members[] = {
        {0x01, "current"}, {0x02, "power"}, {0x04, "reactive_power"}, {0x08, "power_factor"}};
    for (const auto& [bit, name] : signed_members) {
      if ((sign & bit) == 0) continue;
      // The lookup finds its member because all four names were appended above, and has_sign is
      // set only together with extended, so each holds a number. A sign byte of 0x03 negates
      // current and power and leaves the other two.
      json::Value& v = *out.find(name);
      v = json::number_from_double(-json::numeric_reading(v));
    }
  }
  return out;
}

}  // namespace orvo::data
