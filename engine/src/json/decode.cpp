/*
 * Turns JSON scalars into C++ types and words the messages for input that does not fit. The
 * conversions test the kind of the value first, then its range, and report a failure as a decode
 * error whose text comes from invalid_type or invalid_value. Both of these describe the found
 * value through unexpected(), and the field and variant messages share one list format, so the
 * wording stays the same for every record.
 */
#include "json/decode.h"

#include <cmath>
#include <limits>

#include "json/writer.h"

namespace orvo::json::decode {

std::string unexpected(const Value& v) {
  std::string out;
  switch (v.tag()) {
    case Value::Tag::null:
      return "null";
    case Value::Tag::false_:
      return "boolean `false`";
    case Value::Tag::true_:
      return "boolean `true`";
    // Both integer kinds read alike, so a message does not show how the number is stored.
    case Value::Tag::uint_:
    case Value::Tag::int_:
      out = "integer `";
      write(v, out);
      out.push_back('`');
      return out;
    case Value::Tag::float_:
      out = "floating point `";
      write(v, out);
      out.push_back('`');
      return out;
    case Value::Tag::short_string:
    case Value::Tag::long_string:
      out = "string ";
      // write_string supplies the quotes itself, unlike the backquotes added by hand for numbers.
      write_string(v.as_string(), out);
      return out;
    case Value::Tag::array:
      return "sequence";
    case Value::Tag::object:
      return "map";
  }
  return out;
}

std::string invalid_type(const Value& v, std::string_view expected) {
  std::string out = "invalid type: " + unexpected(v) + ", expected ";
  out.append(expected);
  return out;
}

// For a value of the right kind that does not fit, such as 300 digits' worth of range aside, -1
// for a u32: "invalid value: integer `-1`, expected u32".
std::string invalid_value(const Value& v, std::string_view expected) {
  std::string out = "invalid value: " + unexpected(v) + ", expected ";
  out.append(expected);
  return out;
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  std::string out = "invalid length " + std::to_string(length) + ", expected ";
  out.append(expected);
  return out;
}

namespace {

std::string quoted(std::string_view name) {
  std::string out = "`";
  out.append(name);
  out.push_back('`');
  return out;
}

std::string unknown(std::string_view what, std::string_view name,
                    std::span<const std::string_view> expected, std::string_view none) {
  std::string out = "unknown ";
  out.append(what);
  out.append(" ");
  out += quoted(name);
  // With no names to offer, name_list would leave a bare "one of ", so the caller's `none` text
  // stands in.
  if (expected.empty()) {
    out.append(", ");
    out.append(none);
  } else {
    out.append(", expected ");
    out += name_list(expected);
  }
  return out;
}

}  // namespace

std::string missing_field(std::string_view name) { return "missing field " + quoted(name); }

std::string duplicate_field(std::string_view name) { return "duplicate field " + quoted(name); }

std::string unknown_field(std::string_view name, std::span<const std::string_view> expected) {
  return unknown("field", name, expected, "there are no fields");
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
  return unknown("variant", name, expected, "there are no variants");
}

std::string name_list(std::span<const std::string_view> names) {
  if (names.size() == 1) return quoted(names[0]);
  if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
  // Reached with three or more names; an empty list would also end here, which unknown() prevents
  // for its own calls.
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out.append(", ");
    out += quoted(names[i]);
  }
  return out;
}

namespace {

// An integer of either kind, checked against [lo, hi], else the decoder's
// message naming `expected`.
template <class T>
Result<T> to_integer(const Value& v, std::string_view expected) {
  if (v.is_uint()) {
    // Compared as unsigned 64-bit, so nothing is narrowed before the check: 2147483648 is refused
    // for an i32, 2147483647 passes.
    if (v.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return fail(ErrorKind::decode, invalid_value(v, expected));
    return static_cast<T>(v.as_uint());
  }
  if (v.is_int()) {
    if constexpr (std::is_unsigned_v<T>) {
      // This integer kind holds negative numbers, so no unsigned target can take one. It is the
      // value that is refused, not the type.
      return fail(ErrorKind::decode, invalid_value(v, expected));
    } else {
      // Being negative, the number can only miss the lower bound; -2147483649 fails for an i32.
      if (v.as_int() < static_cast<std::int64_t>(std::numeric_limits<T>::min()))
        return fail(ErrorKind::decode, invalid_value(v, expected));
      return static_cast<T>(v.as_int());
    }
  }
  // Floats end here too, whatever their value, since they are never rounded or cut to an integer.
  return fail(ErrorKind::decode, invalid_type(v, expected));
}

}  // namespace

Result<std::uint32_t> to_u32(const Value& v) { return to_integer<std::uint32_t>(v, "u32"); }
Result<std::uint64_t> to_u64(const Value& v) { return to_integer<std::uint64_t>(v, "u64"); }
Result<std::int32_t> to_i32(const Value& v) { return to_integer<std::int32_t>(v, "i32"); }
Result<std::int64_t> to_i64(const Value& v) { return to_integer<std::int64_t>(v, "i64"); }

// Integers are accepted as well, but a double cannot hold every one beyond 2^53, so
// 9007199254740993 loses its last digit's precision.
Result<double> to_f64(const Value& v) {
  if (v.is_number()) return v.number_as_double();
  return fail(ErrorKind::decode, invalid_type(v, "f64"));
}

// Strict, unlike truthiness(): 0, 1 or a text is an invalid type here.
Result<bool> to_bool(const Value& v) {
  if (v.is_bool()) return v.as_bool();
  return fail(ErrorKind::decode, invalid_type(v, "a boolean"));
}

Result<std::string> to_string(const Value& v) {
  if (v.is_string()) return std::string(v.as_string());
  return fail(ErrorKind::decode, invalid_type(v, "a string"));
}

namespace detail {

// Gives the expectation for a record in array form that is too short: the name "struct Request"
// with two fields becomes "struct Request with 2 elements".
std::string expected_struct_elements(const Record& record) {
  std::size_t n = record.fields.size();
  return std::string(record.name) + " with " + std::to_string(n) +
         (n == 1 ? " element" : " elements");
}

}  // namespace detail

}  // namespace orvo::json::decode
