// SHA-256 (FIPS 180-4): the digest behind rule pack fingerprints.
//
// Promises: the standard digest of the given bytes, whatever the byte order
// and word size of the machine (the message is read byte by byte and all
// arithmetic is on 32-bit words, so the 32-bit Windows build gives the same
// digests as the native one). sha256_hex writes the 32 bytes in digest order,
// each as two lower-case hexadecimal digits, most significant nibble first.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvo {

std::array<std::uint8_t, 32> sha256(std::string_view data) noexcept;

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);

}  // namespace orvo
