// The case runner: runs the request tables of tests/cases through the public
// C interface of a loaded engine library (the native shared library, or the
// Windows DLL under Wine) and compares every response byte for byte.
//
//   case_runner LIBRARY CASES...    CASES: .jsonl files or folders of them
//
// One case a line; blank lines and lines starting with '#' are comments.
//   {"case": NAME, <request>, <expectation>...}
// The request is one of
//   "request": VALUE      sent as its compact text
//   "text": STRING        sent as exactly this text
//   "bytes": HEX          sent as these bytes (up to the first 00)
//   "null": true          a null request pointer
// and the expectations any of
//   "response": VALUE     the whole response
//   "value": VALUE        the response {"ok":true,"value":VALUE}
//   "error": STRING       the response {"ok":false,"error":STRING}
//   "expect": {POINTER: VALUE, ...}   values at JSON pointers of the response
// A case may instead hold "steps": [step, ...], each step a request with its
// expectations and optionally "save": {NAME: POINTER}; a string "$NAME"
// anywhere in a later request or expectation stands for the value saved
// under NAME. A step may first change saved values with
// "edit": {NAME: {POINTER: VALUE, ...}}: each pointer must name a member or
// element that exists, which takes the value (to damage a stored driver, say).
//
// A line {"define": {NAME: VALUE, ...}} (no "case") makes "$NAME" stand for
// VALUE in every later request of the same file, so that a table can name a
// rule pack or a device once. A case may add names of its own with
// "with": {NAME: VALUE, ...}, for instance to fill one expression into a
// request defined once: {"define": {"read": {..."fields": {"v": "$expr"}...}}}
// then {"case": ..., "request": "$read", "with": {"expr": ...}, "value": ...}.
// Substitution repeats until no "$NAME" is left (at most 8 rounds).
//
// Every response is also checked for what every response promises: it is
// valid UTF-8, compact JSON, an object whose first member is "ok" and whose
// second and last is "value" or "error", and asking again gives the same
// bytes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "base/utf8.h"
#include "json/reader.h"
#include "json/writer.h"

namespace {

using orvo::json::Value;

using EvalFn = char* (*)(const char*);
using FreeFn = void (*)(char*);

struct Engine {
  EvalFn eval = nullptr;
  FreeFn free = nullptr;

  std::string ask(const char* request) const {
    char* response = eval(request);
    std::string text = response == nullptr ? std::string("<null response>") : std::string(response);
    if (response != nullptr) free(response);
    return text;
  }
};

bool load(const char* path, Engine& engine) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(path);
  if (module == nullptr) return false;
  engine.eval = reinterpret_cast<EvalFn>(reinterpret_cast<void*>(GetProcAddress(module, "orvo_engine_eval")));
  engine.free = reinterpret_cast<FreeFn>(reinterpret_cast<void*>(GetProcAddress(module, "orvo_engine_free")));
#else
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return false;
  engine.eval = reinterpret_cast<EvalFn>(dlsym(module, "orvo_engine_eval"));
  engine.free = reinterpret_cast<FreeFn>(dlsym(module, "orvo_engine_free"));
#endif
  return engine.eval != nullptr && engine.free != nullptr;
}

const Value* at_pointer(const Value& root, std::string_view pointer) {
  const Value* v = &root;
  while (!pointer.empty()) {
    if (pointer[0] != '/') return nullptr;
    pointer.remove_prefix(1);
    std::size_t end = pointer.find('/');
    std::string_view raw = pointer.substr(0, end);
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
    if (v->is_object()) {
      v = v->find(token);
    } else if (v->is_array()) {
      char* stop = nullptr;
      unsigned long index = std::strtoul(token.c_str(), &stop, 10);
      if (token.empty() || *stop != '\0' || index >= v->size()) return nullptr;
      v = &(*v)[index];
    } else {
      return nullptr;
    }
    if (v == nullptr) return nullptr;
  }
  return v;
}

Value substitute(const Value& v, const std::map<std::string, Value>& saved) {
  if (v.is_string() && v.as_string().size() > 1 && v.as_string()[0] == '$') {
    auto it = saved.find(std::string(v.as_string().substr(1)));
    if (it != saved.end()) return it->second;
  }
  if (v.is_array()) {
    Value out = Value::array(v.size());
    for (const Value& item : v.items()) out.push_back(substitute(item, saved));
    return out;
  }
  if (v.is_object()) {
    Value out = Value::object(v.size());
    for (const auto& m : v.members()) out.append_new(m.key(), substitute(m.value, saved));
    return out;
  }
  return v;
}

std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    if (std::sscanf(std::string(hex.substr(i, 2)).c_str(), "%2x", &value) != 1) return std::nullopt;
    out.push_back(static_cast<char>(value));
  }
  return out;
}

// What every response promises, whatever the request.
std::string check_envelope(const std::string& text) {
  if (!orvo::valid_utf8(text)) return "response is not UTF-8";
  auto parsed = orvo::json::read(text);
  if (!parsed) return "response does not parse: " + parsed.message();
  const Value& v = *parsed;
  if (orvo::json::write(v) != text) return "response is not compact JSON";
  if (!v.is_object() || v.size() != 2) return "response is not an object of two members";
  auto members = v.members();
  if (members[0].key() != "ok" || !members[0].value.is_bool()) return "response does not begin with \"ok\"";
  if (members[0].value.as_bool() ? members[1].key() != "value"
                                 : members[1].key() != "error" || !members[1].value.is_string())
    return "response has neither a \"value\" nor an \"error\" text";
  return {};
}

