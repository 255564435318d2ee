/*
 * Checks, counts, decodes and appends UTF-8, keeping no state between calls. Checking and forward
 * decoding apply the same lead-byte classes and second-byte bounds, so a change to one must be
 * made in the other. Backward decoding only finds a candidate lead byte and leaves the judgement
 * to the forward decoder. Counting and appending check nothing and rely on valid input.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace orvo {

bool valid_utf8(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* end = p + bytes.size();
  while (p != end) {
    // ASCII runs 32 bytes at a time, then eight.
    while (end - p >= 32) {
      std::uint64_t words[4];
      // memcpy reads the words without needing p to be aligned, and the top-bit mask works in
      // either byte order. A block with a non-ASCII byte leaves p in place for the narrower steps
      // below.
      std::memcpy(words, p, 32);
      if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) != 0) break;
      p += 32;
    }
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
      p += 8;
    }
    // The eight-byte loop may have taken the last bytes, and *p must not be read at the end.
    if (p == end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;        // no overlong forms
      else if (c == 0xED) hi = 0x9F;   // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;        // no overlong forms
      else if (c == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
    } else {
      return false;
    }
    // need counts continuation bytes only, so need + 1 bytes must remain: a final E2 82 has 2 left
    // with need 2 and fails before p[2] is read.
    if (static_cast<std::size_t>(end - p) <= need) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (std::size_t i = 2; i <= need; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    p += need + 1;
  }
  return true;
}

std::size_t utf8_length(std::string_view text) noexcept {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

DecodedChar decode_utf8(std::string_view text, std::size_t pos) noexcept {
  constexpr DecodedChar invalid{0xFFFD, 0};
  if (pos >= text.size()) return invalid;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const std::size_t left = text.size() - pos;
  unsigned char c = p[0];
  if (c < 0x80) return {c, 1};
  std::size_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte, as in valid_utf8
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    else if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    else if (c == 0xF4) hi = 0x8F;
  } else {
    return invalid;
  }
  if (left <= need || p[1] < lo || p[1] > hi) return invalid;
  for (std::size_t i = 1; i <= need; ++i) {
    if ((p[i] & 0xC0) != 0x80) return invalid;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  return {cp, need + 1};
}

DecodedChar decode_utf8_before(std::string_view text, std::size_t end) noexcept {
  // A sequence is at most four bytes: step back over continuation bytes to
  // its lead byte, then read forward and check it ends exactly at `end`.
  std::size_t start = end;
  do {
    // Four steps back without a lead byte end the search, so a long run of continuation bytes
    // costs no more than a short one.
    if (start == 0 || end - start == 4) return {0xFFFD, 0};
    --start;
  } while ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80);
  DecodedChar d = decode_utf8(text, start);
  // Refuses stray continuation bytes after a complete character: for 41 80 the walk stops at 41,
  // which decodes to size 1, not 2. A malformed sequence has size 0 and never matches either.
  if (d.size != end - start) return {0xFFFD, 0};
  return d;
}

// The branch limits are the first values that no longer fit 7, 11 and 16 bits, so the shortest
// form is written, the only one valid_utf8 accepts.
void append_utf8(std::string& out, char32_t code_point) {
  char buf[4];
  std::size_t n;
  if (code_point < 0x80) {
    buf[0] = static_cast<char>(code_point);
    n = 1;
  } else if (code_point < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (code_point >> 6));
    buf[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    n = 2;
  } else if (code_point < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (code_point >> 12));
    buf[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (code_point >> 18));
    buf[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (code_point & 0x3F));
    n = 4;
  }
  out.append(buf, n);
}

}  // namespace orvo
