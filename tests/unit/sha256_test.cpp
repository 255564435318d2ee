// SHA-256 against the published test vectors and against digests computed
// with the system's sha256sum for messages that end on either side of the
// padding boundaries (55/56 bytes: the length still fits the last block or
// needs a second one; 63/64/65: around one whole block; 119/120: the same
// boundary one block later), plus every byte value once, which catches
// bytes read as signed characters. Every check runs with the portable code
// and, where the processor has the x86 SHA extensions, with those too.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/sha256.h"

namespace orvo {
namespace {

// 'a', 'b', ... 'z', 'a', ... of the given length.
std::string alphabet_cycle(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

// The codes this processor can run, the automatic choice first.
std::vector<Sha256Code> codes() {
  std::vector<Sha256Code> out = {Sha256Code::automatic, Sha256Code::portable};
  if (sha256_hardware_available()) out.push_back(Sha256Code::hardware);
  return out;
}

std::string hex(const std::array<std::uint8_t, 32>& digest) {
  std::string out;
  for (std::uint8_t b : digest) {
    static constexpr char digits[] = "0123456789abcdef";
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(Sha256, PublishedVectors) {
  const std::pair<std::string, const char*> table[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstno"
       "pqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [message, digest] : table) {
    EXPECT_EQ(sha256_hex(message), digest) << message.size();
    for (Sha256Code code : codes()) EXPECT_EQ(hex(sha256(message, code)), digest) << static_cast<int>(code);
  }
}

TEST(Sha256, LengthsAroundThePaddingBoundaries) {
  const std::pair<std::size_t, const char*> table[] = {
      {55, "595615dbe4f0f407ae397d08b4c2cb870cb9b0e11937416f950c5160acf9c005"},
      {56, "784f623b787495078e93ff28a25b581df0584055a7e71d8cd90c454716b92f51"},
      {63, "5ca3e1ef5207490eac01a795e5cc94d59582a5118bf9534665c8668d87aa647c"},
      {64, "2fcd5a0d60e4c941381fcc4e00a4bf8be422c3ddfafb93c809e8d1e2bfffae8e"},
      {65, "1b3cd1877ab2f2f19f7be001722554f336cb799df0329de0bb4c118dc6abc06d"},
      {119, "faef67da856d6fd9c8d12f9ed0a4fefd3cf0ce085ab43e2907418d457e3c354b"},
      {120, "c9512b08619c19fbb503c7da6b46ef20301e5f7a7a5f43989182398536f5c5c8"},
  };
  for (const auto& [length, digest] : table)
    for (Sha256Code code : codes())
      EXPECT_EQ(hex(sha256(alphabet_cycle(length), code)), digest) << length << " " << static_cast<int>(code);
}

// The hardware code against the portable one over every length up to
// seventeen blocks, of bytes that vary in every bit.
TEST(Sha256, HardwareAndPortableAgree) {
  if (!sha256_hardware_available()) {
    std::printf("this processor has no SHA extensions: the portable code alone is checked\n");
    return;
  }
  std::printf("this processor has the SHA extensions: both codes are checked\n");
  std::string message;
  for (std::size_t n = 0; n <= 17 * 64 + 1; ++n) {
    ASSERT_EQ(sha256(message, Sha256Code::hardware), sha256(message, Sha256Code::portable)) << n;
    message.push_back(static_cast<char>(n * 131 + 7));
  }
}

TEST(Sha256, EveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (Sha256Code code : codes())
    EXPECT_EQ(hex(sha256(bytes, code)), "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880");
}

TEST(Sha256, RawDigestIsTheHexInByteOrder) {
  auto digest = sha256("abc");
  EXPECT_EQ(digest[0], 0xba);
  EXPECT_EQ(digest[1], 0x78);
  EXPECT_EQ(digest[31], 0xad);
}

}  // namespace
}  // namespace orvo
