/*
 * Turns decimal text into doubles, computes powers of ten and rounds ties to even.
 * parse_float_literal checks the grammar itself and passes the unsigned text to decimal_to_double,
 * which power_of_ten also reaches by composing a literal. std::from_chars does the conversion;
 * exceeds_double settles a result out of range.
 */
#include "base/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace orvo {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a literal that does not fit a double is too large rather than too
// small: the decimal exponent of its first significant digit is not negative.
bool exceeds_double(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  long long exponent = 0;
  bool seen_nonzero = false;
  for (; i < s.size() && is_digit(s[i]); ++i) {
    if (seen_nonzero) ++exponent;
    else if (s[i] != '0') seen_nonzero = true;
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && is_digit(s[i]); ++i) {
      if (!seen_nonzero) {
        // The first nonzero digit after the point counts too, so "0.001e5" reaches -3 here and 2
        // once the written exponent is added.
        --exponent;
        if (s[i] != '0') seen_nonzero = true;
      }
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool minus = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Stops growing at nine digits, so that a very long exponent cannot overflow.
    long long written = 0;
    for (; i < s.size() && is_digit(s[i]); ++i)
      if (written < 100000000) written = written * 10 + (s[i] - '0');
    exponent += minus ? -written : written;
  }
  return seen_nonzero && exponent >= 0;
}

// b must be given in lower case, since only a is folded.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

double decimal_to_double(std::string_view literal) noexcept {
  bool negative = !literal.empty() && literal[0] == '-';
  std::string_view body = literal;
  // std::from_chars takes no leading plus, so the sign is cut off here and put back at the end,
  // which also turns "-0" into negative zero.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  double d = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
  (void)ptr;
  // On this error from_chars leaves d unchanged and does not tell too large from too small, so the
  // text has to decide.
  if (ec == std::errc::result_out_of_range)
    d = exceeds_double(body) ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -d : d;
}

std::optional<double> parse_float_literal(std::string_view text) noexcept {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  // A sign before nan is accepted and dropped.
  if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  // Trailing characters must be refused here, because decimal_to_double ignores where the
  // conversion stopped.
  if (i != body.size()) return std::nullopt;
  double d = decimal_to_double(body);
  return negative ? -d : d;
}

double power_of_ten(double exponent) noexcept {
  if (std::isnan(exponent)) return exponent;
  if (exponent != std::trunc(exponent)) return std::pow(10.0, exponent);
  if (exponent > 400) return std::numeric_limits<double>::infinity();
  if (exponent < -400) return 0.0;
  // The range checks above keep the text within "1e-400", six characters, and the cast to int
  // defined.
  char literal[8] = {'1', 'e'};
  auto written = std::to_chars(literal + 2, literal + sizeof literal, static_cast<int>(exponent));
  return decimal_to_double(std::string_view(literal, static_cast<std::size_t>(written.ptr - literal)));
}

double round_half_even(double d) noexcept {
  double floor = std::floor(d);
  // 2.5 has the even floor 2 and stays there; 3.5 has the odd floor 3 and goes up to 4.
  double diff = d - floor;
  double r = floor;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(floor, 2.0) != 0.0)) r = floor + 1.0;
  return r == 0.0 ? std::copysign(0.0, d) : r;
}

}  // namespace orvo
