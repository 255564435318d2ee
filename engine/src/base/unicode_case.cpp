#include "base/unicode_case.h"

#include <algorithm>

#include "base/unicode_case_tables.h"
#include "base/utf8.h"

namespace orvo {

namespace {

using unicode_case::DeltaRange;
using unicode_case::FullMapping;
using unicode_case::PropertyRange;

constexpr char32_t capital_sigma = 0x03A3;
constexpr char32_t small_sigma = 0x03C3;
constexpr char32_t final_sigma = 0x03C2;

// The single-character mapping of `c` through sorted delta ranges, or `c`.
char32_t map_single(std::span<const DeltaRange> ranges, char32_t c) {
  // The last range that starts at or before c is the only one that can hold it.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t x, const DeltaRange& r) { return x < r.first; });
  if (it == ranges.begin()) return c;
  const DeltaRange& r = *(it - 1);
  if (c > r.last || (c - r.first) % r.stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + r.delta);
}

const FullMapping* find_full(std::span<const FullMapping> table, char32_t c) {
  auto it = std::lower_bound(table.begin(), table.end(), c,
                             [](const FullMapping& m, char32_t x) { return m.code_point < x; });
  return it != table.end() && it->code_point == c ? &*it : nullptr;
}

enum class Direction { lower, upper };

void append_mapped(std::string& out, Direction direction, char32_t c) {
  if (c < 0x80) {
    // ASCII needs no table; this keeps the common case fast.
    if (direction == Direction::lower && c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (direction == Direction::upper && c >= 'a' && c <= 'z') c -= 'a' - 'A';
    out.push_back(static_cast<char>(c));
    return;
  }
  const bool lower = direction == Direction::lower;
  if (const FullMapping* m =
          find_full(lower ? unicode_case::lower_full : unicode_case::upper_full, c)) {
    for (char32_t x : m->mapping)
      if (x != 0) append_utf8(out, x);
    return;
  }
  append_utf8(out, map_single(lower ? unicode_case::lower_ranges : unicode_case::upper_ranges, c));
}

bool in_ranges(std::span<const PropertyRange> ranges, char32_t c) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t x, const PropertyRange& r) { return x < r.first; });
  return it != ranges.begin() && c <= (it - 1)->last;
}

// Whether, skipping case-ignorable characters, the text before byte `end`
// reaches a cased character. A character that is both cased and
// case-ignorable (a modifier letter such as U+02B0) counts as the cased
// one: that is how the Final_Sigma condition is written,
// \p{cased} (\p{case-ignorable})* before Σ.
bool cased_before(std::string_view text, std::size_t end) {
  while (end > 0) {
    const DecodedChar d = decode_utf8_before(text, end);
    if (d.size == 0) return false;
    if (is_cased(d.code_point)) return true;
    if (!is_case_ignorable(d.code_point)) return false;
    end -= d.size;
  }
  return false;
}

// The same forwards from byte `pos`: (\p{case-ignorable})* \p{cased} after Σ.
bool cased_after(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const DecodedChar d = decode_utf8(text, pos);
    if (d.size == 0) return false;
    if (is_cased(d.code_point)) return true;
    if (!is_case_ignorable(d.code_point)) return false;
    pos += d.size;
  }
  return false;
}

}  // namespace

bool is_cased(char32_t c) noexcept { return in_ranges(unicode_case::cased, c); }

bool is_case_ignorable(char32_t c) noexcept { return in_ranges(unicode_case::case_ignorable, c); }

void append_upper_full(std::string& out, char32_t c) { append_mapped(out, Direction::upper, c); }

void append_lower_full(std::string& out, char32_t c) { append_mapped(out, Direction::lower, c); }

std::string to_upper_full_char(char32_t c) {
  std::string out;
  append_upper_full(out, c);
  return out;
}

std::string to_lower_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      append_lower_full(out, byte);
      ++i;
      continue;
    }
    const DecodedChar d = decode_utf8(text, i);
    if (d.size == 0) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    if (d.code_point == capital_sigma) {
      // Lowercasing a whole text applies the Final_Sigma condition of the
      // Unicode standard, the one conditional mapping that does not depend
      // on a language: Σ that ends a word (a cased letter before it and none
      // after it, case-ignorable characters such as apostrophes and
      // combining marks skipped on both sides) becomes ς, any other Σ σ.
      // "ΟΔΟΣ" gives "οδος" with ς; "Σ" alone gives "σ".
      const bool word_final = cased_before(text, i) && !cased_after(text, i + d.size);
      append_utf8(out, word_final ? final_sigma : small_sigma);
    } else {
      append_lower_full(out, d.code_point);
    }
    i += d.size;
  }
  return out;
}

std::string capitalize(std::string_view text) {
  if (text.empty()) return {};
  std::string out;
  out.reserve(text.size() + 2);
  const DecodedChar first = decode_utf8(text, 0);
  std::size_t rest;
  if (first.size == 0) {
    out.push_back(text[0]);
    rest = 1;
  } else {
    append_upper_full(out, first.code_point);
    rest = first.size;
  }
  // The rest is lowercased as a text of its own, so a Σ in it is judged by
  // what follows the first character: "ΑΣ" gives "Ασ", "ΑΒΣ" gives "Αβς".
  out += to_lower_full(text.substr(rest));
  return out;
}

}  // namespace orvo
