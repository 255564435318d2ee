// The data behind unicode_case.h, generated into unicode_case_tables.cpp by
// scripts/gen_unicode_case.py. Only unicode_case.cpp and its tests read it.
//
// Promises:
// - lower_ranges and upper_ranges hold every mapping to a single character
//   other than the character itself, as ranges sorted by `first` that do not
//   overlap: first, first + stride, ..., last each map to itself + delta
//   (stride 1 or 2; the characters a stride of 2 steps over map to
//   themselves).
// - lower_full and upper_full hold the mappings to two or three characters
//   (the unconditional ones of SpecialCasing.txt), sorted by code point;
//   shorter mappings end with 0 in `mapping`. A code point is in at most one
//   of the range and full tables of a direction.
// - cased and case_ignorable are the Cased and Case_Ignorable properties as
//   sorted, merged, non-adjacent ranges.
#pragma once

#include <cstdint>
#include <span>

namespace orvo::unicode_case {

struct DeltaRange {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint32_t stride;
};

struct FullMapping {
  char32_t code_point;
  char32_t mapping[3];
};

struct PropertyRange {
  char32_t first;
  char32_t last;
};

extern const std::span<const DeltaRange> lower_ranges;
extern const std::span<const DeltaRange> upper_ranges;
extern const std::span<const FullMapping> lower_full;
extern const std::span<const FullMapping> upper_full;
extern const std::span<const PropertyRange> cased;
extern const std::span<const PropertyRange> case_ignorable;

}  // namespace orvo::unicode_case
