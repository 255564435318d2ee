// The named value conversions where the request boundary cannot look: the
// name tables behind the dispatch, and shared pieces whose corners no
// algorithm reaches (a hexadecimal field that ends before it starts, the
// saturation of integer conversions, numbers nested deeper than any
// algorithm builds them).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "adapter/conversions.h"
#include "adapter/conversions_internal.h"
#include "json/reader.h"
#include "json/writer.h"

namespace orvo::adapter::conversion {
namespace {

struct Known {
  std::string_view name;
  OnNull on_null;
  bool inverse;
};

// Every algorithm name, what a null raw value gives, and whether it can be
// written.
constexpr Known known[] = {
    {"default", OnNull::convert, true},           {"enum", OnNull::convert, true},
    {"hb_range_v1", OnNull::empty_text, false},   {"hb_range_v2", OnNull::empty_text, false},
    {"hb_jsq_lightv1", OnNull::empty_text, true}, {"hb_djv1_color", OnNull::null, false},
    {"dj_v1_hsv_alg", OnNull::null, true},        {"voice_atm_color", OnNull::null, true},
    {"dj_v1_scene_alg", OnNull::null, false},     {"dj_v2_color_alg", OnNull::null, true},
    {"dj_v2_contr_alg", OnNull::null, true},      {"dj_v2_music_alg", OnNull::null, true},
    {"dj_v2_scene_alg", OnNull::null, true},      {"cz_timer1_alg", OnNull::null, true},
    {"cz_timer2_alg", OnNull::null, true},        {"ms_dp_syn_alg", OnNull::null, false},
    {"db_v1_params", OnNull::null, false},        {"db_v1_daily", OnNull::null, false},
    {"db_v1_month", OnNull::null, false},         {"db_v1_frozen", OnNull::null, false},
    {"db_v1_alarm", OnNull::null, false},         {"sd_clean_record", OnNull::null, false},
};

TEST(ConversionTables, EveryNameResolvesToItsOwnEntry) {
  for (const Known& k : known) {
    SCOPED_TRACE(std::string(k.name));
    const ForwardAlgorithm* forward = find_forward(k.name);
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(forward->name, k.name);
    EXPECT_EQ(forward->on_null, k.on_null);
    const InverseAlgorithm* inverse = find_inverse(k.name);
    EXPECT_EQ(inverse != nullptr, k.inverse);
    if (inverse != nullptr) {
      EXPECT_EQ(inverse->name, k.name);
    }
  }
  // Twenty-two names; the two control texts share one reader and one writer.
  EXPECT_EQ(forward_algorithms().size(), std::size(known));
  EXPECT_EQ(find_forward("dj_v2_contr_alg")->convert, find_forward("dj_v2_music_alg")->convert);
  EXPECT_EQ(find_inverse("dj_v2_contr_alg")->convert, find_inverse("dj_v2_music_alg")->convert);
  EXPECT_EQ(inverse_algorithms().size(), 11u);
}

TEST(ConversionTables, NearNamesAreUnknown) {
  for (std::string_view name : {"", "a", "zz", "Default", "defaul", "defaultx", "enum ", " enum",
                                "dj_v2_contr", "hb_range_v3", "db_v1_alarms", "sd_clean_record\n"}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(find_forward(name), nullptr);
    EXPECT_EQ(find_inverse(name), nullptr);
  }
  // A name with a NUL inside is not cut at the NUL.
  EXPECT_EQ(find_forward(std::string_view("enum\0x", 6)), nullptr);
}

TEST(ConversionHexField, ClampsReadsAndRefuses) {
  struct Row {
    std::string_view text;
    std::size_t from, to;
    double value;  // NaN: "invalid hex"
  };
  const double bad = std::nan("");
  const Row rows[] = {
      {"00ff", 2, 4, 255},
      {"00ff", 2, to_end, 255},
      {"00ff", 3, 9, 15},   // the end clamps to the text
      {"00ff", 4, 8, 0},    // nothing left: 0
      {"00ff", 9, 12, 0},   // a start past the end clamps too
      {"00ff", 3, 1, bad},  // an end before the start
      {"00ff", 9, 1, bad},  // both clamp first: 4..1 is still before
      {"+f", 0, 2, 15},
      {"+", 0, 1, bad},
      {"++1", 0, 3, bad},
      {"-1", 0, 2, bad},
      {"ffffffffffffffff", 0, to_end, 18446744073709551615.0},
      {"00000000000000000001", 0, to_end, 1},
      {"10000000000000000", 0, to_end, bad},  // past 64 bits
      {"0x1", 0, 3, bad},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " " + std::to_string(row.from) + ".." + std::to_string(row.to));
    auto field = hex_field(row.text, row.from, row.to);
    if (std::isnan(row.value)) {
      ASSERT_FALSE(field.ok());
      EXPECT_EQ(field.message(), "invalid hex");
    } else {
      ASSERT_TRUE(field.ok()) << field.message();
      EXPECT_EQ(*field, row.value);
    }
  }
}

TEST(ConversionSpacedText, NormalisesMembersAndWritesSpaced) {
  auto spaced = [](std::string_view json, KeepList keep) {
    return std::string(spaced_json_text(std::move(json::read(json).value()), keep).as_string());
  };
  // Members and the elements of member arrays become integers when whole;
  // kept names keep their floats; deeper arrays are left as they are, while
  // objects anywhere are judged member by member.
  EXPECT_EQ(
      spaced(R"({"a":[1.0,[2.0],{"h":3.0,"x":4.0}],"h":5.0,"s":1.5,"n":1e30,"t":"x\"y"})", KeepList::colour),
      R"({"a": [1, [2.0], {"h": 3.0, "x": 4}], "h": 5.0, "s": 1.5, "n": 1e+30, "t": "x\"y"})");
  EXPECT_EQ(spaced(R"({"h":3.0,"power":2.0,"electricTotal":[1.0]})", KeepList::electricity),
            R"({"h": 3, "power": 2.0, "electricTotal": [1.0]})");
  EXPECT_EQ(spaced(R"([{},[],{"a\n":null,"b":[true,false]}])", KeepList::electricity),
            R"([{}, [], {"a\n": null, "b": [true, false]}])");
  EXPECT_EQ(spaced("-0.0", KeepList::electricity), "-0.0");  // a lone number is no member
}

