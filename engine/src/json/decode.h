// Record decoding: turning JSON values into the engine's records with the
// decoder's messages. Every record decoder uses these helpers, so that a host
// sees one set of message forms:
//   missing field `x`
//   duplicate field `x`
//   unknown field `x`, expected `a` | `a` or `b` | one of `a`, `b`, `c`
//   unknown variant `x`, expected ... (the same list forms)
//   invalid type: <what was found>, expected <what was expected>
//   invalid value: <what was found>, expected <what was expected>
//   invalid length N, expected <what was expected>
// where what was found reads null, boolean `true`, integer `5`,
// floating point `1.5`, string "x", sequence or map.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/result.h"
#include "json/value.h"

namespace orvo::json::decode {

std::string unexpected(const Value& v);
std::string invalid_type(const Value& v, std::string_view expected);
std::string invalid_value(const Value& v, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string unknown_field(std::string_view name, std::span<const std::string_view> expected);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> expected);
// `a`; `a` or `b`; one of `a`, `b`, `c`.
std::string name_list(std::span<const std::string_view> names);

// Scalars. Integers of any kind convert when in range; floats convert only to
// f64.
Result<std::uint32_t> to_u32(const Value& v);
Result<std::uint64_t> to_u64(const Value& v);
Result<std::int32_t> to_i32(const Value& v);
Result<std::int64_t> to_i64(const Value& v);
Result<double> to_f64(const Value& v);
Result<bool> to_bool(const Value& v);
Result<std::string> to_string(const Value& v);

// The shape of a record.
struct Record {
  std::string_view name;                    // as expected: "struct Request"
  std::span<const std::string_view> fields; // in declaration order
  std::span<const bool> required;           // empty: every field is required
  bool deny_unknown = true;                 // refuse members not in `fields`
  bool array_form = false;                  // also accept [field0, field1, ...]
};

// Walks the fields of a record given as an object (members in their order)
// or, when the record allows it, as an array of all its fields in
// declaration order, calling visit(field index, value) for each one present.
// Fails with the first decoder message: an unknown member where refused, the
// first failure of visit, a wrong array length, then the first missing
// required field in declaration order. `V` is Value or const Value: a record
// given as a modifiable value hands its members to visit as modifiable, so
// that visit may take their parts over.
template <class V, class Visit>
  requires std::same_as<std::remove_const_t<V>, Value>
Result<void> read_record(V& v, const Record& record, Visit&& visit);

// --- implementation -----------------------------------------------------------

namespace detail {
std::string expected_struct_elements(const Record& record);
}  // namespace detail

template <class V, class Visit>
  requires std::same_as<std::remove_const_t<V>, Value>
Result<void> read_record(V& v, const Record& record, Visit&& visit) {
  const std::size_t count = record.fields.size();
  if (v.is_array() && record.array_form) {
    auto items = v.items();
    for (std::size_t i = 0; i < count; ++i) {
      if (i >= items.size())
        return fail(ErrorKind::decode, invalid_length(items.size(), detail::expected_struct_elements(record)));
      ORVO_TRY(visit(i, items[i]));
    }
    if (items.size() > count) return fail(ErrorKind::decode, invalid_length(items.size(), "fewer elements in array"));
    return {};
  }
  if (!v.is_object()) return fail(ErrorKind::decode, invalid_type(v, record.name));
  // Which fields were seen; records have few fields.
  std::uint64_t seen = 0;
  // Records are mostly written in declaration order, so the field after the
  // last one found is tried first.
  std::size_t next = 0;
  for (auto& m : v.members()) {
    std::size_t i = next;
    if (i >= count || record.fields[i] != m.key()) {
      i = 0;
      while (i < count && record.fields[i] != m.key()) ++i;
    }
    if (i == count) {
      if (record.deny_unknown) return fail(ErrorKind::decode, unknown_field(m.key(), record.fields));
      continue;
    }
    next = i + 1;
    if (i < 64 && (seen & (std::uint64_t{1} << i)) != 0) return fail(ErrorKind::decode, duplicate_field(m.key()));
    if (i < 64) seen |= std::uint64_t{1} << i;
    ORVO_TRY(visit(i, m.value));
  }
  for (std::size_t i = 0; i < count && i < 64; ++i) {
    bool required = record.required.empty() || record.required[i];
    if (required && (seen & (std::uint64_t{1} << i)) == 0) return fail(ErrorKind::decode, missing_field(record.fields[i]));
  }
  return {};
}

}  // namespace orvo::json::decode
