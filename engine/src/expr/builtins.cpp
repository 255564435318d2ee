// The operations with evaluated arguments: comparison, logic and arithmetic,
// and the library of value functions. None fails on its operands: a value of
// the wrong type gives the neutral result of the function (null, false, an
// empty text, list or object). The only failures are the size budget and
// "hex" widths beyond what the function supports.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/hex.h"
#include "base/numbers.h"
#include "base/unicode_case.h"
#include "base/utf16.h"
#include "base/utf8.h"
#include "data/electricity.h"
#include "expr/evaluator.h"
#include "json/functions.h"
#include "json/reader.h"
#include "json/writer.h"

namespace orvo::expr {

namespace {

using json::Value;

// "hex" pads to widths below this.
constexpr std::uint32_t max_hex_width = 65536;

// Takes a value of whatever type as a number. Operations that insist on a real number, such as
// "floor" or "remap", test is_number() first and do not go through here.
double num(const Value& v) noexcept { return json::numeric_reading(v); }

void set_bool(Slot& out, bool b) { out.set(Value(b)); }

// Fails before a result of `bytes` is built when the size budget cannot pay
// for it.
bool affordable(Call& c, std::uint64_t bytes) {
  // Both remaining amounts must cover the bytes; a result that uses one up exactly still passes.
  // This only compares: nothing is deducted here, so a caller that gets true may go on to build,
  // and one that gets false must return false at once with the error left in the call.
  if (bytes <= c.ctx.size_left && bytes <= c.ctx.made_left) return true;
  c.error = value_size_message;
  return false;
}

// --- comparison, logic, arithmetic ---------------------------------------------------

bool op_eq(Call& c, Slot& out) {
  set_bool(out, json::loose_equality(c.arg(0), c.arg(1)));
  return true;
}
bool op_ne(Call& c, Slot& out) {
  set_bool(out, !json::loose_equality(c.arg(0), c.arg(1)));
  return true;
}
bool op_same(Call& c, Slot& out) {
  set_bool(out, json::strict_equality(c.arg(0), c.arg(1)));
  return true;
}

// The numeric functions ("add", "lt", ...): the arithmetic the compiled
// operations share.
template <NumericOp op>
bool op_numeric(Call& c, Slot& out) {
  out.set(numeric_result(op, c.arg(0), c.arg(1)));
  return true;
}

// The operation appears twice in the entry, as the template argument of the function and as a
// field of its own. Building both from one parameter keeps them from disagreeing.
template <NumericOp op>
constexpr BuiltinEntry numeric_entry(std::string_view name) {
  return {name, op_numeric<op>, op};
}

bool op_not(Call& c, Slot& out) {
  set_bool(out, !json::truthiness(c.arg(0)));
  return true;
}
bool op_truthy(Call& c, Slot& out) {
  set_bool(out, json::truthiness(c.arg(0)));
  return true;
}

// --- types and numbers ---------------------------------------------------------------

bool op_is_null(Call& c, Slot& out) {
  set_bool(out, c.arg(0).is_null());
  return true;
}
bool op_is_number(Call& c, Slot& out) {
  set_bool(out, c.arg(0).is_number());
  return true;
}
bool op_is_integer(Call& c, Slot& out) {
  set_bool(out, c.arg(0).is_integer());
  return true;
}

// The type's enumerator is used directly as an index, so the order of these names must match the
// order of the value types, and a new type needs a name here.
bool op_type_of(Call& c, Slot& out) {
  static constexpr std::array<const char*, 6> names = {"null", "boolean", "number", "string", "array", "object"};
  out.set(Value(names[static_cast<std::size_t>(c.arg(0).type())]));
  return true;
}

// Turns every falsy argument into null and hands a truthy one on unchanged. The test for no
// arguments comes first because args[0] is indexed directly in the other branch.
bool op_some(Call& c, Slot& out) {
  if (c.args.empty() || !json::truthiness(c.arg(0))) out.set(Value());
  else c.args[0].pass_to(out);
  return true;
}

bool op_num(Call& c, Slot& out) {
  out.set(json::number_from_double(num(c.arg(0))));
  return true;
}

// Rounds towards negative infinity, so -1.5 gives -2. Unlike "num", a non-number is not read as a
// number but gives null.
bool op_floor(Call& c, Slot& out) {
  const Value& a = c.arg(0);
  out.set(a.is_number() ? json::number_from_double(std::floor(a.number_as_double())) : Value());
  return true;
}

bool op_round_half_even(Call& c, Slot& out) {
  const Value& a = c.arg(0);
  out.set(a.is_number() ? json::number_from_double(round_half_even(a.number_as_double())) : Value());
  return true;
}

// Maps a number linearly from one interval to another; the arguments are the value, the two source
// bounds and the two target bounds. For 5, 0, 10, 100, 200 the result is 100 + 5 / 10 * 100 = 150.
// Nothing is clamped, so 15 with the same bounds gives 250. Null results unless there are exactly
// five arguments, all numbers.
bool op_remap(Call& c, Slot& out) {
  if (c.args.size() != 5) {
    out.set(Value());
    return true;
  }
  double v[5];
  for (std::size_t i = 0; i < 5; ++i) {
    if (!c.arg(i).is_number()) {
      out.set(Value());
      return true;
    }
    v[i] = c.arg(i).number_as_double();
  }
  out.set(json::number_from_double(v[3] + (v[0] - v[1]) / (v[2] - v[1]) * (v[4] - v[3])));
  return true;
}

bool op_range(Call& c, Slot& out) {
  std::uint32_t n = count_reading(num(c.arg(0)));
  // Paid for before the list is sized, since a single small argument decides how much memory is
  // taken. The count is widened to 64 bits so that the product cannot wrap. A count of 3 asks for
  // 48 bytes and gives [0, 1, 2].
  if (!affordable(c, 16 * std::uint64_t{n})) return false;
  Value list = Value::array(n);
  for (std::uint32_t i = 0; i < n; ++i) list.push_back(Value(i));
  out.set(std::move(list));
  return true;
}

bool op_bit_test(Call& c, Slot& out) {
  const Value& a = c.arg(0);
  if (!a.is_number()) {
    set_bool(out, false);
    return true;
  }
  // The signed reading is reinterpreted as unsigned, so a negative number shows its two's
  // complement bits: -1 has all 64 set.
  auto n = static_cast<std::uint64_t>(integer_reading(a.number_as_double()));
  std::uint32_t k = count_reading(num(c.arg(1)));
  // The bound on k must be tested before the shift, because shifting a 64-bit value by 64 or more
  // is undefined. For 5 (binary 101), bits 0 and 2 give true, while bit 1 and anything from 64 up
  // give false.
  set_bool(out, k < 64 && ((n >> k) & 1) != 0);
  return true;
}

// Writes lower-case digits padded with zeros on the left: 255 with width 4 gives "00ff". The width
// is a minimum, so a longer number is never cut. A negative number is written in its 64-bit two's
// complement form, which makes -1 sixteen times "f".
bool op_hex(Call& c, Slot& out) {
  auto n = static_cast<std::uint64_t>(integer_reading(num(c.arg(0))));
  std::uint32_t width = count_reading(num(c.arg(1)));
  if (width >= max_hex_width) {
    // Wider padding is outside what the function supports.
    c.error = "hex width out of range";
    return false;
  }
  // Sixteen digits hold any 64-bit value in base 16, so the conversion cannot run out of room and
  // its error code needs no check.
  char digits[16];
  auto r = std::to_chars(digits, digits + sizeof digits, n, 16);
  auto length = static_cast<std::size_t>(r.ptr - digits);
  std::string text;
  if (width > length) text.assign(width - length, '0');
  text.append(digits, length);
  out.set(Value(text));
  return true;
}

// Splits a text into equally wide hexadecimal fields and lists their values: "00ff10" with width 2
// and 3 fields gives [0, 255, 16]. One bad field makes the whole result null.
bool op_hex_ints(Call& c, Slot& out) {
  const Value& a = c.arg(0);
  std::uint32_t width = count_reading(num(c.arg(1)));
  std::uint32_t fields = count_reading(num(c.arg(2)));
  // Null is stored up front, so that each early return below leaves it as the result; only the
  // last step replaces it with the finished list.
  out.set(Value());
  if (!a.is_string()) return true;
  std::string_view text = a.as_string();
  for (char ch : text)
    if (static_cast<unsigned char>(ch) >= 128) return true;
  // The text must be filled exactly, with no characters left over. The product is formed in 64
  // bits, where two 32-bit counts cannot overflow. As the texts that get here are pure ASCII, the
  // width counts characters as well as bytes.
  if (text.size() != std::uint64_t{width} * fields) return true;
  // Fields of no digits are empty: the result is null. Deciding that first
  // keeps a count that the text does not bound from sizing the list.
  if (width == 0 && fields > 0) return true;
  Value list = Value::array(fields);
  for (std::uint32_t i = 0; i < fields; ++i) {
    std::string_view field = text.substr(std::size_t{i} * width, width);
    // from_chars accepts no plus sign, so a single leading one is dropped here: "+f" reads as 15,
    // while "+" alone leaves nothing and gives null.
    if (!field.empty() && field[0] == '+') field.remove_prefix(1);
    if (field.empty()) return true;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), n, 16);
    // The end must be checked as well as the error code, because from_chars stops quietly at the
    // first character that is no digit: "1g" would otherwise read as 1. A field too large for 64
    // bits is reported through the error code.
    if (ec != std::errc() || end != field.data() + field.size()) return true;
    list.push_back(Value(n));
  }
  out.set(std::move(list));
  return true;
}

