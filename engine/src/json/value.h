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

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvo::json {

enum class Type : std::uint8_t { null, boolean, number, string, array, object };

class Value;
struct Member;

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

  Value() noexcept { rep_.scalar.tag = Tag::null; }
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept { rep_.scalar.tag = b ? Tag::true_ : Tag::false_; }
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T n) noexcept {
    if constexpr (std::is_signed_v<T>) {
      if (n < 0) {
        rep_.scalar.tag = Tag::int_;
        rep_.scalar.i = static_cast<std::int64_t>(n);
        return;
      }
    }
    rep_.scalar.tag = Tag::uint_;
    rep_.scalar.u = static_cast<std::uint64_t>(n);
  }
  // A double keeps the float kind even when integral; a non-finite double
  // gives null.
  Value(double d) noexcept;
  Value(std::string_view s);
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(const std::string& s) : Value(std::string_view(s)) {}

  static Value array(std::size_t reserve = 0);
  static Value object(std::size_t reserve = 0);

  Value(const Value& other);
  Value(Value&& other) noexcept : rep_(other.rep_) { other.rep_.scalar.tag = Tag::null; }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() {
    if (tag() >= Tag::long_string) release();
  }

  Tag tag() const noexcept { return rep_.scalar.tag; }
  Type type() const noexcept;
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
  double number_as_double() const noexcept;
  std::string_view as_string() const noexcept;

  // Element or member count of an array or object; 0 for anything else.
  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }

  // Arrays. items() of a non-array is empty.
  std::span<const Value> items() const noexcept;
  std::span<Value> items() noexcept;
  const Value& operator[](std::size_t i) const noexcept { return items()[i]; }
  Value& operator[](std::size_t i) noexcept { return items()[i]; }
  // Appends to an array (a null value becomes an empty array first).
  Value& push_back(Value v);
  void reserve(std::size_t n);
  // Removes element i, keeping the order of the others.
  void erase(std::size_t i) noexcept;

  // Objects. members() of a non-object is empty.
  std::span<const Member> members() const noexcept;
  std::span<Member> members() noexcept;
  const Value* find(std::string_view name) const noexcept;
  Value* find(std::string_view name) noexcept;
  bool contains(std::string_view name) const noexcept { return find(name) != nullptr; }
  // The member's value, or null when absent or when this is not an object.
  const Value& get(std::string_view name) const noexcept;
  // Sets a member of an object (a null value becomes an empty object first):
  // an existing member keeps its place, a new one goes to the end.
  Value& set(std::string_view name, Value v);
  // Appends a member without looking for an existing one of the same name;
  // the caller guarantees there is none.
  Value& append_new(std::string_view name, Value v);
  // Removes a member: the last member takes its place. False when absent.
  bool remove(std::string_view name) noexcept;

  // The shared null returned for absent members.
  static const Value& null_value() noexcept;

  // Builds an array that takes over `count` values (left null). Used by the
  // reader, which collects the elements of a container before making it.
  static Value adopt_array(Value* first, std::size_t count);
  // Builds an object that takes over `count` members (left null). A name
  // given twice keeps the position of its first member and the value of its
  // last.
  static Value adopt_object(Member* first, std::size_t count);

 private:
  friend struct detail::ObjectRep;

  // Neither recurses once per level: values of any depth are released and
  // copied within a bounded stack.
  void release() noexcept;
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

 public:
  static constexpr std::size_t short_string_capacity = sizeof(ShortString::chars);
};

static_assert(sizeof(Value) == 16, "a Value is two words");

struct Member {
  Value name;  // always a string
  Value value;
  std::string_view key() const noexcept { return name.as_string(); }
};

}  // namespace orvo::json
