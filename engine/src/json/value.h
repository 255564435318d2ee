// json::Value: the JSON value every part of the engine works on.
//
// Promises:
// - Seven shapes (null, boolean, number, string, array, object) and three
//   number kinds: a non-negative integer (unsigned 64), a negative integer
//   (signed 64, always below zero) and a finite double. The kind is part of
//   the value: 5 and 5.0 are different values. A double that is not finite
//   is never stored: making a Value from one gives null.
// - Objects keep insertion order. Setting an existing member keeps its place,
//   a new member goes to the end, and removing a member moves the last member
//   into the removed member's place. Lookup in an object of more than a
//   handful of members goes through a hash index kept beside the members.
// - Value semantics: copies are deep and explicit; moves are cheap. Strings
//   of up to 14 bytes live inside the value itself.
// - A Value is 16 bytes and holds no pointer into itself, so containers may
//   relocate values bytewise.
#pragma once

#include <bit>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace orvo::json {

enum class Type : std::uint8_t { null, boolean, number, string, array, object };

class Value;
struct Member;
class NameKey;

namespace detail {
struct StringRep;
struct ArrayRep;
struct ObjectRep;
}  // namespace detail

class Value {
 public:
  // The storage tag; the first byte of every representation.
  enum class Tag : std::uint8_t {
    null,
    false_,
    true_,
    uint_,
    int_,
    float_,
    short_string,
    long_string,
    array,
    object
  };