// --- texts -------------------------------------------------------------------------

bool op_len(Call& c, Slot& out) {
  // A text is measured with utf8_length and not by its size in bytes, so the two differ once it
  // holds non-ASCII characters.
  const Value& a = c.arg(0);
  if (a.is_string()) out.set(Value(utf8_length(a.as_string())));
  else if (a.is_array() || a.is_object()) out.set(Value(a.size()));
  else out.set(Value());
  return true;
}

// Only filters: a number becomes the empty text here, not its digits. "to_string" is the function
// that converts.
bool op_text(Call& c, Slot& out) {
  if (c.arg(0).is_string()) c.args[0].pass_to(out);
  else out.set(Value(""));
  return true;
}

bool op_to_string(Call& c, Slot& out) {
  out.set(Value(text_form(c.arg(0))));
  return true;
}

bool op_str_concat(Call& c, Slot& out) {
  // An upper estimate is made before any text is built. Strings count their bytes, every other
  // value a flat 24, and lists and objects add their weight on top in the second loop. The
  // arguments "ab" and 7 are estimated at 2 + 24 = 26 bytes, although the result "ab7" needs 3.
  std::uint64_t total = 0;
  for (const Slot& s : c.args) total += s.get().is_string() ? s.get().as_string().size() : 24;
  for (const Slot& s : c.args)
    if (s.get().is_array() || s.get().is_object()) total += value_weight(s.get());
  if (!affordable(c, total)) return false;
  std::string text;
  for (const Slot& s : c.args) append_text_form(s.get(), text);
  out.set(Value(text));
  return true;
}

