// Exhausted memory along the road of representative requests. For every
// request picked from the case tables (the first success and the first
// failure of each operation, a handle of each kind of input, every pack the
// tables install) and for every N from 1 to the number of allocations the
// request makes, the N-th allocation fails, once and then also with every
// allocation after it. Each such run must answer exactly what the request
// answers with memory to spare, or "engine panic"; it must not crash or
// leak (the address sanitizer's leak check at exit), and the same request
// asked again must get its usual answer. An installation that fails leaves
// the registry usable and its id either unused or holding the whole pack:
// installing the pack again under that id answers true and the id resolves.
//
// Needs a build with ORVO_FAULT_INJECTION; the engine's heap functions fail
// on demand there, and this program's operator new (the engine's, on POSIX)
// asks the same counter.
//   alloc_failure_test CASES...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "orvo_rule_engine.h"
#include "platform/fault_injection.h"
#include "support/case_table.h"

namespace fi = orvo::platform::fault_injection;

void* operator new(std::size_t size) {
  if (fi::allocation_fails()) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (fi::allocation_fails()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

using orvo::json::Value;
namespace cases = orvo::cases;

constexpr char panic[] = R"({"ok":false,"error":"engine panic"})";
constexpr char resolved[] = R"({"ok":false,"error":"plan: invalid type: null, expected struct Plan"})";

std::string ask(const std::string& request) {
  char* response = orvo_engine_eval(request.c_str());
  std::string text(response);
  orvo_engine_free(response);
  return text;
}

struct Run {
  std::string response;
  std::uint64_t allocations;
  bool injected;
};

Run ask_failing(const std::string& request, std::uint64_t fail_at, bool and_after) {
  fi::arm(fail_at, and_after);
  char* response = orvo_engine_eval(request.c_str());
  Run run{{}, fi::disarm(), fi::injected()};
  run.response = response;  // memory to spare again
  orvo_engine_free(response);
  return run;
}

// One request of the road.
struct Road {
  std::string name;
  std::string request;
  bool install = false;  // sent under a new rules id each time
};

std::string with_id(const std::string& request, const std::string& id) {
  Value v = std::move(orvo::json::read(request).value());
  v.set("rules_id", Value(id));
  return orvo::json::write(v);
}

std::vector<Road> pick_roads(std::span<const std::filesystem::path> files) {
  std::vector<Road> roads;
  std::set<std::string> taken;  // "op ok" and "handle <input type>"
  std::set<std::string> packs;
  cases::replay(
      files, [](const cases::Exchange& e) { return e.request.null ? std::string() : ask(e.request.text); },
      [&](const cases::Exchange& e) {
        if (e.request.null) return;
        auto parsed = orvo::json::read(e.request.text);
        if (!parsed) return;
        bool ok = e.response.starts_with(R"({"ok":true)");
        std::string op =
            parsed->is_object() && parsed->contains("op") ? orvo::json::write(parsed->get("op")) : "pipeline";
        if (op == "\"install_rules\"") {
          std::string pack = orvo::json::write(parsed->get("rules"));
          if (ok && packs.insert(pack).second)
            roads.push_back({"install_rules " + e.where, e.request.text, true});
          else if (!ok && taken.insert("install_rules failed").second)
            roads.push_back({"install_rules failed " + e.where, e.request.text, false});
          return;
        }
        std::string key = op + (ok ? " ok" : " failed");
        if (op == "\"handle\"" && ok) key += " " + orvo::json::write(parsed->get("input").get("type"));
        if (taken.insert(key).second) roads.push_back({key + " " + e.where, e.request.text, false});
      });
  return roads;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: alloc_failure_test CASES...\n");
    return 2;
  }
  std::vector<std::string> paths(argv + 1, argv + argc);
  std::vector<Road> roads = pick_roads(cases::table_files(paths));
  // A lookup under an id too long to be kept inside a string: finding it
  // allocates, and a failure there must not poison the registry either.
  auto install = std::find_if(roads.begin(), roads.end(), [](const Road& r) { return r.install; });
  const std::string long_id = "a rules id too long to be kept inside the string itself";
  if (install != roads.end() && ask(with_id(install->request, long_id)) == R"({"ok":true,"value":true})")
    roads.push_back({"lookup of a long rules id", R"({"op":"read","rules_id":")" + long_id + "\"}", false});
  int failures = 0;
  auto failed = [&](const Road& road, const std::string& what) {
    if (++failures <= 20) std::printf("FAIL %s\n    %s\n", road.name.c_str(), what.c_str());
  };

  std::uint64_t total_runs = 0;
  std::printf("%-8s %-7s %-8s %s\n", "allocs", "panics", "answers", "request");
  for (const Road& road : roads) {
    std::string request = road.install ? with_id(road.request, "fault-" + road.name) : road.request;
    std::string expected = ask(request);
    Run counted = ask_failing(request, 0, false);
    if (counted.response != expected) failed(road, "counting changes the answer: " + counted.response);
    int panics = 0;
    int answers = 0;
    for (std::uint64_t n = 1; n <= counted.allocations; ++n) {
      for (bool and_after : {false, true}) {
        ++total_runs;
        std::string id = "fault-run-" + std::to_string(total_runs);
        std::string sent = road.install ? with_id(road.request, id) : request;
        Run run = ask_failing(sent, n, and_after);
        std::string where = "allocation " + std::to_string(n) + (and_after ? " and after" : "") + ": ";
        if (!run.injected) failed(road, where + "no allocation failed");
        if (run.response == panic) {
          ++panics;
        } else if (run.response == expected) {
          ++answers;
        } else {
          failed(road, where + "answered " + run.response.substr(0, 300));
        }
        std::string again = ask(sent);
        if (again != expected) failed(road, where + "asked again, answered " + again.substr(0, 300));
        if (road.install) {
          std::string lookup = ask(R"({"op":"read","rules_id":")" + id + "\"}");
          if (lookup != resolved) failed(road, where + "the installed id answers " + lookup);
        }
      }
    }
    std::printf("%-8llu %-7d %-8d %s\n", static_cast<unsigned long long>(counted.allocations), panics,
                answers, road.name.c_str());
  }
  // Memory to spare again: the engine answers as before.
  std::string settled = ask(R"({"version":1,"value":250,"ops":[["scale",1]]})");
  if (settled != R"({"ok":true,"value":25.0})") {
    ++failures;
    std::printf("FAIL afterwards the pipeline answers %s\n", settled.c_str());
  }
  std::printf("alloc_failure: %zu requests, %llu failing runs, %d failures\n", roads.size(),
              static_cast<unsigned long long>(total_runs), failures);
  return failures == 0 && !roads.empty() ? 0 : 1;
}
