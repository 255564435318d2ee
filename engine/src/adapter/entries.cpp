#include "adapter/entries.h"

#include "json/decode.h"

namespace orvo::adapter {

namespace decode = json::decode;

Result<Entries> decode_entries(const json::Value& v) {
  if (!v.is_object()) return fail(ErrorKind::decode, decode::invalid_type(v, "a map"));
  Entries entries;
  entries.reserve(v.size());
  for (const json::Member& m : v.members()) {
    const json::Value& triple = m.value;
    if (!triple.is_array()) return fail(ErrorKind::decode, decode::invalid_type(triple, "a tuple of size 3"));
    if (triple.size() != 3) return fail(ErrorKind::decode, decode::invalid_length(triple.size(), "a tuple of size 3"));
    auto code = decode::to_string(triple[0]);
    if (!code) return code.error();
    auto algorithm = decode::to_string(triple[1]);
    if (!algorithm) return algorithm.error();
    entries.emplace_back(std::string(m.key()), Entry{std::move(*code), std::move(*algorithm), triple[2]});
  }
  return entries;
}

json::Value entries_to_json(const Entries& entries) {
  json::Value out = json::Value::object(entries.size());
  for (const auto& [id, entry] : entries) {
    json::Value triple = json::Value::array(3);
    triple.push_back(json::Value(entry.code));
    triple.push_back(json::Value(entry.algorithm));
    triple.push_back(entry.config);
    out.append_new(id, std::move(triple));
  }
  return out;
}

}  // namespace orvo::adapter
