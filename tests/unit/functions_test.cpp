// The shared value functions and the number helpers under them.
#include <gtest/gtest.h>

#include "json_support.h"

#include <cmath>
#include <limits>

#include "base/numbers.h"
#include "json/functions.h"
#include "json/reader.h"
#include "json/writer.h"

namespace orvo::json {
namespace {

using orvo::testing::parse;

// Strings and containers count as true by being non-empty, not by their content: "0" and [0] are
// true although the number 0 is false.
TEST(Truthiness, EveryShape) {
  const std::pair<const char*, bool> table[] = {
      {"null", false}, {"false", false}, {"true", true},  {"0", false},   {"0.0", false},
      {"-0.0", false}, {"-1", true},     {"0.5", true},   {"\"\"", false}, {"\"0\"", true},
      {"[]", false},   {"[0]", true},    {"{}", false},   {"{\"a\":0}", true},
  };
  for (const auto& [text, expected] : table) EXPECT_EQ(truthiness(parse(text)), expected) << text;
}

// The whole string has to be a float literal, otherwise it reads as 0: a single space on either
// side or a dangling exponent such as 1e is enough. The syntax is wider than JSON's, so +3, .5 and
// 5. count. Arrays, objects and null also read as 0.
TEST(NumericReading, StringsMustBeWholeFloatLiterals) {
  const std::pair<const char*, double> table[] = {
      {"\"1.5\"", 1.5},   {"\"-2\"", -2},     {"\"+3\"", 3},      {"\"1e3\"", 1000},
      {"\"1E-2\"", 0.01}, {"\".5\"", 0.5},    {"\"5.\"", 5},      {"\" 1\"", 0},
      {"\"1 \"", 0},      {"\"\"", 0},        {"\".\"", 0},       {"\"1e\"", 0},
      {"\"0x10\"", 0},    {"\"abc\"", 0},     {"\"+\"", 0},       {"\"1_0\"", 0},
      {"true", 1},        {"false", 0},       {"null", 0},        {"[1]", 0},
      {"{}", 0},          {"7", 7},           {"-7", -7},         {"2.25", 2.25},
  };
  for (const auto& [text, expected] : table) EXPECT_EQ(numeric_reading(parse(text)), expected) << text;
  EXPECT_EQ(numeric_reading(Value("inf")), std::numeric_limits<double>::infinity());
  EXPECT_EQ(numeric_reading(Value("-Infinity")), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(numeric_reading(Value("NaN"))));
  // Overflow yields infinity here, whereas the JSON reader rejects an out-of-range number such as
  // 1E400.
  EXPECT_EQ(numeric_reading(Value("1e999")), std::numeric_limits<double>::infinity());
}

// The switch to float lies between 9.2e18 and 9.23e18, an interval that contains 2^63 (about
// 9.223e18). Results are compared as text because that shows the kind: an integral float would be
// written 5.0, not 5.
TEST(NumberFromDouble, IntegralBelowTheLimitBecomesAnInteger) {
  const std::pair<double, const char*> table[] = {
      {5.0, "5"},       {-5.0, "-5"},          {-0.0, "0"},           {0.5, "0.5"},
      {9.2e18, "9200000000000000000"},         {9.23e18, "9.23e+18"}, {-9.2e18, "-9200000000000000000"},
      {1e300, "1e+300"},
  };
  for (const auto& [d, text] : table) EXPECT_EQ(write(number_from_double(d)), text) << d;
  EXPECT_TRUE(number_from_double(std::numeric_limits<double>::infinity()).is_null());
  EXPECT_TRUE(number_from_double(std::nan("")).is_null());
  // The text "0" alone would not tell a signed integer zero from an unsigned one.
  EXPECT_TRUE(number_from_double(-0.0).is_uint());
}

// Loose equality bridges booleans and numbers only at the top level: 1 equals 1.0, yet [1] and
// [1.0] differ. It converts neither strings nor null. Member order in objects is ignored by both.
TEST(Equality, StrictComparesKindsLooseComparesNumbers) {
  struct Case {
    const char* a;
    const char* b;
    bool strict;
    bool loose;
  };
  const Case table[] = {
      {"1", "1", true, true},
      {"1", "1.0", false, true},
      {"true", "1", false, true},
      {"false", "0.0", false, true},
      {"0.0", "-0.0", true, true},
      {"\"1\"", "1", false, false},
      {"null", "false", false, false},
      {"[1,2]", "[1,2]", true, true},
      {"[1,2]", "[2,1]", false, false},
      {"[1]", "[1.0]", false, false},
      {"{\"a\":1,\"b\":2}", "{\"b\":2,\"a\":1}", true, true},
      {"{\"a\":1}", "{\"a\":1,\"b\":2}", false, false},
      {"\"a long string of more than fourteen bytes\"", "\"a long string of more than fourteen bytes\"", true, true},
  };
  for (const Case& c : table) {
    EXPECT_EQ(strict_equality(parse(c.a), parse(c.b)), c.strict) << c.a << " " << c.b;
    EXPECT_EQ(strict_equality(parse(c.b), parse(c.a)), c.strict) << c.b << " " << c.a;
    EXPECT_EQ(loose_equality(parse(c.a), parse(c.b)), c.loose) << c.a << " " << c.b;
  }
}

// A value that is not a string comes back as it is, so the "x" inside the array is not parsed.
TEST(EmbeddedJsonReading, ParsesStringsOnly) {
  EXPECT_EQ(write(embedded_json_reading(Value("{\"a\":[1,2.0]}"))), "{\"a\":[1,2.0]}");
  EXPECT_TRUE(embedded_json_reading(Value("{bad")).is_null());
  EXPECT_TRUE(embedded_json_reading(Value("")).is_null());
  EXPECT_EQ(write(embedded_json_reading(parse("[\"x\"]"))), "[\"x\"]");
}

// A double holds powers of ten exactly up to 10^22; beyond that the result must equal the nearest
// double, which the literal gives. 1e-323 is subnormal, and the largest int checks that an extreme
// exponent still ends in infinity.
TEST(Numbers, PowerOfTenIsCorrectlyRounded) {
  EXPECT_EQ(power_of_ten(0), 1.0);
  EXPECT_EQ(power_of_ten(2), 100.0);
  EXPECT_EQ(power_of_ten(-2), 0.01);
  EXPECT_EQ(power_of_ten(22), 1e22);
  EXPECT_EQ(power_of_ten(23), 1e23);
  EXPECT_EQ(power_of_ten(-300), 1e-300);
  EXPECT_EQ(power_of_ten(308), 1e308);
  EXPECT_EQ(power_of_ten(-323), 1e-323);
  EXPECT_EQ(power_of_ten(309), std::numeric_limits<double>::infinity());
  EXPECT_EQ(power_of_ten(400), std::numeric_limits<double>::infinity());
  EXPECT_EQ(power_of_ten(-400), 0.0);
  EXPECT_EQ(power_of_ten(2147483647), std::numeric_limits<double>::infinity());
}

// The last two rows defeat the shortcut floor(x + 0.5): 0.49999999999999994 + 0.5 rounds up to
// 1.0, and 2^52 + 1 would become 2^52 + 2.
TEST(Numbers, RoundHalfEven) {
  const std::pair<double, double> table[] = {
      {0.5, 0.0},   {1.5, 2.0},   {2.5, 2.0},  {3.5, 4.0},   {-2.5, -2.0},
      {-3.5, -4.0}, {2.4, 2.0},   {2.6, 3.0},  {-2.6, -3.0}, {7.0, 7.0},
      {4503599627370497.0, 4503599627370497.0}, {0.49999999999999994, 0.0},
  };
  for (const auto& [in, out] : table) EXPECT_EQ(round_half_even(in), out) << in;
  // The table cannot check this, since -0.0 == 0.0 holds; only the sign bit shows that a negative
  // input keeps its sign when it rounds to zero.
  EXPECT_TRUE(std::signbit(round_half_even(-0.5)));
  EXPECT_TRUE(std::signbit(round_half_even(-0.2)));
}

}  // namespace
}  // namespace orvo::json
