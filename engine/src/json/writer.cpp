#include "json/writer.h"

#include <charconv>
#include <cstring>

namespace orvo::json {

namespace {

// Escape of each byte: 0 none, otherwise the character after the backslash
// ('u' for the \u00xx form).
struct Escapes {
  char escape[256] = {};
  constexpr Escapes() {
    for (int c = 0; c < 0x20; ++c) escape[c] = 'u';
    escape[static_cast<unsigned char>('\b')] = 'b';
    escape[static_cast<unsigned char>('\t')] = 't';
    escape[static_cast<unsigned char>('\n')] = 'n';
    escape[static_cast<unsigned char>('\f')] = 'f';
    escape[static_cast<unsigned char>('\r')] = 'r';
    escape[static_cast<unsigned char>('"')] = '"';
    escape[static_cast<unsigned char>('\\')] = '\\';
  }
};
constexpr Escapes escapes;

void write_value(const Value& v, std::string& out) {
  switch (v.tag()) {
    case Value::Tag::null:
      out.append("null", 4);
      return;
    case Value::Tag::false_:
      out.append("false", 5);
      return;
    case Value::Tag::true_:
      out.append("true", 4);
      return;
    case Value::Tag::uint_: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.as_uint());
      out.append(buf, r.ptr);
      return;
    }
    case Value::Tag::int_: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.as_int());
      out.append(buf, r.ptr);
      return;
    }
    case Value::Tag::float_:
      write_double(v.as_float(), out);
      return;
    case Value::Tag::short_string:
    case Value::Tag::long_string:
      write_string(v.as_string(), out);
      return;
    case Value::Tag::array: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(item, out);
      }
      out.push_back(']');
      return;
    }
    case Value::Tag::object: {
      out.push_back('{');
      bool first = true;
      for (const Member& m : v.members()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(m.key(), out);
        out.push_back(':');
        write_value(m.value, out);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

void write_string(std::string_view s, std::string& out) {
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  while (p != end) {
    const char* run = p;
    while (p != end && escapes.escape[static_cast<unsigned char>(*p)] == 0) ++p;
    out.append(run, p);
    if (p == end) break;
    char e = escapes.escape[static_cast<unsigned char>(*p)];
    if (e == 'u') {
      static constexpr char hex[] = "0123456789abcdef";
      char buf[6] = {'\\', 'u', '0', '0', hex[(*p >> 4) & 0xF], hex[*p & 0xF]};
      out.append(buf, 6);
    } else {
      char buf[2] = {'\\', e};
      out.append(buf, 2);
    }
    ++p;
  }
  out.push_back('"');
}

void write_double(double d, std::string& out) {
  // The shortest round-trip digits, in scientific form: [-]d[.ddd]e[+-]xx.
  char sci[40];
  auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  const char* p = sci;
  const char* end = r.ptr;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[20];
  int count = 0;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);

  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      out.append("0.", 2);
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits, static_cast<std::size_t>(count));
    } else if (count <= exponent + 1) {
      out.append(digits, static_cast<std::size_t>(count));
      out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
      out.append(".0", 2);
    } else {
      out.append(digits, static_cast<std::size_t>(exponent + 1));
      out.push_back('.');
      out.append(digits + exponent + 1, static_cast<std::size_t>(count - exponent - 1));
    }
    return;
  }
  out.push_back(digits[0]);
  if (count > 1) {
    out.push_back('.');
    out.append(digits + 1, static_cast<std::size_t>(count - 1));
  }
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  char buf[8];
  auto e = std::to_chars(buf, buf + sizeof buf, exponent < 0 ? -exponent : exponent);
  out.append(buf, e.ptr);
}

void write(const Value& v, std::string& out) { write_value(v, out); }

std::string write(const Value& v) {
  std::string out;
  write_value(v, out);
  return out;
}

}  // namespace orvo::json
