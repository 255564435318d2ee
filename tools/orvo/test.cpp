// orvo test: golden-file tests for rule packs.
//
// A test file (NAME.test.jsonl) is JSON lines; blank lines and lines that
// start with '#' are comments and are kept as they are by --update.
//   - The first line names what runs: {"test": "orvo", "rules": R,
//     "device": D, "options": O}, where each of R, D and O is a file path
//     (relative to the test file's folder) or the JSON value itself; options
//     default to {}.
//   - Every further line is a step: {"now": T, "input": RECORD, ...} with one
//     of the expectations "outputs" (the exact list of output records),
//     "values" ({property: value}: each must get a value record with that
//     value, null meaning an absent record; other records are not checked),
//     "sent" (the exact list of the "json" of the send_message records),
//     "rejects" (the exact list of the reject records), "timers" (the exact
//     list of the set_timer and cancel_timer records) or "error" (the
//     engine's message for a refused input). Several may be given together,
//     except "error". "now" sets the host
//     clock; without it the clock, from 0, advances by 1 per step.
// The pack is installed, the driver created and each input handled exactly
// as a host does through the C interface, the driver carried from call to
// call (a refused call keeps the driver).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "authoring/source_map.h"
#include "commands.h"
#include "json/functions.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "orvo_rule_engine.h"

namespace orvo::cli {

namespace {

namespace fs = std::filesystem;
using json::Value;

Value ask(const Value& request) {
  std::string text = json::write(request);
  char* response = orvo_engine_eval(text.c_str());
  auto parsed = authoring::read_json(response == nullptr ? "" : response);
  orvo_engine_free(response);
  if (!parsed) {
    Value failed = Value::object();
    failed.set("ok", false);
    failed.set("error", "unreadable response");
    return failed;
  }
  return std::move(parsed).value();
}

std::string text_of(const Value& v) { return v.is_string() ? std::string(v.as_string()) : json::write(v); }

// One line of the test file: its text, and for a step its parsed value.
struct Line {
  std::string text;
  bool step = false;
  Value value;
  std::size_t number = 0;
};

// A value of the header: the file it names (relative to the test file's
// folder), or the value itself.
bool header_value(const Value& header, const char* member, const fs::path& folder, Value& out, bool optional,
                  const std::string& where) {
  const Value* given = header.find(member);
  if (given == nullptr) {
    if (optional) {
      out = Value::object();
      return true;
    }
    std::fprintf(stderr, "%s: the first line needs \"%s\"\n", where.c_str(), member);
    return false;
  }
  if (!given->is_string()) {
    out = *given;
    return true;
  }
  fs::path path = folder / std::string(given->as_string());
  std::string text;
  if (!read_text(path.string().c_str(), text)) return false;
  auto parsed = authoring::read_json(text);
  if (!parsed) {
    std::fprintf(stderr, "%s: %s\n", path.string().c_str(), parsed.message().c_str());
    return false;
  }
  out = std::move(parsed).value();
  return true;
}

// The longest common subsequence of two lists of lines, as a diff: "  ",
// "- " (expected only) and "+ " (got only) before each line.
std::vector<std::string> diff_lines(const std::vector<std::string>& expected,
                                    const std::vector<std::string>& got) {
  std::vector<std::string> out;
  const std::size_t n = expected.size();
  const std::size_t m = got.size();
  if (n * m > 4000000) {  // too large to align: all of one, then all of the other
    for (const std::string& e : expected) out.push_back("- " + e);
    for (const std::string& g : got) out.push_back("+ " + g);
    return out;
  }
  std::vector<std::vector<std::size_t>> lcs(n + 1, std::vector<std::size_t>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      lcs[i][j] = expected[i] == got[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && expected[i] == got[j]) {
      out.push_back("  " + expected[i]);
      ++i;
      ++j;
    } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
      out.push_back("- " + expected[i++]);
    } else {
      out.push_back("+ " + got[j++]);
    }
  }
  return out;
}

std::vector<std::string> compact_lines(const Value& list) {
  std::vector<std::string> out;
  for (const Value& v : list.items()) out.push_back(json::write(v));
  return out;
}

// The records of the given types, whole.
Value records_of(const Value& outputs, std::initializer_list<std::string_view> types) {
  Value out = Value::array();
  for (const Value& r : outputs.items()) {
    const Value& type = r.get("type");
    for (std::string_view t : types)
      if (type.is_string() && type.as_string() == t) out.push_back(r);
  }
  return out;
}

Value rejects_of(const Value& outputs) { return records_of(outputs, {"reject"}); }
Value timers_of(const Value& outputs) { return records_of(outputs, {"set_timer", "cancel_timer"}); }

Value sent_of(const Value& outputs) {
  Value sent = Value::array();
  for (const Value& r : outputs.items())
    if (r.get("type").is_string() && r.get("type").as_string() == "send_message")
      sent.push_back(r.get("json"));
  return sent;
}

// The value each property got in this step: the last value or absent record.
Value values_of(const Value& outputs, const Value& wanted) {
  Value out = Value::object();
  for (const json::Member& m : wanted.members()) {
    const Value* found = nullptr;
    bool absent = false;
    for (const Value& r : outputs.items()) {
      if (!r.get("prop").is_string() || r.get("prop").as_string() != m.key()) continue;
      std::string_view type = r.get("type").as_string();
      if (type == "value") {
        found = &r.get("value");
        absent = false;
      } else if (type == "absent") {
        found = nullptr;
        absent = true;
      }
    }
    if (found != nullptr)
      out.set(m.key(), *found);
    else if (absent)
      out.set(m.key(), Value());
  }
  return out;
}

class TestFile {
 public:
  TestFile(fs::path path, bool update) : path_(std::move(path)), update_(update) {}

