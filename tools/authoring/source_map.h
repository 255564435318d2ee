// Positions of values in a JSON text, for messages that authors read next to
// their editor.
//
// A place in a document is named by a JSON Pointer (RFC 6901: "/" before each
// member name or element index, "~" written "~0" and "/" written "~1"); the
// empty pointer is the document itself. The text is one that the engine's
// reader accepted, so it is well-formed and at most json::max_nesting deep.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/result.h"
#include "json/value.h"

namespace orvo::authoring {

// A line and a column, both from 1; the column counts bytes.
struct Position {
  int line = 0;
  int column = 0;
};

// The pointer of a member named `name` inside the value at `parent`.
std::string child_pointer(std::string_view parent, std::string_view name);
std::string child_pointer(std::string_view parent, std::size_t index);

// The positions of the values named by `wanted` in `text` (the first byte of
// each value). A pointer that names nothing in the text is left out. When a
// member name occurs twice in an object, the later one counts, as the reader
// keeps the later value. One pass over the text whatever the number of
// pointers asked for.
std::unordered_map<std::string, Position> locate(std::string_view text,
                                                 const std::unordered_set<std::string>& wanted);

// Reads a JSON text from a file as the engine reads a request: the text must
// be UTF-8 ("invalid UTF-8 at line L column C" otherwise), then the
// engine's reader reads it, with its messages and positions.
Result<json::Value> read_json(std::string_view text);

}  // namespace orvo::authoring
