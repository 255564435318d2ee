// Time against size: each shape of large request at three sizes, each twice
// the one before, with Google Benchmark's fit of the growth (BigO, RMS).
// Time should grow in step with the size: a time that more than doubles
// from one size to the next shows work that is not linear in the request.
//   packs of N quirks (quirk_schema)   2500, 5000, 10000
//   one quirk of N edits               2500, 5000, 10000
//   packs of N entities (classify)     250, 500, 1000
//   drivers of N entities (create)     250, 500, 1000
//   N layout rows of one name (create) 2500, 5000, 10000
//   objects of N members (pipeline)    25000, 50000, 100000
//   merge of two objects of N members  25000, 50000, 100000
//   texts of N MB (pipeline)           2.5, 5, 10
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>

#include "bench_support.h"
#include "big_requests.h"

namespace {

using orvo::bench::Exchange;

// The request of a shape at a size, made once and checked to succeed.
const Exchange& exchange_of(const char* shape, std::size_t size,
                            const std::function<std::string(std::size_t)>& make) {
  static std::map<std::pair<std::string, std::size_t>, Exchange> made;
  auto key = std::make_pair(std::string(shape), size);
  auto it = made.find(key);
  if (it == made.end()) {
    std::string request = make(size);
    std::string response = orvo::bench::ask(request);
    if (!response.starts_with(R"({"ok":true)"))
      orvo::bench::check_failed(std::string(shape) + ": " + response.substr(0, 300));
    it = made.emplace(key, Exchange{std::move(request), std::move(response)}).first;
  }
  return it->second;
}

void run_shape(benchmark::State& state, const char* shape,
               const std::function<std::string(std::size_t)>& make) {
  auto size = static_cast<std::size_t>(state.range(0));
  const Exchange& e = exchange_of(shape, size, make);
  orvo::bench::run_request(state, e);
  state.SetComplexityN(state.range(0));
}

void BM_PackQuirks(benchmark::State& state) {
  run_shape(state, "pack quirks", orvo::bench::pack_quirks_request);
}
BENCHMARK(BM_PackQuirks)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_QuirkEdits(benchmark::State& state) {
  run_shape(state, "quirk edits", orvo::bench::quirk_edits_request);
}
BENCHMARK(BM_QuirkEdits)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_ClassifyEntities(benchmark::State& state) {
  run_shape(state, "classify", orvo::bench::classify_request);
}
BENCHMARK(BM_ClassifyEntities)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_CreateEntities(benchmark::State& state) { run_shape(state, "create", orvo::bench::create_request); }
BENCHMARK(BM_CreateEntities)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_LayoutRowsOfOneName(benchmark::State& state) {
  run_shape(state, "rows", orvo::bench::layout_rows_request);
}
BENCHMARK(BM_LayoutRowsOfOneName)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_ObjectMembers(benchmark::State& state) {
  run_shape(state, "object", orvo::bench::object_echo_request);
}
BENCHMARK(BM_ObjectMembers)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_MergeMembers(benchmark::State& state) {
  run_shape(state, "merge", orvo::bench::object_merge_request);
}
BENCHMARK(BM_MergeMembers)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// Sizes in bytes of text.
void BM_TextBytes(benchmark::State& state) { run_shape(state, "text", orvo::bench::text_echo_request); }
BENCHMARK(BM_TextBytes)
    ->Arg(5 << 19)
    ->Arg(5 << 20)
    ->Arg(10 << 20)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
