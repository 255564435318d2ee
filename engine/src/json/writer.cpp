#include "json/writer.h"

#include <charconv>
#include <cstring>
#include <vector>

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


// Appends to a string through a cursor: room() makes space for at most k
// bytes (the string grows by doubling, ahead of the text), commit() sets the
// end of the text; the destructor trims the string to the text.
char* double_chars(double d, char* q);

class Sink {
 public:
  explicit Sink(std::string& out) : out_(out), n_(out.size()) {}
  ~Sink() { out_.resize(n_); }
  char* room(std::size_t k) {
    if (out_.size() - n_ < k) grow(k);
    return out_.data() + n_;
  }
  void commit(const char* end) { n_ = static_cast<std::size_t>(end - out_.data()); }
  // Records that a container at `level` (1 for the value written) was
  // written.
  void reached(std::size_t level) noexcept {
    if (level > deepest_) deepest_ = level;
  }
  std::size_t deepest() const noexcept { return deepest_; }
  void put(char c) {
    *room(1) = c;
    ++n_;
  }
  void append(const char* s, std::size_t k) {
    std::memcpy(room(k), s, k);
    n_ += k;
  }

 private:
  void grow(std::size_t k) {
    std::size_t want = out_.size() * 2;
    if (want < n_ + k) want = n_ + k;
    if (want < 256) want = 256;
    out_.resize(want);
  }
  std::string& out_;
  std::size_t n_;
  std::size_t deepest_ = 0;
};

void sink_string(std::string_view s, Sink& out) {
  char* q = out.room(2 + 6 * s.size());
  *q++ = '"';
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* end = p + s.size();
  for (; p != end; ++p) {
    unsigned char c = *p;
    char e = escapes.escape[c];
    if (e == 0) {
      *q++ = static_cast<char>(c);
    } else if (e == 'u') {
      static constexpr char hex[] = "0123456789abcdef";
      q[0] = '\\'; q[1] = 'u'; q[2] = '0'; q[3] = '0'; q[4] = hex[c >> 4]; q[5] = hex[c & 0xF];
      q += 6;
    } else {
      q[0] = '\\';
      q[1] = e;
      q += 2;
    }
  }
  *q++ = '"';
  out.commit(q);
}

// Containers this deep below the value being written are written by an
// explicit walk instead of by recursion, so writing takes a bounded stack
// whatever the depth; ordinary values never get there.
constexpr unsigned recursive_write_depth = 32;

void sink_deep(const Value& v, Sink& out, unsigned depth);

void sink_value(const Value& v, Sink& out, unsigned depth) {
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
      char* q = out.room(24);
      out.commit(std::to_chars(q, q + 24, v.as_uint()).ptr);
      return;
    }
    case Value::Tag::int_: {
      char* q = out.room(24);
      out.commit(std::to_chars(q, q + 24, v.as_int()).ptr);
      return;
    }
    case Value::Tag::float_: {
      char* q = out.room(40);
      out.commit(double_chars(v.as_float(), q));
      return;
    }
    case Value::Tag::short_string:
    case Value::Tag::long_string:
      sink_string(v.as_string(), out);
      return;
    case Value::Tag::array: {
      if (depth >= recursive_write_depth) return sink_deep(v, out, depth);
      out.reached(depth + 1);
      out.put('[');
      bool first = true;
      for (const Value& item : v.items()) {
        if (!first) out.put(',');
        first = false;
        sink_value(item, out, depth + 1);
      }
      out.put(']');
      return;
    }
    case Value::Tag::object: {
      if (depth >= recursive_write_depth) return sink_deep(v, out, depth);
      out.reached(depth + 1);
      out.put('{');
      bool first = true;
      for (const Member& m : v.members()) {
        if (!first) out.put(',');
        first = false;
        sink_string(m.key(), out);
        out.put(':');
        sink_value(m.value, out, depth + 1);
      }
      out.put('}');
      return;
    }
  }
}

// A container of any depth, `depth` levels down in the value written, with
// an explicit stack of the open containers and the position reached in each.
void sink_deep(const Value& v, Sink& out, unsigned depth) {
  struct Frame {
    const Value* container;
    std::size_t next;
  };
  std::vector<Frame> stack;
  out.put(v.is_array() ? '[' : '{');
  stack.push_back(Frame{&v, 0});
  out.reached(depth + 1);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.container->size()) {
      out.put(top.container->is_array() ? ']' : '}');
      stack.pop_back();
      continue;
    }
    if (top.next != 0) out.put(',');
    const Value* item;
    if (top.container->is_array()) {
      item = &top.container->items()[top.next];
    } else {
      const Member& m = top.container->members()[top.next];
      sink_string(m.key(), out);
      out.put(':');
      item = &m.value;
    }
    ++top.next;
    if (item->is_array() || item->is_object()) {
      out.put(item->is_array() ? '[' : '{');
      stack.push_back(Frame{item, 0});
      out.reached(depth + stack.size());
    } else {
      sink_value(*item, out, 0);
    }
  }
}

}  // namespace

void write_string(std::string_view s, std::string& out) {
  Sink sink(out);
  sink_string(s, sink);
}

namespace {
// Writes the text of a finite double at q (at most 32 bytes); returns its end.
char* double_chars(double d, char* q) {
  char sci[40];
  auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  const char* p = sci;
  const char* end = r.ptr;
  if (*p == '-') {
    *q++ = '-';
    ++p;
  }
  char digits[20];
  int count = 0;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
  auto copy = [&](const char* from, int n) {
    std::memcpy(q, from, static_cast<std::size_t>(n));
    q += n;
  };
  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      *q++ = '0';
      *q++ = '.';
      for (int i = 0; i < -exponent - 1; ++i) *q++ = '0';
      copy(digits, count);
    } else if (count <= exponent + 1) {
      copy(digits, count);
      for (int i = 0; i < exponent + 1 - count; ++i) *q++ = '0';
      *q++ = '.';
      *q++ = '0';
    } else {
      copy(digits, exponent + 1);
      *q++ = '.';
      copy(digits + exponent + 1, count - exponent - 1);
    }
    return q;
  }
  *q++ = digits[0];
  if (count > 1) {
    *q++ = '.';
    copy(digits + 1, count - 1);
  }
  *q++ = 'e';
  *q++ = exponent < 0 ? '-' : '+';
  return std::to_chars(q, q + 8, exponent < 0 ? -exponent : exponent).ptr;
}
}  // namespace

void write_double(double d, std::string& out) {
  char buf[40];
  out.append(buf, double_chars(d, buf));
}

void write(const Value& v, std::string& out) {
  Sink sink(out);
  sink_value(v, sink, 0);
}

std::size_t write_nested(const Value& v, std::string& out) {
  Sink sink(out);
  sink_value(v, sink, 0);
  return sink.deepest();
}

std::string write(const Value& v) {
  std::string out;
  write(v, out);
  return out;
}

}  // namespace orvo::json
