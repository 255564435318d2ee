// What the unit tests share: reading the JSON of a test table, and naming
// code points in failure messages.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/value.h"

namespace orvo::testing {

// The value of a JSON text that a test writes; a text that does not parse
// fails the test (and reads as null).
inline json::Value parse(std::string_view text) {
  auto v = json::read(text);
  EXPECT_TRUE(v.ok()) << text << ": " << (v.ok() ? "" : v.message());
  return v.ok() ? std::move(v).value() : json::Value();
}

// "U+XXXX" for failure messages (a char32_t cannot be streamed).
inline std::string code_point_name(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

}  // namespace orvo::testing
