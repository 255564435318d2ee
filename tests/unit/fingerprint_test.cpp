// The rule pack fingerprint hashes the engine's own text of the pack.
#include <gtest/gtest.h>

#include "base/sha256.h"
#include "json/reader.h"
#include "rules/fingerprint.h"

namespace orvo::rules {
namespace {

std::string of(std::string_view text) { return fingerprint(json::read(text).value()); }

TEST(Fingerprint, HashesTheCompactText) {
  // sha256sum of the 13 bytes {"version":1}
  const char* compact = "2430f1a2ad2982d0067885488a4c89e21ad1d7c83b115ba8f1b20acc88dfaea8";
  EXPECT_EQ(of(R"({"version":1})"), compact);
  EXPECT_EQ(of("{ \"version\" : 1 }\n"), compact);
  EXPECT_EQ(of(R"({"a":1.50,"b":"\u00e9\/"})"), sha256_hex("{\"a\":1.5,\"b\":\"\xC3\xA9/\"}"));
}

TEST(Fingerprint, OrderAndNumberKindChangeIt) {
  EXPECT_NE(of(R"({"version":1})"), of(R"({"version":1.0})"));
  EXPECT_NE(of(R"({"a":1,"b":2})"), of(R"({"b":2,"a":1})"));
}

}  // namespace
}  // namespace orvo::rules
