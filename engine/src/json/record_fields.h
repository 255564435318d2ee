// Record fields: one table of named fields per record drives both its
// decoding and its encoding, so that a member is listed once, with its name,
// whether it is required, and (where the C++ type does not say it) the JSON
// shape it must have.
//
//   constexpr json::RecordFields<Role, 4> role_fields{"struct Role", {{
//       json::field<&Role::code>("code"),
//       json::field<&Role::kind>("kind"),
//       json::field<&Role::spec>("spec"),
//       json::field<&Role::report_type>("report_type"),
//   }}};
//
// Promises:
// - encode() writes an object with one member per field, in table order.
//   Encoding by type: a text, boolean or integer as itself, a JSON value
//   unchanged, an empty optional as null, a vector as an array, a NamedList
//   as an object in list order, anything with to_json() by that.
// - decode() reads an object (members in any order, unknown ones dropped) or
//   the array of every field's value in table order, through
//   decode::read_record, so its failures are the decoder's messages with the
//   kind decode, in the order read_record finds them. Decoding by type: a
//   text needs a string, a boolean a boolean, u32/i64 an integer in range, a
//   JSON value takes anything, an optional takes null as empty, a vector
//   needs an array ("a sequence"), a NamedList an object ("a map"), anything
//   with from_json() that. Shape::map and Shape::number narrow a JSON value
//   (or an optional one) to an object or a number.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/named_list.h"
#include "base/result.h"
#include "json/decode.h"
#include "json/value.h"

namespace orvo::json {

// What a JSON-valued member must be, beyond any JSON value.
enum class Shape : std::uint8_t { any, map, number };

// The opposite of required: the member may be absent from an object.
inline constexpr bool optional_member = false;

template <class R>
struct Field {
  std::string_view name;
  bool required = true;
  Result<void> (*read)(const Value& member, R& record) = nullptr;
  // The same, taking over the parts of a member that is dropped afterwards.
  Result<void> (*take)(Value& member, R& record) = nullptr;
  Value (*write)(const R& record) = nullptr;
  // The same, taking over the parts of a record that is dropped afterwards.
  Value (*give)(R& record) = nullptr;
};

namespace field_io {

template <class T>
concept Decodable = requires(const Value& v) {
  { T::from_json(v) };
};
template <class T>
concept Encodable = requires(const T& t) {
  { t.to_json() } -> std::same_as<Value>;
};

// What a record is read from: a value read in place (const Value), or one
// whose parts may be taken over (Value).
template <class V>
concept Input = std::same_as<std::remove_const_t<V>, Value>;

// The member to store: copied from a value read in place, moved out of one
// that is taken over.
inline const Value& pass(const Value& m) noexcept { return m; }
inline Value&& pass(Value& m) noexcept { return std::move(m); }

inline Result<void> read(const Value& m, std::string& out) {
  if (!m.is_string()) return fail(ErrorKind::decode, decode::invalid_type(m, "a string"));
  out.assign(m.as_string());
  return {};
}
inline Result<void> read(const Value& m, bool& out) {
  if (!m.is_bool()) return fail(ErrorKind::decode, decode::invalid_type(m, "a boolean"));
  out = m.as_bool();
  return {};
}
inline Result<void> read(const Value& m, std::uint32_t& out) {
  auto n = decode::to_u32(m);
  if (!n) return n.error();
  out = *n;
  return {};
}
inline Result<void> read(const Value& m, std::int64_t& out) {
  auto n = decode::to_i64(m);
  if (!n) return n.error();
  out = *n;
  return {};
}
template <Input V>
Result<void> read(V& m, Value& out) {
  out = pass(m);
  return {};
}
template <Input V, Decodable T>
Result<void> read(V& m, T& out) {
  auto decoded = T::from_json(pass(m));
  if (!decoded) return decoded.error();
  out = std::move(decoded).value();
  return {};
}
template <Input V, class T>
Result<void> read(V& m, std::optional<T>& out);
template <Input V, class T>
Result<void> read(V& m, std::vector<T>& out);
template <Input V, class T>
Result<void> read(V& m, NamedList<T>& out);

template <Input V, class T>
Result<void> read(V& m, std::optional<T>& out) {
  if (m.is_null()) {
    out.reset();
    return {};
  }
  T value;
  ORVO_TRY(read(m, value));
  out = std::move(value);
  return {};
}
template <Input V, class T>
Result<void> read(V& m, std::vector<T>& out) {
  if (!m.is_array()) return fail(ErrorKind::decode, decode::invalid_type(m, "a sequence"));
  out.clear();
  out.reserve(m.size());
  for (V& item : m.items()) {
    T value;
    ORVO_TRY(read(item, value));
    out.push_back(std::move(value));
  }
  return {};
}
template <Input V, class T>
Result<void> read(V& m, NamedList<T>& out) {
  if (!m.is_object()) return fail(ErrorKind::decode, decode::invalid_type(m, "a map"));
  out.clear();
  out.reserve(m.size());
  for (auto& member : m.members()) {
    T value;
    ORVO_TRY(read(member.value, value));
    out.append(std::string(member.key()), std::move(value));  // member names are unique
  }
  return {};
}

// A JSON value of a given shape.
template <Input V>
Result<void> read_shaped(V& m, Value& out, Shape shape) {
  if (shape == Shape::map && !m.is_object()) return fail(ErrorKind::decode, decode::invalid_type(m, "a map"));
  if (shape == Shape::number && !m.is_number())
    return fail(ErrorKind::decode, decode::invalid_type(m, "a number"));
  out = pass(m);
  return {};
}
template <Input V>
Result<void> read_shaped(V& m, std::optional<Value>& out, Shape shape) {
  if (m.is_null()) {
    out.reset();
    return {};
  }
  Value value;
  ORVO_TRY(read_shaped(m, value, shape));
  out = std::move(value);
  return {};
}

// Writing copies from a record that stays (const T&) and moves out of one
// that is dropped afterwards (T&&).
inline Value write(const std::string& text) { return Value(text); }
inline Value write(bool b) { return Value(b); }
inline Value write(std::uint32_t n) { return Value(n); }
inline Value write(std::int64_t n) { return Value(n); }
inline Value write(const Value& v) { return v; }
inline Value write(Value&& v) { return std::move(v); }
template <Encodable T>
Value write(const T& record) {
  return record.to_json();
}
template <Encodable T>
  requires(!std::is_reference_v<T>)
Value write(T&& record) {
  return std::move(record).to_json();
}
template <class T>
Value write(const std::optional<T>& value);
template <class T>
Value write(std::optional<T>&& value);
template <class T>
Value write(const std::vector<T>& list);
template <class T>
Value write(std::vector<T>&& list);
template <class T>
Value write(const NamedList<T>& list);
template <class T>
Value write(NamedList<T>&& list);

template <class T>
Value write(const std::optional<T>& value) {
  return value ? write(*value) : Value();
}
template <class T>
Value write(std::optional<T>&& value) {
  return value ? write(std::move(*value)) : Value();
}
template <class T>
Value write(const std::vector<T>& list) {
  Value out = Value::array(list.size());
  for (const T& item : list) out.push_back(write(item));
  return out;
}
template <class T>
Value write(std::vector<T>&& list) {
  Value out = Value::array(list.size());
  for (T& item : list) out.push_back(write(std::move(item)));
  return out;
}
template <class T>
Value write(const NamedList<T>& list) {
  Value out = Value::object(list.size());
  for (const auto& [name, item] : list) out.append_new(name, write(item));
  return out;
}
template <class T>
Value write(NamedList<T>&& list) {
  Value out = Value::object(list.size());
  for (auto& [name, item] : list) out.append_new(name, write(std::move(item)));
  return out;
}

template <auto Member>
struct MemberOf;
template <class R, class T, T R::*Member>
struct MemberOf<Member> {
  using Record = R;
  using Type = T;
};

}  // namespace field_io

// The field `name` stored in `Member`; `shape` narrows a JSON-valued member.
template <auto Member, Shape shape = Shape::any>
constexpr Field<typename field_io::MemberOf<Member>::Record> field(std::string_view name, bool required = true) {
  using R = typename field_io::MemberOf<Member>::Record;
  using T = typename field_io::MemberOf<Member>::Type;
  Field<R> f{name, required, nullptr, nullptr, nullptr, nullptr};
  if constexpr (shape == Shape::any) {
    f.read = [](const Value& m, R& r) { return field_io::read(m, r.*Member); };
    f.take = [](Value& m, R& r) { return field_io::read(m, r.*Member); };
  } else {
    static_assert(std::is_same_v<T, Value> || std::is_same_v<T, std::optional<Value>>,
                  "only a JSON-valued member has a shape");
    f.read = [](const Value& m, R& r) { return field_io::read_shaped(m, r.*Member, shape); };
    f.take = [](Value& m, R& r) { return field_io::read_shaped(m, r.*Member, shape); };
  }
  f.write = [](const R& r) { return field_io::write(r.*Member); };
  f.give = [](R& r) { return field_io::write(std::move(r.*Member)); };
  return f;
}

// A record's table of fields, in the order of its JSON form.
template <class R, std::size_t N>
class RecordFields {
 public:
  consteval RecordFields(std::string_view record_name, std::array<Field<R>, N> fields)
      : name_(record_name), fields_(fields) {
    for (std::size_t i = 0; i < N; ++i) {
      names_[i] = fields_[i].name;
      required_[i] = fields_[i].required;
    }
  }

