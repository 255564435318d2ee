// The value-operation pipeline: one JSON value and a list of operations that
// validate it against integer or numeric bounds, divide or multiply it by a
// power of ten, subtract it from a maximum, and round it half to even.
//
// A request is {"version": 1, "value": V, "ops": [...]} with exactly these
// members, or the array [version, value, ops]. An operation is an object
// {"op": name, parameters...} or an array [name, parameters...].
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "json/value.h"

namespace orvo::pipeline {

struct Op {
  // Declaration order: messages that list the names list them in this order.
  enum class Kind { ValidateInteger, ValidateNumber, Scale, Unscale, Invert, RoundHalfEven, ValidateRange };
  Kind kind;
  std::int64_t min_integer = 0;  // ValidateInteger
  std::int64_t max_integer = 0;  // ValidateInteger
  std::int32_t scale = 0;        // Scale, Unscale
  double min = 0;                // ValidateRange
  double max = 0;                // Invert, ValidateRange
};

struct Request {
  std::uint32_t version = 0;
  json::Value value;
  std::vector<Op> ops;
};

// Decodes a request; failures carry the decoder's message.
Result<Request> decode_request(const json::Value& v);
Result<Op> decode_op(const json::Value& v);

// Decodes and runs a request: the final value or the first failure.
Result<json::Value> run(const json::Value& request);

}  // namespace orvo::pipeline
