#include "data/quirks.h"

#include <cstdint>
#include <string>
#include <utility>

#include "base/not_an_object.h"
#include "json/functions.h"
#include "json/writer.h"

namespace orvo::data {

using json::Value;

namespace {

// A number or boolean of the condition language, exactly: booleans are the
// integers 1 and 0, and integers are never rounded to doubles, so that
// {"ge": [9007199254740992, 9007199254740993]} is false.
struct Number {
  enum class Kind { uint, int_, float_ } kind;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
};

Number number_of(const Value& v) noexcept {
  if (v.is_bool()) return {Number::Kind::uint, v.as_bool() ? 1u : 0u, 0, 0};
  if (v.is_uint()) return {Number::Kind::uint, v.as_uint(), 0, 0};
  if (v.is_int()) return {Number::Kind::int_, 0, v.as_int(), 0};
  return {Number::Kind::float_, 0, 0, v.as_float()};
}

template <class T>
int order(T a, T b) noexcept {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// An integer against a double (finite: a Value never holds another). When
// the integer converted to the nearest double differs from d, that
// difference is the order; when it does not, d is integral and is compared
// as an integer.
int order_integer_double(const Number& n, double d) noexcept {
  double nd = n.kind == Number::Kind::uint ? static_cast<double>(n.u) : static_cast<double>(n.i);
  if (nd != d) return nd < d ? -1 : 1;
  if (n.kind == Number::Kind::uint) {
    if (d >= 18446744073709551616.0) return -1;  // 2^64, the rounding of the largest integers
    return order(n.u, static_cast<std::uint64_t>(d));
  }
  return order(n.i, static_cast<std::int64_t>(d));
}

int order_numbers(const Number& a, const Number& b) noexcept {
  using Kind = Number::Kind;
  if (a.kind == Kind::float_ && b.kind == Kind::float_) return order(a.d, b.d);
  if (a.kind == Kind::float_) return -order_integer_double(b, a.d);
  if (b.kind == Kind::float_) return order_integer_double(a, b.d);
  if (a.kind == Kind::uint && b.kind == Kind::uint) return order(a.u, b.u);
  if (a.kind == Kind::int_ && b.kind == Kind::int_) return order(a.i, b.i);
  // A signed integer is always below zero, so below every unsigned one.
  return a.kind == Kind::int_ ? -1 : 1;
}

bool number_or_boolean(const Value& v) noexcept { return v.is_number() || v.is_bool(); }

// The target of an edit that writes into it: an object, or null, which
// becomes an object on the first write.
bool writable(const Value& target) noexcept { return target.is_object() || target.is_null(); }

// The member `name` of the device as an object to write into; an absent or
// null member becomes {} first (appended, or in its place). The device is an
// object or null.
Result<Value*> write_target(Value& device, std::string_view name) {
  Value* member = device.find(name);
  if (member == nullptr) return &device.append_new(name, Value::object());
  if (member->is_null()) {
    *member = Value::object();
  } else if (!member->is_object()) {
    // Any other kind of value cannot be written into: the quirk cannot be
    // applied, and the call ends with a message naming the member.
    return not_an_object(name);
  }
  return member;
}

// Removes `key` from the device's section `name`. A section that is absent
// or holds anything but an object cannot be removed from: the call ends with
// a message naming the section. An absent key is nothing to remove.
Result<void> remove_from_section(Value& device, std::string_view name, std::string_view key) {
  Value* section = device.find(name);
  if (section == nullptr || !section->is_object()) return not_an_object(name);
  section->remove(key);
  return {};
}

// "DefineDp" reads its dpid as a string unchanged and any other value as its
// compact text (a missing dpid is the text null).
std::string define_dpid(const Value& dpid) {
  if (dpid.is_string()) return std::string(dpid.as_string());
  return json::write(dpid);
}

// "RemoveDp" reads its dpid as the compact text with every leading and
// trailing double quote stripped, so that the string "20" and the number 20
// name the same dp.
std::string remove_dpid(const Value& dpid) {
  std::string text = json::write(dpid);
  std::size_t begin = text.find_first_not_of('"');
  if (begin == std::string::npos) return {};
  std::size_t end = text.find_last_not_of('"');
  return text.substr(begin, end - begin + 1);
}

Result<void> type_override(Value& device, const Value& op) {
  auto target = write_target(device, "type_overrides");
  if (!target) return target.error();
  (*target)->set(op.get("code").as_string(), op.get("as"));
  return {};
}

Result<void> define_dp(Value& device, Value& dpmap, const Value& op) {
  struct Section {
    std::string_view name;
    char letter;
  };
  static constexpr Section sections[] = {{"function", 'W'}, {"status_range", 'R'}};
  std::string_view code = op.get("code").as_string();
  std::string_view mode = op.get("mode").as_string();  // a non-string mode holds no letter
  for (const Section& section : sections) {
    if (mode.find(section.letter) == std::string_view::npos) {
      ORVO_TRY(remove_from_section(device, section.name, code));
      continue;
    }
    auto target = write_target(device, section.name);
    if (!target) return target.error();
    Value spec = Value::object(3);
    spec.append_new("type", op.get("type"));
    spec.append_new("values", op.get("values"));
    if (section.name == "status_range") spec.append_new("report_type", op.get("report_type"));
    (*target)->set(code, std::move(spec));
  }
  // A dp map that is not an object (nor null) cannot take the dpid.
  if (!writable(dpmap)) return not_an_object("dpmap");
  dpmap.set(define_dpid(op.get("dpid")), Value(code));
  return {};
}

Result<void> remove_dp(Value& device, Value& dpmap, const Value& op) {
  std::string_view code = op.get("code").as_string();
  for (std::string_view section : {"function", "status_range", "status"})
    ORVO_TRY(remove_from_section(device, section, code));
  // Only an object can lose a member; null included, anything else ends the call.
  if (!dpmap.is_object()) return not_an_object("dpmap");
  dpmap.remove(remove_dpid(op.get("dpid")));
  return {};
}

}  // namespace

Error not_an_object(std::string_view target) { return orvo::not_an_object("quirk", target); }

// The recursion follows the nesting of the condition, which came from
// request or pack text and is therefore bounded by the reader's nesting
// limit.
Value evaluate_condition(const Value& condition, const Value& status) {
  if (!condition.is_object()) return condition;
  if (condition.empty()) return Value();
  const json::Member& first = condition.members()[0];
  std::string_view name = first.key();
  const Value& argument = first.value;
  if (name == "status") {
    // get() gives null for an absent member and for a status that is not an
    // object; a name that is not a string names nothing.
    return argument.is_string() ? status.get(argument.as_string()) : Value();
  }
  if (name == "ge") {
    auto operands = argument.items();
    Value a = operands.size() > 0 ? evaluate_condition(operands[0], status) : Value();
    Value b = operands.size() > 1 ? evaluate_condition(operands[1], status) : Value();
    if (!number_or_boolean(a) || !number_or_boolean(b)) return Value(false);
    return Value(order_numbers(number_of(a), number_of(b)) >= 0);
  }
  if (name == "and") {
    for (const Value& c : argument.items())
      if (!json::truthiness(evaluate_condition(c, status))) return Value(false);
    return Value(true);
  }
  if (name == "or") {
    for (const Value& c : argument.items())
      if (json::truthiness(evaluate_condition(c, status))) return Value(true);
    return Value(false);
  }
  if (name == "not") return Value(!json::truthiness(evaluate_condition(argument, status)));
  if (name == "is_int") {
    Value v = evaluate_condition(argument, status);
    return Value(v.is_integer() || v.is_bool());
  }
  return Value();
}

Result<void> apply_quirk(Value& device, Value& dpmap, const Value& quirk) {
  for (const Value& op : quirk.get("ops").items()) {
    if (const Value* when = op.find("when")) {
      if (!json::truthiness(evaluate_condition(*when, device.get("status")))) continue;
    }
    std::string_view name = op.get("op").as_string();  // a non-string op names nothing
    bool edits_device =
        name == "TypeOverride" || name == "SetCategory" || name == "DefineDp" || name == "RemoveDp";
    // A device that is neither an object nor null cannot be edited at all.
    if (edits_device && !writable(device)) return not_an_object("device");
    if (name == "TypeOverride") {
      ORVO_TRY(type_override(device, op));
    } else if (name == "SetCategory") {
      device.set("category", op.get("category"));
    } else if (name == "DefineDp") {
      ORVO_TRY(define_dp(device, dpmap, op));
    } else if (name == "RemoveDp") {
      ORVO_TRY(remove_dp(device, dpmap, op));
    }
    // "MapInitialStatus" belongs to remap_initial_status; anything else is
    // ignored.
  }
  return {};
}

Result<void> remap_initial_status(Value& status, const Value& quirk) {
  for (const Value& op : quirk.get("ops").items()) {
    const Value& name = op.get("op");
    if (!name.is_string() || name.as_string() != "MapInitialStatus") continue;
    std::string_view code = op.get("code").as_string();
    for (const Value& pair : op.get("mapping").items()) {
      auto ends = pair.items();  // a pair that is not an array is empty
      const Value& from = ends.size() > 0 ? ends[0] : Value::null_value();
      if (!json::loose_equality(status.get(code), from)) continue;
      // A status that is neither an object nor null cannot take the value.
      if (!writable(status)) return not_an_object("status");
      status.set(code, ends.size() > 1 ? ends[1] : Value());
      break;
    }
  }
  return {};
}

Value device_information(const Value& device, const Value& quirk, const Value& pack) {
  const Value& meta = quirk.get("meta");
  Value info = Value::object(3);
  if (json::truthiness(meta.get("manufacturer"))) {
    info.append_new("manufacturer", meta.get("manufacturer"));
    info.append_new("model", meta.get("model"));
    info.append_new("model_id", meta.get("model_id"));
  } else {
    info.append_new("manufacturer", pack.get("constants").get("manufacturer"));
    info.append_new("model", device.get("product_name"));
    info.append_new("model_id", device.get("product_id"));
  }
  return info;
}

const Value& select_quirk(const Value& quirk, const Value& device, const Value& pack) {
  if (!quirk.is_null()) return quirk;
  return pack.get("quirks").get(device.get("product_id").as_string());
}

}  // namespace orvo::data
