// Unicode case mapping: full mappings, the final sigma, capitalize, and the
// generated tables checked against the Unicode data they were made from.
#include <gtest/gtest.h>

#include "json_support.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/unicode_case.h"
#include "base/unicode_case_tables.h"
#include "base/utf8.h"

namespace orvo {
namespace {

using namespace std::string_literals;

using orvo::testing::code_point_name;

TEST(UnicodeCase, LowerUsesFullMappings) {
  const std::pair<std::string, std::string> table[] = {
      {"", ""},
      {"Hello, World 42!", "hello, world 42!"},
      {"ÀÉÎÕÜ Ÿ", "àéîõü ÿ"},
      {"İ", "i\xCC\x87"},  // U+0130 gives i and a combining dot above
      {"İSTANBUL", "i\xCC\x87stanbul"},
      {"I", "i"},  // no Turkish dotless i without a language
      {"ß", "ß"},
      {"ẞ", "ß"},          // U+1E9E capital sharp s
      {"Ǆ ǅ ǆ", "ǆ ǆ ǆ"},  // capital and titlecase digraphs
      {"ǇǊ", "ǉǌ"},
      {"K", "k"},  // U+212A Kelvin sign
      {"Ω", "ω"},  // U+2126 Ohm sign
      {"ΆΈΉΊΌΎΏ", "άέήίόύώ"},
      {"ΑΒΓΔΕ", "αβγδε"},
      {"ᾼ", "ᾳ"},  // titlecase with prosgegrammeni: one character
      {"ПРИВЕТ, МИР", "привет, мир"},
      {"ЁЖЅЇ", "ёжѕї"},
      {"ԲԱՐԵՒ", "բարեւ"},        // Armenian
      {"ᲠᲣᲡ", "რუს"},      // Georgian Mtavruli to Mkhedruli
      {"Ⓐ", "ⓐ"},                // circled letters have case
      {"ＡＢＣ", "ａｂｃ"},      // full-width letters
      {"𐐀𐐁𐐂", "𐐨𐐩𐐪"},            // Deseret, four bytes each
      {"𞤀", "𞤢"},          // Adlam
      {"漢字 ٣ ☃", "漢字 ٣ ☃"},  // no case
      {"A\xFF"
       "B\xC3",
       "a\xFF"
       "b\xC3"},  // malformed bytes are copied
  };
  for (const auto& [text, lower] : table) EXPECT_EQ(to_lower_full(text), lower) << text;
}

TEST(UnicodeCase, FinalSigmaEndsAWord) {
  const std::pair<std::string, std::string> table[] = {
      {"ΟΔΟΣ", "οδος"},  // ς: after a letter, at the end
      {"Σ", "σ"},        // nothing cased before it
      {"ΣΑ", "σα"},
      {"ΣΣ", "σς"},
      {"ΣΣΣ", "σσς"},
      {"ΟΔΟΣ ΟΔΟΣ", "οδος οδος"},
      {"ΑΣ.", "ας."},
      {"ΑΣ1", "ας1"},  // a digit is neither cased nor ignorable
      {"ΑΣΑ", "ασα"},
      {"ΑΣ'Α", "ασ'α"},  // the apostrophe is case-ignorable: a letter follows
      {"ΑΣ'", "ας'"},
      {"Α'Σ", "α'ς"},
      {"Α:Σ", "α:ς"},
      {"ΑΣ\xCC\x81", "ας\xCC\x81"},  // a combining mark after it is skipped
      {"Α\xCC\x81Σ", "α\xCC\x81ς"},  // and before it
      {"ΑΣ\xCC\x81Α", "ασ\xCC\x81α"},
      {"1Σ", "1σ"},
      {".Σ", ".σ"},
      {"'Σ", "'σ"},
      {"aΣ", "aς"},  // any cased letter counts, not only Greek
      {"ΣA", "σa"},
      {"ʰΣ", "ʰς"},  // U+02B0: cased and case-ignorable counts as cased
      {"ΑΣʰ", "ασʰ"},
      {"ΑΣ \xE2\x80\x8B", "ας \xE2\x80\x8B"},
      {"ΑΣ\xE2\x80\x8B"
       "Α",
       "ασ\xE2\x80\x8B"
       "α"},               // zero width space is ignorable
      {"\xFFΣ", "\xFFσ"},  // a malformed byte is not cased
      {"Σ\xFF", "σ\xFF"},
      {"ΑΣ\xFF", "ας\xFF"},
  };
  for (const auto& [text, lower] : table) EXPECT_EQ(to_lower_full(text), lower) << text;
  // The σ/ς choice of a lone character is the out-of-context one.
  std::string out;
  append_lower_full(out, 0x03A3);
  EXPECT_EQ(out, "σ");
}

TEST(UnicodeCase, UpperOfOneCharacterMayBeSeveral) {
  const std::pair<char32_t, std::string> table[] = {
      {U'a', "A"},
      {U'z', "Z"},
      {U'A', "A"},
      {U'1', "1"},
      {U'i', "I"},
      {U'ı', "I"},
      {U'ſ', "S"},
      {U'µ', "Μ"},
      {U'ÿ', "Ÿ"},
      {U'é', "É"},
      {U'ß', "SS"},
      {U'ẞ', "ẞ"},
      {U'ŉ', "ʼN"},
      {U'ǰ', "J\xCC\x8C"},
      {U'ǆ', "Ǆ"},
      {U'ǅ', "Ǆ"},
      {U'ǉ', "Ǉ"},
      {U'ﬀ', "FF"},
      {U'ﬁ', "FI"},
      {U'ﬃ', "FFI"},
      {U'ﬆ', "ST"},
      {U'ΐ', "Ι\xCC\x88\xCC\x81"},
      {U'ΰ', "Υ\xCC\x88\xCC\x81"},
      {U'ᾳ', "ΑΙ"},
      {U'ᾼ', "ΑΙ"},
      {U'ᾀ', "ἈΙ"},
      {U'ς', "Σ"},
      {U'σ', "Σ"},
      {U'ά', "Ά"},
      {0x0345, "Ι"},
      {U'я', "Я"},
      {U'ё', "Ё"},
      {U'ա', "Ա"},
      {U'և', "ԵՒ"},
      {U'ﬓ', "ՄՆ"},
      {U'ⓐ', "Ⓐ"},
      {U'ａ', "Ａ"},
      {U'𐐨', "𐐀"},
      {U'𐐀', "𐐀"},
      {U'𞤢', "𞤀"},
      {U'ა', "Ა"},
      {U'漢', "漢"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [c, upper] : table)
    EXPECT_EQ(to_upper_full_char(c), upper) << code_point_name(c);
}

TEST(UnicodeCase, CapitalizeUppercasesTheFirstCharacter) {
  const std::pair<std::string, std::string> table[] = {
      {"", ""},
      {"hELLO", "Hello"},
      {"h", "H"},
      {"Hello World", "Hello world"},
      {"1ABC", "1abc"},
      {"ǆEMAL", "Ǆemal"},  // uppercase Ǆ, not titlecase ǅ
      {"ǅemal", "Ǆemal"},
      {"ǉUBLJANA", "Ǉubljana"},
      {"ßA", "SSa"},  // one character may become several
      {"ﬁX", "FIx"},
      {"ΐΣ", "Ι\xCC\x88\xCC\x81σ"},  // the rest is lowercased on its own
      {"İSTANBUL", "İstanbul"},
      {"ıI", "Ii"},
      {"ΑΣ", "Ασ"},
      {"αΒΣ", "Αβς"},
      {"ΣΑΣ", "Σας"},
      {"пРИВЕТ", "Привет"},
      {"𐐨𐐀", "𐐀𐐨"},
      {"\xFF"
       "AB",
       "\xFF"
       "ab"},
  };
  for (const auto& [text, result] : table) EXPECT_EQ(capitalize(text), result) << text;
}

TEST(UnicodeCase, CasedAndCaseIgnorable) {
  struct Case {
    char32_t c;
    bool cased;
    bool ignorable;
  };
  const Case table[] = {
      {U'A', true, false},      {U'z', true, false},    {U'1', false, false},
      {U' ', false, false},     {U'\'', false, true},   {U'.', false, true},
      {U':', false, true},      {U'^', false, true},    {U'-', false, false},
      {0x00AD, false, true},    {0x0301, false, true},  {0x0345, true, true},
      {0x02B0, true, true},     {0x02BC, false, true},  {0x200B, false, true},
      {0x2019, false, true},    {U'ª', true, false},    {U'ǅ', true, false},
      {U'Ⓐ', true, false},      {U'漢', false, false},  {0x10400, true, false},
      {0x10FFFF, false, false}, {0xE0001, false, true},
  };
  for (const auto& c : table) {
    EXPECT_EQ(is_cased(c.c), c.cased) << code_point_name(c.c);
    EXPECT_EQ(is_case_ignorable(c.c), c.ignorable) << code_point_name(c.c);
  }
}

TEST(UnicodeCase, TablesAreSortedAndDisjoint) {
  // The lookups are binary searches: they need this order.
  for (auto ranges : {unicode_case::lower_ranges, unicode_case::upper_ranges}) {
    ASSERT_FALSE(ranges.empty());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      EXPECT_LE(ranges[i].first, ranges[i].last);
      EXPECT_TRUE(ranges[i].stride == 1 || ranges[i].stride == 2);
      EXPECT_EQ((ranges[i].last - ranges[i].first) % ranges[i].stride, 0u);
      if (i > 0) {
        EXPECT_LT(ranges[i - 1].last, ranges[i].first);
      }
    }
  }
  for (auto full : {unicode_case::lower_full, unicode_case::upper_full})
    for (std::size_t i = 1; i < full.size(); ++i)
      EXPECT_LT(full[i - 1].code_point, full[i].code_point);
  for (auto prop : {unicode_case::cased, unicode_case::case_ignorable})
    for (std::size_t i = 0; i < prop.size(); ++i) {
      EXPECT_LE(prop[i].first, prop[i].last);
      if (i > 0) {
        EXPECT_LT(prop[i - 1].last + 1, prop[i].first);
      }
    }
}

// The Unicode data the tables are generated from, where Debian's
// unicode-data package has installed it. Without it the checks below are
// skipped: the committed tables do not need it.
const std::string data_dir = "/usr/share/unicode/";

std::vector<std::vector<std::string>> data_lines(const std::string& name) {
  std::vector<std::vector<std::string>> lines;
  std::ifstream in(data_dir + name);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, ';')) {
      const auto a = field.find_first_not_of(' ');
      const auto b = field.find_last_not_of(' ');
      fields.push_back(a == std::string::npos ? "" : field.substr(a, b - a + 1));
    }
    lines.push_back(std::move(fields));
  }
  return lines;
}

