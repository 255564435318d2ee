// Rule pack resolution: a request that names a registered pack against one
// that carries its pack inline.
//
// A registered pack is shared with the registry: resolving "rules_id" is one
// locked hash lookup that hands out a shared reference, and nothing of the
// pack is copied or walked. The same "read" request therefore costs the same
// against a pack of about 1 KB and one of about 1 MB; the two benchmarks
// BM_read_registered/small_pack and /large_pack show it.
//
// An inline pack ("rules": PACK) is read with the request, validated against
// the embedded schema and written once more as compact text for its
// fingerprint (SHA-256 of that text). BM_read_inline_large_pack measures that
// request end to end; BM_rapidjson_read_write_inline_request parses and
// writes the same request text with RapidJSON, the floor for anything that
// reads a text of that size into a tree and writes it again. The BM_part_*
// benchmarks time the steps of the inline path one by one through the
// engine's own units, so that the end-to-end figure can be taken apart;
// BM_part_compile_pack is what an installation adds: the pack's expressions
// compiled.
//
// Both packs are made in code: the 17 members every pack needs, the "switch"
// entity whose state reads the role value, a few functions, and, for the
// large pack, templates of realistic rule programs (entity states, actions,
// variant steps) until the compact text passes 1 MiB.
//
// Before any timing every request is checked once through the exported
// interface: the installations answer true and each "read" answers exactly
// {"ok":true,"value":{"on":true}}, so a pack that failed to resolve cannot be
// measured as a fast one.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench_support.h"
#include "base/sha256.h"
#include "base/utf8.h"
#include "expr/evaluator.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "orvo_rule_engine.h"
#include "rules/fingerprint.h"
#include "rules/schema.h"