TEST(ConversionRounding, WritesThenReadsTheDecimals) {
  EXPECT_EQ(round_decimals(232.05, 1), 232.1);  // the double is a little above .05
  EXPECT_EQ(round_decimals(2.675, 2), 2.67);    // ... and this one a little below .675
  EXPECT_EQ(round_decimals(0.125, 2), 0.12);    // an exact tie goes to the even digit
  EXPECT_EQ(round_decimals(3.0 / 255, 3), 0.012);
  EXPECT_EQ(round_decimals(1e300, 1), 1e300);
  EXPECT_TRUE(std::signbit(round_decimals(-0.01, 1)));
  EXPECT_TRUE(std::isinf(round_decimals(std::numeric_limits<double>::infinity(), 1)));
}

TEST(ConversionIntegers, TruncateRoundAndWriteHexadecimal) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(truncated(std::nan("")), 0);
  EXPECT_EQ(truncated(-0.9), 0);
  EXPECT_EQ(truncated(2.9), 2);
  EXPECT_EQ(truncated(9223372036854775808.0), max);
  EXPECT_EQ(truncated(std::numeric_limits<double>::infinity()), max);
  EXPECT_EQ(truncated(-9223372036854775808.0), min);
  EXPECT_EQ(truncated(-1e300), min);
  EXPECT_EQ(rounded(2.5), 2);
  EXPECT_EQ(rounded(3.5), 4);
  EXPECT_EQ(rounded(-2.5), -2);
  EXPECT_EQ(rounded(std::nan("")), 0);

  auto hex = [](std::int64_t v, int width) {
    std::string out;
    append_hex(out, v, width);
    return out;
  };
  EXPECT_EQ(hex(0, 4), "0000");
  EXPECT_EQ(hex(255, 2), "ff");
  EXPECT_EQ(hex(256, 2), "100");
  EXPECT_EQ(hex(-1, 2), "ffffffffffffffff");
  EXPECT_EQ(hex(min, 4), "8000000000000000");
}

TEST(ConversionColours, SectorsAndHuesOutsideOneTurn) {
  auto channels = [](Rgb c) {
    return std::to_string(rounded(c.r * 255)) + "," + std::to_string(rounded(c.g * 255)) + "," +
           std::to_string(rounded(c.b * 255));
  };
  EXPECT_EQ(channels(hsv_to_rgb(0, 1, 1)), "255,0,0");
  EXPECT_EQ(channels(hsv_to_rgb(1.0 / 6, 1, 1)), "255,255,0");
  EXPECT_EQ(channels(hsv_to_rgb(0.5, 1, 1)), "0,255,255");
  EXPECT_EQ(channels(hsv_to_rgb(5.5 / 6, 1, 1)), "255,0,128");
  EXPECT_EQ(channels(hsv_to_rgb(1.5, 1, 1)), channels(hsv_to_rgb(0.5, 1, 1)));
  EXPECT_EQ(channels(hsv_to_rgb(-0.5, 1, 1)), channels(hsv_to_rgb(0.5, 1, 1)));
  // A hue that is not finite falls in the first sector instead of a sector
  // computed from NaN.
  EXPECT_EQ(channels(hsv_to_rgb(std::numeric_limits<double>::infinity(), 1, 1)), "255,0,0");

  auto hsv = rgb_to_hsv("00ffff");
  ASSERT_TRUE(hsv.ok());
  EXPECT_EQ(json::write(*hsv), R"({"h":180.0,"s":255.0,"v":255.0})");
  EXPECT_FALSE(rgb_to_hsv("00ff0g").ok());
}

}  // namespace
}  // namespace orvo::adapter::conversion
