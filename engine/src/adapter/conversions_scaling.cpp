// Scaling family, reading: "hb_range_v1" and "hb_range_v2" map a device
// level of 0..255 onto the engine's range.
#include <algorithm>
#include <cmath>

#include "adapter/conversions_internal.h"
#include "base/numbers.h"
#include "json/functions.h"

namespace orvo::adapter::conversion {

namespace {

struct Scale {
  double lo;      // device levels below this read as this
  double offset;  // the engine's lowest value
  double span;    // the engine's range above the offset
  double upper;   // the engine's highest value
};

// y = floor((min(255, max(lo, x)) - lo) / (255 - lo) * span + offset),
// clamped to offset..upper, for x the raw number cut toward zero. A NaN
// reads as the lowest level.
Result<Value> scale(const Value& raw, const Scale& s) {
  double x;
  if (raw.is_number()) {
    x = raw.number_as_double();
  } else if (auto parsed = parse_float_literal(raw.as_string()); raw.is_string() && parsed) {
    x = *parsed;
  } else {
    return fail("invalid range");
  }
  x = std::trunc(x);
  const double level = std::isnan(x) ? s.lo : std::min(255.0, std::max(s.lo, x));
  const double y = std::floor((level - s.lo) / (255.0 - s.lo) * s.span + s.offset);
  return json::number_from_double(std::clamp(y, s.offset, s.upper));
}

}  // namespace

Result<Value> read_range_v1(const Value& raw, const Value&, const Value&) {
  return scale(raw, {25, 0, 100, 100});
}

Result<Value> read_range_v2(const Value& raw, const Value&, const Value&) {
  return scale(raw, {0, 1000, 11000, 12000});
}

}  // namespace orvo::adapter::conversion
