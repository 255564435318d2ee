/*
 * Converts between bytes and Base64 text, four characters for every three bytes. A table built at
 * compile time gives each character its value or a marker, and both decoders rely on it. The
 * lenient decoder only filters its input and then hands it to the strict one, so length, padding
 * and leftover bits are judged on what remains.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace orvo {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both markers lie above 63, the largest sextet, so the decoder's single test against 64 refuses
// either one where data is expected.
constexpr std::uint8_t not_base64 = 0xFF;
constexpr std::uint8_t padding = 0xFE;

// The 6-bit value of each alphabet character, `padding` for "=" and
// `not_base64` for every other byte.
constexpr std::array<std::uint8_t, 256> make_sextets() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = not_base64;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
  t['='] = padding;
  return t;
}

constexpr std::array<std::uint8_t, 256> sextets = make_sextets();

// The cast is needed because char may be signed, and a byte from 0x80 up would then give a
// negative index.
std::uint8_t sextet(char c) { return sextets[static_cast<unsigned char>(c)]; }

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint8_t s[4];
    for (std::size_t k = 0; k < 4; ++k) s[k] = sextet(text[i + k]);
    const bool last = i + 4 == text.size();
    // Data characters in this quad: 4, or in the last quad 3 before "=" or
    // 2 before "==". "=" anywhere else, and a lone "=" padding a quad of
    // one data character, are not canonical.
    std::size_t data = 4;
    if (last && s[3] == padding) data = s[2] == padding ? 2 : 3;
    for (std::size_t k = 0; k < 4; ++k) {
      const bool want_padding = k >= data;
      if (want_padding ? s[k] != padding : s[k] >= 64) return std::nullopt;
    }
    // Padded positions contribute zero, which keeps the padding marker out of the bits. "QQ==" has
    // sextets 16 and 16, giving 0x410000 and so the one byte 0x41.
    const std::uint32_t bits = (std::uint32_t{s[0]} << 18) | (std::uint32_t{s[1]} << 12) |
                               (data > 2 ? std::uint32_t{s[2]} << 6 : 0) |
                               (data > 3 ? std::uint32_t{s[3]} : 0);
    out.push_back(static_cast<char>(bits >> 16));
    if (data == 2) {
      // For example, "QR==" gives 0x411000, whose low 16 bits are not zero, so it is refused
      // rather than read as a second spelling of 0x41.
      if ((bits & 0xFFFF) != 0) return std::nullopt;  // unused low bits of the second character
      continue;
    }
    out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (data == 3) {
      if ((bits & 0xFF) != 0) return std::nullopt;  // unused low bits of the third character
      continue;
    }
    out.push_back(static_cast<char>(bits & 0xFF));
  }
  return out;
}

std::optional<std::string> base64_decode_lenient(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  // "=" is kept wherever it stands, so joined texts such as "QQ==QQ==" still fail in the strict
  // decoder.
  for (char c : text)
    if (sextet(c) != not_base64) kept.push_back(c);
  return base64_decode(kept);
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole quads: 4 bytes need 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t bits =
        (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
    out.push_back(alphabet[bits >> 18]);
    out.push_back(alphabet[(bits >> 12) & 0x3F]);
    out.push_back(alphabet[(bits >> 6) & 0x3F]);
    out.push_back(alphabet[bits & 0x3F]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // A missing second byte counts as zero, which leaves the unused low bits zero as the decoder
    // demands.
    const std::uint32_t bits =
        (std::uint32_t{p[i]} << 16) | (rest == 2 ? std::uint32_t{p[i + 1]} << 8 : 0);
    out.push_back(alphabet[bits >> 18]);
    out.push_back(alphabet[(bits >> 12) & 0x3F]);
    out.push_back(rest == 2 ? alphabet[(bits >> 6) & 0x3F] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace orvo
