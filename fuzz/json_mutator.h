// A structure-aware mutator for the fuzz targets whose input is one JSON
// text: it changes the parsed value (replaces, deletes, copies, renames and
// reorders members and elements, tweaks numbers and strings) and writes it
// back, so that nearly every input the target sees is a well-formed request
// and the engine is exercised past its reader. Linking json_mutator.cpp into
// a target installs it as libFuzzer's custom mutator and cross-over.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo::fuzz {

// Mutates the JSON text in data[0, size) in place; returns the new size (at
// most max_size). A text that does not parse gets libFuzzer's byte
// mutations instead.
std::size_t mutate_json(std::uint8_t* data, std::size_t size, std::size_t max_size, unsigned seed);

// Puts a part of the second text into the first and writes the result to
// out; returns its size, or 0 when the texts do not parse.
std::size_t cross_over_json(const std::uint8_t* data1, std::size_t size1, const std::uint8_t* data2,
                            std::size_t size2, std::uint8_t* out, std::size_t max_out_size, unsigned seed);

}  // namespace orvo::fuzz