bool op_lower(Call& c, Slot& out) {
  const Value& a = c.arg(0);
  out.set(a.is_string() ? Value(to_lower_full(a.as_string())) : Value());
  return true;
}

bool op_capitalize(Call& c, Slot& out) {
  const Value& a = c.arg(0);
  out.set(a.is_string() ? Value(capitalize(a.as_string())) : Value());
  return true;
}

// Removes every repetition of the text b from the start or the end of a.
bool trim(Call& c, Slot& out, bool at_start) {
  const Value& a = c.arg(0);
  if (!a.is_string()) {
    out.set(Value());
    return true;
  }
  std::string_view text = a.as_string();
  std::string_view cut = c.arg(1).as_string();
  // An empty cut has to be skipped: every text starts and ends with it, and removing zero
  // characters would keep the loops below running forever.
  if (!cut.empty()) {
    if (at_start) {
      while (text.starts_with(cut)) text.remove_prefix(cut.size());
    } else {
      while (text.ends_with(cut)) text.remove_suffix(cut.size());
    }
  }
  out.set(Value(text));
  return true;
}

bool op_trim_start(Call& c, Slot& out) { return trim(c, out, true); }
bool op_trim_end(Call& c, Slot& out) { return trim(c, out, false); }

bool op_replace(Call& c, Slot& out) {
  const Value& a = c.arg(0);
  if (!a.is_string()) {
    out.set(Value());
    return true;
  }
  std::string_view text = a.as_string();
  std::string_view from = c.arg(1).as_string();
  std::string_view to = c.arg(2).as_string();
  std::string result;
  if (from.empty()) {
    // The replacement goes before every character and at the end.
    std::uint64_t slots = utf8_length(text) + 1;
    // With "ab" and the replacement "-" there are three places to fill, giving "-a-b-" and 2 + 3 *
    // 1 = 5 bytes.
    if (!affordable(c, text.size() + slots * to.size())) return false;
    result.reserve(text.size() + slots * to.size());
    for (std::size_t i = 0; i < text.size();) {
      result.append(to);
      // The inner loop moves past UTF-8 continuation bytes (binary 10xxxxxx), so a character of
      // several bytes is copied whole and no replacement lands inside it.
      std::size_t next = i + 1;
      while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
      result.append(text.substr(i, next - i));
      i = next;
    }
    result.append(to);
  } else {
    // A first pass counts the matches to learn the size. It steps over each match just as the
    // replacing pass does, so overlapping ones count once: "aa" occurs once in "aaa".
    std::uint64_t count = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, at + from.size()))
      ++count;
    // The comparison of sizes must come first: the difference is unsigned and would wrap to a huge
    // number for a shorter replacement. Such a result is no longer than the text already held, so
    // it needs no check. Replacing "X" by "yz" in "aXbX" asks for 4 + 2 * 1 = 6 bytes.
    if (to.size() > from.size() && !affordable(c, text.size() + count * (to.size() - from.size())))
      return false;
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
      result.append(text.substr(start, at - start));
      result.append(to);
      // The search goes on behind the match in the source text, so the inserted replacement is
      // never searched itself and replacing "a" by "aa" ends.
      start = at + from.size();
    }
    result.append(text.substr(start));
  }
  out.set(Value(result));
  return true;
}

