// Entity plans through the exported interface: "classify" of a device
// against the example home pack by rules_id, and "read" of the state of one
// entity of the plans it gave.
//
// The fixtures are the files a pack author works with: examples/rules/home.json
// (installed once under a rules id before any timing) and each device of
// examples/devices/ that the pack gives entity plans (the garage door opener
// has none: its properties come from its host's options). Requests are the
// compact text a host sends: the device document as it stands in its file,
// and for "read" the first plan of the classification with the device's
// status.
//
// Each request is timed end to end, the response released inside the loop
// as a host would. Beside it RapidJSON reads and writes the same request
// text and then the same response text (BM_rapidjson_*): the least any
// engine must spend to take that request in and hand that response out, so
// that our time divides into a ratio to it.
//
// Before any timing each request is checked once: the pack installs, every
// classification answers a non-empty list of plans and every read a
// non-empty state object, and RapidJSON reads every text; a request that went wrong cannot be measured as a
// fast one.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "orvo_rule_engine.h"

namespace {

using orvo::bench::ask;
using orvo::bench::check_failed;
using orvo::bench::Exchange;
using orvo::bench::set_bytes;
using orvo::bench::expect;

namespace json = orvo::json;
using json::Value;

constexpr std::string_view examples_dir = ORVO_EXAMPLES_DIR;
constexpr std::string_view devices[] = {"light_dj",   "switch_kg",   "sensor_wsdcg",
                                        "curtain_cl", "button_wxkg", "plug_cz"};
constexpr std::string_view rules_id = "bench_home";

// A fixture file as compact JSON text.
std::string compact_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) check_failed("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  auto v = json::read(text.str());
  if (!v) check_failed(path + ": " + v.message());
  return json::write(*v);
}

// The value of a successful response.
Value answer(const std::string& request, const char* what) {
  std::string response = ask(request);
  auto envelope = json::read(response);
  if (!envelope || !envelope->get("ok").is_bool() || !envelope->get("ok").as_bool())
    check_failed(std::string(what) + ": unexpected response " + response.substr(0, 300));
  return envelope->get("value");
}

struct DeviceCase {
  std::string name;
  Exchange classify;
  Exchange read;
  std::size_t plans = 0;
};

std::vector<DeviceCase> prepare() {
  std::string pack = compact_file(std::string(examples_dir) + "/rules/home.json");
  Value installed =
      answer(R"({"op":"install_rules","rules_id":")" + std::string(rules_id) + R"(","rules":)" + pack + "}",
             "install_rules of the home pack");
  if (!installed.is_bool() || !installed.as_bool()) check_failed("install_rules did not answer true");
  std::fprintf(stderr, "home pack: %zu bytes\n", pack.size());

  std::vector<DeviceCase> cases;
  for (std::string_view name : devices) {
    DeviceCase c;
    c.name = name;
    std::string device = compact_file(std::string(examples_dir) + "/devices/" + std::string(name) + ".json");
    c.classify.request =
        R"({"op":"classify","rules_id":")" + std::string(rules_id) + R"(","device":)" + device + "}";
    Value plans = answer(c.classify.request, ("classify " + c.name).c_str());
    if (!plans.is_array() || plans.empty()) check_failed("classify " + c.name + " gave no plans");
    c.plans = plans.size();
    c.classify.response = ask(c.classify.request);

    Value status = std::move(*json::read(device)).get("status");
    Value read = Value::object(5);
    read.append_new("op", Value("read"));
    read.append_new("rules_id", Value(rules_id));
    read.append_new("plan", plans[0]);
    read.append_new("status", std::move(status));
    read.append_new("total", Value(0));
    c.read.request = json::write(read);
    Value state = answer(c.read.request, ("read " + c.name).c_str());
    if (!state.is_object() || state.empty()) check_failed("read " + c.name + " gave no state");
    c.read.response = ask(c.read.request);

    for (const std::string* text :
         {&c.classify.request, &c.classify.response, &c.read.request, &c.read.response}) {
      rapidjson::Document d;
      d.Parse(text->c_str());
      if (d.HasParseError()) check_failed("RapidJSON rejects a text of " + c.name);
    }

    std::fprintf(stderr, "%s: classify %zu -> %zu bytes (%zu plans), read %zu -> %zu bytes %s\n",
                 c.name.c_str(), c.classify.request.size(), c.classify.response.size(), c.plans,
                 c.read.request.size(), c.read.response.size(), c.read.response.c_str());
    cases.push_back(std::move(c));
  }
  return cases;
}

void rapidjson_read_write(const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.c_str());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  d.Accept(writer);
  benchmark::DoNotOptimize(buffer.GetString());
  benchmark::ClobberMemory();
}

void run_rapidjson(benchmark::State& state, const Exchange& e) {
  for (auto _ : state) {
    rapidjson_read_write(e.request);
    rapidjson_read_write(e.response);
  }
  set_bytes(state, e);
}

}  // namespace

int main(int argc, char** argv) {
  // The cases live until the end of main, beyond every benchmark that
  // refers to them.
  const std::vector<DeviceCase> cases = prepare();
  for (const DeviceCase& c : cases) {
    orvo::bench::register_exchange("classify", c.name, c.classify, run_rapidjson);
    orvo::bench::register_exchange("read", c.name, c.read, run_rapidjson);
  }
  return orvo::bench::run_benchmarks(argc, argv);
}