namespace {

using orvo::bench::ask;
using orvo::bench::check_failed;
using orvo::bench::expect;

namespace json = orvo::json;

// --- the packs ----------------------------------------------------------------

// `pattern` with every '@' replaced by `n`: numbered codes and names, so that
// no two templates are the same text.
std::string numbered(std::string_view pattern, std::size_t n) {
  std::string number = std::to_string(n);
  std::string out;
  out.reserve(pattern.size() + 8 * number.size());
  for (char c : pattern) {
    if (c == '@')
      out += number;
    else
      out.push_back(c);
  }
  return out;
}

// Rule programs as a pack author writes them, rotated through the templates
// of the large pack.
constexpr std::string_view template_programs[] = {
    // An entity state: a light with brightness and colour.
    R"({"fields":{"on":{"op":"get","path":"values.switch_@"},"brightness":{"op":"call","fn":"percent","args":[{"op":"get","path":"values.bright_value_@"},{"op":"get","path":"roles.brightness.lo"},{"op":"get","path":"roles.brightness.hi"}]},"mode":{"op":"get","path":"values.work_mode_@"},"hs":{"op":"if","condition":{"op":"eq","args":[{"op":"get","path":"values.work_mode_@"},"colour"]},"then":{"op":"let","bind":{"c":{"op":"parse_json","args":[{"op":"get","path":"values.colour_data_@"}]}},"in":{"op":"list","args":[{"op":"get","path":"c.h"},{"op":"div","args":[{"op":"get","path":"c.s"},10]}]}}}}})",
    // Actions: commands, a computed code and a failure for the rest.
    R"({"turn_on":[{"command":{"role":"switch","value":true}}],"turn_off":[{"command":{"role":"switch","value":false}}],"set":[{"command":{"role":"switch","value":{"op":"get","path":"args.on"}}}],"set_countdown":[{"command":{"role":"countdown","value":{"op":"min","args":[{"op":"get","path":"args.seconds"},{"op":"get","path":"config.countdown_max"}]}}}],"clear_countdown":[{"send":{"code":{"op":"str_concat","args":["countdown_@_",{"op":"get","path":"identity.index"}]},"value":0}}],"*":[{"fail":{"op":"str_concat","args":["entity @ has no action ",{"op":"get","path":"action"}]}}]})",
    // Variant steps: roles found by code and type.
    R"([{"role":"switch","codes":["switch_led_@","switch_@"],"types":["Boolean"],"prefer":"function","required":true},{"role":"brightness","codes":["bright_value_v2_@","bright_value_@"],"types":["Integer"],"prefer":"function"},{"role":"colour","codes":["colour_data_v2_@","colour_data_@"],"types":["Json"],"prefer":"function"},{"role":"mode","codes":["work_mode_@"],"types":["Enum"],"prefer":"function"}])",
    // A sensor state with a binding, a function call and a fallback.
    R"({"bind":{"scale":{"op":"get","path":"roles.value.scale","default":1}},"fields":{"value":{"op":"if","condition":{"op":"get","path":"config.accumulate_@"},"then":{"op":"call","fn":"round1","args":[{"op":"div","args":[{"op":"get","path":"total"},{"op":"get","path":"scale"}]}]},"else":{"op":"call","fn":"round1","args":[{"op":"mul","args":[{"op":"num","args":[{"op":"get","path":"values.value_@"}]},{"op":"get","path":"config.factor","default":1.0}]}]}},"unit":{"op":"coalesce","args":[{"op":"get","path":"identity.unit"},{"op":"lookup","args":[{"op":"get","path":"roles.value.unit"},{"op":"get","path":"rules.units"}]},""]},"low":{"op":"and","args":[{"op":"is_number","args":[{"op":"get","path":"values.value_@"}]},{"op":"lt","args":[{"op":"get","path":"values.value_@"},{"op":"get","path":"config.low_@","default":-40}]}]}}})",
};

constexpr std::string_view pack_head =
    R"({"version":1,"platforms":{"switch":{"table":"switch","categories":{"kg":[{"key":"switch_1","name":"Gang 1","index":1}]}}},)"
    R"("entities":{"switch":{"kind":"switch","role_order":["switch","countdown"],"state":{"fields":{"on":{"op":"get","path":"values.switch"}}},)"
    R"("actions":{"turn_on":[{"command":{"role":"switch","value":true}}],"turn_off":[{"command":{"role":"switch","value":false}}]}}},)"
    R"("unused":{"role":"x","variants":[]},)";

constexpr std::string_view pack_tail =
    R"("functions":{"round1":{"params":["x"],"body":{"op":"if","condition":{"op":"is_number","args":[{"op":"get","path":"x"}]},"then":{"op":"div","args":[{"op":"round_half_even","args":[{"op":"mul","args":[{"op":"get","path":"x"},10]}]},10]}}},)"
    R"("percent":{"params":["value","lo","hi"],"body":{"op":"remap","args":[{"op":"get","path":"value"},{"op":"get","path":"lo"},{"op":"get","path":"hi"},0,100]}}},)"
    R"("quirks":{},"units":{"℃":"°C","kwh":"kWh"},"host_units":{},"maps":{},"features":{},"constants":{},)"
    R"("cover_defaults":{},"cover_switches":{},"motion_defaults":{},"motion_property":{},"strategies":[]})";

// A pack whose "templates" hold at least `template_bytes` of rule programs.
std::string make_pack(std::size_t template_bytes) {
  std::string pack(pack_head);
  pack += R"("templates":{)";
  std::size_t start = pack.size();
  for (std::size_t i = 0; pack.size() - start < template_bytes; ++i) {
    if (i > 0) pack.push_back(',');
    pack += numbered("\"program_@\":", i);
    pack += numbered(template_programs[i % std::size(template_programs)], i);
  }
  pack += "},";
  pack += pack_tail;
  return pack;
}

// About 1 KB: the fixed members, no template.
const std::string& small_pack() {
  static const std::string text = make_pack(0);
  return text;
}

// Just over 1 MiB.
const std::string& large_pack() {
  static const std::string text = [] {
    std::size_t fixed = make_pack(0).size();
    return make_pack((std::size_t{1} << 20) - fixed + 1);
  }();
  return text;
}

constexpr std::string_view plan_and_status =
    R"("plan":{"platform":"switch","key":"main","identity":{},"roles":{"switch":{"code":"switch_1","kind":"Boolean","spec":{},"report_type":null}},"depends_on":["switch_1"],"slot_kind":null,"update_all":false,"config":{}},)"
    R"("status":{"switch_1":true},"total":0})";

std::string read_by_id(std::string_view id) {
  return R"({"op":"read","rules_id":")" + std::string(id) + "\"," + std::string(plan_and_status);
}