  // 0 when every expectation holds, 1 otherwise.
  int run() {
    name_ = path_.string();
    std::string text;
    if (!read_text(name_.c_str(), text)) return 1;
    if (!split(text)) return 1;

    const Line* header = nullptr;
    for (const Line& line : lines_)
      if (line.step) {
        header = &line;
        break;
      }
    if (header == nullptr) return problem("no first line naming the rules, device and options");
    const Value& h = header->value;
    if (!h.is_object() || !h.get("test").is_string() || h.get("test").as_string() != "orvo")
      return problem("the first line must be an object with \"test\": \"orvo\"");
    std::string where = name_ + ":" + std::to_string(header->number);
    Value pack, device, options;
    fs::path folder = path_.parent_path();
    if (!header_value(h, "rules", folder, pack, false, where) ||
        !header_value(h, "device", folder, device, false, where) ||
        !header_value(h, "options", folder, options, true, where))
      return 1;
    std::string rules_id = h.get("rules").is_string()
                               ? fs::path(std::string(h.get("rules").as_string())).stem().string()
                               : std::string("rules");
    if (rules_id.empty()) rules_id = "rules";

    Value install = Value::object();
    install.set("op", "install_rules");
    install.set("rules_id", rules_id);
    install.set("rules", pack);
    Value answer = ask(install);
    if (!answer.get("ok").as_bool()) return problem("rule pack: " + text_of(answer.get("error")));
    Value create = Value::object();
    create.set("op", "create");
    create.set("rules_id", rules_id);
    create.set("device", std::move(device));
    create.set("options", std::move(options));
    answer = ask(create);
    if (!answer.get("ok").as_bool()) {
      explain_rule_error(pack, Value(), text_of(answer.get("error")), where);
      return problem("create: " + text_of(answer.get("error")));
    }
    Value driver = answer.get("value").get("driver");

    double clock = 0;
    for (Line& line : lines_) {
      if (!line.step || &line == header) continue;
      ++steps_;
      Value& step = line.value;
      if (!step.is_object() || !step.contains("input")) {
        report(line, "a step needs \"input\"", {});
        continue;
      }
      Value now;
      if (const Value* given = step.find("now")) {
        now = *given;
        if (now.is_number()) clock = now.number_as_double();
      } else {
        clock += 1;
        now = json::number_from_double(clock);
      }
      Value handle = Value::object();
      handle.set("op", "handle");
      handle.set("rules_id", rules_id);
      handle.set("driver", driver);
      handle.set("now", now);
      handle.set("input", step.get("input"));
      answer = ask(handle);
      const bool ok = answer.get("ok").as_bool();
      Value outputs = Value::array();
      if (ok) {
        Value& result = *answer.find("value");
        driver = std::move(*result.find("driver"));
        outputs = result.get("outputs");
      }
      if (!ok && !update_ && !step.contains("error"))
        explain_rule_error(pack, driver, text_of(answer.get("error")),
                           name_ + ":" + std::to_string(line.number));
      check(line, ok, outputs, answer.get("error"));
    }
    if (update_ && changed_) return write_back();
    return failures_ == 0 ? 0 : 1;
  }

