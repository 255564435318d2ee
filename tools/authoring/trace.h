// Tracing an evaluation, and finding where a rule error came from.
//
// A Recorder is handed to the engine's evaluator (expr::Context::trace): it
// keeps the first `limit` operations evaluated, in the order they started,
// each with its depth, its result (as text, cut short) or its error, and the
// evaluation budget left when it ended. The evaluation itself is the
// engine's own, with its limits; recording changes nothing in it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expr/context.h"
#include "json/value.h"

namespace orvo::authoring {

struct TraceEntry {
  const json::Value* operation = nullptr;
  int depth = 0;
  bool finished = false;
  bool ok = false;
  std::string result;  // compact JSON, cut after a few hundred bytes
  std::string error;
  std::uint32_t budget_left = 0;
};

class Recorder : public expr::Trace {
 public:
  explicit Recorder(std::size_t limit = 10000) : limit_(limit) {}
  void begin(const json::Value& operation, int depth) override;
  void end(const json::Value& operation, int depth, const json::Value* result, const std::string& error,
           std::uint32_t budget_left) override;

  const std::vector<TraceEntry>& entries() const noexcept { return entries_; }
  // Every operation evaluated, kept or not.
  std::uint64_t operations() const noexcept { return operations_; }
  // The operation whose own evaluation raised the error that ended the
  // run: the first to end with an error. Null when none failed.
  const json::Value* failing() const noexcept { return failing_; }

 private:
  std::size_t limit_;
  std::vector<TraceEntry> entries_;
  std::vector<std::size_t> open_;  // indexes of kept entries in progress
  std::uint64_t operations_ = 0;
  const json::Value* failing_ = nullptr;
};

// The trace as people read it: one line per kept operation, indented two
// spaces a level, with "=> RESULT", "error: MESSAGE" or "(did not end)" and
// "[budget left N]"; then how many operations were left out, and a last line
// with the total ("N operations evaluated, budget used N of BUDGET"). Every
// line ends with a newline.
std::string format_trace(const Recorder& recorder);

// Where the operation that raised the error lies in `expression` (read from
// `text`): "the OP operation at POINTER (line L column C)", the pointer
// "the top" for the expression itself. Nothing when no operation failed or
// the failing one is not inside `expression`.
std::optional<std::string> failing_place(const Recorder& recorder, const json::Value& expression,
                                         std::string_view text);

// Compact JSON of `v`, cut after about `limit` bytes with "...".
std::string short_text(const json::Value& v, std::size_t limit = 200);

// The JSON Pointer of the value at `target` (an address inside `root`), or
// nothing when it is not inside.
std::optional<std::string> pointer_of(const json::Value& root, const json::Value* target);

}  // namespace orvo::authoring
