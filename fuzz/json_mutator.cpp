/*
 * Both entry points at the end turn JSON text into a value tree, change the tree and write it back
 * as text. Each change goes through mutate_once, which lists the nodes of the tree, picks one at
 * random and applies one kind of change to it, with the small helpers building the replacement
 * value. The node list holds raw pointers into the tree, so it is good for one change and is
 * collected again for the next. Names and texts already in the document are reused as new names
 * and values, which keeps changed inputs close to words the document uses. All choices made here
 * come from a generator seeded by the caller; no state is kept between calls.
 */
#include "fuzz/json_mutator.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "json/reader.h"
#include "json/writer.h"

// Supplied by libFuzzer, which applies its own byte mutations in place and returns the new size.
// The buffer must have room for max_size bytes, not just size.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace orvo::fuzz {

namespace {

using json::Value;
using Rng = std::minstd_rand;

// A value of the tree with the container that holds it (null for the root)
// and its index there.
struct Node {
  // Points into the tree that was collected. Adding, removing or replacing elements can leave it
  // dangling.
  Value* value;
  Value* parent;
  std::size_t index;
};

// Bounds the recursion. A node at depth 48 is still listed but its children are not, so anything
// deeper changes just as part of a listed ancestor.
constexpr int max_collect_depth = 48;

// Lists v before its children, so the root comes first and the list is never empty, which lets
// callers index it with pick without a check.
void collect(Value& v, Value* parent, std::size_t index, int depth, std::vector<Node>& nodes) {
  nodes.push_back(Node{&v, parent, index});
  if (depth >= max_collect_depth) return;
  if (v.is_array()) {
    for (std::size_t i = 0; i < v.size(); ++i) collect(v.items()[i], &v, i, depth + 1, nodes);
  } else if (v.is_object()) {
    for (std::size_t i = 0; i < v.size(); ++i) collect(v.members()[i].value, &v, i, depth + 1, nodes);
  }
}

// A uniform index in [0, n). The distribution's upper bound is inclusive, hence n - 1, which would
// wrap to the largest size_t for n == 0. That case gives 0, so a caller that indexes with the
// result must first make sure there is something to index.
std::size_t pick(Rng& rng, std::size_t n) {
  return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

// Member names and texts of the document, to reuse elsewhere in it.
struct Words {
  // Copies, not views, so they stay usable while the tree they came from is changed. Repeats are
  // kept, so a name used often is picked more often.
  std::vector<std::string> keys;
  std::vector<std::string> texts;
};

Words words_of(const std::vector<Node>& nodes) {
  Words words;
  for (const Node& n : nodes) {
    if (n.value->is_string()) words.texts.emplace_back(n.value->as_string());
    if (n.value->is_object())
      for (const auto& m : n.value->members()) words.keys.emplace_back(m.key());
  }
  return words;
}

// Bytes that are not UTF-8 would only meet the engine's first check.
std::string make_utf8(std::string s) {
  if (valid_utf8(s)) return s;
  // Clearing the top bit makes each byte ASCII and keeps the length: the invalid pair C3 28
  // becomes 43 28, "C(". Well-formed multi-byte characters elsewhere in the same text are
  // flattened too.
  for (char& c : s)
    if (static_cast<unsigned char>(c) >= 0x80) c = static_cast<char>(c & 0x7F);
  return s;
}

// A scalar from the edges of number and text handling. The integers sit on and just past width
// limits: 255 to 257, for instance, or the two largest 64-bit values.
Value interesting_scalar(Rng& rng, const Words& words) {
  switch (pick(rng, 24)) {
    case 0:
      return Value();
    case 1:
      return Value(true);
    case 2:
      return Value(false);
    case 3:
      return Value(0);
    case 4:
      return Value(1);
    case 5:
      return Value(-1);
    case 6:
      return Value(std::uint64_t{255 + pick(rng, 3)});
    case 7:
      return Value(std::uint64_t{65535 + pick(rng, 3)});
    case 8:
      return Value(std::uint64_t{2147483647} + pick(rng, 3));
    case 9:
      return Value(std::uint64_t{4294967295} + pick(rng, 3));
    case 10:
      return Value(std::numeric_limits<std::uint64_t>::max() - pick(rng, 2));
    case 11:
      return Value(std::numeric_limits<std::int64_t>::min() + static_cast<std::int64_t>(pick(rng, 2)));
    case 12:
      // 2^53 + 1, the first positive integer a double cannot hold exactly; a detour through
      // floating point would change it.
      return Value(std::uint64_t{9007199254740993});
    case 13:
      return Value(0.0);
    case 14:
      return Value(-0.0);
    case 15:
      return Value(0.5 + static_cast<double>(pick(rng, 3)));
    case 16:
      // Near the top of the double range: doubling it overflows to infinity. The next case is the
      // smallest positive double, which halves to zero.
      return Value(1e308);
    case 17:
      return Value(5e-324);
    case 18:
      return Value(1e16);
    case 19:
      return Value("");
    case 20: {
      static const char* const texts[] = {
          "0",    "1",  "-1", "1.5", "true", "null", "nan", "inf", "e", "\xC3\xA9", "\xF0\x9F\x98\x80",
          "a\\b", "\"", "/",  "*",   "\n"};
      return Value(texts[pick(rng, std::size(texts))]);
    }
    case 21:
      return Value(std::string(1 + pick(rng, 300), static_cast<char>('a' + pick(rng, 26))));
    case 22:
      if (!words.texts.empty()) return Value(words.texts[pick(rng, words.texts.size())]);
      return Value("x");
    default:
      if (!words.keys.empty()) return Value(words.keys[pick(rng, words.keys.size())]);
      return Value("y");
  }
}

// Expects a number. Unsigned is tested first, then signed, and what is left is read as floating
// point. Unsigned steps may wrap, which is well defined: the largest value plus 1 becomes 0.
Value tweak_number(const Value& v, Rng& rng) {
  if (v.is_uint()) {
    std::uint64_t u = v.as_uint();
    switch (pick(rng, 7)) {
      case 0:
        return Value(u + 1);
      case 1:
        // Zero steps down to -1 rather than wrapping to the largest unsigned value.
        return u == 0 ? Value(-1) : Value(u - 1);
      case 2:
        return Value(u * 2);
      case 3:
        return Value(u / 2);
      case 4:
        return Value(static_cast<double>(u));
      case 5:
        // The mask drops the top bit, so the cast stays within the signed range and the negation
        // cannot overflow.
        return u == 0 ? Value(0) : Value(-static_cast<std::int64_t>(u & 0x7FFFFFFFFFFFFFFFull));
      default:
        return Value(u + pick(rng, 1000));
    }
  }
  if (v.is_int()) {
    std::int64_t i = v.as_int();
    switch (pick(rng, 5)) {
      case 0:
        return Value(i + 1);
      case 1:
        // The smallest signed value has no predecessor and, below, no positive counterpart;
        // computing either would be signed overflow, which is undefined.
        return i == std::numeric_limits<std::int64_t>::min() ? Value(i) : Value(i - 1);
      case 2:
        return Value(static_cast<double>(i));
      case 3:
        return i == std::numeric_limits<std::int64_t>::min() ? Value(0) : Value(-i);
      default:
        return Value(i / 2);
    }
  }
  double d = v.as_float();
  switch (pick(rng, 7)) {
    case 0:
      return Value(d * 2);
    case 1:
      return Value(d / 2);
    case 2:
      return Value(-d);
    case 3:
      return Value(d + 1);
    case 4:
      return Value(d - 0.5);
    case 5:
      // Converting a negative, NaN or too large double to an unsigned integer is undefined. NaN
      // fails both comparisons and so gives 0 as well; 2.9 becomes 2.
      return d >= 0 && d < 1e18 ? Value(static_cast<std::uint64_t>(d)) : Value(0);
    default:
      return Value(d * 10);
  }
}

Value tweak_string(std::string_view s, Rng& rng, const Words& words) {
  switch (pick(rng, 6)) {
    case 0:
    case 1: {
      // Room for the byte mutation to grow the text: 10 bytes may become up to 36. Texts longer
      // than 4096 bytes are cut to that size first.
      std::size_t max = std::min<std::size_t>(s.size() * 2 + 16, 4096);
      std::string bytes(s.substr(0, max));
      // The mutator writes up to max bytes into this buffer, so it must really be that long. The
      // padding is not passed as content and is dropped by the resize to n.
      bytes.resize(max);
      std::size_t n =
          LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(bytes.data()), std::min(s.size(), max), max);
      bytes.resize(n);
      // The terminator of the request would cut a NUL short.
      for (char& c : bytes)
        if (c == '\0') c = '0';
      return Value(make_utf8(std::move(bytes)));
    }
    case 2:
      return Value(std::string(s) + std::string(s));
    case 3:
      // The + 1 lets the whole text be a possible prefix, along with the empty one.
      return Value(s.substr(0, pick(rng, s.size() + 1)));
    case 4:
      if (!words.keys.empty()) return Value(words.keys[pick(rng, words.keys.size())]);
      return Value(s);
    default:
      if (!words.texts.empty()) return Value(words.texts[pick(rng, words.texts.size())]);
      return Value(s);
  }
}

// Rebuilds an object with member `index` renamed (a name already present
// keeps its first position and takes the value).
Value renamed(const Value& object, std::size_t index, std::string_view name) {
  // Members are set in order, so on a name clash the later value wins, whichever of the two was
  // renamed: {"a":1,"b":2} becomes {"b":2} when index 0 is renamed to "b", and {"a":2} when index
  // 1 is renamed to "a".
  Value out = Value::object(object.size());
  auto members = object.members();
  for (std::size_t i = 0; i < members.size(); ++i)
    out.set(i == index ? name : members[i].key(), members[i].value);
  return out;
}

// Rebuilds a container with elements or members i and j swapped.
Value swapped(const Value& container, std::size_t i, std::size_t j) {
  if (container.is_array()) {
    Value out = container;
    std::swap(out.items()[i], out.items()[j]);
    return out;
  }
  Value out = Value::object(container.size());
  auto members = container.members();
  for (std::size_t k = 0; k < members.size(); ++k) {
    // Position i reads from j, j from i, and the others from themselves: with i = 0 and j = 2,
    // members a, b, c come out as c, b, a.
    std::size_t from = k == i ? j : k == j ? i : k;
    out.set(members[from].key(), members[from].value);
  }
  return out;
}

// The item is moved exactly once, either before element `at` or, when `at` is the size or more,
// after the last. [1,2] with 9 at index 1 gives [1,9,2].
Value inserted(const Value& array, std::size_t at, Value item) {
  Value out = Value::array(array.size() + 1);
  for (std::size_t k = 0; k < array.size(); ++k) {
    if (k == at) out.push_back(std::move(item));
    out.push_back(array[k]);
  }
  if (at >= array.size()) out.push_back(std::move(item));
  return out;
}

// Depth, where the engine's limits on nesting lie: a path made long (a
// dotted text or a path array repeats its last segment, as "set" and "get"
// take them), a text of nested brackets (for parse_json), or a value
// wrapped in many lists. Each reaches past the nesting limits in one step,
// which single wraps would take dozens of lucky mutations to do.
Value deepened(const Value& v, const Value* parent, std::size_t index, Rng& rng) {
  // The name v has in its direct parent; elements of an array and the root have none. So the array
  // in {"path":["a","b"]} counts as a path, while its element "b" does not.
  std::string_view member = parent != nullptr && parent->is_object() ? parent->members()[index].key() : "";
  const bool path_like = member == "set" || member == "path";
  const std::size_t times = 1 + pick(rng, 130);
  if (v.is_string() && (path_like || v.as_string().find('.') != std::string_view::npos || pick(rng, 2) == 0)) {
    std::string_view s = v.as_string();
    // The part after the last dot, or the whole text without one. With times = 2, "a.b" grows to
    // "a.b.b.b". An empty last part, as in "a.", is replaced below so that the added segments have
    // a name.
    std::string_view last = s.substr(s.rfind('.') == std::string_view::npos ? 0 : s.rfind('.') + 1);
    if (last.empty()) last = "a";
    std::string longer(s);
    // The length is checked before each append, so the result may pass 8192 by one segment.
    for (std::size_t i = 0; i < times && longer.size() < 8192; ++i) longer.append(".").append(last);
    return Value(longer);
  }
  if (v.is_string()) {
    // Three times gives "[[[]]]", a plain string whose nesting shows when something parses it.
    std::string text(times, '[');
    text.append(times, ']');
    return Value(text);
  }
  if (v.is_array() && !v.empty() && (path_like || v[v.size() - 1].is_string())) {
    Value longer = v;
    for (std::size_t i = 0; i < times; ++i) longer.push_back(v[v.size() - 1]);
    return longer;
  }
  // Each list wrapper is two levels of the request's text.
  Value wrapped = v;
  // Wraps from the inside out, at most 40 times. Two wraps of 5 give
  // {"op":"list","args":[{"op":"list","args":[5]}]}.
  for (std::size_t i = 0, n = 1 + pick(rng, 40); i < n; ++i) {
    Value args = Value::array(1);
    args.push_back(std::move(wrapped));
    Value list = Value::object(2);
    list.append_new("op", Value("list"));
    list.append_new("args", std::move(args));
    wrapped = std::move(list);
  }
  return wrapped;
}

// One change somewhere in the tree of `root`; `donor` offers subtrees to
// copy in (the document itself, or the other input of a cross-over).
void mutate_once(Value& root, const Value& donor, Rng& rng) {
  std::vector<Node> nodes;
  collect(root, nullptr, 0, 0, nodes);
  Words words = words_of(nodes);
  // Nodes are equally likely whatever their depth, so a container with many children draws most
  // changes into itself.
  Node n = nodes[pick(rng, nodes.size())];
  Value& v = *n.value;

  // Collects the donor when called, since few kinds of change need it. The const_cast just
  // satisfies collect, which does not modify the tree, and the subtree is returned as a copy.
  auto donor_subtree = [&]() -> Value {
    std::vector<Node> others;
    collect(const_cast<Value&>(donor), nullptr, 0, 0, others);
    return *others[pick(rng, others.size())].value;
  };

  // Kinds with two labels, the scalar tweak and the copying in of a subtree, are twice as likely.
  // A kind that does not fit the picked node may leave the tree as it was.
  switch (pick(rng, 13)) {
    case 0:
      v = interesting_scalar(rng, words);
      return;
    case 12:
      v = deepened(v, n.parent, n.index, rng);
      return;
    case 1:
    case 2:
      if (v.is_number()) {
        v = tweak_number(v, rng);
      } else if (v.is_string()) {
        v = tweak_string(v.as_string(), rng, words);
      } else if (v.is_bool()) {
        v = Value(!v.as_bool());
      } else {
        v = interesting_scalar(rng, words);
      }
      return;
    case 3:  // delete
      // The root has no container to be deleted from.
      if (n.parent == nullptr) return;
      if (n.parent->is_array()) {
        n.parent->erase(n.index);
      } else {
        // Copied first, because the key's own storage goes away with the member being removed.
        std::string name(n.parent->members()[n.index].key());
        n.parent->remove(name);
      }
      return;
    case 4:
    case 5:  // copy a subtree in: a new element or member
      if (v.is_array()) {
        v = inserted(v, pick(rng, v.size() + 1), donor_subtree());
      } else if (v.is_object()) {
        // One time in four, or when the document has no names, a single random letter is used. A
        // name the object already has gets its value replaced instead of a new member.
        std::string name = words.keys.empty() || pick(rng, 4) == 0
                               ? std::string(1, static_cast<char>('a' + pick(rng, 26)))
                               : words.keys[pick(rng, words.keys.size())];
        v.set(name, donor_subtree());
      } else {
        v = donor_subtree();
      }
      return;
    case 6:  // replace by a subtree
      v = donor_subtree();
      return;
    case 7:  // rename a member
      if (v.is_object() && !v.empty()) {
        std::string name = words.keys.empty() ? "x" : words.keys[pick(rng, words.keys.size())];
        // The view returned by as_string belongs to a temporary that lives until the end of the
        // statement, long enough for the assignment to copy it.
        if (pick(rng, 4) == 0) name = tweak_string(name, rng, words).as_string();
        v = renamed(v, pick(rng, v.size()), name);
      } else if (n.parent != nullptr && n.parent->is_object() && !words.keys.empty()) {
        *n.parent = renamed(*n.parent, n.index, words.keys[pick(rng, words.keys.size())]);
      }
      return;
    case 8:  // reorder
      if ((v.is_array() || v.is_object()) && v.size() > 1)
        v = swapped(v, pick(rng, v.size()), pick(rng, v.size()));
      return;
    case 9: {  // wrap or unwrap
      if ((v.is_array() || v.is_object()) && !v.empty() && pick(rng, 2) == 0) {
        // Copied out before v is overwritten, because v owns the child.
        Value child = v.is_array() ? v[pick(rng, v.size())] : v.members()[pick(rng, v.size())].value;
        v = std::move(child);
      } else if (pick(rng, 2) == 0) {
        Value array = Value::array(1);
        // Moving v away is fine here, since the next statement gives it a new value.
        array.push_back(std::move(v));
        v = std::move(array);
      } else {
        Value object = Value::object(1);
        object.set(words.keys.empty() ? "op" : words.keys[pick(rng, words.keys.size())], std::move(v));
        v = std::move(object);
      }
      return;
    }
    case 10:  // a container emptied or cut short
      if (v.is_array() && !v.empty()) {
        while (v.size() > pick(rng, v.size())) v.erase(v.size() - 1);
      } else if (v.is_object()) {
        v = Value::object();
      } else {
        v = Value::array();
      }
      return;
    case 11:  // a member copied to another place of the same object
      if (v.is_object() && !v.empty()) {
        const auto& m = v.members()[pick(rng, v.size())];
        // Taken before the set, which may add a member and move the storage that m refers to.
        Value copy = m.value;
        v.set(words.keys.empty() ? "z" : words.keys[pick(rng, words.keys.size())], std::move(copy));
      }
      return;
  }
}

std::size_t emit(const Value& root, std::uint8_t* out, std::size_t max_size) {
  std::string text = json::write(root);
  // Zero means the text did not fit and out is untouched. It cannot be mistaken for a length, as
  // JSON text has at least one character.
  if (text.size() > max_size) return 0;
  std::memcpy(out, text.data(), text.size());
  return text.size();
}

}  // namespace