// A prefix longer than the text is harmless, as substr shortens the count to what is there and the
// comparison then fails. A prefix that is not a string reads as empty, so every string starts with
// it.
bool op_starts_with(Call& c, Slot& out) {
  const Value& a = c.arg(0);
  std::string_view prefix = c.arg(1).as_string();
  set_bool(out, a.is_string() && a.as_string().substr(0, prefix.size()) == prefix);
  return true;
}

bool op_ends_with(Call& c, Slot& out) {
  const Value& a = c.arg(0);
  std::string_view suffix = c.arg(1).as_string();
  std::string_view text = a.as_string();
  // The size test guards the subtraction after it, which is unsigned and would wrap for a suffix
  // longer than the text, making substr throw.
  set_bool(out, a.is_string() && text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix);
  return true;
}

// What is looked for depends on the container: a substring in a string, a loosely equal element in
// a list, a member name in an object. A non-string is never found in a string, but for an object
// it is read as the empty name.
bool op_contains(Call& c, Slot& out) {
  const Value& a = c.arg(0);
  const Value& b = c.arg(1);
  bool found = false;
  if (a.is_string()) {
    found = b.is_string() && a.as_string().find(b.as_string()) != std::string_view::npos;
  } else if (a.is_array()) {
    for (const Value& item : a.items())
      if (json::loose_equality(item, b)) {
        found = true;
        break;
      }
  } else if (a.is_object()) {
    found = a.contains(b.as_string());
  }
  set_bool(out, found);
  return true;
}

// Gives the position of the first match or null. The comparison is strict where "contains" is
// loose, so an element that "contains" finds may have no index here.
bool op_index_of(Call& c, Slot& out) {
  auto items = c.arg(0).items();
  const Value& b = c.arg(1);
  out.set(Value());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (json::strict_equality(items[i], b)) {
      out.set(Value(i));
      break;
    }
  }
  return true;
}

