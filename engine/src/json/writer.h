// The JSON writer: one Value to its compact text.
//
// No whitespace between tokens; members in their stored order; the quote and
// the backslash escaped, U+0008, U+0009, U+000A, U+000C and U+000D as \b \t
// \n \f \r, every other character below U+0020 as \u00xx (lower-case hex),
// everything else (the slash and all non-ASCII characters included) as it
// stands. Integers are written in plain decimal. A double is written with
// the shortest digits that read back as the same double: positionally when
// the decimal exponent E of its first significant digit lies in -5..15 (with
// ".0" when it has no fractional digit), otherwise as d[.ddd]e+E or e-E.
#pragma once

#include <string>

#include "json/value.h"

namespace orvo::json {

// Appends the text of `v` to `out`.
void write(const Value& v, std::string& out);
std::string write(const Value& v);
// The same, returning the levels of arrays and objects written (0 for a
// scalar, 1 for [] and [1], 2 for [[]]).
std::size_t write_nested(const Value& v, std::string& out);

// Appends the text of a double (finite) or of a string.
void write_double(double d, std::string& out);
void write_string(std::string_view s, std::string& out);

}  // namespace orvo::json
