// The floating-point conversions of <charconv> for the WebAssembly build.
//
// The C++ library that comes with the WebAssembly toolchain reads and writes
// integers with std::from_chars and std::to_chars but has no floating-point
// overloads. This header, included before every engine source of that build
// only, supplies the four overloads the engine calls, with the results of the
// native library's: the shortest text that reads back as the same double
// (the closest one when several are that short), in scientific or fixed form;
// the exact decimal expansion at a given precision in fixed form; and the
// double nearest to a decimal text.
//
// The C library below it formats and reads doubles exactly (printf rounds
// the exact binary value, strtod rounds correctly), so the shortest form is
// the smallest precision whose correctly rounded text reads back unchanged.
// A whole number whose shortest form has fewer digits than its integer part
// is written in fixed form with every digit of its exact value, as the native
// library does (12300000000000001048576, not 12300000000000000000000).
#pragma once

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace std {

namespace orvo_wasm {

// Copies `text` (with its terminating NUL) to [first, last); fails when it
// does not fit.
inline to_chars_result copy_out(char* first, char* last, const char* text, int length) {
  if (length < 0 || last - first < length) return {last, errc::value_too_large};
  std::memcpy(first, text, static_cast<size_t>(length));
  return {first + length, errc()};
}

// The text of a non-finite value, as the native library writes it.
inline const char* non_finite(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  return value < 0 ? "-inf" : "inf";
}

// The shortest scientific text of a finite value ("1.5e+00"), in `out` (at
// least 32 bytes); returns its length.
inline int shortest_scientific(double value, char* out) {
  int length = 0;
  for (int precision = 0; precision < 17; ++precision) {
    length = std::snprintf(out, 32, "%.*e", precision, value);
    if (std::strtod(out, nullptr) == value) return length;
  }
  return std::snprintf(out, 32, "%.16e", value);
}

}  // namespace orvo_wasm

inline to_chars_result to_chars(char* first, char* last, double value, chars_format fmt) {
  if (!std::isfinite(value)) {
    const char* text = orvo_wasm::non_finite(value);
    return orvo_wasm::copy_out(first, last, text, static_cast<int>(std::strlen(text)));
  }
  char sci[32];
  int length = orvo_wasm::shortest_scientific(value, sci);
  if (fmt != chars_format::fixed) return orvo_wasm::copy_out(first, last, sci, length);

  // The digits and the decimal exponent of the shortest form.
  const char* p = sci;
  bool negative = *p == '-';
  if (negative) ++p;
  char digits[20];
  int count = 0;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[count++] = *p;
  int exponent = std::atoi(p + 1);
  while (count > 1 && digits[count - 1] == '0') --count;
  if (value != 0 && exponent - (count - 1) >= 0) {
    // A whole number: every digit of its exact value.
    char whole[400];
    int n = std::snprintf(whole, sizeof whole, "%.0f", value);
    return orvo_wasm::copy_out(first, last, whole, n);
  }
  char text[400];
  int n = 0;
  if (negative) text[n++] = '-';
  if (exponent >= 0) {
    for (int i = 0; i <= exponent; ++i) text[n++] = i < count ? digits[i] : '0';
    if (exponent + 1 < count) {
      text[n++] = '.';
      for (int i = exponent + 1; i < count; ++i) text[n++] = digits[i];
    }
  } else {
    text[n++] = '0';
    text[n++] = '.';
    for (int i = -1; i > exponent; --i) text[n++] = '0';
    for (int i = 0; i < count; ++i) text[n++] = digits[i];
  }
  return orvo_wasm::copy_out(first, last, text, n);
}

inline to_chars_result to_chars(char* first, char* last, double value, chars_format fmt, int precision) {
  if (!std::isfinite(value)) {
    const char* text = orvo_wasm::non_finite(value);
    return orvo_wasm::copy_out(first, last, text, static_cast<int>(std::strlen(text)));
  }
  if (precision < 0) precision = 6;
  const char* format = fmt == chars_format::fixed ? "%.*f" : fmt == chars_format::scientific ? "%.*e" : "%.*g";
  int length = std::snprintf(nullptr, 0, format, precision, value);
  if (length < 0 || last - first < length) return {last, errc::value_too_large};
  // snprintf writes a terminating NUL that the range may have no room for.
  char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (buffer == nullptr) return {last, errc::value_too_large};
  std::snprintf(buffer, static_cast<size_t>(length) + 1, format, precision, value);
  to_chars_result result = orvo_wasm::copy_out(first, last, buffer, length);
  std::free(buffer);
  return result;
}

// Reads [-]digits[.digits][e[+-]digits], or inf, infinity, nan, nan(...) in
// any case; no leading space or plus sign. A value beyond the range of a
// double, or a non-zero one below its smallest, is out of range and leaves
// `value` as it was.
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format fmt = chars_format::general) {
  (void)fmt;
  const char* p = first;
  if (p != last && *p == '-') ++p;
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  auto starts = [&](const char* at, const char* word) {
    size_t n = std::strlen(word);
    if (static_cast<size_t>(last - at) < n) return false;
    for (size_t i = 0; i < n; ++i)
      if (lower(at[i]) != word[i]) return false;
    return true;
  };
  if (starts(p, "inf")) {
    const char* end = p + (starts(p, "infinity") ? 8 : 3);
    value = *first == '-' ? -HUGE_VAL : HUGE_VAL;
    return {end, errc()};
  }
  if (starts(p, "nan")) {
    const char* end = p + 3;
    if (end != last && *end == '(') {
      const char* q = end + 1;
      while (q != last && (*q == '_' || (*q >= '0' && *q <= '9') || (lower(*q) >= 'a' && lower(*q) <= 'z'))) ++q;
      if (q != last && *q == ')') end = q + 1;
    }
    value = *first == '-' ? -std::nan("") : std::nan("");
    return {end, errc()};
  }
  bool nonzero = false;
  int digit_count = 0;
  auto read_digits = [&] {
    for (; p != last && *p >= '0' && *p <= '9'; ++p) {
      nonzero |= *p != '0';
      ++digit_count;
    }
  };
  read_digits();
  if (p != last && *p == '.') {
    ++p;
    read_digits();
  }
  if (digit_count == 0) return {first, errc::invalid_argument};
  if (p != last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q != last && (*q == '+' || *q == '-')) ++q;
    if (q != last && *q >= '0' && *q <= '9') {
      while (q != last && *q >= '0' && *q <= '9') ++q;
      p = q;
    }
  }
  // strtod needs a terminated text; long ones (thousands of digits) are rare.
  size_t length = static_cast<size_t>(p - first);
  char small[128];
  char* text = length < sizeof small ? small : static_cast<char*>(std::malloc(length + 1));
  if (text == nullptr) return {first, errc::not_enough_memory};
  std::memcpy(text, first, length);
  text[length] = '\0';
  double read = std::strtod(text, nullptr);
  if (text != small) std::free(text);
  if (std::isinf(read) || (read == 0 && nonzero)) return {p, errc::result_out_of_range};
  value = read;
  return {p, errc()};
}

}  // namespace std
