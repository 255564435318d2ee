/*
 * Reads a JSON value as texts: a string gives a one-element list, other values one text per item.
 */
#include "api/members.h"

namespace orvo::api {

std::vector<std::string> string_list(const json::Value& v) {
  std::vector<std::string> list;
  if (v.is_string()) {
    list.emplace_back(v.as_string());
  } else {
    list.reserve(v.size());
    for (const json::Value& item : v.items()) list.emplace_back(item.as_string());
  }
  return list;
}

}  // namespace orvo::api
