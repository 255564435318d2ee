// The case runner: runs the request tables of tests/cases through the public
// C interface of a loaded engine library (the native shared library, or the
// Windows DLL under Wine) and compares every response byte for byte.
//
//   case_runner [--transcript FILE] [--registered] LIBRARY CASES...
//                                   CASES: .jsonl files or folders of them
//
// With --registered, a request of a pack-bound operation that carries its
// pack inline is sent with the pack registered instead: the pack is
// installed under an id made from its text, and the request names that id.
// Every expectation must hold unchanged, once the "rules_id" that a driver
// created from a registered pack records is emptied in its response: a
// registered pack's expressions run from their compiled form, an inline
// pack's from the values themselves, and the two must not differ in
// anything a host can see. A pack that does not install stays inline.
//
// With --transcript, every request sent and the response it got are written
// to FILE, one line each, {"where":..., "request":HEX or null, "response":HEX}
// with the exact bytes in hexadecimal, so that another build of the engine
// (the WebAssembly one) can be asked the same and compared byte for byte.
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
// valid UTF-8, compact JSON that reads back within the reader's nesting
// limit of 128 levels (envelope included), an object whose first member is
// "ok" and whose second and last is "value" or "error", and asking again
// gives the same bytes.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "support/case_table.h"
#include "support/engine_library.h"