// A value that is not a string counts as parsed already and passes through. Text that fails to
// parse gives null, which cannot be told apart from the valid text "null".
bool op_parse_json(Call& c, Slot& out) {
  const Value& a = c.arg(0);
  if (!a.is_string()) {
    if (c.args.empty()) out.set(Value());
    else c.args[0].pass_to(out);
    return true;
  }
  Result<Value> parsed = json::read(a.as_string());
  out.set(parsed.ok() ? std::move(parsed).value() : Value());
  return true;
}

// --- lists and objects ---------------------------------------------------------

// Fails when copying every argument whole could not be paid for.
bool arguments_affordable(Call& c) {
  std::uint64_t total = 0;
  for (const Slot& s : c.args) total += 16 + value_weight(s.get());
  return affordable(c, total);
}

// Moves an owned argument's value out, copies a referred one (the result is
// charged as a whole once the function returns).
Value claim(Slot& s) { return s.release(); }

bool op_list(Call& c, Slot& out) {
  // The weighing has to precede the claims, because claiming moves owned values out of their
  // slots.
  if (!arguments_affordable(c)) return false;
  Value list = Value::array(c.args.size());
  for (Slot& s : c.args) list.push_back(claim(s));
  out.set(std::move(list));
  return true;
}

// Pairs elements by position and stops at the shorter list: [1, 2, 3] with ["a", "b"] gives [[1,
// "a"], [2, "b"]].
bool op_zip(Call& c, Slot& out) {
  auto a = c.arg(0).items();
  auto b = c.arg(1).items();
  std::size_t n = std::min(a.size(), b.size());
  Value list = Value::array(n);
  for (std::size_t i = 0; i < n; ++i) {
    Value pair = Value::array(2);
    pair.push_back(a[i]);
    pair.push_back(b[i]);
    list.push_back(std::move(pair));
  }
  out.set(std::move(list));
  return true;
}

// Splices lists in by one level, appends other values as they are and drops nulls: the arguments
// [1, [2]], null and 3 give [1, [2], 3]. A null inside a list argument is kept.
bool op_concat(Call& c, Slot& out) {
  if (!arguments_affordable(c)) return false;
  Value list = Value::array();
  for (Slot& s : c.args) {
    const Value& v = s.get();
    if (v.is_array()) {
      for (const Value& item : v.items()) list.push_back(item);
    } else if (!v.is_null()) {
      // The claim may empty the slot that v refers to, so v must not be read after it.
      list.push_back(claim(s));
    }
  }
  out.set(std::move(list));
  return true;
}

// Opens one level only: [[1], [[2]]] gives [1, [2]].
bool op_flatten(Call& c, Slot& out) {
  Value list = Value::array();
  for (const Value& item : c.arg(0).items())
    for (const Value& inner : item.items()) list.push_back(inner);
  out.set(std::move(list));
  return true;
}

// Removes every strictly equal element, not just the first, and keeps the order of the rest.
bool op_without(Call& c, Slot& out) {
  const Value& b = c.arg(1);
  Value list = Value::array();
  for (const Value& item : c.arg(0).items())
    if (!json::strict_equality(item, b)) list.push_back(item);
  out.set(std::move(list));
  return true;
}

bool op_sort(Call& c, Slot& out) {
  auto items = c.arg(0).items();
  // Positions are sorted in place of the values, so each value is copied just once, at the end.
  // The sort is stable: elements with equal keys keep their order, and non-strings, having the
  // smallest key, come first. ["b", 3, "a", null] gives [3, null, "a", "b"].
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Keys compare byte for byte; every non-string has the empty key.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return items[x].as_string() < items[y].as_string();
  });
  Value list = Value::array(items.size());
  for (std::size_t i : order) list.push_back(items[i]);
  out.set(std::move(list));
  return true;
}

// Brings one text or a list of texts into the same shape: "x" gives ["x"], and ["x", 3] gives
// ["x", ""], since a non-string element reads as the empty text but keeps its place.
bool op_codes(Call& c, Slot& out) {
  const Value& a = c.arg(0);
  Value list = Value::array();
  if (a.is_string()) {
    list.push_back(a);
  } else {
    for (const Value& item : a.items()) list.push_back(Value(item.as_string()));
  }
  out.set(std::move(list));
  return true;
}