  Value() noexcept { set_rep(Tag::null, 0); }
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept { set_rep(b ? Tag::true_ : Tag::false_, 0); }
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T n) noexcept {
    if constexpr (std::is_signed_v<T>) {
      if (n < 0) {
        set_rep(Tag::int_, static_cast<std::uint64_t>(static_cast<std::int64_t>(n)));
        return;
      }
    }
    set_rep(Tag::uint_, static_cast<std::uint64_t>(n));
  }
  // A double keeps the float kind even when integral; a non-finite double
  // gives null.
  Value(double d) noexcept {
    if (std::isfinite(d)) {
      std::uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      set_rep(Tag::float_, bits);
    } else {
      set_rep(Tag::null, 0);
    }
  }
  Value(std::string_view s);
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(const std::string& s) : Value(std::string_view(s)) {}

  static Value array(std::size_t reserve = 0);
  static Value object(std::size_t reserve = 0);

  // Scalars and short strings are copied bitwise; the rest owns blocks.
  Value(const Value& other) {
    if (other.tag() < Tag::long_string)
      rep_ = other.rep_;
    else
      copy_owning(other);
  }
  Value(Value&& other) noexcept : rep_(other.rep_) { other.rep_.scalar.tag = Tag::null; }
  Value& operator=(const Value& other) {
    if (this != &other) {
      Value copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  inline Value& operator=(Value&& other) noexcept;
  ~Value() {
    if (tag() >= Tag::long_string) release();
  }

  Tag tag() const noexcept { return rep_.scalar.tag; }
  inline Type type() const noexcept;
  bool is_null() const noexcept { return tag() == Tag::null; }
  bool is_bool() const noexcept { return tag() == Tag::false_ || tag() == Tag::true_; }
  bool is_number() const noexcept { return tag() >= Tag::uint_ && tag() <= Tag::float_; }
  bool is_uint() const noexcept { return tag() == Tag::uint_; }
  bool is_int() const noexcept { return tag() == Tag::int_; }
  bool is_integer() const noexcept { return tag() == Tag::uint_ || tag() == Tag::int_; }
  bool is_float() const noexcept { return tag() == Tag::float_; }
  bool is_string() const noexcept {
    return tag() == Tag::short_string || tag() == Tag::long_string;
  }
  bool is_array() const noexcept { return tag() == Tag::array; }
  bool is_object() const noexcept { return tag() == Tag::object; }

  // Accessors; each requires the matching shape.
  bool as_bool() const noexcept { return tag() == Tag::true_; }
  std::uint64_t as_uint() const noexcept { return rep_.scalar.u; }
  std::int64_t as_int() const noexcept { return rep_.scalar.i; }
  double as_float() const noexcept { return rep_.scalar.d; }
  // Any number kind converted to the nearest double; 0 for anything else.
  inline double number_as_double() const noexcept;
  inline std::string_view as_string() const noexcept;

  // Element or member count of an array or object; 0 for anything else.
  inline std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }

  // Arrays. items() of a non-array is empty.
  inline std::span<const Value> items() const noexcept;
  inline std::span<Value> items() noexcept;
  const Value& operator[](std::size_t i) const noexcept { return items()[i]; }
  Value& operator[](std::size_t i) noexcept { return items()[i]; }
  // Appends to an array (a null value becomes an empty array first).
  inline Value& push_back(Value v);
  void reserve(std::size_t n);
  // Removes element i, keeping the order of the others.
  void erase(std::size_t i) noexcept;

  // Objects. members() of a non-object is empty.
  inline std::span<const Member> members() const noexcept;
  inline std::span<Member> members() noexcept;
  const Value* find(std::string_view name) const noexcept;
  Value* find(std::string_view name) noexcept;
  // The same lookups by a prepared name.
  inline const Value* find(const NameKey& key) const noexcept;
  inline const Value& get(const NameKey& key) const noexcept;
  // The same lookup by a prepared name, trying the member at `hint` first;
  // `hint` is left at the position the member was found at.
  inline const Value* find(const NameKey& key, std::uint32_t& hint) const noexcept;
  bool contains(std::string_view name) const noexcept { return find(name) != nullptr; }
  // The member's value, or null when absent or when this is not an object.
  inline const Value& get(std::string_view name) const noexcept;
  // Sets a member of an object (a null value becomes an empty object first):
  // an existing member keeps its place, a new one goes to the end.
  Value& set(std::string_view name, Value v);
  // Appends a member without looking for an existing one of the same name;
  // the caller guarantees there is none.
  Value& append_new(std::string_view name, Value v);
  // Removes a member: the last member takes its place. False when absent.
  bool remove(std::string_view name) noexcept;

  // The shared null returned for absent members.
  static inline const Value& null_value() noexcept;

  // Builds an array that takes over `count` values (left null). Used by the
  // reader, which collects the elements of a container before making it.
  static Value adopt_array(Value* first, std::size_t count);
  // Builds an object that takes over `count` members (left null). A name
  // given twice keeps the position of its first member and the value of its
  // last.
  static Value adopt_object(Member* first, std::size_t count);

 private:
  // find(key, hint) when the member at the hint is not the one.
  const Value* find_from(const NameKey& key, std::uint32_t& hint) const noexcept;
  friend struct detail::ObjectRep;

  // Neither recurses once per level: values of any depth are released and
  // copied within a bounded stack.
  void release() noexcept;
  void copy_owning(const Value& other);
  Value& push_back_slow(Value&& v);
  void release_at(unsigned depth) noexcept;
  void release_deep() noexcept;
  void copy_from(const Value& other, unsigned depth);
  void start_container_copy(const Value& other);
  void copy_deep(const Value& other);
  detail::ObjectRep*& object_rep() noexcept { return rep_.scalar.o; }

  struct ShortString {
    Tag tag;
    std::uint8_t size;
    char chars[14];
  };
  struct Scalar {
    Tag tag;
    std::uint8_t pad[7];
    union {
      std::uint64_t u;
      std::int64_t i;
      double d;
      detail::StringRep* s;
      detail::ArrayRep* a;
      detail::ObjectRep* o;
    };
  };
  union alignas(8) Rep {
    ShortString small;
    Scalar scalar;
  };
  Rep rep_;

  // Writes the whole representation in one store where the target has one:
  // the two words as they lie in memory. A value is mostly moved right after
  // it is made, and a move that reads back a representation written in parts
  // must wait until those stores have left the core.
  void set_words(std::uint64_t first, std::uint64_t second) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    using Words = std::uint64_t __attribute__((vector_size(16)));
    const Words words = {first, second};
#else
    const std::uint64_t words[2] = {first, second};
#endif
    static_assert(sizeof words == sizeof rep_);
    std::memcpy(&rep_, &words, sizeof words);
  }
  // The tag with its padding zeroed, then the payload.
  void set_rep(Tag tag, std::uint64_t payload) noexcept {
    std::uint64_t first = static_cast<std::uint8_t>(tag);
    if constexpr (std::endian::native == std::endian::big) first <<= 56;
    set_words(first, payload);
  }
  // The same for a tag with a block: the pointer as the payload word holds it.
  void set_block_rep(Tag tag, const void* block) noexcept {
    auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block));
    if constexpr (std::endian::native == std::endian::big && sizeof(void*) < sizeof(std::uint64_t))
      bits <<= 8 * (sizeof(std::uint64_t) - sizeof(void*));
    set_rep(tag, bits);
  }

 public:
  static constexpr std::size_t short_string_capacity = sizeof(ShortString::chars);
};

static_assert(sizeof(Value) == 16, "a Value is two words");

