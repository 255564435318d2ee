// The lint pass over a rule pack: the mistakes that the engine accepts
// silently, or reports only when a report or a command arrives, found before
// the pack is used. It goes beyond the embedded schema (whose refusal it
// reports too) and works on the pack as a document: it never changes what
// the engine answers, and it runs no device through the pack except to
// classify the devices it is given.
//
// Every finding names its place: a JSON Pointer into the document it is
// about (the pack, or a device document) and, when the document's text is
// known, the line and column of that value.
//
// Contract: lint() never throws and never stops early on hostile input; a
// fault inside it becomes one error finding. Its work is bounded by the size
// of the pack (each template and function is walked once per kind of use)
// plus, per device, one classification under the engine's own limits.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "json/value.h"
#include "source_map.h"

namespace orvo::authoring {

enum class Severity { error, warning };

struct Finding {
  Severity severity = Severity::error;
  std::string message;
  std::string file;     // the document's name as the caller gave it
  std::string pointer;  // JSON Pointer into that document
  Position position;    // line 0 when unknown
};

// A document: its name (a file name), its text and the value the engine's
// reader made of it.
struct Document {
  std::string name;
  std::string text;
  json::Value value;
};

// Reads `text` with the engine's reader. On failure the message is the
// reader's own, which ends with the line and the column of the fault.
bool read_document(std::string name, std::string text, Document& out, std::string& error);

// The findings for `pack`, then for each device, in the order of the
// documents and, within one, of the walk. With `options` (the options of
// create, for every device), also the dp ids of its "dpmap" that name a code
// the device does not have, and the data points a device reports that no dp
// id maps. At most `limit` findings are kept; a last warning says how many
// more there were.
std::vector<Finding> lint(const Document& pack, std::span<const Document> devices,
                          const Document* options = nullptr, std::size_t limit = 1000);

// Moves the " at line L column C" that ends a reader's message into the
// finding's position.
void split_reader_position(Finding& f);

// "FILE:LINE:COLUMN: SEVERITY: MESSAGE (at POINTER)" for people.
std::string format_finding(const Finding& f);
// One compact JSON object per finding, for editors and scripts:
// {"file","line","column","pointer","severity","message"}.
std::string finding_json(const Finding& f);

}  // namespace orvo::authoring