std::size_t mutate_json(std::uint8_t* data, std::size_t size, std::size_t max_size, unsigned seed) {
  Rng rng(seed);
  auto parsed = json::read(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed || pick(rng, 32) == 0) {
    // Byte mutations: the way in for texts that are not JSON yet, and now
    // and then a way out of the shapes the tree mutations keep.
    std::size_t n = LLVMFuzzerMutate(data, size, max_size);
    // For input that did not parse, whatever the byte mutation made is returned. For input that
    // did, the result is kept if it is still JSON; otherwise the work goes on with tree mutations.
    if (!parsed || json::read(std::string_view(reinterpret_cast<const char*>(data), n))) return n;
    std::string text = json::write(*parsed);
    // The byte mutation has overwritten data, so the parsed value is written back: data and size
    // are what the caller gets if no attempt below fits. The copy is cut at max_size so as not to
    // overrun the buffer.
    std::memcpy(data, text.data(), std::min(text.size(), max_size));
    size = std::min(text.size(), max_size);
  }
  // Each attempt starts again from the parsed value, because a result that grew past max_size is
  // dropped, and makes one to three changes.
  for (int attempt = 0; attempt < 4; ++attempt) {
    Value root = *parsed;
    std::size_t changes = 1 + pick(rng, 3);
    for (std::size_t i = 0; i < changes; ++i) {
      // A copy from before the change, so a subtree can be copied into the very tree it came from,
      // even into itself.
      Value donor = root;
      mutate_once(root, donor, rng);
    }
    if (std::size_t n = emit(root, data, max_size)) return n;
  }
  return size;
}

