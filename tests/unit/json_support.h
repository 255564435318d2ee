// What the unit tests share: reading the JSON of a test table.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace orvo::testing
