// Value-pipeline requests end to end through the exported C interface: the
// UTF-8 check, reading, routing, decoding, the operations, the envelope,
// writing and the hand-over of the response, which is released again inside
// the timed loop as a host would.
//
// Each response is checked once before timing, so that a request which went
// wrong cannot be measured as a fast one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "orvo_rule_engine.h"

namespace {

struct Case {
  const char* request;
  // The response starts with this text.
  std::string_view expected_prefix;
};

// Validates an integer and scales it: the common path of a numeric point.
constexpr Case value_request{
    R"({"version":1,"value":250,"ops":[{"op":"validate_integer","min":0,"max":1000},{"op":"scale","scale":1}]})",
    R"({"ok":true,"value":25.0})"};

// The array forms of the request and of its operations.
constexpr Case array_form_request{
    R"([1,-1234,[["validate_integer",-5000,5000],["unscale",2],["invert",1000000.0],["round_half_even"]]])",
    R"({"ok":true,"value":)"};

// Text that ends in the middle of the operations: the reader's failure.
constexpr Case parse_failure_request{R"({"version":1,"value":250,"ops":[{"op":"validate_integer","min":0,)",
                                     R"({"ok":false,"error":"EOF while parsing)"};

void check(const Case& c) {
  char* response = orvo_engine_eval(c.request);
  std::string_view text(response);
  if (text.substr(0, c.expected_prefix.size()) != c.expected_prefix) {
    std::fprintf(stderr, "pipeline_bench: unexpected response %s\n  to %s\n", response, c.request);
    std::exit(1);
  }
  orvo_engine_free(response);
}

void run(benchmark::State& state, const Case& c) {
  check(c);
  for (auto _ : state) {
    char* response = orvo_engine_eval(c.request);
    benchmark::DoNotOptimize(response);
    orvo_engine_free(response);
  }
}

void BM_pipeline_value(benchmark::State& state) { run(state, value_request); }
void BM_pipeline_array_form(benchmark::State& state) { run(state, array_form_request); }
void BM_pipeline_parse_failure(benchmark::State& state) { run(state, parse_failure_request); }

BENCHMARK(BM_pipeline_value);
BENCHMARK(BM_pipeline_array_form);
BENCHMARK(BM_pipeline_parse_failure);

}  // namespace

BENCHMARK_MAIN();
