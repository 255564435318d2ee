// SipHash-1-3: a keyed hash for the indexes of large objects, so that member
// names chosen by a request cannot pile up in one bucket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvo {

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data) noexcept;

// A hash of texts keyed by the process's random seed, for hash maps whose
// keys come from requests.
struct SeededStringHash {
  std::size_t operator()(std::string_view text) const noexcept;
};

}  // namespace orvo