namespace {

using orvo::json::Value;
using orvo::testing::EngineLibrary;
namespace cases = orvo::cases;

struct Outcome {
  bool passed = true;
  std::string detail;
};

// Where --transcript writes; null without it.
std::FILE* transcript = nullptr;

std::string hex_of(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

void record(const std::string& where, const char* request, const std::string& response) {
  if (transcript == nullptr) return;
  std::string line = "{\"where\":" + orvo::json::write(Value(where)) + ",\"request\":";
  line += request == nullptr ? std::string("null") : "\"" + hex_of(request) + "\"";
  line += ",\"response\":\"" + hex_of(response) + "\"}\n";
  std::fwrite(line.data(), 1, line.size(), transcript);
}

// Set by --registered.
bool registered_packs = false;

bool pack_bound(std::string_view op) {
  for (std::string_view bound : {"read", "write", "create", "handle", "unused", "classify", "on_update", "device_info",
                                 "quirk_schema", "adapter_create", "adapter_read", "strategy_read"})
    if (op == bound) return true;
  return false;
}

// The request with its inline pack registered; `id` is left empty when the
// request stays as it is.
std::string with_registered_pack(const EngineLibrary& engine, const std::string& text, std::string& id) {
  id.clear();
  auto parsed = orvo::json::read(text);
  if (!parsed || !parsed->is_object() || !parsed->get("op").is_string() || !pack_bound(parsed->get("op").as_string()) ||
      !parsed->get("rules").is_object())
    return text;
  const std::string pack = orvo::json::write(parsed->get("rules"));
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a of the pack's text
  for (unsigned char c : pack) hash = (hash ^ c) * 1099511628211ull;
  std::string name = "case-pack-" + hex_of(std::string_view(reinterpret_cast<const char*>(&hash), sizeof hash));
  Value install = Value::object();
  install.set("op", Value("install_rules"));
  install.set("rules_id", Value(name));
  install.set("rules", parsed->get("rules"));
  if (engine.ask(orvo::json::write(install).c_str()) != R"({"ok":true,"value":true})") return text;
  parsed->remove("rules");
  parsed->set("rules_id", Value(name));
  id = std::move(name);
  return orvo::json::write(*parsed);
}

// The response with the "rules_id" that records `id` left empty, as a
// driver created from an inline pack has it.
std::string without_rules_id(std::string response, const std::string& id) {
  if (id.empty()) return response;
  const std::string recorded = "\"rules_id\":\"" + id + "\"";
  const std::string empty = "\"rules_id\":\"\"";
  for (std::size_t at; (at = response.find(recorded)) != std::string::npos;) response.replace(at, recorded.size(), empty);
  return response;
}

Outcome run_step(const EngineLibrary& engine, const Value& step, cases::Names& saved, const std::string& where) {
  Outcome outcome;
  auto failed = [&](std::string detail) {
    outcome.passed = false;
    outcome.detail = std::move(detail);
    return outcome;
  };

  cases::StepRequest request;
  if (std::string problem = cases::prepare_step(step, saved, request); !problem.empty())
    return failed(problem);

  std::string id;
  if (registered_packs && !request.null) request.text = with_registered_pack(engine, request.text, id);
  const char* text = request.null ? nullptr : request.text.c_str();
  std::string response = engine.ask(text);
  record(where, text, response);
  std::string again = engine.ask(text);
  if (again != response) return failed("two answers differ:\n    " + response + "\n    " + again);
  response = without_rules_id(std::move(response), id);
  std::string broken = cases::check_envelope(response);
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

  Value parsed = std::move(cases::read_response(response).value());
  for (const auto& m : step.get("expect").members()) {
    const Value* found = cases::at_pointer(parsed, m.key());
    std::string got = found == nullptr ? "<absent>" : orvo::json::write(*found);
    std::string want = orvo::json::write(cases::substitute_all(m.value, saved));
    if (got != want)
      return failed("at " + std::string(m.key()) + " expected " + want + "\n         got " + got +
                    "\n    response " + response);
  }
  if (std::string problem = cases::save_from(step, parsed, saved); !problem.empty()) return failed(problem);
  return outcome;
}

struct Tally {
  int passed = 0;
  int failed = 0;
};

void run_file(const EngineLibrary& engine, const std::filesystem::path& path, Tally& tally) {
  cases::read_table(path, [&](const cases::Line& line) {
    if (line.c == nullptr) {
      ++tally.failed;
      std::printf("FAIL %s: the case does not parse: %s\n", line.where.c_str(), line.problem.c_str());
      return;
    }
    const Value& c = *line.c;
    cases::Names saved = *line.defined;
    Outcome outcome;
    int index = 0;
    for (const Value& step : cases::steps_of(c)) {
      outcome = run_step(engine, step, saved, line.where);
      if (!outcome.passed) {
        if (c.contains("steps")) outcome.detail = "step " + std::to_string(index) + ": " + outcome.detail;
        break;
      }
      ++index;
    }
    if (outcome.passed) {
      ++tally.passed;
    } else {
      ++tally.failed;
      std::printf("FAIL %s: %s\n    %s\n", line.where.c_str(), std::string(c.get("case").as_string()).c_str(),
                  outcome.detail.c_str());
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 2 && std::string_view(argv[1]) == "--transcript") {
    transcript = std::fopen(argv[2], "wb");
    if (transcript == nullptr) {
      std::fprintf(stderr, "case_runner: cannot write %s\n", argv[2]);
      return 2;
    }
    first = 3;
  }
  if (argc > first && std::string_view(argv[first]) == "--registered") {
    registered_packs = true;
    ++first;
  }
  if (argc - first < 2) {
    std::fprintf(stderr, "usage: case_runner [--transcript FILE] [--registered] LIBRARY CASES...\n");
    return 2;
  }
  EngineLibrary engine;
  if (!engine.load(argv[first])) {
    std::fprintf(stderr, "case_runner: cannot load the engine from %s\n", argv[first]);
    return 2;
  }
  std::vector<std::string> paths(argv + first + 1, argv + argc);
  Tally tally;
  for (const auto& file : cases::table_files(paths)) run_file(engine, file, tally);
  std::printf("cases: %d passed, %d failed\n", tally.passed, tally.failed);
  if (transcript != nullptr && std::fclose(transcript) != 0) {
    std::fprintf(stderr, "case_runner: cannot write the transcript\n");
    return 1;
  }
  return tally.failed == 0 && tally.passed > 0 ? 0 : 1;
}
