// Drivers through the exported interface: "create" of every example device
// and "handle" of one active device report on a created driver, both naming
// the example home pack by rules_id; and for the standard pack, "classify",
// "create" and "handle" of every one of its fixture devices.
//
// The fixtures are the files of examples/: the pack (installed once before
// any timing), each device of examples/devices/ and its host options from
// examples/options/<device>.json when that file exists ({} otherwise); and
// packs/standard: standard.json and each device of fixtures/, whose options
// are its own data-point ids ({"dpmap": its "dpmap"}). Their benchmarks are
// named after the device file, standard/<file> for the standard pack.
// The driver that "handle" gets has been connected and has taken one
// passive report of the device's whole status, as a running driver has; the
// timed report then carries up to five data points of the device (the
// first ones of its "local_strategy", else of its "dpmap", with the values
// of its "status"), sent as "active". The same request is sent on every
// iteration, so every iteration does the same work.
//
// Beside each request RapidJSON reads the request text and writes the
// response text (BM_rapidjson_*): the cost of just moving the JSON in and
// out, which our time divides into a ratio.
//
// Before any timing each request is checked once: the pack installs, every
// create answers a driver and every handle a driver with outputs, and
// RapidJSON reads every text.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

namespace json = orvo::json;
using json::Value;

constexpr std::string_view examples_dir = ORVO_EXAMPLES_DIR;
constexpr std::string_view standard_dir = ORVO_STANDARD_PACK_DIR;

Value read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) check_failed("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  auto v = json::read(text.str());
  if (!v) check_failed(path.string() + ": " + v.message());
  return std::move(*v);
}

// The value of a successful response.
Value answer(const Value& request, const std::string& what) {
  std::string response = ask(json::write(request));
  auto envelope = json::read(response);
  if (!envelope || !envelope->get("ok").is_bool() || !envelope->get("ok").as_bool())
    check_failed(what + ": unexpected response " + response.substr(0, 300));
  return envelope->get("value");
}

Value handle_request(std::string_view rules_id, const Value& driver, double now, Value input) {
  Value r = Value::object(5);
  r.append_new("op", Value("handle"));
  r.append_new("rules_id", Value(rules_id));
  r.append_new("driver", driver);
  r.append_new("now", Value(now));
  r.append_new("input", std::move(input));
  return r;
}

Value report(Value dps, std::string_view channel) {
  Value input = Value::object(3);
  input.append_new("type", Value("message"));
  input.append_new("json", std::move(dps));
  input.append_new("channel", Value(channel));
  return input;
}

// dp id -> raw value for the device's data points with a status value, at
// most `limit` of them.
Value device_report(const Value& device, std::size_t limit) {
  Value dps = Value::object();
  const Value& strategies = device.get("local_strategy");
  const Value& status = device.get("status");
  auto add = [&](std::string_view id, std::string_view code) {
    if (dps.size() < limit && status.contains(code)) dps.set(id, status.get(code));
  };
  if (strategies.is_object() && !strategies.empty()) {
    for (const json::Member& m : strategies.members()) add(m.key(), m.value.get("status_code").as_string());
  } else {
    for (const json::Member& m : device.get("dpmap").members()) add(m.key(), m.value.as_string());
  }
  return dps;
}

struct DeviceCase {
  std::string name;
  Exchange classify;  // empty for the example devices
  Exchange create;
  Exchange handle;
  std::size_t outputs = 0;
};

Exchange exchange(const Value& request) {
  Exchange e{json::write(request), {}};
  e.response = ask(e.request);
  for (const std::string* text : {&e.request, &e.response}) {
    rapidjson::Document d;
    d.Parse(text->c_str());
    if (d.HasParseError()) check_failed("RapidJSON rejects a text");
  }
  return e;
}

// One pack and its devices: the pack installed under `rules_id`, then for
// each device file of `devices` (in name order) its exchanges. Options come
// from `options_dir`/<device>.json when that folder is given, else from the
// device's own "dpmap".
struct DeviceSet {
  std::string prefix;  // put before each device's name
  std::string rules_id;
  std::filesystem::path pack;
  std::filesystem::path devices;
  std::filesystem::path options_dir;  // empty: the device's own dpmap
  bool classify = false;
};