// A member name prepared for repeated lookups: a short name is kept as the
// two words a short string holds (the tag, the size, the characters, zeros),
// so that a member matches when both of its words do. It refers to the
// characters it was made from.
class NameKey {
 public:
  constexpr explicit NameKey(std::string_view name) noexcept
      : name_(name), is_short_(name.size() <= Value::short_string_capacity) {
    if (!is_short_) return;
    // Built in registers: bytes stored one by one and read back as words
    // would stall the load on every lookup.
    if constexpr (std::endian::native != std::endian::little) {
      put(0, static_cast<std::uint8_t>(Value::Tag::short_string));
      put(1, static_cast<std::uint8_t>(name.size()));
      for (std::size_t i = 0; i < name.size(); ++i) put(i + 2, static_cast<unsigned char>(name[i]));
      return;
    }
    // A few loads of the name rather than a step per byte: the tag, the size
    // and the first six bytes, then the other eight.
    const std::size_t n = name.size();
    const std::uint64_t low = load_le(name.data(), n < 8 ? n : 8);
    const std::uint64_t high = n > 8 ? load_le(name.data() + 8, n - 8) : 0;
    words_[0] = static_cast<std::uint64_t>(Value::Tag::short_string) | (std::uint64_t{n} << 8) | (low << 16);
    words_[1] = (low >> 48) | (high << 16);
  }
  std::string_view name() const noexcept { return name_; }
  // The representation of the name as a short string value, when it is short.
  const std::uint64_t* short_words() const noexcept { return is_short_ ? words_ : nullptr; }
  bool matches(const Value& member_name) const noexcept {
    if (is_short_) {
      std::uint64_t w[2];
      std::memcpy(w, &member_name, sizeof w);
      return w[0] == words_[0] && w[1] == words_[1];
    }
    // A name of more than short_string_capacity bytes is never short.
    return member_name.tag() == Value::Tag::long_string && member_name.as_string() == name_;
  }

 private:
  // Byte `at` of the two words as they lie in memory.
  constexpr void put(std::size_t at, std::uint64_t byte) noexcept {
    const std::size_t shift = std::endian::native == std::endian::little ? 8 * (at % 8) : 56 - 8 * (at % 8);
    words_[at / 8] |= byte << shift;
  }

  // The `n` (at most 8) bytes at `p` as a little-endian word, the rest zero,
  // by loads that read no byte past them.
  static constexpr std::uint64_t load_le(const char* p, std::size_t n) noexcept {
    if (n >= 4 && !std::is_constant_evaluated()) {
      std::uint32_t first;
      std::uint32_t last;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, p + n - 4, 4);
      return first | (std::uint64_t{last} << (8 * (n - 4)));  // overlapping bytes agree
    }
    const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i); };
    if (n >= 4) {  // a name prepared at compile time
      std::uint64_t w = 0;
      for (std::size_t i = 0; i < n; ++i) w |= byte(i);
      return w;
    }
    if (n == 0) return 0;
    return byte(0) | byte(n / 2) | byte(n - 1);
  }

  std::string_view name_;
  std::uint64_t words_[2] = {0, 0};
  bool is_short_;
};

// While one is open on a thread (the outermost of nested ones counts), the
// small blocks values release on that thread are kept and made into values
// again instead of going back to the heap each time. The thread keeps a
// bounded number of them between recyclers and gives them back when it ends.
// Values may outlive a recycler: their blocks are heap blocks like any other.
// A request opens one for its whole run.
class BlockRecycler {
 public:
  BlockRecycler() noexcept;
  ~BlockRecycler();
  BlockRecycler(const BlockRecycler&) = delete;
  BlockRecycler& operator=(const BlockRecycler&) = delete;

  // The bytes of the blocks this thread keeps now; never more than
  // kept_bytes_limit.
  static std::size_t kept_bytes() noexcept;
  static constexpr std::size_t kept_bytes_limit = std::size_t{256} << 10;

 private:
  bool opened_ = false;
};

struct Member {
  Value name;  // always a string
  Value value;
  std::string_view key() const noexcept { return name.as_string(); }
};

