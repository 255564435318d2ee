/*
 * Builds the output records. The builders start from `record`, which puts "type" first, and append
 * their members in the order that hosts read, so the order of the append_new calls is part of the
 * output format.
 */
#include "driver/outputs.h"

#include <utility>

namespace orvo::driver::output {

using json::Value;

namespace {

// `members` counts "type" as well: `value` passes 3 for "type", "prop" and "value".
Value record(std::string_view type, std::size_t members) {
  Value r = Value::object(members);
  r.append_new("type", Value(type));
  return r;
}

}  // namespace

Value value(std::string_view prop, Value v) {
  Value r = record("value", 3);
  r.append_new("prop", Value(prop));
  r.append_new("value", std::move(v));
  return r;
}

Value absent(std::string_view prop) {
  Value r = record("absent", 2);
  r.append_new("prop", Value(prop));
  return r;
}

Value event(std::string_view prop, Value kind) {
  Value r = record("event", 3);
  r.append_new("prop", Value(prop));
  r.append_new("kind", std::move(kind));
  return r;
}

Value describe(const Value& descriptor) {
  Value r = record("describe", 2);
  r.append_new("desc", descriptor);
  return r;
}

// The delay goes into the record as given; it is not checked here to be a number.
Value set_timer(std::string_view name, Value after) {
  Value r = record("set_timer", 3);
  r.append_new("name", Value(name));
  r.append_new("after", std::move(after));
  return r;
}

Value cancel_timer(std::string_view name) {
  Value r = record("cancel_timer", 2);
  r.append_new("name", Value(name));
  return r;
}

Value reject(std::string_view prop, std::string_view code, std::string_view reason) {
  Value r = record("reject", 4);
  r.append_new("prop", Value(prop));
  r.append_new("code", Value(code));
  r.append_new("reason", Value(reason));
  return r;
}

// The "dps" object is wrapped and finished first, then moved into the record after "channel",
// which keeps the documented order.
Value send_message(Value dps) {
  Value json = Value::object(1);
  json.append_new("dps", std::move(dps));
  Value r = record("send_message", 3);
  r.append_new("channel", Value("set"));
  r.append_new("json", std::move(json));
  return r;
}

Value settings_changed(Value block) {
  Value r = record("settings_changed", 2);
  r.append_new("block", std::move(block));
  return r;
}

}  // namespace orvo::driver::output