void prepare(const DeviceSet& set, std::vector<DeviceCase>& cases) {
  const std::string_view rules_id = set.rules_id;
  Value install = Value::object(3);
  install.append_new("op", Value("install_rules"));
  install.append_new("rules_id", Value(rules_id));
  install.append_new("rules", read_file(set.pack));
  if (!answer(install, "install_rules").as_bool()) check_failed("install_rules did not answer true");

  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(set.devices))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) check_failed("no devices in " + set.devices.string());

  for (const std::filesystem::path& file : files) {
    DeviceCase c;
    c.name = set.prefix + file.stem().string();
    Value device = read_file(file);
    Value options = Value::object();
    if (set.options_dir.empty()) {
      options.append_new("dpmap", device.get("dpmap"));
    } else {
      std::filesystem::path options_file = set.options_dir / (file.stem().string() + ".json");
      if (std::filesystem::exists(options_file)) options = read_file(options_file);
    }

    if (set.classify) {
      Value classify = Value::object(3);
      classify.append_new("op", Value("classify"));
      classify.append_new("rules_id", Value(rules_id));
      classify.append_new("device", device);
      if (answer(classify, "classify " + c.name).empty()) check_failed("classify " + c.name + " gave no plan");
      c.classify = exchange(classify);
    }

    Value create = Value::object(4);
    create.append_new("op", Value("create"));
    create.append_new("rules_id", Value(rules_id));
    create.append_new("device", device);
    create.append_new("options", options);
    Value created = answer(create, "create " + c.name);
    if (!created.get("driver").is_object()) check_failed("create " + c.name + " gave no driver");
    c.create = exchange(create);

    Value driver = created.get("driver");
    Value connect = Value::object(1);
    connect.append_new("type", Value("connected"));
    driver = answer(handle_request(rules_id, driver, 1, std::move(connect)), "connect " + c.name).get("driver");
    driver = answer(handle_request(rules_id, driver, 2, report(device_report(device, 1000), "passive")),
                    "first report " + c.name)
                 .get("driver");
    Value timed = handle_request(rules_id, driver, 3, report(device_report(device, 5), "active"));
    Value handled = answer(timed, "handle " + c.name);
    if (!handled.get("driver").is_object() || !handled.get("outputs").is_array())
      check_failed("handle " + c.name + " gave no driver and outputs");
    c.outputs = handled.get("outputs").size();
    c.handle = exchange(timed);

    std::fprintf(stderr, "%s: create %zu -> %zu bytes; handle of %zu data points %zu -> %zu bytes, %zu outputs\n",
                 c.name.c_str(), c.create.request.size(), c.create.response.size(),
                 timed.get("input").get("json").size(), c.handle.request.size(), c.handle.response.size(),
                 c.outputs);
    cases.push_back(std::move(c));
  }
}

std::vector<DeviceCase> prepare() {
  const std::filesystem::path examples(examples_dir);
  const std::filesystem::path standard(standard_dir);
  std::vector<DeviceCase> cases;
  prepare({"", "bench_drivers", examples / "rules" / "home.json", examples / "devices", examples / "options", false}, cases);
  prepare({"standard/", "bench_standard", standard / "standard.json", standard / "fixtures", {}, true}, cases);
  return cases;
}

// RapidJSON reads the request into a document and writes the response from
// one read before the loop: moving the JSON in and out, nothing more.
void run_rapidjson(benchmark::State& state, const Exchange& e) {
  rapidjson::Document response;
  response.Parse(e.response.c_str());
  for (auto _ : state) {
    rapidjson::Document request;
    request.Parse(e.request.c_str());
    benchmark::DoNotOptimize(request.IsObject());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    response.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
    benchmark::ClobberMemory();
  }
  set_bytes(state, e);
}

}  // namespace

int main(int argc, char** argv) {
  // The cases live until the end of main, beyond every benchmark that
  // refers to them.
  const std::vector<DeviceCase> cases = prepare();
  for (const DeviceCase& c : cases) {
    orvo::bench::register_exchange("handle", c.name, c.handle, run_rapidjson);
    orvo::bench::register_exchange("create", c.name, c.create, run_rapidjson);
    if (!c.classify.request.empty()) orvo::bench::register_exchange("classify", c.name, c.classify, run_rapidjson);
  }
  return orvo::bench::run_benchmarks(argc, argv);
}
