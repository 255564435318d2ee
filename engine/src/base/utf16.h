// UTF-16 text carried in bytes, as some devices report their names and
// messages.
//
// Promises: utf16be_to_utf8 reads the bytes as 16-bit code units, most
// significant byte first, and gives the UTF-8 form of the text. It gives
// nothing for an odd number of bytes and for any surrogate that is not part
// of a high-low pair (a lone low surrogate, a high surrogate at the end or
// followed by anything but a low surrogate). U+0000 is kept as a character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvo {

std::optional<std::string> utf16be_to_utf8(std::string_view bytes);

}  // namespace orvo
