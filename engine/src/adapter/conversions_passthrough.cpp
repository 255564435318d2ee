// Pass-through family, reading: "default" and "enum". Both take any raw
// value, null included, and never fail.
#include <string>

#include "adapter/conversions_internal.h"
#include "base/unicode_case.h"
#include "json/writer.h"

namespace orvo::adapter::conversion {

// A null raw value or the empty text takes the configured default.
Result<Value> read_default(const Value& raw, const Value& config, const Value&) {
  if (raw.is_null() || (raw.is_string() && raw.as_string().empty())) return default_value(config);
  return raw;
}

// The device text is looked up in "enumMappingMap" as it stands, then in
// full Unicode lower case. A member that is present counts as found whatever
// it holds; its "value" member, when it has one, is the result (a null
// "value" gives null), and otherwise the configured default is.
Result<Value> read_enum(const Value& raw, const Value& config, const Value&) {
  std::string key;
  if (raw.is_string()) {
    key = raw.as_string();
  } else if (raw.is_bool()) {
    key = raw.as_bool() ? "True" : "False";
  } else {
    json::write(raw, key);
  }
  const Value& map = config.get("enumMappingMap");
  const Value* entry = map.find(key);
  if (entry == nullptr) entry = map.find(to_lower_full(key));
  if (entry != nullptr) {
    if (const Value* value = entry->find("value")) return *value;
  }
  return default_value(config);
}

}  // namespace orvo::adapter::conversion
