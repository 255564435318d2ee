// What the benchmarks share: checking before timing that a benchmark
// measures a working path, and asking the engine through its C interface.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "orvo_rule_engine.h"

namespace orvo::bench {

// Ends the benchmark program: what it would measure does not work.
[[noreturn]] inline void check_failed(const std::string& what) {
  std::fprintf(stderr, "benchmark check failed: %s\n", what.c_str());
  std::exit(1);
}

// One request through orvo_engine_eval; the response text.
inline std::string ask(const std::string& request) {
  char* response = orvo_engine_eval(request.c_str());
  std::string text(response);
  orvo_engine_free(response);
  return text;
}

// Fails the checks unless the request answers exactly `expected`.
inline void expect(const std::string& request, std::string_view expected, const char* what) {
  std::string response = ask(request);
  if (response != expected)
    check_failed(std::string(what) + ": unexpected response " + response.substr(0, 300));
}

// A request text and the response it gets.
struct Exchange {
  std::string request;
  std::string response;
};

// Bytes moved per second, and the sizes of the two texts.
inline void set_bytes(benchmark::State& state, const Exchange& e) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(e.request.size() + e.response.size()));
  state.counters["request_bytes"] = static_cast<double>(e.request.size());
  state.counters["response_bytes"] = static_cast<double>(e.response.size());
}

// Times the request end to end, releasing each response as a host does.
inline void run_request(benchmark::State& state, const Exchange& e) {
  const char* text = e.request.c_str();
  for (auto _ : state) {
    char* response = orvo_engine_eval(text);
    benchmark::DoNotOptimize(response);
    orvo_engine_free(response);
  }
  set_bytes(state, e);
}

// Registers a request and its yardstick under the names
// BM_<what>/<name> and BM_rapidjson_<what>_texts/<name>. The exchange must
// outlive the benchmarks.
template <class Baseline>
void register_exchange(const std::string& what, const std::string& name, const Exchange& e, Baseline baseline) {
  benchmark::RegisterBenchmark(("BM_" + what + "/" + name).c_str(),
                               [&e](benchmark::State& s) { run_request(s, e); });
  benchmark::RegisterBenchmark(("BM_rapidjson_" + what + "_texts/" + name).c_str(),
                               [&e, baseline](benchmark::State& s) { baseline(s, e); });
}

// Runs the benchmarks the command line selects; the program's exit status.
inline int run_benchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace orvo::bench