// Walks the members in the same order as "values" and "entries", so that equal positions in their
// results belong to the same member.
bool op_keys(Call& c, Slot& out) {
  Value list = Value::array(c.arg(0).size());
  for (const json::Member& m : c.arg(0).members()) list.push_back(m.name);
  out.set(std::move(list));
  return true;
}

bool op_values(Call& c, Slot& out) {
  Value list = Value::array(c.arg(0).size());
  for (const json::Member& m : c.arg(0).members()) list.push_back(m.value);
  out.set(std::move(list));
  return true;
}

bool op_entries(Call& c, Slot& out) {
  Value list = Value::array(c.arg(0).size());
  for (const json::Member& m : c.arg(0).members()) {
    Value pair = Value::array(2);
    pair.push_back(m.name);
    pair.push_back(m.value);
    list.push_back(std::move(pair));
  }
  out.set(std::move(list));
  return true;
}

// The counterpart of "entries": [["a", 1], ["b"]] gives {"a": 1, "b": null}. An item is not
// skipped for being malformed; one that is no list, is empty or starts with a non-string is stored
// under the empty name.
bool op_object(Call& c, Slot& out) {
  Value result = Value::object();
  for (const Value& pair : c.arg(0).items()) {
    const Value& first = pair.is_array() && !pair.empty() ? pair[0] : Value::null_value();
    std::string_view name = first.as_string();
    result.set(name, pair.is_array() && pair.size() >= 2 ? pair[1] : Value());
  }
  out.set(std::move(result));
  return true;
}

bool op_lookup(Call& c, Slot& out) {
  const Value* reached = c.args.empty() ? nullptr : step_into(c.arg(0), c.arg(1));
  if (reached == nullptr) {
    out.refer(c.op.get("default"));  // taken as it stands, not evaluated
  } else if (c.args[0].is_ref()) {
    // The container lives outside this call, so the result can point at the element found in it
    // and a copy is saved.
    out.refer(*reached);
  } else {
    // Here the argument slot owns the container, and a reference into it would not outlive the
    // slot, so the element is copied.
    out.set(Value(*reached));
  }
  return true;
}

bool op_flag(Call& c, Slot& out) {
  std::int64_t mask = feature_mask(c.ctx, c.arg(0).as_string(), c.arg(1).as_string());
  std::int64_t bits = integer_reading(num(c.arg(2)));
  // One common bit is enough: mask 6 with bits 4 gives true. Asking for bits 0 is always false.
  set_bool(out, (mask & bits) != 0);
  return true;
}

// --- decoders ------------------------------------------------------------------

std::optional<std::string> base64_bytes(const Value& a) {
  // Without this test a non-string would read as an empty text and be decoded as one, and the
  // callers could not answer it with null.
  if (!a.is_string()) return std::nullopt;
  return base64_decode_lenient(a.as_string());
}

bool op_b64_utf8(Call& c, Slot& out) {
  auto bytes = base64_bytes(c.arg(0));
  // The decoded bytes may be anything, so they become a text only after proving to be valid UTF-8;
  // otherwise the result is null.
  out.set(bytes && valid_utf8(*bytes) ? Value(*bytes) : Value());
  return true;
}

bool op_b64_utf16be(Call& c, Slot& out) {
  auto bytes = base64_bytes(c.arg(0));
  std::optional<std::string> text = bytes ? utf16be_to_utf8(*bytes) : std::nullopt;
  out.set(text ? Value(*text) : Value());
  return true;
}

bool op_electricity_b64(Call& c, Slot& out) {
  auto bytes = base64_bytes(c.arg(0));
  out.set(bytes ? data::electricity_payload(*bytes) : Value());
  return true;
}

bool op_electricity_hex(Call& c, Slot& out) {
  // A non-string decodes to no bytes, which carry no payload.
  auto bytes = hex_decode_lenient(c.arg(0).as_string());
  out.set(bytes ? data::electricity_payload(*bytes) : Value());
  return true;
}

// A double cast to a byte the saturating way: NaN gives 0.
std::uint8_t channel_byte(double d) noexcept {
  // The range is settled before the cast, because converting a NaN or a double outside the byte's
  // range is undefined. The cast itself drops the fraction, so callers round first.
  if (std::isnan(d) || d <= 0) return 0;
  if (d >= 255) return 255;
  return static_cast<std::uint8_t>(d);
}

