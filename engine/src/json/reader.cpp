/*
 * Turns a JSON text into a Value by recursive descent with one forward cursor, without building a
 * token list. read() makes a Reader for the text, and parse_document() takes one value through
 * parse_value(), which picks a parser by the first byte and recurses for containers. Finished
 * elements and members wait on two stacks shared by all open containers, until the container that
 * owns them closes and adopts its own part. A syntax fault is thrown from any depth with a byte
 * count, which read() turns into a line and column only once a parse has failed.
 */
#include "json/reader.h"

#include "base/hex.h"
#include "base/numbers.h"
#include "base/utf8.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orvo::json {

namespace {

// Bytes that end the plain run of a string: the quote, the backslash and the
// control characters.
struct StringStops {
  // Indexed by the byte as unsigned char. Bytes from 0x80 up stay false, so multi-byte UTF-8
  // sequences pass through a plain run unexamined.
  bool stop[256] = {};
  constexpr StringStops() {
    for (int c = 0; c < 0x20; ++c) stop[c] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr StringStops string_stops;

// Thrown inside the reader only; read() turns it into a message.
struct Fault {
  // Only the pointer is kept, so the description must outlive the unwinding; string literals do.
  const char* description;
  std::size_t consumed;  // bytes read when the fault showed
};

class Reader {
 public:
  // The text is viewed, not copied, so it must outlive the Reader.
  explicit Reader(std::string_view text) : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {}

  Value parse_document() {
    Value v = parse_value(0);
    skip_whitespace();
    if (p_ != end_) fault_at_peek("trailing characters");
    return v;
  }

 private:
  [[noreturn]] void fault_consumed(const char* description) {
    throw Fault{description, static_cast<std::size_t>(p_ - begin_)};
  }
  // A fault shown by the byte at p_ (not yet consumed), or by the end.
  [[noreturn]] void fault_at_peek(const char* description) {
    std::size_t at = static_cast<std::size_t>(p_ - begin_);
    // Counts the unconsumed byte as well, so that the column names it. In "[1 2]" the 2 is at
    // offset 3, which gives a count of 4 and column 4. At the end there is no such byte, and the
    // count stays at the text's length.
    throw Fault{description, p_ == end_ ? at : at + 1};
  }

  void skip_whitespace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // `depth` is the number of containers already open around this value, 0 for the document itself.
  Value parse_value(int depth) {
    skip_whitespace();
    if (p_ == end_) fault_at_peek("EOF while parsing a value");
    switch (*p_) {
      case '{':
        return parse_object(depth);
      case '[':
        return parse_array(depth);
      case '"': {
        ++p_;
        // The Value copies the characters, so it stays good when the next string overwrites the
        // scratch buffer.
        return Value(parse_string());
      }
      case 't':
        ++p_;
        parse_ident("rue");
        return Value(true);
      case 'f':
        ++p_;
        parse_ident("alse");
        return Value(false);
      case 'n':
        ++p_;
        parse_ident("ull");
        return Value();
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        return parse_number();
      default:
        fault_at_peek("expected value");
    }
  }

  void parse_ident(const char* rest) {
    for (; *rest != '\0'; ++rest) {
      if (p_ == end_) fault_consumed("EOF while parsing a value");
      // The byte is consumed before the comparison, so a mismatch is reported at the wrong byte
      // itself: "nul1" faults at column 4.
      if (*p_++ != *rest) fault_consumed("expected ident");
    }
  }

  Value parse_array(int depth) {
    // The outermost container has depth 0, so 128 nested levels pass and the bracket opening the
    // 129th faults. This also bounds the recursion of the reader.
    if (depth == max_nesting) fault_at_peek("recursion limit exceeded");
    ++p_;
    // An index rather than a pointer, because nested arrays push onto the same vector and may
    // reallocate it.
    const std::size_t base = values_.size();
    skip_whitespace();
    if (p_ == end_) fault_at_peek("EOF while parsing a list");
    if (*p_ != ']') {
      for (;;) {
        // A nested array cuts the stack back to its own base before it returns, so this element
        // lands directly after its previous sibling.
        values_.push_back(parse_value(depth + 1));
        skip_whitespace();
        if (p_ == end_) fault_at_peek("EOF while parsing a list");
        if (*p_ == ']') break;
        if (*p_ != ',') fault_at_peek("expected `,` or `]`");
        ++p_;
        skip_whitespace();
        if (p_ == end_) fault_at_peek("EOF while parsing a value");
        // Checked here because parse_value() would report the bracket as "expected value".
        if (*p_ == ']') fault_at_peek("trailing comma");
      }
    }
    ++p_;
    // Adoption moves the elements out and leaves nulls behind, so the resize below drops only
    // empty values and keeps the elements of enclosing arrays.
    Value array = Value::adopt_array(values_.data() + base, values_.size() - base);
    values_.resize(base);
    return array;
  }

  Value parse_object(int depth) {
    if (depth == max_nesting) fault_at_peek("recursion limit exceeded");
    ++p_;
    const std::size_t base = members_.size();
    skip_whitespace();
    if (p_ == end_) fault_at_peek("EOF while parsing an object");
    if (*p_ != '}') {
      for (;;) {
        if (*p_ != '"') fault_at_peek("key must be a string");
        ++p_;
        // The name must become a Value before the member's value is read, since strings inside
        // that value reuse the scratch buffer its text may lie in.
        Value name(parse_string());
        skip_whitespace();
        if (p_ == end_) fault_at_peek("EOF while parsing an object");
        if (*p_ != ':') fault_at_peek("expected `:`");
        ++p_;
        Value value = parse_value(depth + 1);
        members_.push_back(Member{std::move(name), std::move(value)});
        skip_whitespace();
        if (p_ == end_) fault_at_peek("EOF while parsing an object");
        if (*p_ == '}') break;
        if (*p_ != ',') fault_at_peek("expected `,` or `}`");
        ++p_;
        skip_whitespace();
        if (p_ == end_) fault_at_peek("EOF while parsing a value");
        if (*p_ == '}') fault_at_peek("trailing comma");
      }
    }
    ++p_;
    // Repeated names are still on the stack at this point; adopt_object() settles them, keeping
    // the first position and the last value.
    Value object = Value::adopt_object(members_.data() + base, members_.size() - base);
    members_.resize(base);
    return object;
  }

  // Reads a string whose opening quote has been consumed. The result views
  // the text itself when the string has no escape, the scratch buffer
  // otherwise; it is valid until the next string is read.
  std::string_view parse_string() {
    const char* start = p_;
    while (p_ != end_ && !string_stops.stop[static_cast<unsigned char>(*p_)]) ++p_;
    // The post-increment steps over the closing quote while leaving it out of the length.
    if (p_ != end_ && *p_ == '"') return {start, static_cast<std::size_t>(p_++ - start)};
    // Reached at an escape, a control character or the end. The plain part read so far is copied,
    // and the rest is appended to it.
    scratch_.assign(start, p_);
    for (;;) {
      if (p_ == end_) fault_consumed("EOF while parsing a string");
      char c = *p_;
      if (c == '"') {
        ++p_;
        return scratch_;
      }
      if (c == '\\') {
        ++p_;
        parse_escape();
      } else if (static_cast<unsigned char>(c) < 0x20) {
        ++p_;
        fault_consumed("control character (\\u0000-\\u001F) found while parsing a string");
      } else {
        // The byte at p_ is not a stop, so the run holds at least one byte and the loop always
        // advances.
        const char* run = p_;
        while (p_ != end_ && !string_stops.stop[static_cast<unsigned char>(*p_)]) ++p_;
        scratch_.append(run, p_);
      }
    }
  }

  void parse_escape() {
    if (p_ == end_) fault_consumed("EOF while parsing a string");
    char c = *p_++;
    switch (c) {
      case '"': scratch_.push_back('"'); return;
      case '\\': scratch_.push_back('\\'); return;
      case '/': scratch_.push_back('/'); return;
      case 'b': scratch_.push_back('\b'); return;
      case 'f': scratch_.push_back('\f'); return;
      case 'n': scratch_.push_back('\n'); return;
      case 'r': scratch_.push_back('\r'); return;
      case 't': scratch_.push_back('\t'); return;
      case 'u': break;
      default: fault_consumed("invalid escape");
    }
    std::uint32_t unit = parse_hex4();
    // A trailing surrogate is valid only after a leading one, and that case consumes it further
    // down.
    if (unit >= 0xDC00 && unit <= 0xDFFF) fault_consumed("invalid unicode code point");
    if (unit < 0xD800 || unit > 0xDBFF) {
      append_utf8(scratch_, unit);
      return;
    }
    // A leading surrogate must be followed by an escaped trailing one.
    if (p_ == end_) fault_consumed("EOF while parsing a string");
    if (*p_ != '\\') fault_at_peek("lone leading surrogate in hex escape");
    ++p_;
    if (p_ == end_) fault_consumed("EOF while parsing a string");
    if (*p_ != 'u') fault_at_peek("lone leading surrogate in hex escape");
    ++p_;
    std::uint32_t trail = parse_hex4();
    if (trail < 0xDC00 || trail > 0xDFFF) fault_consumed("lone leading surrogate in hex escape");
    append_utf8(scratch_, 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00));
  }

  std::uint32_t parse_hex4() {
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_ == end_) fault_consumed("EOF while parsing a string");
      int digit = hex_digit(*p_++);
      if (digit < 0) fault_consumed("unexpected end of hex escape");
      unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    return unit;
  }

