/*
 * Turns the lines of case tables into requests and hands them to a caller. Each case replayed here
 * starts from its own copy of the names its file has defined so far, and its steps run in order,
 * because what one step saves feeds the edits and substitutions of the next. A step is prepared,
 * asked, shown and only then saved from. The step helpers and the envelope check report trouble as
 * text, an empty string meaning success. The same pointer walk serves reading responses and
 * editing saved values.
 */
#include "support/case_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "base/utf8.h"
#include "json/reader.h"
#include "json/writer.h"

namespace orvo::cases {

using json::Value;

namespace {

// One reference token of a pointer, with ~1 and ~0 decoded.
std::string next_token(std::string_view& pointer) {
  // The caller has checked that the pointer begins with '/'. From "/a~1b/c" the token is "a/b" and
  // the pointer is left as "/c", its slash kept for the next call.
  pointer.remove_prefix(1);
  std::size_t end = pointer.find('/');
  std::string_view raw = pointer.substr(0, end);
  // substr throws for a position past the end, so the last token leaves an empty view, which also
  // ends the caller's loop.
  pointer = end == std::string_view::npos ? std::string_view() : pointer.substr(end);
  std::string token;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '~' && i + 1 < raw.size()) {
      token.push_back(raw[i + 1] == '1' ? '/' : '~');
      ++i;
    } else {
      token.push_back(raw[i]);
    }
  }
  return token;
}

// An empty pointer gives the root itself. The result points into `root`, so writing through it
// changes the tree in place.
Value* mutable_at_pointer(Value& root, std::string_view pointer) {
  Value* v = &root;
  while (!pointer.empty()) {
    if (pointer[0] != '/') return nullptr;
    std::string token = next_token(pointer);
    if (v->is_object()) {
      v = v->find(token);
    } else if (v->is_array()) {
      char* stop = nullptr;
      unsigned long index = std::strtoul(token.c_str(), &stop, 10);
      // An empty token needs its own test: strtoul converts nothing, yet stops at the terminator
      // and returns 0, which would pick the first element. The stop test refuses "1x".
      if (token.empty() || *stop != '\0' || index >= v->size()) return nullptr;
      v = &(*v)[index];
    } else {
      return nullptr;
    }
    if (v == nullptr) return nullptr;
  }
  return v;
}

// One pass. Only a whole string is a name: "a$A", a lone "$" and an unknown "$X" stay as they are,
// as do object keys. A replacement is not searched again here.
Value substitute(const Value& v, const Names& names) {
  if (v.is_string() && v.as_string().size() > 1 && v.as_string()[0] == '$') {
    auto it = names.find(v.as_string().substr(1));
    if (it != names.end()) return it->second;
  }
  if (v.is_array()) {
    Value out = Value::array(v.size());
    for (const Value& item : v.items()) out.push_back(substitute(item, names));
    return out;
  }
  if (v.is_object()) {
    Value out = Value::object(v.size());
    for (const auto& m : v.members()) out.append_new(m.key(), substitute(m.value, names));
    return out;
  }
  return v;
}

std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    // The two digits are copied into a string because sscanf needs a terminating zero, which a
    // view does not have.
    if (std::sscanf(std::string(hex.substr(i, 2)).c_str(), "%2x", &value) != 1) return std::nullopt;
    out.push_back(static_cast<char>(value));
  }
  return out;
}

}  // namespace

const Value* at_pointer(const Value& root, std::string_view pointer) {
  return mutable_at_pointer(const_cast<Value&>(root), pointer);
}

Value substitute_all(const Value& v, const Names& names) {
  Value out = substitute(v, names);
  // With A standing for "$B" and B for 1, "$A" is "$B" after the first pass and 1 after round 1;
  // round 2 changes nothing and ends the loop. The limit stops names that refer to each other.
  for (int round = 1; round < 8; ++round) {
    Value again = substitute(out, names);
    if (json::write(again) == json::write(out)) break;
    out = std::move(again);
  }
  return out;
}

Result<Value> read_response(std::string_view text) { return json::read(text); }

std::string check_envelope(std::string_view text) {
  if (!valid_utf8(text)) return "response is not UTF-8";
  auto parsed = read_response(text);
  if (!parsed) {
    if (parsed.message().starts_with("recursion limit exceeded"))
      return "response nests deeper than the reader accepts, so no host could pass it back: " + parsed.message();
    return "response does not parse: " + parsed.message();
  }
  const Value& v = *parsed;
  if (json::write(v) != text) return "response is not compact JSON";
  // The count is settled before the members are read by index.
  if (!v.is_object() || v.size() != 2) return "response is not an object of two members";
  auto members = v.members();
  if (members[0].key() != "ok" || !members[0].value.is_bool()) return "response does not begin with \"ok\"";
  // The conditional binds looser than ||, so the string test belongs to the "error" branch alone;
  // a "value" may have any type.
  if (members[0].value.as_bool() ? members[1].key() != "value"
                                 : members[1].key() != "error" || !members[1].value.is_string())
    return "response has neither a \"value\" nor an \"error\" text";
  return {};
}

