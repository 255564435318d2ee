#include "base/hex.h"

#include <utility>

#include "base/utf8.h"

namespace orvo {

bool is_white_space(char32_t c) noexcept {
  // The White_Space property of PropList.txt, unchanged since Unicode 6.3
  // removed U+180E. U+200B (zero width space) and U+FEFF are not in it.
  static constexpr std::pair<char32_t, char32_t> white_space[] = {
      {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
      {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
  };
  for (const auto& [first, last] : white_space)
    if (c >= first && c <= last) return true;
  return false;
}

std::optional<std::string> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_digit(text[i]);
    const int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

std::optional<std::string> hex_decode_lenient(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const DecodedChar d = decode_utf8(text, i);
    if (d.size == 0) return std::nullopt;
    if (!is_white_space(d.code_point)) kept.append(text, i, d.size);
    i += d.size;
  }
  // A non-ASCII character that is not white space stays in `kept` and makes
  // hex_decode fail, as it must.
  return hex_decode(kept);
}

std::string hex_encode_lower(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

}  // namespace orvo
