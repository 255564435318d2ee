// The electricity payload: the packed bytes in which metering data points
// report voltage, current, power and related quantities. Used by the
// "electricity_b64" and "electricity_hex" functions of the rule language and
// by the "db_v1_params" conversion, after they have decoded their text.
//
// Promises: electricity_payload gives null when the bytes hold no payload
// (fewer than 8 bytes, unless they are an extended payload), and otherwise an
// object with exactly these members, in this order:
//   "voltage"         (p[0]·256 + p[1]) / 10, a double
//   "current"         p[2..5], 24-bit big-endian, a double
//   "power"           p[5..8], 24-bit big-endian, a double
//   "reactive_power"  p[8..11], 24-bit big-endian, or null
//   "apparent_power"  p[11..14], 24-bit big-endian, or null
//   "power_factor"    p[14] / 100, or null
// The payload p is the 15 bytes after a 0x01 0x0F prefix of a 17-byte input
// or after a 0x02 0x0F prefix of an 18-byte input (extended: the last three
// members are filled, as number_from_double); any other input of 8 bytes or
// more is itself p, not extended, and its bytes after the eighth are ignored.
// The 18th byte of a 0x02 0x0F input is a sign byte: bit 0x01 negates
// "current", 0x02 "power", 0x04 "reactive_power", 0x08 "power_factor", each
// in its place as number_from_double of the negated numeric reading, so a
// negated whole reading becomes an integer (-5, where the reading was 5.0).
#pragma once

#include <string_view>

#include "json/value.h"

namespace orvo::data {

json::Value electricity_payload(std::string_view bytes);

}  // namespace orvo::data
