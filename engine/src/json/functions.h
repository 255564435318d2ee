// The shared value functions. Every unit that needs one of these uses it from
// here; there is no second implementation anywhere in the engine.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "json/value.h"

namespace orvo::json {

// null is false; a boolean is itself; a number is true unless it equals 0;
// a string, array or object is true when it is not empty.
bool truthiness(const Value& v) noexcept;

// A number gives its value; true 1 and false 0; a string its value when the
// whole text is a floating-point literal (no trimming; inf, infinity and nan
// in any case allowed), otherwise 0; null, arrays and objects 0.
double numeric_reading(const Value& v) noexcept;

// A non-finite double gives null; an integral double of magnitude below
// 9.22e18 gives an integer (-0 gives 0); any other double stays a double.
inline Value number_from_double(double d) noexcept {
  // Within the bound the conversion truncates exactly, so the double is
  // integral when it converts back unchanged (no call to trunc). NaN and the
  // infinities fail the bound and are caught after it.
  if (d > -9.22e18 && d < 9.22e18) {
    const auto i = static_cast<std::int64_t>(d);
    if (static_cast<double>(i) == d) {
      if (i >= 0) return Value(static_cast<std::uint64_t>(i));
      return Value(i);
    }
    return Value(d);
  }
  if (!std::isfinite(d)) return Value();
  return Value(d);
}

// Same type and value; numbers of the same kind (1 and 1.0 differ); arrays
// element by element; objects with the same members in any order.
bool strict_equality(const Value& a, const Value& b) noexcept;

// Booleans and numbers compare by their numeric readings (true equals 1,
// 1 equals 1.0); everything else by strict equality.
bool loose_equality(const Value& a, const Value& b) noexcept;

// String list reading: an array gives the texts of its elements in order (a
// non-string element gives the empty text), a string a list of itself, any
// other value an empty list.
std::vector<std::string> string_list_reading(const Value& v);

// Levels of arrays and objects in `v` (0 for a scalar, 1 for [] and [1], 2
// for [[]]), counted down to at most `cap` + 1: a value deeper than that
// gives `cap` + 1. The walk recurses at most `cap` + 1 levels.
std::size_t nesting_depth(const Value& v, std::size_t cap) noexcept;

// Deep merge of `patch` into the object `target`: each member of the patch
// is added at the end when new; two objects merge, anything else replaces the
// member in its place. A patch that is not an object changes nothing. Both
// come from requests, whose nesting the reader limits, or from rule values,
// whose nesting the evaluator limits below the reader's, so the recursion is
// bounded; the result nests no deeper than the deeper of the two.
void deep_merge(Value& target, const Value& patch);

// A string is parsed as one JSON text (null when it does not parse); any
// other value is copied unchanged.
Value embedded_json_reading(const Value& v);

}  // namespace orvo::json