std::vector<std::filesystem::path> table_files(std::span<const std::string> paths) {
  std::vector<std::filesystem::path> files;
  for (const std::string& path : paths) {
    std::filesystem::path p(path);
    // A path that does not exist is no directory either, so it stays in the list as a file.
    if (std::filesystem::is_directory(p)) {
      for (const auto& entry : std::filesystem::directory_iterator(p))
        if (entry.path().extension() == ".jsonl") files.push_back(entry.path());
    } else {
      files.push_back(p);
    }
  }
  // Directory iteration has no specified order; sorting makes runs repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

// The span points into `c`, which must outlive it.
std::span<const Value> steps_of(const Value& c) {
  if (const Value* steps = c.find("steps")) return steps->items();
  return {&c, 1};
}

std::string prepare_step(const Value& step, Names& saved, StepRequest& request) {
  // Edits change `saved` itself, so later steps see them too, and those made before a failure
  // remain.
  for (const auto& target : step.get("edit").members()) {
    auto saved_value = saved.find(target.key());
    if (saved_value == saved.end()) return "nothing saved as " + std::string(target.key());
    for (const auto& m : target.value.members()) {
      Value* found = mutable_at_pointer(saved_value->second, m.key());
      if (found == nullptr) return "nothing to edit at " + std::string(m.key());
      *found = m.value;
    }
  }
  request = StepRequest{};
  if (const Value* r = step.find("request")) {
    // "with" names go into a copy: they override saved ones for this request and are gone
    // afterwards.
    Names names = saved;
    for (const auto& m : step.get("with").members()) names[std::string(m.key())] = m.value;
    request.text = json::write(substitute_all(*r, names));
  } else if (const Value* t = step.find("text")) {
    request.text = std::string(t->as_string());
  } else if (const Value* b = step.find("bytes")) {
    std::optional<std::string> bytes = from_hex(b->as_string());
    if (!bytes) return "bad hex in \"bytes\"";
    request.text = std::move(*bytes);
  } else if (step.get("null").is_bool() && step.get("null").as_bool()) {
    request.null = true;
  } else {
    return "case has no request";
  }
  return {};
}

std::string save_from(const Value& step, const Value& response, Names& saved) {
  // An empty pointer saves the whole response.
  for (const auto& m : step.get("save").members()) {
    const Value* found = at_pointer(response, m.value.as_string());
    if (found == nullptr) return "nothing to save at " + std::string(m.value.as_string());
    saved[std::string(m.key())] = *found;
  }
  return {};
}

void read_table(const std::filesystem::path& file, const std::function<void(const Line&)>& visit) {
  std::ifstream in(file, std::ios::binary);
  std::string text;
  int number = 0;
  Names defined;
  while (std::getline(in, text)) {
    ++number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') continue;
    Line line;
    line.where = file.generic_string() + ":" + std::to_string(number);
    // The map keeps growing as the file is read, so a visitor that needs the names of this moment
    // must copy them.
    line.defined = &defined;
    auto parsed = json::read(text);
    if (!parsed || !parsed->is_object()) {
      line.problem = parsed ? "not an object" : parsed.message();
      visit(line);
      continue;
    }
    if (const Value* define = parsed->find("define")) {
      for (const auto& m : define->members()) defined[std::string(m.key())] = m.value;
      continue;
    }
    // Points into a value that lives for this turn of the loop only.
    line.c = &*parsed;
    visit(line);
  }
}

void replay(std::span<const std::filesystem::path> files,
            const std::function<std::string(const Exchange&)>& ask,
            const std::function<void(const Exchange&)>& seen) {
  for (const auto& file : files) {
    read_table(file, [&](const Line& line) {
      if (line.c == nullptr) return;
      Names saved = *line.defined;
      for (const Value& step : steps_of(*line.c)) {
        Exchange exchange{line.where, std::string(line.c->get("case").as_string()), &step, {}, {}};
        // Returning leaves the lambda, so only this case ends and the next line is still read.
        if (!prepare_step(step, saved, exchange.request).empty()) return;
        exchange.response = ask(exchange);
        seen(exchange);
        if (step.contains("save")) {
          auto parsed = json::read(exchange.response);
          if (!parsed || !save_from(step, *parsed, saved).empty()) return;
        }
      }
    });
  }
}

}  // namespace orvo::cases