  // Reads the fields of `v` into `out`, which holds every field's default
  // beforehand. A modifiable `v` is taken over: its members are moved into
  // `out` and it is left to be dropped (what is left of it is unspecified
  // but valid, on failure as well).
  template <field_io::Input V>
  Result<void> decode_into(V& v, R& out) const {
    const decode::Record shape{name_, names_, required_, false, true};
    return decode::read_record(v, shape, [&](std::size_t i, V& m) {
      if constexpr (std::is_const_v<V>)
        return fields_[i].read(m, out);
      else
        return fields_[i].take(m, out);
    });
  }

  Result<R> decode(const Value& v) const {
    R out;
    ORVO_TRY(decode_into(v, out));
    return out;
  }
  Result<R> decode(Value&& v) const {
    R out;
    ORVO_TRY(decode_into(v, out));
    return out;
  }

  // Appends the fields of `r` to the object `out`.
  void encode_into(const R& r, Value& out) const {
    for (const Field<R>& f : fields_) out.append_new(f.name, f.write(r));
  }

  Value encode(const R& r) const {
    Value out = Value::object(N);
    encode_into(r, out);
    return out;
  }
  // The same, moving the members out of `r`, which is dropped afterwards.
  Value encode(R&& r) const {
    Value out = Value::object(N);
    for (const Field<R>& f : fields_) out.append_new(f.name, f.give(r));
    return out;
  }

 private:
  std::string_view name_;
  std::array<Field<R>, N> fields_;
  std::array<std::string_view, N> names_{};
  std::array<bool, N> required_{};
};

}  // namespace orvo::json
