// SHA-256 (FIPS 180-4): the digest behind rule pack fingerprints.
//
// Promises: the standard digest of the given bytes, whatever the byte order
// and word size of the machine (the message is read byte by byte and all
// arithmetic is on 32-bit words, so the 32-bit Windows build gives the same
// digests as the native one), and whichever code computes it: the x86 SHA
// extensions where the processor has them, the portable code elsewhere.
// sha256_hex writes the 32 bytes in digest order, each as two lower-case
// hexadecimal digits, most significant nibble first.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvo {

// Which code computes the digest: the processor's SHA extensions when it has
// them (automatic, what the engine uses), or one of the two by force, so
// that tests and benchmarks can hold them against each other. Forcing the
// hardware code on a processor without it is the caller's fault.
enum class Sha256Code { automatic, portable, hardware };

std::array<std::uint8_t, 32> sha256(std::string_view data, Sha256Code code = Sha256Code::automatic) noexcept;

// Whether this processor has the SHA extensions that Sha256Code::hardware
// needs (x86 and x86-64 only; asked once).
bool sha256_hardware_available() noexcept;

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);

}  // namespace orvo
