// Digit record, reading: "sd_clean_record", the record of a cleaning run
// written as a digit text whose layout depends on its length.
#include <cstdint>
#include <optional>
#include <string>

#include "adapter/conversions_internal.h"
#include "base/utf8.h"

namespace orvo::adapter::conversion {

namespace {

// A piece [from, to) of the record, or nothing when the record is too short
// for it.
struct Piece {
  std::size_t from = 0;
  std::size_t to = 0;
  bool present = false;
};

constexpr Piece piece(std::size_t from, std::size_t to) { return {from, to, true}; }

struct Layout {
  Piece record_time;
  Piece clean_time;
  Piece clean_area;
  Piece map_id;
};

// Positions count bytes, like every field of the conversions.
Layout layout_for(std::size_t n) {
  if (n == 6) return {{}, piece(0, 3), piece(3, 6), {}};
  if (n == 11) return {{}, piece(0, 3), piece(3, 6), piece(6, 11)};
  if (n < 12) return {};
  if (n < 15) return {piece(0, 12), {}, {}, {}};
  if (n < 18) return {piece(0, 12), piece(12, 15), {}, {}};
  if (n < 23) return {piece(0, 12), piece(12, 15), piece(15, 18), {}};
  return {piece(0, 12), piece(12, 15), piece(15, 18), piece(18, 23)};
}

// A piece as text. A cut can fall inside a multi-byte character of a text
// that is not all digits; each byte that does not start a well-formed
// character then becomes U+FFFD, so the answer stays UTF-8.
Value text_piece(std::string_view text, const Piece& p) {
  if (!p.present) return Value("");
  std::string_view bytes = text.substr(p.from, p.to - p.from);
  if (valid_utf8(bytes)) return Value(bytes);
  std::string repaired;
  for (std::size_t at = 0; at < bytes.size();) {
    const DecodedChar c = decode_utf8(bytes, at);
    if (c.size == 0) {
      repaired.append("\xEF\xBF\xBD");
      ++at;
    } else {
      repaired.append(bytes.substr(at, c.size));
      at += c.size;
    }
  }
  return Value(repaired);
}

// An optional "+" or "-", then one or more decimal digits.
std::optional<std::int64_t> signed_decimal(std::string_view text, const Piece& p) {
  if (!p.present) return std::nullopt;
  std::string_view s = text.substr(p.from, p.to - p.from);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');  // at most three characters: no overflow
  }
  return negative ? -value : value;
}

}  // namespace

Result<Value> read_clean_record(const Value& raw, const Value&, const Value&) {
  std::string_view text = text_of(raw);
  const Layout layout = layout_for(text.size());
  auto clean_time = signed_decimal(text, layout.clean_time);
  if (!clean_time) return fail("invalid clean time");
  auto clean_area = signed_decimal(text, layout.clean_area);
  if (!clean_area) return fail("invalid area");
  Value out = Value::object(4);
  out.append_new("record_time", text_piece(text, layout.record_time));
  out.append_new("clean_time", Value(*clean_time));
  out.append_new("clean_area", Value(*clean_area));
  out.append_new("map_id", text_piece(text, layout.map_id));
  return spaced_json_text(std::move(out), KeepList::electricity);
}

}  // namespace orvo::adapter::conversion