// Makes one change to the first tree with the second as donor. Just the kinds that copy or replace
// by a subtree, 3 of the 13 labels, take from the second; the others change the first alone. A
// result longer than max_out_size also returns 0.
std::size_t cross_over_json(const std::uint8_t* data1, std::size_t size1, const std::uint8_t* data2,
                            std::size_t size2, std::uint8_t* out, std::size_t max_out_size, unsigned seed) {
  Rng rng(seed);
  auto first = json::read(std::string_view(reinterpret_cast<const char*>(data1), size1));
  auto second = json::read(std::string_view(reinterpret_cast<const char*>(data2), size2));
  if (!first || !second) return 0;
  Value root = std::move(first).value();
  mutate_once(root, *second, rng);
  return emit(root, out, max_out_size);
}

}  // namespace orvo::fuzz

// libFuzzer finds this hook and the next by name at link time, so the name, the C linkage and the
// parameters must stay as they are.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  return orvo::fuzz::mutate_json(data, size, max_size, seed);
}

extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* data1, std::size_t size1,
                                                 const std::uint8_t* data2, std::size_t size2,
                                                 std::uint8_t* out, std::size_t max_out_size,
                                                 unsigned int seed) {
  return orvo::fuzz::cross_over_json(data1, size1, data2, size2, out, max_out_size, seed);
}
