// Base64 with the standard alphabet (RFC 4648: A-Z, a-z, 0-9, "+", "/") and
// canonical padding, for device payloads and their conversions.
//
// Promises:
// - base64_decode accepts exactly the canonical encodings: a length that is a
//   multiple of 4, "=" only as the one or two final padding characters the
//   data length requires, and zero in the unused low bits of the last data
//   character. Anything else gives nothing; the empty text gives no bytes.
// - base64_decode_lenient first drops every character outside the alphabet
//   and "=" (line breaks, blanks, any other byte), then decodes the rest as
//   base64_decode does. This is how device payloads are read.
// - base64_encode writes the canonical, padded form, so that
//   base64_decode(base64_encode(b)) == b for all bytes b.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvo {

std::optional<std::string> base64_decode(std::string_view text);

std::optional<std::string> base64_decode_lenient(std::string_view text);

std::string base64_encode(std::string_view bytes);

}  // namespace orvo
