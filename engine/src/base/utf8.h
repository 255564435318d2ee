// UTF-8 helpers.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvo {

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool valid_utf8(std::string_view bytes) noexcept;

// The number of Unicode scalar values in valid UTF-8.
std::size_t utf8_length(std::string_view text) noexcept;

}  // namespace orvo
