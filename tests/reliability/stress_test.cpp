// The engine under threads, through a loaded library as a host uses it (the
// native shared library, or the DLL under Wine). Several threads send a mix
// of requests at once: requests of every operation from the case tables
// (inline and registered packs, create and handle of drivers, classify,
// pipeline requests, malformed texts and the null pointer), and
// installations of the tables' packs under new ids, each followed by a
// lookup of that id, every thread installing every id. Every response must
// be byte for byte the answer the same request got when it was asked alone,
// before the threads started.
//   stress_test LIBRARY CASES [THREADS [PER_OPERATION]]
// PER_OPERATION (default 16) is how many requests of each operation the mix
// takes from the tables, spread over them.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "support/case_table.h"
#include "support/engine_library.h"

namespace {

using orvo::json::Value;
using orvo::testing::EngineLibrary;
namespace cases = orvo::cases;

struct Request {
  bool null = false;
  std::string text;
  std::string expected;
};

// Requests sent one after the other by one thread.
using Job = std::vector<Request>;

const char* pointer_of(const Request& r) { return r.null ? nullptr : r.text.c_str(); }

std::string install_of(const std::string& pack, const std::string& id) {
  return R"({"op":"install_rules","rules_id":)" + orvo::json::write(Value(id)) + R"(,"rules":)" + pack + "}";
}

std::string lookup_of(const std::string& id) {
  return R"({"op":"read","rules_id":)" + orvo::json::write(Value(id)) + "}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: stress_test LIBRARY CASES [THREADS [PER_OPERATION]]\n");
    return 2;
  }
  EngineLibrary engine;
  if (!engine.load(argv[1])) {
    std::fprintf(stderr, "stress_test: cannot load the engine from %s\n", argv[1]);
    return 2;
  }
  const int threads = argc > 3 ? std::atoi(argv[3]) : 8;
  const std::size_t per_operation = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 16;
  std::vector<std::string> paths{argv[2]};

  // The requests of the tables. Only the steps whose answers later steps
  // need, and the installations, are asked now: the others are asked below,
  // those the mix takes.
  std::map<std::string, std::vector<Request>> by_operation;
  std::set<std::string> packs;
  auto ask_needed = [&](const cases::Exchange& e) {
    bool installs = e.request.text.find(R"("op":"install_rules")") != std::string::npos;
    return e.step->contains("save") || installs
               ? engine.ask(e.request.null ? nullptr : e.request.text.c_str())
               : std::string();
  };
  cases::replay(cases::table_files(paths), ask_needed, [&](const cases::Exchange& e) {
    auto parsed = orvo::json::read(e.request.text);
    std::string op = "text";
    if (parsed)
      op = parsed->is_object() && parsed->contains("op") ? orvo::json::write(parsed->get("op")) : "pipeline";
    if (op == "\"install_rules\"" && e.response == R"({"ok":true,"value":true})")
      packs.insert(orvo::json::write(parsed->get("rules")));
    by_operation[op].push_back(Request{e.request.null, e.request.text, {}});
  });

  // The single jobs of the mix, with the answers they get alone now that the
  // registry holds what the tables installed.
  std::vector<Job> jobs;
  for (auto& [op, requests] : by_operation) {
    std::size_t step = requests.size() > per_operation ? requests.size() / per_operation : 1;
    for (std::size_t i = 0; i < requests.size(); i += step) jobs.push_back(Job{requests[i]});
  }
  for (Job& job : jobs) job[0].expected = engine.ask(pointer_of(job[0]));

  // Installations under new ids, answered alone under ids of their own.
  const std::string unregistered = engine.ask(lookup_of("stress-alone").c_str());
  std::size_t p = 0;
  for (const std::string& pack : packs) {
    std::string alone = engine.ask(install_of(pack, "stress-alone-" + std::to_string(p)).c_str());
    std::string lookup = engine.ask(lookup_of("stress-alone-" + std::to_string(p)).c_str());
    // Several ids for each pack; every thread installs each of them (the
    // first to come inserts it, the others find it equal), then looks it up.
    for (int k = 0; k < 4; ++k) {
      std::string id = "stress-" + std::to_string(p) + "-" + std::to_string(k);
      jobs.push_back(Job{{false, install_of(pack, id), alone}, {false, lookup_of(id), lookup}});
    }
    ++p;
  }
  if (unregistered.find("rules are required") == std::string::npos) {
    std::printf("FAIL an id nobody installed answers %s\n", unregistered.c_str());
    return 1;
  }

  // Each thread runs every job, from its own starting point on.
  std::atomic<long> requests{0};
  std::atomic<int> mismatches{0};
  std::mutex report;
  auto work = [&](int t) {
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      const Job& job = jobs[(k + static_cast<std::size_t>(t) * jobs.size() / threads) % jobs.size()];
      for (const Request& r : job) {
        std::string response = engine.ask(pointer_of(r));
        requests.fetch_add(1, std::memory_order_relaxed);
        if (response != r.expected && mismatches.fetch_add(1) < 10) {
          std::lock_guard<std::mutex> lock(report);
          std::printf("FAIL thread %d: %.300s\n    expected %.300s\n         got %.300s\n", t,
                      r.null ? "<null>" : r.text.c_str(), r.expected.c_str(), response.c_str());
        }
      }
    }
  };
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) workers.emplace_back(work, t);
  for (auto& w : workers) w.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("stress: %d threads, %zu jobs, %ld requests in %.2f s (%.0f requests/s), %d mismatches\n",
              threads, jobs.size(), requests.load(), seconds, static_cast<double>(requests.load()) / seconds,
              mismatches.load());
  return mismatches.load() == 0 ? 0 : 1;
}