// Converts [hue in degrees, saturation in percent] to a colour at full brightness. For [180, 50],
// h is 0.5, the sector 3, f is 0, p is 0.5 and q is 1, so the channels are 0.5, 1, 1. 0.5 * 255 =
// 127.5 rounds to the even 128, and the text is "#80ffff".
bool op_hs_to_rgb_hex(Call& c, Slot& out) {
  const Value& a = c.arg(0);
  const Value& hue = a.is_array() && a.size() >= 1 ? a[0] : Value::null_value();
  const Value& saturation = a.is_array() && a.size() >= 2 ? a[1] : Value::null_value();
  // fmod keeps the sign of its first operand, so -90 stays -90 and needs the added turn to become
  // 270.
  double h = std::fmod(num(hue), 360.0);
  if (h < 0) h += 360.0;
  h /= 360.0;
  double s = num(saturation);
  if (s < 0) s = 0;
  if (s > 100) s = 100;
  s /= 100.0;
  // White is the answer for saturation 0, where the hue has no influence and the sectors are
  // skipped.
  double rgb[3] = {1, 1, 1};
  if (s != 0) {
    double scaled = std::floor(6 * h);
    // A NaN hue gives sector 0, as a saturating cast would.
    std::int64_t i = std::isnan(scaled) ? 0 : static_cast<std::int64_t>(scaled);
    double f = 6 * h - static_cast<double>(i);
    double p = 1 - s, q = 1 - s * f, t = 1 - s * (1 - f);
    // The remainder is folded into 0 to 5. A tiny negative hue can round to exactly 360 once the
    // turn is added, which makes i = 6 and must land in sector 0 again.
    switch (((i % 6) + 6) % 6) {
      case 0: rgb[0] = 1; rgb[1] = t; rgb[2] = p; break;
      case 1: rgb[0] = q; rgb[1] = 1; rgb[2] = p; break;
      case 2: rgb[0] = p; rgb[1] = 1; rgb[2] = t; break;
      case 3: rgb[0] = p; rgb[1] = q; rgb[2] = 1; break;
      case 4: rgb[0] = t; rgb[1] = p; rgb[2] = 1; break;
      default: rgb[0] = 1; rgb[1] = p; rgb[2] = q; break;
    }
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string text = "#";
  for (double channel : rgb) {
    std::uint8_t byte = channel_byte(round_half_even(channel * 255));
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0xF]);
  }
  out.set(Value(text));
  return true;
}

// Converts "#rrggbb" to [hue, saturation] and loses the brightness, so black and white both give
// [0, 0]. For "#80ffff" green is the first largest channel, raw is 2 + 1 - 0 = 3, half a turn,
// hence hue 180; the saturation is 127 / 255, about 49.8. Anything but "#" followed by exactly
// three bytes gives null.
bool op_rgb_hex_to_hs(Call& c, Slot& out) {
  const Value& a = c.arg(0);
  out.set(Value());
  std::string_view text = a.as_string();
  if (!a.is_string() || text.empty() || text[0] != '#') return true;
  auto bytes = hex_decode_lenient(text.substr(1));
  if (!bytes || bytes->size() != 3) return true;
  double r = static_cast<unsigned char>((*bytes)[0]) / 255.0;
  double g = static_cast<unsigned char>((*bytes)[1]) / 255.0;
  double b = static_cast<unsigned char>((*bytes)[2]) / 255.0;
  double mx = std::max({r, g, b});
  double mn = std::min({r, g, b});
  double d = mx - mn;
  double hue = 0;
  double saturation = 0;
  // Equal channels make a grey, with hue and saturation left at 0. The test also protects the
  // divisions: d is not zero inside, and mx, being larger than mn, is above zero.
  if (d != 0) {
    double rc = (mx - r) / d, gc = (mx - g) / d, bc = (mx - b) / d;
    // Each branch starts from the sector of the largest channel. With red largest the value can be
    // negative, and the added turn below corrects it: "#ff00ff" gives raw -1, so -1/6 becomes 5/6
    // and the hue 300.
    double raw = r == mx ? bc - gc : g == mx ? 2 + rc - bc : 4 + gc - rc;
    double turn = std::fmod(raw / 6, 1.0);
    if (turn < 0) turn += 1;
    hue = turn * 360;
    saturation = d / mx * 100;
  }
  Value pair = Value::array(2);
  pair.push_back(Value(hue));
  pair.push_back(Value(saturation));
  out.set(std::move(pair));
  return true;
}

