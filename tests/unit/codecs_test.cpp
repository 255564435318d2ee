// The payload codecs: Base64, hexadecimal, UTF-16 big-endian, and the UTF-8
// steps under them.
#include <gtest/gtest.h>

#include "json_support.h"

#include <cstdio>
#include <optional>
#include <string>

#include "base/base64.h"
#include "base/hex.h"
#include "base/utf16.h"
#include "base/utf8.h"

namespace orvo {
namespace {

using namespace std::string_literals;

using orvo::testing::code_point_name;

// Shows bytes in failure messages; nothing when decoding failed.
std::string shown(const std::optional<std::string>& bytes) {
  return bytes ? "\"" + *bytes + "\"" : "nothing";
}

struct DecodeCase {
  std::string text;
  std::optional<std::string> bytes;
};

TEST(Base64, StrictDecodingTakesOnlyCanonicalText) {
  const DecodeCase table[] = {
      // RFC 4648 test vectors.
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"aGk=", "hi"},
      {"+/8=", "\xFB\xFF"s},
      {"AAAA", "\0\0\0"s},
      // The length must be a multiple of 4: padding is required.
      {"aGk", std::nullopt},
      {"Zg", std::nullopt},
      {"Zg=", std::nullopt},
      {"aGk==", std::nullopt},
      // Unused low bits of the last data character must be zero.
      {"aGl=", std::nullopt},
      {"Zh==", std::nullopt},
      {"Zm9=", std::nullopt},
      // "=" only as the padding the data length requires.
      {"Zg=a", std::nullopt},
      {"Z===", std::nullopt},
      {"====", std::nullopt},
      {"Zm9v====", std::nullopt},
      {"Zg==Zg==", std::nullopt},
      {"=Zm9", std::nullopt},
      {"Zm9v=", std::nullopt},
      // Nothing outside the standard alphabet.
      {"aG k=", std::nullopt},
      {"aG\nk=", std::nullopt},
      {"-_8=", std::nullopt},
      {"Zm9\xC3\xA9", std::nullopt},
  };
  for (const auto& c : table) EXPECT_EQ(base64_decode(c.text), c.bytes) << shown(c.text);
}

TEST(Base64, LenientDecodingDropsEverythingOutsideTheAlphabet) {
  const DecodeCase table[] = {
      {"aGk=", "hi"},
      {"aG\nk=", "hi"},
      {" a G k = ", "hi"},
      {"aGk=\r\n", "hi"},
      {"aG\tk\x0B=", "hi"},
      {"a-G_k.=", "hi"},
      {"aG\xC3\xA9k=", "hi"},  // é: both bytes are outside the alphabet
      {"Zm9v\nYmFy\n", "foobar"},
      {"\n \t", ""},
      {"", ""},
      // What is left must still be canonical.
      {"aGk", std::nullopt},
      {"aG k", std::nullopt},
      {"aGl=", std::nullopt},
      {"aG=k", std::nullopt},
      {"aGk= =", std::nullopt},
      {"Zg= =", "f"},
  };
  for (const auto& c : table) EXPECT_EQ(base64_decode_lenient(c.text), c.bytes) << shown(c.text);
}

TEST(Base64, EncodingIsPaddedAndDecodesBack) {
  const std::pair<std::string, std::string> table[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF"s, "+/8="},
      {"\0"s, "AA=="},
  };
  for (const auto& [bytes, text] : table) EXPECT_EQ(base64_encode(bytes), text) << text;
  // Every byte value in every position of a quad, and every tail length.
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (std::size_t n = 0; n <= all.size(); n += 1) {
    const std::string bytes = all.substr(all.size() - n);
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes) << n;
  }
}

TEST(Hex, StrictDecodingTakesPairsOfDigits) {
  const DecodeCase table[] = {
      {"", ""},
      {"00ff", "\0\xFF"s},
      {"AbCd", "\xAB\xCD"},
      {"0123456789abcdefABCDEF", "\x01\x23\x45\x67\x89\xAB\xCD\xEF\xAB\xCD\xEF"},
      {"abc", std::nullopt},
      {"0g", std::nullopt},
      {"+1", std::nullopt},
      {"0x10", std::nullopt},
      {" 01", std::nullopt},
      {"01 ", std::nullopt},
  };
  for (const auto& c : table) EXPECT_EQ(hex_decode(c.text), c.bytes) << shown(c.text);
}