  std::size_t failures() const { return failures_; }
  std::size_t steps() const { return steps_; }

 private:
  bool split(const std::string& text) {
    final_newline_ = !text.empty() && text.back() == '\n';
    std::size_t start = 0;
    std::size_t number = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      Line line;
      line.text = text.substr(start, end - start);
      line.number = ++number;
      start = end + 1;
      std::string content = line.text;
      if (!content.empty() && content.back() == '\r') content.pop_back();
      std::size_t first = content.find_first_not_of(" \t");
      if (first != std::string::npos && content[first] != '#') {
        auto parsed = authoring::read_json(content);
        if (!parsed) {
          // The reader counts within the line: its column is the file's.
          std::string message = parsed.message();
          int at_line = 0;
          int column = 0;
          std::size_t at = message.rfind(" at line ");
          if (at != std::string::npos &&
              std::sscanf(message.c_str() + at, " at line %d column %d", &at_line, &column) == 2) {
            message.resize(at);
            std::fprintf(stderr, "%s:%zu:%d: %s\n", name_.c_str(), line.number, column, message.c_str());
          } else {
            std::fprintf(stderr, "%s:%zu: %s\n", name_.c_str(), line.number, message.c_str());
          }
          return false;
        }
        line.step = true;
        line.value = std::move(parsed).value();
      }
      lines_.push_back(std::move(line));
    }
    return true;
  }

  int problem(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", name_.c_str(), message.c_str());
    return 1;
  }

  static std::string describe(const Value& step) {
    std::string out;
    if (const Value* now = step.find("now")) out = "[t=" + json::write(*now) + "] ";
    return out + json::write(step.get("input"));
  }

  void report(const Line& line, const std::string& what, const std::vector<std::string>& diff) {
    if (failures_++ == 0) std::printf("FAIL %s\n", name_.c_str());
    std::printf("  %s:%zu: %s\n", name_.c_str(), line.number, describe(line.value).c_str());
    std::printf("    %s\n", what.c_str());
    for (const std::string& d : diff) std::printf("      %s\n", d.c_str());
  }

  void check(Line& line, bool ok, const Value& outputs, const Value& error) {
    Value& step = line.value;
    const char* legend = "(- expected, + got)";
    if (update_) {
      refresh(step, ok, outputs, error);
      return;
    }
    if (const Value* expected = step.find("error")) {
      if (!ok && json::strict_equality(*expected, error)) return;
      std::vector<std::string> diff = {"- error " + json::write(*expected)};
      if (ok)
        for (const std::string& o : compact_lines(outputs)) diff.push_back("+ " + o);
      else
        diff.push_back("+ error " + json::write(error));
      report(line, std::string("the answer differs ") + legend, diff);
      return;
    }
    if (!ok) {
      if (step.contains("outputs") || step.contains("values") || step.contains("sent") ||
          step.contains("rejects") || step.contains("timers"))
        report(line, "the engine refused the input: " + text_of(error), {});
      return;
    }
    if (const Value* expected = step.find("outputs");
        expected != nullptr && !json::strict_equality(*expected, outputs))
      report(line, std::string("the output records differ ") + legend,
             diff_lines(compact_lines(*expected), compact_lines(outputs)));
    if (const Value* expected = step.find("sent")) {
      Value sent = sent_of(outputs);
      if (!json::strict_equality(*expected, sent))
        report(line, std::string("the messages sent differ ") + legend,
               diff_lines(compact_lines(*expected), compact_lines(sent)));
    }
    for (const auto& [member, select] :
         {std::pair{"rejects", &rejects_of}, std::pair{"timers", &timers_of}}) {
      const Value* expected = step.find(member);
      if (expected == nullptr) continue;
      Value got = select(outputs);
      if (!json::strict_equality(*expected, got))
        report(line, std::string("the ") + member + " differ " + legend,
               diff_lines(compact_lines(*expected), compact_lines(got)));
    }
    if (const Value* expected = step.find("values")) {
      Value got = values_of(outputs, *expected);
      std::vector<std::string> diff;
      for (const json::Member& m : expected->members()) {
        const Value* value = got.find(m.key());
        if (value != nullptr && json::strict_equality(*value, m.value)) continue;
        diff.push_back("- " + std::string(m.key()) + " = " + json::write(m.value));
        diff.push_back("+ " + std::string(m.key()) +
                       (value == nullptr ? " has no record" : " = " + json::write(*value)));
      }
      if (!diff.empty()) report(line, std::string("property values differ ") + legend, diff);
    }
  }