const std::string& read_small_request() {
  static const std::string text = read_by_id("bench_small_pack");
  return text;
}
const std::string& read_large_request() {
  static const std::string text = read_by_id("bench_large_pack");
  return text;
}
const std::string& read_inline_request() {
  static const std::string text =
      R"({"op":"read","rules":)" + large_pack() + "," + std::string(plan_and_status);
  return text;
}

constexpr std::string_view read_response = R"({"ok":true,"value":{"on":true}})";

// --- checks -------------------------------------------------------------------

void install(std::string_view id, const std::string& pack) {
  std::string request =
      R"({"op":"install_rules","rules_id":")" + std::string(id) + R"(","rules":)" + pack + "}";
  expect(request, R"({"ok":true,"value":true})", "install_rules");
}

void check_pack(const std::string& text, const char* what) {
  auto pack = json::read(text);
  if (!pack) check_failed(std::string(what) + " does not read: " + pack.message());
  // Compact as written: its size is the size the engine fingerprints.
  if (json::write(*pack) != text) check_failed(std::string(what) + " is not in its compact form");
  if (auto valid = orvo::rules::validate_pack(*pack); !valid)
    check_failed(std::string(what) + ": " + valid.message());
}

void prepare() {
  check_pack(small_pack(), "the small pack");
  check_pack(large_pack(), "the large pack");
  if (small_pack().size() < 800 || small_pack().size() > 1500)
    check_failed("the small pack is not about 1 KB");
  install("bench_small_pack", small_pack());
  install("bench_large_pack", large_pack());
  expect(read_small_request(), read_response, "read of the small pack");
  expect(read_large_request(), read_response, "read of the large pack");
  expect(read_inline_request(), read_response, "read of the inline pack");

  rapidjson::Document d;
  d.Parse(read_inline_request().c_str());
  if (d.HasParseError()) check_failed("RapidJSON rejects the inline request");
}

// --- benchmarks ---------------------------------------------------------------

void set_bytes(benchmark::State& state, std::size_t request_bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(request_bytes));
  state.counters["request_bytes"] = static_cast<double>(request_bytes);
}

void run_request(benchmark::State& state, const std::string& request, std::size_t pack_bytes) {
  const char* text = request.c_str();
  for (auto _ : state) {
    char* response = orvo_engine_eval(text);
    benchmark::DoNotOptimize(response);
    orvo_engine_free(response);
  }
  set_bytes(state, request.size());
  state.counters["pack_bytes"] = static_cast<double>(pack_bytes);
}

void BM_read_registered_small(benchmark::State& state) {
  run_request(state, read_small_request(), small_pack().size());
}
void BM_read_registered_large(benchmark::State& state) {
  run_request(state, read_large_request(), large_pack().size());
}
void BM_read_inline_large(benchmark::State& state) {
  run_request(state, read_inline_request(), large_pack().size());
}

// RapidJSON reads the inline request into its DOM and writes it as compact
// text, the least any reader of that request can do with it.
void BM_rapidjson_read_write_inline_request(benchmark::State& state) {
  const std::string& text = read_inline_request();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text.c_str());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
    benchmark::ClobberMemory();
  }
  set_bytes(state, text.size());
}