TEST(Hex, LenientDecodingRemovesUnicodeWhiteSpace) {
  const DecodeCase table[] = {
      {"0a 0b\t\n0c", "\x0A\x0B\x0C"},
      {"0 a", "\x0A"},
      {" \r\n", ""},
      {"08\xC2\xA0"
       "dc",
       "\x08\xDC"},  // no-break space
      {"08\xE3\x80\x80"
       "dc",
       "\x08\xDC"},  // ideographic space
      {"08\xE2\x80\xA8"
       "dc",
       "\x08\xDC"},  // line separator
      {"08\xC2\x85"
       "dc",
       "\x08\xDC"},             // next line
      {"0 8 d", std::nullopt},  // odd once the blanks are gone
      {"08\xE2\x80\x8B"
       "dc",
       std::nullopt},  // zero width space is not white space
      {"08\xEF\xBB\xBF"
       "dc",
       std::nullopt},  // nor is the byte order mark
      {"08\xE1\xA0\x8E"
       "dc",
       std::nullopt},                              // nor U+180E any more
      {"\xEF\xBC\x90\xEF\xBC\x91", std::nullopt},  // full-width digits are not digits
      {"08\xA0"
       "dc",
       std::nullopt},  // not UTF-8
      {"08\xC2", std::nullopt},
  };
  for (const auto& c : table) EXPECT_EQ(hex_decode_lenient(c.text), c.bytes) << shown(c.text);
}

TEST(Hex, WhiteSpaceIsExactlyTheUnicodeProperty) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                            0xA0,   0x1680, 0x2000, 0x2001, 0x2005, 0x2009, 0x200A,
                            0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : white) EXPECT_TRUE(is_white_space(c)) << code_point_name(c);
  const char32_t not_white[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,   0x9F,
                                0xA1,   0x167F, 0x1681, 0x180E, 0x1FFF, 0x200B, 0x200C, 0x2027,
                                0x202A, 0x202E, 0x2030, 0x205E, 0x2060, 0x2FFF, 0x3001, 0xFEFF};
  for (char32_t c : not_white) EXPECT_FALSE(is_white_space(c)) << code_point_name(c);
}

TEST(Hex, EncodingIsLowerCase) {
  EXPECT_EQ(hex_encode_lower(""), "");
  EXPECT_EQ(hex_encode_lower("\0\x0F\xF0\xFF\x7F"s), "000ff0ff7f");
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(hex_decode(hex_encode_lower(all)), all);
}

TEST(Utf16, BigEndianUnitsWithPairedSurrogates) {
  const DecodeCase table[] = {
      {"", ""},
      {"\0h\0i"s, "hi"},
      {"\0\xE9"s, "\xC3\xA9"},       // é
      {"\x20\xAC", "\xE2\x82\xAC"},  // €
      {"\xFF\xFD", "\xEF\xBF\xBD"},
      {"\0\0"s, "\0"s},                           // U+0000 is a character
      {"\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"},  // U+1F600 from a pair
      {"\xD8\x00\xDC\x00"s, "\xF0\x90\x80\x80"},  // U+10000
      {"\xDB\xFF\xDF\xFF", "\xF4\x8F\xBF\xBF"},   // U+10FFFF
      {"\0a\xD8\x01\xDC\x37\0b"s,
       "a\xF0\x90\x90\xB7"
       "b"},
      {"\0h\0"s, std::nullopt},  // odd number of bytes
      {"\0"s, std::nullopt},
      {"\xD8\x3D", std::nullopt},                   // high surrogate at the end
      {"\xD8\x3D\0A"s, std::nullopt},               // high surrogate before a letter
      {"\xD8\x3D\xD8\x3D\xDE\x00"s, std::nullopt},  // two highs
      {"\xDE\x00"s, std::nullopt},                  // lone low surrogate
      {"\xDE\x00\xD8\x3D"s, std::nullopt},          // pair in the wrong order
      {"\0a\xDF\xFF"s, std::nullopt},
  };
  for (const auto& c : table)
    EXPECT_EQ(utf16be_to_utf8(c.text), c.bytes) << hex_encode_lower(c.text);
}