  Value parse_number() {
    const char* start = p_;
    bool negative = *p_ == '-';
    if (negative) {
      ++p_;
      if (p_ == end_) fault_consumed("EOF while parsing a value");
    }
    std::uint64_t magnitude = 0;
    bool overflow = false;
    if (*p_ == '0') {
      ++p_;
      // A leading zero must stand alone, so "01" faults at the 1.
      if (p_ != end_ && *p_ >= '0' && *p_ <= '9') fault_at_peek("invalid number");
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
        auto digit = static_cast<std::uint64_t>(*p_ - '0');
        // Tested before multiplying, as the product would wrap unnoticed. After
        // 1844674407370955161 a digit 5 still fits and gives UINT64_MAX, while a 6 sets the flag.
        // The flag is never cleared, and a wrapped magnitude is not used for the result.
        if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
        magnitude = magnitude * 10 + digit;
        ++p_;
      }
    } else {
      ++p_;
      fault_consumed("invalid number");
    }
    bool is_float = overflow;
    int fraction_digits = 0;
    int exponent = 0;
    bool exponent_negative = false;
    if (p_ != end_ && *p_ == '.') {
      is_float = true;
      ++p_;
      if (p_ == end_) fault_at_peek("EOF while parsing a value");
      if (*p_ < '0' || *p_ > '9') fault_at_peek("invalid number");
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
        auto digit = static_cast<std::uint64_t>(*p_ - '0');
        if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
        magnitude = magnitude * 10 + digit;
        // Fraction digits extend the same magnitude, and their count is taken off the exponent
        // later: 1.25 becomes 125 with two fraction digits.
        ++fraction_digits;
        ++p_;
      }
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      is_float = true;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) exponent_negative = *p_++ == '-';
      if (p_ == end_) fault_consumed("EOF while parsing a value");
      if (*p_ < '0' || *p_ > '9') {
        ++p_;
        fault_consumed("invalid number");
      }
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
        if (exponent < 10000) exponent = exponent * 10 + (*p_ - '0');
        ++p_;
      }
    }
    if (!is_float) {
      if (!negative) return Value(magnitude);
      if (magnitude == 0) return Value(std::uint64_t{0});  // -0 is the integer 0
      // 2^63 is the magnitude of the lowest signed 64-bit integer. A larger negative number falls
      // through and becomes a double.
      if (magnitude <= std::uint64_t{1} << 63) {
        // Two's complement of the magnitude, without signed overflow.
        return Value(static_cast<std::int64_t>(0 - magnitude));
      }
    }
    // Exact significand and a power of ten that are both doubles: one
    // correctly rounded operation gives the nearest double.
    if (!overflow && magnitude <= (std::uint64_t{1} << 53)) {
      int e = (exponent_negative ? -exponent : exponent) - fraction_digits;
      static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
      if (e >= -22 && e <= 22) {
        double d = static_cast<double>(magnitude);
        // Divides for a negative power because 0.01 and its like are not exact doubles: 1.25 is
        // computed as 125 / 100.
        d = e < 0 ? d / powers[-e] : d * powers[e];
        // The sign is applied last, so -0.0 stays a negative zero, unlike the integer -0 above.
        return Value(negative ? -d : d);
      }
    }
    // Converts from the number's own text, sign included, because the magnitude may have wrapped
    // or be too long to be an exact double.
    return Value(parse_double(start, p_));
  }

  double parse_double(const char* first, const char* last) {
    double d = decimal_to_double(std::string_view(first, static_cast<std::size_t>(last - first)));
    // The cursor is already past the number, so the position is that of its last byte: "1e999"
    // reports column 5.
    if (std::isinf(d)) fault_consumed("number out of range");
    return d;
  }

  const char* p_;
  const char* const begin_;
  const char* const end_;
  // Shared by all strings with escapes; each one overwrites the last.
  std::string scratch_;
  std::vector<Value> values_;
  std::vector<Member> members_;
};

std::string position_suffix(std::string_view text, std::size_t consumed) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start);
}

}  // namespace

// Only a Fault becomes a failed Result; other exceptions, such as std::bad_alloc from building
// values, pass through to the caller.
Result<Value> read(std::string_view text) {
  Reader reader(text);
  try {
    return reader.parse_document();
  } catch (const Fault& fault) {
    return fail(fault.description + position_suffix(text, fault.consumed));
  }
}

}  // namespace orvo::json
