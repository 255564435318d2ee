/*
 * Computes a keyed 64-bit hash of a text and offers it as a hasher for maps. siphash13 mixes eight
 * bytes at a time into State, then a closing word; SeededStringHash takes the key from the
 * platform's random seed.
 */
#include "base/siphash.h"

#include "platform/platform.h"

#include <cstring>

namespace orvo {

namespace {

inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
};

inline std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data) noexcept {
  State s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
          k1 ^ 0x7465646279746573ull};
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t n = data.size();
  const unsigned char* end = p + (n & ~std::size_t{7});
  for (; p != end; p += 8) {
    std::uint64_t m = load_le64(p);
    s.v3 ^= m;
    s.round();
    s.v0 ^= m;
  }
  // The length's low byte sits above the 0 to 7 leftover bytes: a text of 11 bytes puts 11 in the
  // top byte and its last three bytes at the bottom.
  std::uint64_t last = static_cast<std::uint64_t>(n) << 56;
  for (std::size_t i = 0; i < (n & 7); ++i) last |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::size_t SeededStringHash::operator()(std::string_view text) const noexcept {
  // Equal texts hash alike only under the same seed, so a map relies on it not changing.
  const platform::Seed& seed = platform::random_seed();
  return static_cast<std::size_t>(siphash13(seed.k0, seed.k1, text));
}

}  // namespace orvo
