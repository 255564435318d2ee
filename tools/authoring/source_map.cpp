/*
 * Finds where the values of a JSON text stand by walking the text a second time, beside the
 * engine's reader. read_json checks the encoding and then lets the reader build the document;
 * locate runs a Scanner over the same text, which spells out the pointer of each value as it
 * descends and notes the line and column of the wanted ones. Pointers are compared as plain
 * strings, so a caller should build its own with child_pointer to get the same escaping. The
 * scanner reports no errors and relies on the reader having accepted the text first.
 */
#include "source_map.h"

#include <cstdint>

#include "base/hex.h"
#include "base/utf8.h"
#include "json/reader.h"

namespace orvo::authoring {

// Escapes byte by byte in one pass, so a '~' that an escape adds is not escaped again: the member
// "a/b~c" under "/x" gives "/x/a~1b~0c".
std::string child_pointer(std::string_view parent, std::string_view name) {
  std::string out(parent);
  out += '/';
  for (char c : name) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

std::string child_pointer(std::string_view parent, std::size_t index) {
  std::string out(parent);
  out += '/';
  out += std::to_string(index);
  return out;
}

namespace {

// A walk over a well-formed text. Recursion follows the nesting of the text,
// which the reader has already limited.
class Scanner {
 public:
  // Text, wanted and found are held by view or reference and must outlive the scanner; locate
  // meets this by using a temporary within one statement.
  Scanner(std::string_view text, const std::unordered_set<std::string>& wanted,
          std::unordered_map<std::string, Position>& found)
      : text_(text), wanted_(wanted), found_(found) {}

  void document() {
    std::string pointer;
    skip_space();
    value(pointer, 0);
  }

 private:
  // Together with peek's '\0' at the end, this lets callers compare the next byte without a bounds
  // check of their own.
  bool at_end() const noexcept { return pos_ >= text_.size(); }
  char peek() const noexcept { return at_end() ? '\0' : text_[pos_]; }

  // Steps forward go through here to keep the line count right. A line feed at offset 9 makes
  // line_start_ 10, so the byte at offset 10 is column 1 of the next line.
  void advance() noexcept {
    if (at_end()) return;
    if (text_[pos_] == '\n') {
      ++line_;
      line_start_ = pos_ + 1;
    }
    ++pos_;
  }

  void skip_space() noexcept {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) advance();
  }

  // A string's decoded text; the scanner stands after its closing quote.
  std::string string() {
    std::string out;
    advance();  // the opening quote
    while (!at_end() && peek() != '"') {
      char c = peek();
      if (c != '\\') {
        out += c;
        advance();
        continue;
      }
      // The byte after the backslash is consumed here too, so an escaped quote does not reach the
      // loop's test and end the string early.
      advance();
      char e = peek();
      advance();
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u':
          out += unicode_escape();
          break;
        // A quote, a backslash and a slash stand for themselves.
        default:
          out += e;
          break;
      }
    }
    advance();  // the closing quote
    return out;
  }

  // Reads up to four digits, fewer if the text ends; a byte that is no hex digit counts as 0.
  std::uint32_t hex4() noexcept {
    std::uint32_t v = 0;
    for (int i = 0; i < 4 && !at_end(); ++i) {
      const int digit = hex_digit(peek());
      advance();
      v = (v << 4) | static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
    }
    return v;
  }

  // The UTF-8 form of a \u escape, joined with a following low surrogate.
  std::string unicode_escape() {
    std::uint32_t cp = hex4();
    if (cp >= 0xD800 && cp < 0xDC00 && peek() == '\\' && pos_ + 1 < text_.size() && text_[pos_ + 1] == 'u') {
      // Remembered so that an escape which is no low surrogate can be read again as a character of
      // its own. A true pair is joined: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      std::size_t save = pos_;
      advance();
      advance();
      std::uint32_t low = hex4();
      if (low >= 0xDC00 && low < 0xE000)
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      else
        pos_ = save;  // stays on one line: escapes hold no line feed
    }
    std::string out;
    append_utf8(out, cp);
    return out;
  }

  // Expects to stand on the value's first byte and leaves off just past the value. The pointer is
  // one buffer shared by the whole recursion: a level appends its child's name and cuts the buffer
  // back before the next sibling.
  void value(std::string& pointer, int depth) {
    if (wanted_.count(pointer) != 0)
      found_[pointer] = Position{line_, static_cast<int>(pos_ - line_start_) + 1};
    char c = peek();
    if (c == '{') {
      advance();
      skip_space();
      while (!at_end() && peek() != '}') {
        std::string name = string();
        skip_space();
        advance();  // ':'
        skip_space();
        std::size_t mark = pointer.size();
        pointer = child_pointer(pointer, name);
        if (depth < max_depth) value(pointer, depth + 1);
        pointer.resize(mark);
        skip_space();
        if (peek() == ',') advance();
        skip_space();
      }
      advance();
    } else if (c == '[') {
      advance();
      skip_space();
      std::size_t index = 0;
      while (!at_end() && peek() != ']') {
        std::size_t mark = pointer.size();
        pointer = child_pointer(pointer, index++);
        if (depth < max_depth) value(pointer, depth + 1);
        pointer.resize(mark);
        skip_space();
        if (peek() == ',') advance();
        skip_space();
      }
      advance();
    } else if (c == '"') {
      // The decoded text is dropped; the string is read just to step over it, so that brackets and
      // commas inside it are not taken for structure.
      string();
    } else {
      // A number, true, false or null runs up to the next delimiter and is not interpreted.
      while (!at_end() && peek() != ',' && peek() != '}' && peek() != ']' && peek() != ' ' &&
             peek() != '\n' && peek() != '\r' && peek() != '\t')
        advance();
    }
  }

  // Deeper than the reader accepts never happens; the bound keeps a text
  // that did not come through the reader from recursing without end.
  static constexpr int max_depth = 200;

  std::string_view text_;
  const std::unordered_set<std::string>& wanted_;
  std::unordered_map<std::string, Position>& found_;
  std::size_t pos_ = 0;
  // Byte offset of the current line's first byte; pos_ minus this, plus 1, is the column.
  std::size_t line_start_ = 0;
  int line_ = 1;
};

}  // namespace

Result<json::Value> read_json(std::string_view text) {
  // The position is worked out only after the check fails, so valid text skips the slower walk.
  if (!valid_utf8(text)) {
    int line = 1;
    std::size_t line_start = 0;
    for (std::size_t pos = 0; pos < text.size();) {
      DecodedChar c = decode_utf8(text, pos);
      if (c.size == 0)
        return fail("invalid UTF-8 at line " + std::to_string(line) + " column " +
                    std::to_string(pos - line_start + 1));
      if (text[pos] == '\n') {
        ++line;
        line_start = pos + 1;
      }
      pos += c.size;
    }
  }
  return json::read(text);
}

std::unordered_map<std::string, Position> locate(std::string_view text,
                                                 const std::unordered_set<std::string>& wanted) {
  std::unordered_map<std::string, Position> found;
  if (wanted.empty()) return found;
  Scanner(text, wanted, found).document();
  return found;
}

}  // namespace orvo::authoring