// Connects the names to the functions above. A new function is not part of builtin_table() until
// it is listed here, and numeric ones go through numeric_entry so that their operation is recorded
// too.
constexpr BuiltinEntry builtins[] = {
    {"eq", op_eq},
    {"ne", op_ne},
    {"same", op_same},
    numeric_entry<NumericOp::lt>("lt"),
    numeric_entry<NumericOp::le>("le"),
    numeric_entry<NumericOp::gt>("gt"),
    numeric_entry<NumericOp::ge>("ge"),
    {"not", op_not},
    {"truthy", op_truthy},
    numeric_entry<NumericOp::add>("add"),
    numeric_entry<NumericOp::sub>("sub"),
    numeric_entry<NumericOp::mul>("mul"),
    numeric_entry<NumericOp::div>("div"),
    numeric_entry<NumericOp::min>("min"),
    numeric_entry<NumericOp::max>("max"),
    {"is_null", op_is_null},
    {"is_number", op_is_number},
    {"is_integer", op_is_integer},
    {"type_of", op_type_of},
    {"some", op_some},
    {"num", op_num},
    {"floor", op_floor},
    {"round_half_even", op_round_half_even},
    {"remap", op_remap},
    {"range", op_range},
    {"bit_test", op_bit_test},
    {"hex", op_hex},
    {"hex_ints", op_hex_ints},
    {"len", op_len},
    {"text", op_text},
    {"to_string", op_to_string},
    {"str_concat", op_str_concat},
    {"lower", op_lower},
    {"capitalize", op_capitalize},
    {"trim_start", op_trim_start},
    {"trim_end", op_trim_end},
    {"replace", op_replace},
    {"starts_with", op_starts_with},
    {"ends_with", op_ends_with},
    {"contains", op_contains},
    {"index_of", op_index_of},
    {"parse_json", op_parse_json},
    {"list", op_list},
    {"zip", op_zip},
    {"concat", op_concat},
    {"flatten", op_flatten},
    {"without", op_without},
    {"sort", op_sort},
    {"codes", op_codes},
    {"keys", op_keys},
    {"values", op_values},
    {"entries", op_entries},
    {"object", op_object},
    {"lookup", op_lookup},
    {"flag", op_flag},
    {"b64_utf8", op_b64_utf8},
    {"b64_utf16be", op_b64_utf16be},
    {"electricity_b64", op_electricity_b64},
    {"electricity_hex", op_electricity_hex},
    {"hs_to_rgb_hex", op_hs_to_rgb_hex},
    {"rgb_hex_to_hs", op_rgb_hex_to_hs},
};

}  // namespace

// Appends to what `out` already holds, which lets "str_concat" join its arguments in one string.
// Null adds nothing and a string goes in without quotes or escapes; both differ from the JSON form
// that other values get.
void append_text_form(const Value& v, std::string& out) {
  if (v.is_null()) return;
  if (v.is_string()) {
    out.append(v.as_string());
    return;
  }
  if (v.is_number()) {
    double d = v.number_as_double();
    // Whole numbers are written without a fraction, so 3.0 gives "3". The bound keeps the cast
    // within the 64-bit range and rejects infinities, which equal their own truncation; a NaN
    // already fails the first comparison. At most 15 digits and a sign remain, well within the
    // buffer.
    if (d == std::trunc(d) && std::fabs(d) < 1e15) {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(d));
      out.append(buf, r.ptr);
      return;
    }
  }
  // Fractions, numbers from 1e15 up, booleans, lists and objects all take their JSON form.
  json::write(v, out);
}

std::string text_form(const Value& v) {
  std::string out;
  append_text_form(v, out);
  return out;
}

// The span points at a constant with static storage, so it stays valid for the whole run and
// callers need not copy the table.
std::span<const BuiltinEntry> builtin_table() noexcept { return builtins; }

}  // namespace orvo::expr