  // The step's expectations made what the engine answers now, in the form
  // the step already used ("outputs" when it had none).
  void refresh(Value& step, bool ok, const Value& outputs, const Value& error) {
    Value before = step;
    if (!ok) {
      step.remove("outputs");
      step.remove("values");
      step.remove("sent");
      step.remove("rejects");
      step.remove("timers");
      step.set("error", error);
    } else {
      step.remove("error");
      bool any = false;
      if (const Value* values = step.find("values")) {
        Value fresh = Value::object();
        Value got = values_of(outputs, *values);
        for (const json::Member& m : values->members()) {
          const Value* v = got.find(m.key());
          fresh.set(m.key(), v != nullptr ? *v : Value());
        }
        step.set("values", std::move(fresh));
        any = true;
      }
      if (step.contains("sent")) {
        step.set("sent", sent_of(outputs));
        any = true;
      }
      if (step.contains("rejects")) {
        step.set("rejects", rejects_of(outputs));
        any = true;
      }
      if (step.contains("timers")) {
        step.set("timers", timers_of(outputs));
        any = true;
      }
      if (step.contains("outputs") || !any) step.set("outputs", outputs);
    }
    if (!json::strict_equality(before, step) || json::write(before) != json::write(step)) changed_ = true;
  }

  int write_back() {
    std::string text;
    bool header_seen = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const Line& line = lines_[i];
      // The first JSON line, the header, is kept as it was written.
      const bool header = line.step && !header_seen;
      if (line.step) header_seen = true;
      text += line.step && !header ? json::write(line.value) : line.text;
      if (i + 1 < lines_.size() || final_newline_) text += '\n';
    }
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) return problem("cannot write the updated expectations");
    std::printf("UPDATED %s\n", name_.c_str());
    return 0;
  }

  fs::path path_;
  bool update_;
  std::string name_;
  std::vector<Line> lines_;
  std::size_t failures_ = 0;
  std::size_t steps_ = 0;
  bool changed_ = false;
  bool final_newline_ = false;
};

}  // namespace

int test_command(std::vector<const char*> args) {
  const bool update = take_option(args, "--update");
  for (const char* arg : args)
    if (arg[0] == '-') return -1;
  std::vector<fs::path> files;
  std::vector<const char*> roots = args;
  if (roots.empty()) roots.push_back(".");
  for (const char* root : roots) {
    std::error_code ec;
    if (fs::is_directory(root, ec)) {
      std::vector<fs::path> found;
      for (auto it = fs::recursive_directory_iterator(root, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && is_test_file_name(it->path().string())) found.push_back(it->path());
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else {
      files.emplace_back(root);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "orvo: no test files (NAME.test.jsonl) found\n");
    return 1;
  }
  std::size_t passed = 0;
  std::size_t failed = 0;
  for (const fs::path& file : files) {
    TestFile test(file, update);
    int status = test.run();
    if (status == 0) {
      ++passed;
      if (!update)
        std::printf("PASS %s (%zu %s)\n", file.string().c_str(), test.steps(),
                    test.steps() == 1 ? "step" : "steps");
    } else {
      ++failed;
      if (test.failures() == 0) std::printf("FAIL %s\n", file.string().c_str());
    }
  }
  std::printf("%zu passed, %zu failed\n", passed, failed);
  std::fflush(stdout);
  return failed == 0 ? 0 : 1;
}

}  // namespace orvo::cli
