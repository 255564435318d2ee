/*
 * Decodes a JSON request into a version, a starting value and a list of operations, then applies
 * the operations to the value in order. Decoding finishes before the first operation runs, so a
 * malformed last operation fails the request whatever the earlier ones would have done. A step
 * rewrites the value in place, its result is the operand of the next step, and the first failure
 * ends the run. The name table, the shape table and the enumerators share one index: a name's
 * position becomes its kind, and the kind finds its parameters.
 */
#include "lib/pipeline.h"

#include <array>
#include <cmath>
#include <string_view>

#include "base/numbers.h"
#include "json/decode.h"

namespace orvo::pipeline {

namespace decode = json::decode;
using json::Value;

namespace {

// decode_tag casts the index found here straight to Op::Kind, so a name out of step with the
// enumerators would run the wrong operation.
constexpr std::array<std::string_view, 7> op_names = {
    "validate_integer", "validate_number", "scale",         "unscale",
    "invert",           "round_half_even", "validate_range"};

struct OpShape {
  std::string_view record;                   // as the decoder names it
  std::array<std::string_view, 2> params;    // in declaration order
  // Slots of params in use; the unused ones stay empty and must not reach the decoder as names.
  std::size_t count;
};

// Indexed by Op::Kind. A parameter's position in its row is the index that decode_param receives.
constexpr std::array<OpShape, 7> op_shapes = {{
    {"struct variant Op::ValidateInteger", {"min", "max"}, 2},
    {"struct variant Op::ValidateNumber", {}, 0},
    {"struct variant Op::Scale", {"scale"}, 1},
    {"struct variant Op::Unscale", {"scale"}, 1},
    {"struct variant Op::Invert", {"max"}, 1},
    {"struct variant Op::RoundHalfEven", {}, 0},
    {"struct variant Op::ValidateRange", {"min", "max"}, 2},
}};

Result<void> decode_param(Op& op, std::size_t param, const Value& v) {
  switch (op.kind) {
    case Op::Kind::ValidateInteger: {
      auto n = decode::to_i64(v);
      if (!n) return n.error();
      (param == 0 ? op.min_integer : op.max_integer) = *n;
      return {};
    }
    case Op::Kind::Scale:
    case Op::Kind::Unscale: {
      auto n = decode::to_i32(v);
      if (!n) return n.error();
      op.scale = *n;
      return {};
    }
    case Op::Kind::Invert:
    case Op::Kind::ValidateRange: {
      auto d = decode::to_f64(v);
      if (!d) return d.error();
      // Invert declares one parameter, so its max arrives as index 0; for ValidateRange index 0 is
      // min and index 1 is max.
      if (op.kind == Op::Kind::Invert || param == 1) op.max = *d;
      else op.min = *d;
      return {};
    }
    default:
      return {};
  }
}

Result<Op::Kind> decode_tag(const Value& tag) {
  if (!tag.is_string()) return fail(ErrorKind::decode, decode::invalid_type(tag, "variant identifier"));
  for (std::size_t i = 0; i < op_names.size(); ++i)
    if (op_names[i] == tag.as_string()) return static_cast<Op::Kind>(i);
  return fail(ErrorKind::decode, decode::unknown_variant(tag.as_string(), op_names));
}

}  // namespace

Result<Op> decode_op(const Value& v) {
  // The name is found first, wherever it stands; the parameters are then read
  // from the rest of the object, or of the array after the name.
  const Value* tag = nullptr;
  if (v.is_object()) {
    tag = v.find("op");
  } else if (v.is_array()) {
    // An empty array leaves tag null and fails as a missing "op", just as an object without that
    // member does.
    if (!v.empty()) tag = &v[0];
  } else {
    return fail(ErrorKind::decode, decode::invalid_type(v, "internally tagged enum Op"));
  }
  if (tag == nullptr) return fail(ErrorKind::decode, decode::missing_field("op"));
  auto kind = decode_tag(*tag);
  if (!kind) return kind.error();

  Op op{*kind};
  const OpShape& shape = op_shapes[static_cast<std::size_t>(*kind)];
  // The span stops at count: Scale offers one name, ValidateNumber none.
  std::span<const std::string_view> params(shape.params.data(), shape.count);
  // Operations without parameters ignore any other member.
  decode::Record record{shape.record, params, {}, shape.count != 0, true};
  // Without the name, parameter positions start at 0 in the array form too: ["scale", 2] leaves
  // [2], and decode_param gets 2 as parameter 0.
  Value rest;
  if (v.is_object()) {
    rest = Value::object(v.size());
    for (const json::Member& m : v.members())
      if (m.key() != "op") rest.append_new(m.key(), m.value);
  } else {
    rest = Value::array(v.size());
    for (std::size_t i = 1; i < v.size(); ++i) rest.push_back(v[i]);
  }
  Result<void> read = decode::read_record(
      rest, record, [&](std::size_t i, const Value& p) { return decode_param(op, i, p); });
  if (!read) return read.error();
  return op;
}

Result<Request> decode_request(const Value& v) {
  static constexpr std::array<std::string_view, 3> fields = {"version", "value", "ops"};
  decode::Record record{"struct Request", fields, {}, true, true};
  Request request;
  Result<void> read = decode::read_record(v, record, [&](std::size_t i, const Value& m) -> Result<void> {
    switch (i) {
      case 0: {
        auto version = decode::to_u32(m);
        if (!version) return version.error();
        request.version = *version;
        return {};
      }
      case 1:
        request.value = m;
        return {};
      default: {
        if (!m.is_array()) return fail(ErrorKind::decode, decode::invalid_type(m, "a sequence"));
        request.ops.clear();
        request.ops.reserve(m.size());
        for (const Value& item : m.items()) {
          auto op = decode_op(item);
          if (!op) return op.error();
          request.ops.push_back(*op);
        }
        return {};
      }
    }
  });
  if (!read) return read.error();
  return request;
}

namespace {

// The operand reading: booleans as 1.0 and 0.0, numbers as doubles, nothing
// for any other value (a numeric string included).
bool operand(const Value& v, double& n) {
  if (v.is_bool()) {
    n = v.as_bool() ? 1.0 : 0.0;
    return true;
  }
  if (v.is_number()) {
    n = v.number_as_double();
    return true;
  }
  // n is left untouched here, so a caller must test the result before using it.
  return false;
}

Result<void> apply(const Op& op, Value& v) {
  double n = 0;
  switch (op.kind) {
    case Op::Kind::ValidateInteger: {
      // The bounds are tested before the value, so a reversed range fails even when the value is
      // null.
      if (op.max_integer < op.min_integer) return fail(ErrorKind::invalid_value, "invalid integer range");
      bool integral = v.is_bool() || v.is_integer();
      if (!integral || !operand(v, n) || n < static_cast<double>(op.min_integer) ||
          n > static_cast<double>(op.max_integer))
        v = Value();
      // A value that does not pass has become null and the run goes on. Later arithmetic steps let
      // that null through, while ValidateNumber and ValidateRange fail on it.
      return {};
    }
    case Op::Kind::ValidateNumber:
      if (!v.is_bool() && !v.is_number()) return fail(ErrorKind::invalid_value, "invalid numeric value");
      return {};
    case Op::Kind::ValidateRange:
      if (op.min > op.max) return fail(ErrorKind::invalid_value, "invalid range");
      // Comparisons with a NaN are false, so the negated form rejects one where n < min || n > max
      // would let it pass.
      if (!operand(v, n) || !(op.min <= n && n <= op.max)) return fail(ErrorKind::invalid_value, "value out of range");
      return {};
    default:
      break;
  }
  // The arithmetic operations skip null.
  if (v.is_null()) return {};
  if (!operand(v, n)) return fail(ErrorKind::invalid_value, "invalid numeric value");
  double r = 0;
  switch (op.kind) {
    case Op::Kind::Scale:
      // Scale 1 turns 215 into 21.5; Unscale with 1 turns 21.5 back into 215.
      r = n / power_of_ten(op.scale);
      break;
    case Op::Kind::Unscale:
      r = n * power_of_ten(op.scale);
      break;
    case Op::Kind::Invert:
      r = op.max - n;
      break;
    default:
      r = round_half_even(n);
      break;
  }
  // Stops an overflow, such as 1e308 unscaled by 2, before it is stored: the JSON writer takes
  // finite doubles.
  if (!std::isfinite(r)) return fail(ErrorKind::invalid_value, "non-finite numeric result");
  v = Value(r);
  return {};
}

}  // namespace

Result<Value> run(const Value& request_value) {
  auto request = decode_request(request_value);
  if (!request) return request.error();
  // Tested after the whole request is decoded, so a malformed operation is reported ahead of an
  // unsupported version.
  if (request->version != 1) return fail(ErrorKind::unsupported, "unsupported rule version");
  Value v = std::move(request->value);
  for (const Op& op : request->ops) {
    Result<void> step = apply(op, v);
    if (!step) return step.error();
  }
  return v;
}

}  // namespace orvo::pipeline
