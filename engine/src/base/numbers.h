// Number helpers shared by the reader, the value functions and the
// arithmetic of the engine. All of them are independent of the C locale.
#pragma once

#include <optional>
#include <string_view>

namespace orvo {

// The double nearest to a decimal literal already known to be well formed
// ([-]digits[.digits][e[+-]digits], or with the point first or last). A value
// too large gives an infinity of its sign, one too small a zero of its sign.
double decimal_to_double(std::string_view literal) noexcept;

// A floating-point literal as a whole text, without trimming: an optional
// sign, then digits with an optional point and exponent (at least one digit
// before or after the point), or one of the words inf, infinity and nan in
// any letter case. Nothing when the text is not such a literal.
std::optional<double> parse_float_literal(std::string_view text) noexcept;

// 10 raised to `exponent`, correctly rounded (0 or infinity when out of the
// range of a double). The same on every platform, unlike a library pow.
double power_of_ten(double exponent) noexcept;

// Rounds to the nearest integer, ties to the even neighbour; keeps the sign
// of zero (-0.5 gives -0.0).
double round_half_even(double d) noexcept;

}  // namespace orvo