struct Outcome {
  bool passed = true;
  std::string detail;
};

Value substitute_all(const Value& v, const std::map<std::string, Value>& saved) {
  Value out = substitute(v, saved);
  for (int round = 1; round < 8; ++round) {
    Value again = substitute(out, saved);
    if (orvo::json::write(again) == orvo::json::write(out)) break;
    out = std::move(again);
  }
  return out;
}

Outcome run_step(const Engine& engine, const Value& step, std::map<std::string, Value>& saved) {
  Outcome outcome;
  auto failed = [&](std::string detail) {
    outcome.passed = false;
    outcome.detail = std::move(detail);
    return outcome;
  };

  for (const auto& target : step.get("edit").members()) {
    auto saved_value = saved.find(std::string(target.key()));
    if (saved_value == saved.end()) return failed("nothing saved as " + std::string(target.key()));
    for (const auto& m : target.value.members()) {
      Value* found = const_cast<Value*>(at_pointer(saved_value->second, m.key()));
      if (found == nullptr) return failed("nothing to edit at " + std::string(m.key()));
      *found = m.value;
    }
  }

  std::optional<std::string> request;
  bool null_request = false;
  if (const Value* r = step.find("request")) {
    std::map<std::string, Value> names = saved;
    for (const auto& m : step.get("with").members()) names[std::string(m.key())] = m.value;
    request = orvo::json::write(substitute_all(*r, names));
  } else if (const Value* t = step.find("text")) {
    request = std::string(t->as_string());
  } else if (const Value* b = step.find("bytes")) {
    request = from_hex(b->as_string());
    if (!request) return failed("bad hex in \"bytes\"");
  } else if (step.get("null").is_bool() && step.get("null").as_bool()) {
    null_request = true;
  } else {
    return failed("case has no request");
  }

  const char* text = null_request ? nullptr : request->c_str();
  std::string response = engine.ask(text);
  std::string again = engine.ask(text);
  if (again != response) return failed("two answers differ:\n    " + response + "\n    " + again);
  std::string broken = check_envelope(response);
  if (!broken.empty()) return failed(broken + ":\n    " + response);

  std::optional<std::string> expected;
  if (const Value* r = step.find("response")) {
    expected = orvo::json::write(*r);
  } else if (const Value* v = step.find("value")) {
    expected = "{\"ok\":true,\"value\":" + orvo::json::write(*v) + "}";
  } else if (const Value* e = step.find("error")) {
    expected = "{\"ok\":false,\"error\":" + orvo::json::write(*e) + "}";
  }
  if (expected && *expected != response)
    return failed("expected " + *expected + "\n         got " + response);

  Value parsed = std::move(orvo::json::read(response).value());
  for (const auto& m : step.get("expect").members()) {
    const Value* found = at_pointer(parsed, m.key());
    std::string got = found == nullptr ? "<absent>" : orvo::json::write(*found);
    std::string want = orvo::json::write(substitute_all(m.value, saved));
    if (got != want)
      return failed("at " + std::string(m.key()) + " expected " + want + "\n         got " + got +
                    "\n    response " + response);
  }
  for (const auto& m : step.get("save").members()) {
    const Value* found = at_pointer(parsed, m.value.as_string());
    if (found == nullptr) return failed("nothing to save at " + std::string(m.value.as_string()));
    saved[std::string(m.key())] = *found;
  }
  return outcome;
}

struct Tally {
  int passed = 0;
  int failed = 0;
};

void run_file(const Engine& engine, const std::filesystem::path& path, Tally& tally) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  int number = 0;
  std::map<std::string, Value> defined;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::string where = path.generic_string() + ":" + std::to_string(number);
    auto parsed = orvo::json::read(line);
    if (!parsed || !parsed->is_object()) {
      ++tally.failed;
      std::printf("FAIL %s: the case does not parse: %s\n", where.c_str(),
                  parsed ? "not an object" : parsed.message().c_str());
      continue;
    }
    const Value& c = *parsed;
    if (const Value* define = c.find("define")) {
      for (const auto& m : define->members()) defined[std::string(m.key())] = m.value;
      continue;
    }
    std::map<std::string, Value> saved = defined;
    Outcome outcome;
    if (const Value* steps = c.find("steps")) {
      int index = 0;
      for (const Value& step : steps->items()) {
        outcome = run_step(engine, step, saved);
        if (!outcome.passed) {
          outcome.detail = "step " + std::to_string(index) + ": " + outcome.detail;
          break;
        }
        ++index;
      }
    } else {
      outcome = run_step(engine, c, saved);
    }
    if (outcome.passed) {
      ++tally.passed;
    } else {
      ++tally.failed;
      std::printf("FAIL %s: %s\n    %s\n", where.c_str(), std::string(c.get("case").as_string()).c_str(),
                  outcome.detail.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: case_runner LIBRARY CASES...\n");
    return 2;
  }
  Engine engine;
  if (!load(argv[1], engine)) {
    std::fprintf(stderr, "case_runner: cannot load the engine from %s\n", argv[1]);
    return 2;
  }
  std::vector<std::filesystem::path> files;
  for (int i = 2; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (const auto& entry : std::filesystem::directory_iterator(p))
        if (entry.path().extension() == ".jsonl") files.push_back(entry.path());
    } else {
      files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  Tally tally;
  for (const auto& file : files) run_file(engine, file, tally);
  std::printf("cases: %d passed, %d failed\n", tally.passed, tally.failed);
  return tally.failed == 0 && tally.passed > 0 ? 0 : 1;
}
