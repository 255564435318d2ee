// Unicode case mapping of text: the "lower" and "capitalize" functions of the
// rule language and the lowercasing of names.
//
// Promises:
// - Full case mapping without language: each character maps by the
//   unconditional mappings of SpecialCasing.txt where it has one (U+00DF ß
//   uppercases to "SS", U+0130 İ lowercases to "i̇", U+0069 U+0307, the
//   ligatures U+FB00 to U+FB06 uppercase to two or three letters), and by
//   the simple mappings of UnicodeData.txt otherwise. The language-dependent
//   mappings (Lithuanian, Turkish, Azeri) are never applied.
// - Lowercasing a text applies the one language-independent conditional
//   mapping: Σ (U+03A3) becomes final ς (U+03C2) in the Final_Sigma context
//   (see to_lower_full), else σ (U+03C3).
// - The tables are those of the Unicode version named in
//   unicode_case_tables.cpp; characters unknown to it map to themselves.
// - Text is expected to be well-formed UTF-8 (every JSON string of the engine
//   is). A byte that does not start a well-formed sequence is copied
//   unchanged and counts as neither cased nor case-ignorable.
#pragma once

#include <string>
#include <string_view>

namespace orvo {

// The full lowercase form of a text.
std::string to_lower_full(std::string_view text);

// The full uppercase form of one character, as UTF-8 (one to three
// characters).
std::string to_upper_full_char(char32_t code_point);

// Appends the full uppercase form of one character.
void append_upper_full(std::string& out, char32_t code_point);

// Appends the full lowercase form of one character, out of context: Σ gives
// σ here; only to_lower_full knows where a word ends.
void append_lower_full(std::string& out, char32_t code_point);

// The first character in full uppercase (not titlecase: ǆ gives Ǆ, ß gives
// "SS"), followed by to_lower_full of the rest. "" stays "".
std::string capitalize(std::string_view text);

// The Cased and Case_Ignorable properties (DerivedCoreProperties.txt).
bool is_cased(char32_t code_point) noexcept;
bool is_case_ignorable(char32_t code_point) noexcept;

}  // namespace orvo
