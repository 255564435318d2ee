/*
 * Gathers what the evaluator reports through begin and end, and turns it into text for people. The
 * calls are expected to nest, so a stack of open entries pairs an end with its begin, even for
 * operations past the limit. The first operation to end without a result is remembered by address;
 * failing_place looks for that address inside the expression and asks locate for its line and
 * column. The expression must therefore stay alive and unmoved for as long as the recorder's
 * contents are used.
 */
#include "trace.h"


#include "json/reader.h"
#include "json/writer.h"
#include "source_map.h"

namespace orvo::authoring {

using json::Value;

void Recorder::begin(const Value& operation, int depth) {
  ++operations_;
  if (entries_.size() >= limit_) {
    // A placeholder keeps the stack paired. With a limit of 1 and B nested in A, the stack holds 0
    // and SIZE_MAX: B's end pops the placeholder and A's end still finds entry 0.
    open_.push_back(SIZE_MAX);
    return;
  }
  TraceEntry entry;
  entry.operation = &operation;
  entry.depth = depth;
  open_.push_back(entries_.size());
  entries_.push_back(std::move(entry));
}

void Recorder::end(const Value& operation, int, const Value* result, const std::string& error,
                   std::uint32_t budget_left) {
  // Inner operations end before those around them, so the first failure is the origin, and outer
  // ones that fail because of it do not replace it. This comes before the entry lookup so that it
  // also works for operations that were not kept.
  if (result == nullptr && failing_ == nullptr) failing_ = &operation;
  if (open_.empty()) return;
  std::size_t index = open_.back();
  open_.pop_back();
  if (index == SIZE_MAX) return;
  TraceEntry& entry = entries_[index];
  entry.finished = true;
  entry.ok = result != nullptr;
  if (result != nullptr)
    entry.result = short_text(*result);
  else
    entry.error = error;
  entry.budget_left = budget_left;
}

namespace {

// Writes until `out` passes `limit`; the engine bounds the depth of every
// value it builds, so the recursion is bounded too.
void append_short(const Value& v, std::size_t limit, std::string& out) {
  // The limit is tested between pieces, so the text may run past it; short_text makes the exact
  // cut afterwards.
  if (out.size() > limit) return;
  if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const Value& item : v.items()) {
      if (out.size() > limit) return;
      if (!first) out += ',';
      first = false;
      append_short(item, limit, out);
    }
    out += ']';
  } else if (v.is_object()) {
    out += '{';
    bool first = true;
    for (const json::Member& m : v.members()) {
      if (out.size() > limit) return;
      if (!first) out += ',';
      first = false;
      out += json::write(m.name);
      out += ':';
      append_short(m.value, limit, out);
    }
    out += '}';
  } else if (v.is_string() && v.as_string().size() > limit) {
    // Cut before writing, so a huge string is not escaped in full. With a limit of 200, a string
    // of 300 plain letters is written as 202 bytes with its quotes, still over the limit, so
    // short_text adds "...".
    out += json::write(Value(v.as_string().substr(0, limit)));
  } else {
    out += json::write(v);
  }
}

// Compares addresses, not contents, so two equal operations in one expression are told apart. On
// success the pointer is left holding the path; on failure it is back to what the caller passed.
bool find_pointer(const Value& v, const Value* target, std::string& pointer, int depth) {
  if (&v == target) return true;
  if (depth > json::max_nesting) return false;
  if (v.is_array()) {
    std::span<const Value> items = v.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::size_t mark = pointer.size();
      pointer = child_pointer(pointer, i);
      if (find_pointer(items[i], target, pointer, depth + 1)) return true;
      pointer.resize(mark);
    }
  } else if (v.is_object()) {
    for (const json::Member& m : v.members()) {
      std::size_t mark = pointer.size();
      pointer = child_pointer(pointer, m.key());
      if (find_pointer(m.value, target, pointer, depth + 1)) return true;
      pointer.resize(mark);
    }
  }
  return false;
}

}  // namespace

std::string short_text(const Value& v, std::size_t limit) {
  std::string out;
  append_short(v, limit, out);
  // The dots come on top of the limit, so a cut text is limit + 3 bytes long.
  if (out.size() > limit) {
    out.resize(limit);
    out += "...";
  }
  return out;
}

std::string format_trace(const Recorder& recorder) {
  std::string out;
  for (const TraceEntry& e : recorder.entries()) {
    out.append(static_cast<std::size_t>(e.depth) * 2, ' ');
    out += e.operation->get("op").as_string();
    if (!e.finished)
      out += "  (did not end)";
    else if (e.ok)
      out += "  => " + e.result;
    else
      out += "  error: " + e.error;
    out += "  [budget left " + std::to_string(e.budget_left) + "]\n";
  }
  // With 12 operations run and 10 kept, this reports 2 more not shown.
  if (recorder.operations() > recorder.entries().size())
    out += "... " + std::to_string(recorder.operations() - recorder.entries().size()) + " more operations not shown\n";
  out += std::to_string(recorder.operations()) + (recorder.operations() == 1 ? " operation" : " operations") +
         " evaluated, budget used " + std::to_string(recorder.operations()) + " of " +
         std::to_string(expr::evaluation_budget) + "\n";
  return out;
}

std::optional<std::string> failing_place(const Recorder& recorder, const Value& expression,
                                         std::string_view text) {
  auto pointer = pointer_of(expression, recorder.failing());
  // Also covers a run without a failure, since pointer_of gives nothing for a null target; past
  // this point failing() can be dereferenced.
  if (!pointer) return std::nullopt;
  std::string place = pointer->empty() ? std::string("the top") : *pointer;
  // Needs the very text the expression was read from. If the pointer is not found there, the place
  // is given without line and column.
  auto found = locate(text, {*pointer});
  if (auto it = found.find(*pointer); it != found.end())
    place += " (line " + std::to_string(it->second.line) + " column " + std::to_string(it->second.column) + ")";
  return "the " + std::string(recorder.failing()->get("op").as_string()) + " operation at " + place;
}

// An empty string means the target is the root itself, which differs from no value, meaning it is
// not inside.
std::optional<std::string> pointer_of(const Value& root, const Value* target) {
  if (target == nullptr) return std::nullopt;
  std::string pointer;
  if (find_pointer(root, target, pointer, 0)) return pointer;
  return std::nullopt;
}

}  // namespace orvo::authoring