TEST(Utf16, Base64PayloadOfText) {
  // What the "b64_utf16be" decoder does: Base64, then UTF-16 big-endian.
  auto decode = [](std::string_view text) -> std::optional<std::string> {
    auto bytes = base64_decode_lenient(text);
    return bytes ? utf16be_to_utf8(*bytes) : std::nullopt;
  };
  EXPECT_EQ(decode("AGgAaQ=="), "hi");
  EXPECT_EQ(decode("AGgA"), std::nullopt);  // three bytes
  EXPECT_EQ(decode("2D3eAA=="), "\xF0\x9F\x98\x80");
  EXPECT_EQ(decode("2D0="), std::nullopt);  // unpaired high surrogate
}

TEST(Utf8, DecodeAndAppendAgreeAtEveryLengthBoundary) {
  const std::pair<char32_t, std::string> table[] = {
      {0x00, "\0"s},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [cp, bytes] : table) {
    std::string out;
    append_utf8(out, cp);
    EXPECT_EQ(out, bytes) << code_point_name(cp);
    const std::string framed = "x" + bytes + "y";
    const DecodedChar forward = decode_utf8(framed, 1);
    EXPECT_EQ(forward.code_point, cp);
    EXPECT_EQ(forward.size, bytes.size());
    const DecodedChar backward = decode_utf8_before(framed, 1 + bytes.size());
    EXPECT_EQ(backward.code_point, cp);
    EXPECT_EQ(backward.size, bytes.size());
  }
}

// Long ASCII runs are checked many bytes at a time: a stray byte, a
// truncated sequence or a valid one is judged the same at every position of
// a text longer than the widest step.
TEST(Utf8, ValidityAtEveryPositionOfALongText) {
  const std::string ascii(80, 'a');
  for (std::size_t at = 0; at <= ascii.size(); ++at) {
    const std::string head = ascii.substr(0, at);
    const std::string tail = ascii.substr(at);
    EXPECT_FALSE(valid_utf8(head + "\x80" + tail)) << at;
    EXPECT_FALSE(valid_utf8(head + "\xE2\x82" + tail)) << at;
    EXPECT_FALSE(valid_utf8(head + "\xC0\xAF" + tail)) << at;
    EXPECT_TRUE(valid_utf8(head + "\xE2\x82\xAC" + tail)) << at;
    EXPECT_TRUE(valid_utf8(head + tail)) << at;
  }
  EXPECT_FALSE(valid_utf8(ascii + "\xF0\x9F\x98"));  // cut short at the very end
}

TEST(Utf8, MalformedSequencesDecodeToNothing) {
  const std::string table[] = {
      "\x80",
      "\xBF",
      "\xC0\x80",
      "\xC1\xBF",
      "\xC2",
      "\xE0\x80\x80",
      "\xE0\x9F\xBF",
      "\xED\xA0\x80",
      "\xED\xBF\xBF",
      "\xE2\x82",
      "\xF0\x80\x80\x80",
      "\xF0\x8F\xBF\xBF",
      "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80",
      "\xFF",
      "\xF0\x9F\x98",
  };
  for (const auto& bytes : table) {
    EXPECT_EQ(decode_utf8(bytes, 0).size, 0u) << hex_encode_lower(bytes);
    EXPECT_EQ(decode_utf8_before(bytes, bytes.size()).size, 0u) << hex_encode_lower(bytes);
  }
  EXPECT_EQ(decode_utf8("\xC2\x41", 0).size, 0u);
  // Backwards, a sequence must end exactly where the reading starts.
  EXPECT_EQ(decode_utf8_before("\xC3\xA9\xA9", 3).size, 0u);
  EXPECT_EQ(decode_utf8_before("\x80\x80\x80\x80\x80", 5).size, 0u);
  EXPECT_EQ(decode_utf8_before("", 0).size, 0u);
  EXPECT_EQ(decode_utf8("a", 1).size, 0u);
}

}  // namespace
}  // namespace orvo
