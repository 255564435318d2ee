/*
 * Turns big-endian 16-bit units into UTF-8 in one pass, giving up the whole result at the first
 * unpaired surrogate.
 */
#include "base/utf16.h"

#include "base/utf8.h"

namespace orvo {

std::optional<std::string> utf16be_to_utf8(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t units = bytes.size() / 2;
  auto unit = [p](std::size_t i) -> char32_t { return (char32_t{p[2 * i]} << 8) | p[2 * i + 1]; };
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = unit(i);
    if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;  // low surrogate without a high one
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == units) return std::nullopt;
      const char32_t low = unit(i + 1);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The
      // extra step of i then passes the low half, which the next round would refuse as lone.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace orvo
