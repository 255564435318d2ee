// The JSON reader: one text to one Value, in a single pass.
//
// Accepts standard JSON (RFC 8259) with nesting of arrays and objects up to
// 128 levels, surrounded by optional whitespace (space, tab, line feed,
// carriage return). The text must already be valid UTF-8 (the boundary
// checks it first).
//
// Numbers without fraction and exponent become integers of the unsigned kind
// when not negative and of the signed kind when negative and in range; every
// other number becomes a double. A number too large for a double fails with
// "number out of range"; one too small for a double reads as zero.
//
// A member name given twice keeps the position of its first occurrence and
// the value of its last.
//
// A failure's message is the fault's description followed by
// " at line L column C". Lines and columns count from 1, columns in bytes;
// the position is that of the byte at which the fault shows, and at the end
// of the text that of the last byte (an empty text, which has none, reports
// column 0).
#pragma once

#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace orvo::json {

inline constexpr int max_nesting = 128;

Result<Value> read(std::string_view text);

}  // namespace orvo::json
