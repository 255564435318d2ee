// Hexadecimal byte texts, for device payloads and colour values.
//
// Promises:
// - hex_decode accepts an even number of hexadecimal digits (0-9, a-f, A-F),
//   each pair giving one byte, most significant digit first; anything else
//   gives nothing. The empty text gives no bytes.
// - hex_decode_lenient first removes every character with the Unicode
//   White_Space property (tab, line feed, vertical tab, form feed, carriage
//   return, space, U+0085, no-break space, U+1680, U+2000 to U+200A, U+2028,
//   U+2029, U+202F, U+205F, ideographic space), then decodes the rest as
//   hex_decode does. Text that is not well-formed UTF-8 gives nothing.
// - hex_encode_lower writes two lower-case digits per byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvo {

// The value of one hexadecimal digit (0-9, a-f, A-F), or -1 for any other
// character.
constexpr int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> hex_decode(std::string_view text);

std::optional<std::string> hex_decode_lenient(std::string_view text);

std::string hex_encode_lower(std::string_view bytes);

// Whether a scalar value has the Unicode White_Space property.
bool is_white_space(char32_t code_point) noexcept;

}  // namespace orvo