namespace detail {

// The one null that absent members and failed lookups refer to.
extern const Value null_instance;

// Containers are one heap block each: a header followed by the elements.
// Values are relocated bytewise when a block grows (a Value holds no pointer
// into itself).

struct StringRep {
  std::size_t size;
  char* chars() noexcept { return reinterpret_cast<char*>(this + 1); }
};

struct alignas(8) ArrayRep {
  std::uint32_t size;
  std::uint32_t capacity;
  Value* items() noexcept { return reinterpret_cast<Value*>(this + 1); }
};

// Objects of more than this many members get a hash index.
constexpr std::uint32_t index_threshold = 16;

// One slot of the index: the member's position + 1 (0 = empty) and the low
// bits of the name's hash.
struct Slot {
  std::uint32_t position_plus_one;
  std::uint32_t hash;
};

struct alignas(8) ObjectRep {
  std::uint32_t size;
  std::uint32_t capacity;
  Slot* index;           // null while the object is small
  std::uint32_t index_mask;
  Member* items() noexcept { return reinterpret_cast<Member*>(this + 1); }
};

}  // namespace detail

// --- the accessors every caller runs, inline --------------------------------

inline Type Value::type() const noexcept {
  // Indexed by Tag.
  constexpr Type types[] = {Type::null,   Type::boolean, Type::boolean, Type::number, Type::number,
                            Type::number, Type::string,  Type::string,  Type::array,  Type::object};
  return types[static_cast<std::uint8_t>(tag())];
}

inline double Value::number_as_double() const noexcept {
  switch (tag()) {
    case Tag::uint_:
      return static_cast<double>(rep_.scalar.u);
    case Tag::int_:
      return static_cast<double>(rep_.scalar.i);
    case Tag::float_:
      return rep_.scalar.d;
    default:
      return 0.0;
  }
}

inline std::string_view Value::as_string() const noexcept {
  if (tag() == Tag::short_string) return {rep_.small.chars, rep_.small.size};
  if (tag() == Tag::long_string) return {rep_.scalar.s->chars(), rep_.scalar.s->size};
  return {};
}

inline std::size_t Value::size() const noexcept {
  if (tag() == Tag::array) return rep_.scalar.a->size;
  if (tag() == Tag::object) return rep_.scalar.o->size;
  return 0;
}

inline const Value& Value::null_value() noexcept { return detail::null_instance; }

inline std::span<const Value> Value::items() const noexcept {
  if (tag() != Tag::array) return {};
  return {rep_.scalar.a->items(), rep_.scalar.a->size};
}

inline std::span<Value> Value::items() noexcept {
  if (tag() != Tag::array) return {};
  return {rep_.scalar.a->items(), rep_.scalar.a->size};
}

inline std::span<const Member> Value::members() const noexcept {
  if (tag() != Tag::object) return {};
  return {rep_.scalar.o->items(), rep_.scalar.o->size};
}

inline std::span<Member> Value::members() noexcept {
  if (tag() != Tag::object) return {};
  return {rep_.scalar.o->items(), rep_.scalar.o->size};
}

inline const Value& Value::get(std::string_view name) const noexcept {
  const Value* v = find(name);
  return v == nullptr ? null_value() : *v;
}

inline const Value* Value::find(const NameKey& key, std::uint32_t& hint) const noexcept {
  // Names are unique within an object: a match at the hint is the member.
  if (tag() == Tag::object) {
    detail::ObjectRep* rep = rep_.scalar.o;
    if (hint < rep->size && key.matches(rep->items()[hint].name)) return &rep->items()[hint].value;
  }
  return find_from(key, hint);
}

inline const Value* Value::find(const NameKey& key) const noexcept {
  std::uint32_t hint = 0;
  return find(key, hint);
}

inline const Value& Value::get(const NameKey& key) const noexcept {
  const Value* v = find(key);
  return v == nullptr ? null_value() : *v;
}

// An array with room takes the value in place; anything else (null, a full
// array, a wrong receiver) goes the long way.
inline Value& Value::push_back(Value v) {
  if (tag() == Tag::array) {
    detail::ArrayRep* rep = rep_.scalar.a;
    if (rep->size < rep->capacity) {
      Value* slot = new (&rep->items()[rep->size]) Value(std::move(v));
      ++rep->size;
      return *slot;
    }
  }
  return push_back_slow(std::move(v));
}

inline Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // Old content that owns nothing is simply overwritten. (Only its tag is
    // read: a value just made may have only its tag written.)
    if (tag() < Tag::long_string) {
      rep_ = other.rep_;
      other.rep_.scalar.tag = Tag::null;
      return *this;
    }
    // The old content may own `other` (an element moved out of its own
    // container): take it over first, release the old content after.
    Rep old = rep_;
    rep_ = other.rep_;
    other.rep_.scalar.tag = Tag::null;
    Value discard;
    discard.rep_ = old;
  }
  return *this;
}

}  // namespace orvo::json