std::string utf8_of(const std::string& hex_code_points) {
  std::string out;
  std::stringstream ss(hex_code_points);
  std::string cp;
  while (ss >> cp) append_utf8(out, static_cast<char32_t>(std::stoul(cp, nullptr, 16)));
  return out;
}

bool is_scalar(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

TEST(UnicodeCaseData, EveryCharacterMapsAsTheDataSays) {
  auto unicode_data = data_lines("UnicodeData.txt");
  auto special = data_lines("SpecialCasing.txt");
  if (unicode_data.empty() || special.empty()) GTEST_SKIP() << "no Unicode data in " << data_dir;
  std::map<char32_t, std::string> lower, upper;  // only what differs from the character
  for (const auto& f : unicode_data) {
    const auto cp = static_cast<char32_t>(std::stoul(f[0], nullptr, 16));
    if (!f[12].empty()) upper[cp] = utf8_of(f[12]);
    if (!f[13].empty()) lower[cp] = utf8_of(f[13]);
  }
  for (const auto& f : special) {
    if (f.size() > 4 && !f[4].empty()) continue;  // conditional
    const auto cp = static_cast<char32_t>(std::stoul(f[0], nullptr, 16));
    lower[cp] = utf8_of(f[1]);
    upper[cp] = utf8_of(f[3]);
  }
  std::size_t checked = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!is_scalar(c)) continue;
    std::string self;
    append_utf8(self, c);
    std::string got_lower, got_upper;
    append_lower_full(got_lower, c);
    append_upper_full(got_upper, c);
    auto l = lower.find(c);
    auto u = upper.find(c);
    const std::string& want_lower = l == lower.end() ? self : l->second;
    const std::string& want_upper = u == upper.end() ? self : u->second;
    if (got_lower != want_lower || got_upper != want_upper) {
      ADD_FAILURE() << code_point_name(c);
      if (++checked > 20) return;  // enough to see what is wrong
    }
  }
}

TEST(UnicodeCaseData, PropertiesAreTheDerivedOnes) {
  auto derived = data_lines("DerivedCoreProperties.txt");
  if (derived.empty()) GTEST_SKIP() << "no Unicode data in " << data_dir;
  std::vector<bool> cased(0x110000), ignorable(0x110000);
  for (const auto& f : derived) {
    if (f[1] != "Cased" && f[1] != "Case_Ignorable") continue;
    const auto dots = f[0].find("..");
    const auto first = std::stoul(f[0].substr(0, dots), nullptr, 16);
    const auto last =
        dots == std::string::npos ? first : std::stoul(f[0].substr(dots + 2), nullptr, 16);
    for (auto c = first; c <= last; ++c) (f[1] == "Cased" ? cased : ignorable)[c] = true;
  }
  int failures = 0;
  for (char32_t c = 0; c <= 0x10FFFF && failures < 20; ++c) {
    if (is_cased(c) != cased[c] || is_case_ignorable(c) != ignorable[c]) {
      ADD_FAILURE() << code_point_name(c);
      ++failures;
    }
  }
}

}  // namespace
}  // namespace orvo
