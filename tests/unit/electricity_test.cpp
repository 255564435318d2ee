// The electricity payload: which bytes make a payload, and the members and
// number kinds it gives (compared as written JSON, where 5 and 5.0 differ).
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "base/hex.h"
#include "data/electricity.h"
#include "json/writer.h"

namespace orvo::data {
namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// 226.8 V, 500 current, 1000 power, 100 reactive, 1024 apparent, 0.95 factor.
const std::string body = bytes({0x08, 0xDC, 0x00, 0x01, 0xF4, 0x00, 0x03, 0xE8,  //
                                0x00, 0x00, 0x64, 0x00, 0x04, 0x00, 0x5F});

// The member values of the result, written as JSON and joined by ","; the
// member names and their order are checked once, below.
std::string written(const std::string& input) {
  const json::Value v = electricity_payload(input);
  if (!v.is_object()) return json::write(v);
  std::string out;
  for (const auto& m : v.members()) {
    if (!out.empty()) out += ',';
    out += json::write(m.value);
  }
  return out;
}

TEST(Electricity, MembersInTheirOrder) {
  EXPECT_EQ(json::write(electricity_payload(body.substr(0, 8))),
            R"({"voltage":226.8,"current":500.0,"power":1000.0,)"
            R"("reactive_power":null,"apparent_power":null,"power_factor":null})");
  EXPECT_EQ(json::write(electricity_payload(bytes({0x02, 0x0F}) + body + bytes({0x0F}))),
            R"({"voltage":226.8,"current":-500,"power":-1000,)"
            R"("reactive_power":-100,"apparent_power":1024,"power_factor":-0.95})");
}

TEST(Electricity, WhichBytesArePayloads) {
  const std::pair<std::string, const char*> table[] = {
      {"", "null"},
      {body.substr(0, 7), "null"},
      {bytes({0x01, 0x0F}) + body.substr(0, 5), "null"},
      {body.substr(0, 8), "226.8,500.0,1000.0,null,null,null"},
      // Bytes after the eighth of a plain payload are ignored.
      {body, "226.8,500.0,1000.0,null,null,null"},
      {bytes({0x01, 0x0F}) + body, "226.8,500.0,1000.0,100,1024,0.95"},
      // A 17-byte input with another start is plain, read from its first byte.
      {bytes({0x03, 0x0F}) + body, "78.3,580608.0,128000.0,null,null,null"},
      {bytes({0x02, 0x0F}) + body, "52.7,580608.0,128000.0,null,null,null"},
      {bytes({0x01, 0x0E}) + body, "27.0,580608.0,128000.0,null,null,null"},
      // The prefixes hold only with their own lengths.
      {bytes({0x01, 0x0F}) + body + bytes({0x00}), "27.1,580608.0,128000.0,null,null,null"},
      {bytes({0x01, 0x0F}) + body.substr(0, 14), "27.1,580608.0,128000.0,null,null,null"},
      {bytes({0x03, 0x0F}) + body + bytes({0x01}), "78.3,580608.0,128000.0,null,null,null"},
      {bytes({0x02, 0x0F}) + body + bytes({0x00}), "226.8,500.0,1000.0,100,1024,0.95"},
  };
  for (const auto& [input, expected] : table)
    EXPECT_EQ(written(input), expected) << hex_encode_lower(input);
}

TEST(Electricity, SignByteNegatesInPlace) {
  const std::pair<int, const char*> table[] = {
      {0x01, "226.8,-500,1000.0,100,1024,0.95"},
      {0x02, "226.8,500.0,-1000,100,1024,0.95"},
      {0x04, "226.8,500.0,1000.0,-100,1024,0.95"},
      {0x08, "226.8,500.0,1000.0,100,1024,-0.95"},
      // Voltage and apparent power have no sign bit; higher bits mean nothing.
      {0xFF, "226.8,-500,-1000,-100,1024,-0.95"},
      {0xF0, "226.8,500.0,1000.0,100,1024,0.95"},
  };
  for (const auto& [sign, expected] : table)
    EXPECT_EQ(written(bytes({0x02, 0x0F}) + body + bytes({sign})), expected) << sign;
}

TEST(Electricity, ZerosAndLimits) {
  const std::string zeros(15, '\0');
  // A negated zero is the integer 0; a whole power factor is an integer.
  EXPECT_EQ(written(bytes({0x02, 0x0F}) + zeros + bytes({0x0F})), "0.0,0,0,0,0,0");
  EXPECT_EQ(written(bytes({0x01, 0x0F}) + std::string(14, '\0') + bytes({100})),
            "0.0,0.0,0.0,0,0,1");
  EXPECT_EQ(written(bytes({0x01, 0x0F}) + std::string(15, '\xFF')),
            "6553.5,16777215.0,16777215.0,16777215,16777215,2.55");
  EXPECT_EQ(written(bytes({0x02, 0x0F}) + std::string(15, '\xFF') + bytes({0x0F})),
            "6553.5,-16777215,-16777215,-16777215,16777215,-2.55");
}

}  // namespace
}  // namespace orvo::data