// RapidJSON's read alone, beside our reader below.
void BM_rapidjson_read_inline_request(benchmark::State& state) {
  const std::string& text = read_inline_request();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text.c_str());
    benchmark::DoNotOptimize(d);
    benchmark::ClobberMemory();
  }
  set_bytes(state, text.size());
}

// --- the inline path step by step ------------------------------------------------

void BM_part_utf8_check(benchmark::State& state) {
  const std::string& text = read_inline_request();
  for (auto _ : state) benchmark::DoNotOptimize(orvo::valid_utf8(text));
  set_bytes(state, text.size());
}

// Reading the request, and releasing the tree again as the request's end does.
void BM_part_read_request(benchmark::State& state) {
  const std::string& text = read_inline_request();
  for (auto _ : state) {
    auto v = json::read(text);
    benchmark::DoNotOptimize(v);
  }
  set_bytes(state, text.size());
}

void BM_part_validate_pack(benchmark::State& state) {
  const json::Value pack = std::move(*json::read(large_pack()));
  for (auto _ : state) {
    auto valid = orvo::rules::validate_pack(pack);
    benchmark::DoNotOptimize(valid);
  }
  set_bytes(state, large_pack().size());
}

void BM_part_write_pack(benchmark::State& state) {
  const json::Value pack = std::move(*json::read(large_pack()));
  for (auto _ : state) {
    std::string out = json::write(pack);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, large_pack().size());
}

// The digest of the pack text with the code the engine picks, and with each
// code by force (the hardware one where the processor has it).
void sha256_pack_text(benchmark::State& state, orvo::Sha256Code code) {
  if (code == orvo::Sha256Code::hardware && !orvo::sha256_hardware_available()) {
    state.SkipWithError("this processor has no SHA extensions");
    return;
  }
  const std::string& text = large_pack();
  for (auto _ : state) {
    auto digest = orvo::sha256(text, code);
    benchmark::DoNotOptimize(digest);
  }
  set_bytes(state, text.size());
}
void BM_part_sha256_pack_text(benchmark::State& state) { sha256_pack_text(state, orvo::Sha256Code::automatic); }
void BM_part_sha256_portable(benchmark::State& state) { sha256_pack_text(state, orvo::Sha256Code::portable); }
void BM_part_sha256_hardware(benchmark::State& state) { sha256_pack_text(state, orvo::Sha256Code::hardware); }

// The fingerprint: the compact text and its digest.
void BM_part_fingerprint(benchmark::State& state) {
  const json::Value pack = std::move(*json::read(large_pack()));
  for (auto _ : state) {
    std::string fingerprint = orvo::rules::fingerprint(pack);
    benchmark::DoNotOptimize(fingerprint.data());
  }
  set_bytes(state, large_pack().size());
}

// What installing a pack adds to validating and fingerprinting it: its
// expressions compiled.
void BM_part_compile_pack(benchmark::State& state) {
  const json::Value pack = std::move(*json::read(large_pack()));
  for (auto _ : state) {
    orvo::expr::Code code(pack);
    benchmark::DoNotOptimize(&code);
  }
  set_bytes(state, large_pack().size());
}

BENCHMARK(BM_read_registered_small)->Name("BM_read_registered/small_pack");
BENCHMARK(BM_read_registered_large)->Name("BM_read_registered/large_pack");
BENCHMARK(BM_read_inline_large)->Name("BM_read_inline_large_pack")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rapidjson_read_write_inline_request)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rapidjson_read_inline_request)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_part_utf8_check)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_part_read_request)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_part_validate_pack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_part_write_pack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_part_sha256_pack_text)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_part_sha256_portable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_part_sha256_hardware)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_part_fingerprint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_part_compile_pack)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  prepare();
  std::fprintf(stderr, "small pack: %zu bytes, large pack: %zu bytes, inline request: %zu bytes\n",
               small_pack().size(), large_pack().size(), read_inline_request().size());
  return orvo::bench::run_benchmarks(argc, argv);
}
