#include "expr/program.h"

#include "expr/evaluator.h"
#include "json/functions.h"

namespace orvo::expr {

namespace {

// The nested programs being run, innermost last: where each one goes on.
// The first few live here; deeper chains (templates that use themselves)
// spill to the heap, so nesting takes no stack.
class Frames {
 public:
  struct Frame {
    const json::Value* program;  // an array
    std::size_t next;            // index of the next statement
  };

  bool empty() const noexcept { return size_ == 0; }
  Frame& top() noexcept { return size_ <= inline_capacity ? inline_[size_ - 1] : spilled_.back(); }
  void push(const json::Value& program) {
    if (size_ < inline_capacity) {
      inline_[size_] = Frame{&program, 0};
    } else {
      spilled_.push_back(Frame{&program, 0});
    }
    ++size_;
  }
  void pop() noexcept {
    if (size_ > inline_capacity) spilled_.pop_back();
    --size_;
  }

 private:
  static constexpr std::size_t inline_capacity = 16;
  Frame inline_[inline_capacity];
  std::vector<Frame> spilled_;
  std::size_t size_ = 0;
};

// The statement's nested program when it is a conditional or a template use
// (`nested` set, nothing else done), otherwise the outcome of running the
// definition or handing the statement to the handler (`nested` left null).
Result<Outcome> step(const json::Value& statement, Run& run, const json::Value*& nested) {
  if (const json::Value* condition = statement.find("if")) {
    std::uint64_t size_before = run.ctx.size_left;
    auto chosen = evaluate(*condition, run.ctx);
    if (!chosen) return chosen.error();
    nested = &statement.get(json::truthiness(*chosen) ? "then" : "else");
    // The condition's value is gone once it has chosen.
    run.ctx.size_left = size_before;
    return Outcome::proceed;
  }
  if (const json::Value* use = statement.find("$use")) {
    const json::Value* rules = run.ctx.find("rules");
    if (rules == nullptr) return fail("templates need a rule pack");
    // The template is run where it stands: a definition that replaces
    // "rules" keeps the replaced pack alive until the context ends (see
    // Context::assign).
    nested = &rules->get("templates").get(use->as_string());
    return Outcome::proceed;
  }
  if (const json::Value* name = statement.find("let")) {
    auto value = evaluate(statement.get("value"), run.ctx);
    if (!value) return value.error();
    run.ctx.assign(name->as_string(), std::move(*value));
    return Outcome::proceed;
  }
  return run.handler.handle(statement, run.ctx);
}

// Runs `program` and every program nested in it with an explicit stack of
// frames; run.depth counts the nested ones as they are entered.
Result<Outcome> run_frames(const json::Value& program, Run& run) {
  if (program.is_null()) return Outcome::proceed;
  if (!program.is_array()) return fail("rule program must be an array");
  Frames frames;
  frames.push(program);
  while (!frames.empty()) {
    Frames::Frame& top = frames.top();
    auto statements = top.program->items();
    if (top.next == statements.size()) {
      frames.pop();
      if (!frames.empty()) --run.depth;
      continue;
    }
    const json::Value& statement = statements[top.next++];
    if (run.instructions == 0) return fail(ErrorKind::limit, "rule instruction limit exceeded");
    --run.instructions;
    const json::Value* nested = nullptr;
    auto outcome = step(statement, run, nested);
    if (!outcome || *outcome == Outcome::stop) return outcome;
    if (nested == nullptr) continue;
    if (run.depth >= program_nesting_limit) return fail(ErrorKind::limit, "rule program nesting limit exceeded");
    if (nested->is_null()) continue;
    if (!nested->is_array()) return fail("rule program must be an array");
    ++run.depth;
    frames.push(*nested);
  }
  return Outcome::proceed;
}

}  // namespace

std::vector<std::string_view> assignment_path(const json::Value& path) {
  std::vector<std::string_view> segments;
  if (path.is_string()) {
    std::string_view rest = path.as_string();
    for (;;) {
      std::size_t dot = rest.find('.');
      segments.push_back(rest.substr(0, dot));
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
  } else {
    for (const json::Value& item : path.items()) segments.push_back(item.as_string());
  }
  return segments;
}

Result<Outcome> run_program(const json::Value& program, Run& run) {
  // Whatever way the run ends, the nesting it entered is left again.
  const int depth = run.depth;
  Result<Outcome> outcome = run_frames(program, run);
  run.depth = depth;
  return outcome;
}

}  // namespace orvo::expr
