// Pass-through family, writing: "default" and "enum". Both work on the value
// as received, never on the JSON a string might hold.
#include <algorithm>

#include "adapter/conversions_internal.h"
#include "json/functions.h"

namespace orvo::adapter::conversion {

Result<Value> write_default(const Value& value, const Value&) { return value; }

namespace {

bool all_digits(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The device text whose mapped "value" equals the value strictly. When
// several do, a name with a character other than an ASCII digit wins over a
// numeric code (the first such name in map order), else the first name; the
// empty name counts as digits only. An unmapped value is written as it is.
Result<Value> write_enum(const Value& value, const Value& config) {
  const json::Member* first = nullptr;
  for (const json::Member& m : config.get("enumMappingMap").members()) {
    const Value* mapped = m.value.find("value");
    if (mapped == nullptr || !json::strict_equality(*mapped, value)) continue;
    if (!all_digits(m.key())) return Value(m.key());
    if (first == nullptr) first = &m;
  }
  if (first == nullptr) return value;
  return Value(first->key());
}

}  // namespace orvo::adapter::conversion
