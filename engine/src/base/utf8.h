// UTF-8 helpers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvo {

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool valid_utf8(std::string_view bytes) noexcept;

// The number of Unicode scalar values in valid UTF-8.
std::size_t utf8_length(std::string_view text) noexcept;

// One scalar value read from UTF-8: the value and the number of bytes it
// took. A size of 0 means the bytes at that position are not a well-formed
// sequence (or the position is at the end); the value is then U+FFFD.
struct DecodedChar {
  char32_t code_point;
  std::size_t size;
};

// Decodes the scalar value that starts at byte `pos` of `text`, with the
// same rules as valid_utf8.
DecodedChar decode_utf8(std::string_view text, std::size_t pos) noexcept;

// Decodes the scalar value that ends just before byte `end` of `text`
// (end > 0); size 0 when the bytes before `end` are not a well-formed
// sequence ending there.
DecodedChar decode_utf8_before(std::string_view text, std::size_t end) noexcept;

// Appends the UTF-8 form of a scalar value (no surrogate, at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace orvo
