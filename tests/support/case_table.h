// The language of the case tables (tests/cases/*.jsonl), for every program
// that reads them: the case runner, the seed corpus of the fuzzers, the
// allocation-failure and stress tests. One case a line; "define" lines name
// values for the later lines of a file; a case is one step or a list of
// "steps", each a request ("request", "text", "bytes" or "null") with its
// expectations, "edit" of saved values before it, "with" names of its own,
// and "save" of parts of its response for the later steps.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"

namespace orvo::cases {

using Names = std::map<std::string, json::Value, std::less<>>;

// The value at a JSON pointer (RFC 6901) of `root`, or null when none is.
const json::Value* at_pointer(const json::Value& root, std::string_view pointer);

// `v` with every string "$NAME" replaced by the value named NAME, repeated
// until no name is left (at most 8 rounds, so that a name may stand for a
// value that uses names).
json::Value substitute_all(const json::Value& v, const Names& names);

// The response text as a value, read as a host would read it to pass a part
// of it back.
Result<json::Value> read_response(std::string_view response);

// What every response promises, whatever the request: valid UTF-8, compact
// JSON that the engine's own reader accepts (so no deeper than its 128
// levels, envelope included), an object whose first member is "ok" (a
// boolean) and whose second and last is "value", or "error" holding a text. Empty when the response
// keeps the promises, otherwise what is broken.
std::string check_envelope(std::string_view response);

// The .jsonl files named, in name order: files as they are, folders by the
// tables they hold.
std::vector<std::filesystem::path> table_files(std::span<const std::string> paths);

// The steps of a case: its "steps", or the case itself.
std::span<const json::Value> steps_of(const json::Value& c);

// The request one step sends.
struct StepRequest {
  bool null = false;  // a null request pointer
  std::string text;
};

// Applies the step's "edit" to `saved`, then makes its request with the
// saved values and its own "with" names substituted. Empty on success,
// otherwise why the step cannot run.
std::string prepare_step(const json::Value& step, Names& saved, StepRequest& request);

// Saves what the step's "save" names from the parsed response. Empty on
// success, otherwise what was not found.
std::string save_from(const json::Value& step, const json::Value& response, Names& saved);

// One line of a table, with where it is ("file:line") and the names its
// file defined before it. A line that does not parse as an object comes
// with `c` null and `problem` saying why.
struct Line {
  std::string where;
  const json::Value* c = nullptr;
  const Names* defined = nullptr;
  std::string problem;
};

// Calls `visit` for every case of a table, in order; comment, blank and
// "define" lines are taken care of.
void read_table(const std::filesystem::path& file, const std::function<void(const Line&)>& visit);

// A request of a case together with the answer it got.
struct Exchange {
  std::string where;
  std::string name;         // the case's "case"
  const json::Value* step;  // the step that sent it
  StepRequest request;
  std::string response;
};

// Sends every step of every case of the tables through `ask` (given the
// exchange without its response yet), as the case runner does, and hands
// each request with its answer to `seen` (the Exchange lives for that call
// only). A case ends at its first step that cannot be prepared or whose
// response cannot be saved from.
void replay(std::span<const std::filesystem::path> files,
            const std::function<std::string(const Exchange&)>& ask,
            const std::function<void(const Exchange&)>& seen);

}  // namespace orvo::cases
