/*
 * Turns an entry into a positional triple and back, so the order code, algorithm, config must
 * match in both directions.
 */
#include "adapter/entries.h"

#include "json/record_fields.h"

namespace orvo::adapter {

namespace decode = json::decode;

json::Value Entry::to_json() const {
  json::Value triple = json::Value::array(3);
  triple.push_back(json::Value(code));
  triple.push_back(json::Value(algorithm));
  triple.push_back(config);
  return triple;
}

Result<Entry> Entry::from_json(const json::Value& v) {
  constexpr std::string_view expected = "a tuple of size 3";
  // Kind and length are checked before any element is read, so v[0] to v[2] exist below.
  if (!v.is_array()) return fail(ErrorKind::decode, decode::invalid_type(v, expected));
  if (v.size() != 3) return fail(ErrorKind::decode, decode::invalid_length(v.size(), expected));
  Entry entry;
  ORVO_TRY(json::field_io::read(v[0], entry.code));
  ORVO_TRY(json::field_io::read(v[1], entry.algorithm));
  // Taken as it stands, null included; its shape is not checked here.
  entry.config = v[2];
  return entry;
}

Result<Entries> decode_entries(const json::Value& v) {
  Entries entries;
  ORVO_TRY(json::field_io::read(v, entries));
  return entries;
}

json::Value entries_to_json(const Entries& entries) { return json::field_io::write(entries); }

}  // namespace orvo::adapter
