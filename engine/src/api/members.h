// How every operation reads its request members. An operation reads what it
// needs and ignores the rest; names are case-sensitive.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "json/functions.h"
#include "json/value.h"

namespace orvo::api {

// Plain member: the member's value; an absent member reads as null.
inline const json::Value& plain_member(const json::Value& request, std::string_view name) {
  return request.get(name);
}

// String member: the member's text when it is a string, otherwise empty.
inline std::string_view string_member(const json::Value& request, std::string_view name) {
  return request.get(name).as_string();
}

// Member decoding: the member decoded into a record; an absent member
// decodes as null, which every record refuses. A failure reads the member
// name, ": " and the decoder's message.
template <class Decoder>
auto decode_member(const json::Value& request, std::string_view name, Decoder&& decode)
    -> decltype(decode(request)) {
  auto decoded = decode(request.get(name));
  if (!decoded) return fail(decoded.kind(), std::string(name) + ": " + decoded.message());
  return decoded;
}

// Member taking: the member moved out of the request (null when absent). The
// request is the call's own, and a member taken is read nowhere after this.
inline json::Value take_member(json::Value& request, std::string_view name) {
  json::Value* member = request.find(name);
  return member == nullptr ? json::Value() : std::move(*member);
}

// Record taking: member decoding of a member taken out of the request, so
// that the record moves its parts out of it instead of copying them.
template <class Record>
Result<Record> take_record(json::Value& request, std::string_view name) {
  auto decoded = Record::from_json(take_member(request, name));
  if (!decoded) return fail(decoded.kind(), std::string(name) + ": " + decoded.message());
  return decoded;
}

// String list: see json::string_list_reading.
inline std::vector<std::string> string_list(const json::Value& v) { return json::string_list_reading(v); }

}  // namespace orvo::api
