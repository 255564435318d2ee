// The data-point entries of an adapter: dp id -> (code, algorithm, config),
// in insertion order. Their JSON form is an object whose members are the dp
// ids, each holding the three-element array [code, algorithm, config].
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/named_list.h"
#include "base/result.h"
#include "json/value.h"

namespace orvo::adapter {

// JSON form: the array [code, algorithm, config].
struct Entry {
  std::string code;
  std::string algorithm;  // the value-conversion strategy; "default" when none applies
  json::Value config;     // the strategy's configuration; null when absent

  json::Value to_json() const;
  static Result<Entry> from_json(const json::Value& v);
};

using Entries = NamedList<Entry>;

Result<Entries> decode_entries(const json::Value& v);
json::Value entries_to_json(const Entries& entries);

}  // namespace orvo::adapter
