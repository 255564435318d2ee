// The JSON reader and writer against RapidJSON's DOM on the same document.
//
// The document is about 50 KB, made in code from a fixed seed so every run
// measures the same text. It is shaped like a stored device driver: nested
// objects several levels deep, arrays of point objects, many short codes and
// units, unsigned and negative integers, doubles of every written form,
// booleans, nulls, a few long strings, non-ASCII text and escapes, and one
// object large enough to carry a member index.
//
// Both sides do the same work: they parse the same text into a tree that is
// released again, and write a tree as compact text into a fresh buffer.
// Ours reads the way a request does, with a json::BlockRecycler open for the
// iteration (RapidJSON's document has its own pool allocator).
// RapidJSON parses the NUL-terminated text with its default flags and, as a
// second line, with full-precision numbers, which is what our reader always
// does. Every benchmark counts the document's size as its bytes processed,
// so the rates compare directly.
//
// Before any timing the document is checked: our written text reads back and
// writes to the same text, and RapidJSON's written text reads (with our
// reader) to the same tree, so a broken path cannot be measured as a fast one.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "bench_support.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace {

using orvo::bench::ask;
using orvo::bench::check_failed;
using orvo::bench::expect;

namespace json = orvo::json;

// --- the document -----------------------------------------------------------

// A small deterministic generator (SplitMix64): the same document on every
// platform and every run.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
  bool chance(std::uint32_t percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

// Writes the compact text of the document directly, so that the text is
// independent of both writers under test. Separators are placed by the
// builder: a comma before every element or member but the first of its
// container, none between a name and its value.
class DocumentText {
 public:
  // A string whose content is already valid JSON string text (escapes
  // included).
  void item_str(std::string_view s) {
    separate();
    out_.push_back('"');
    out_.append(s);
    out_.push_back('"');
  }
  void item_raw(std::string_view s) {
    separate();
    out_.append(s);
  }
  void item_uint(std::uint64_t n) { item_raw(std::to_string(n)); }
  void item_int(std::int64_t n) { item_raw(std::to_string(n)); }
  void item_object() { open('{'); }
  void open_object() { open('{'); }
  void close_object() { close('}'); }
  void close_array() { close(']'); }

  void key(std::string_view k) {
    item_str(k);
    out_.push_back(':');
    after_key_ = true;
  }
  void member_str(std::string_view k, std::string_view s) {
    key(k);
    item_str(s);
  }
  void member_raw(std::string_view k, std::string_view s) {
    key(k);
    item_raw(s);
  }
  void member_uint(std::string_view k, std::uint64_t n) {
    key(k);
    item_uint(n);
  }
  void member_int(std::string_view k, std::int64_t n) {
    key(k);
    item_int(n);
  }
  void member_bool(std::string_view k, bool b) { member_raw(k, b ? "true" : "false"); }
  void member_null(std::string_view k) { member_raw(k, "null"); }
  void key_object(std::string_view k) {
    key(k);
    open('{');
  }
  void key_array(std::string_view k) {
    key(k);
    open('[');
  }

  std::string take() { return std::move(out_); }

 private:
  void separate() {
    if (after_key_) {
      after_key_ = false;
    } else if (!first_) {
      out_.push_back(',');
    }
    first_ = false;
  }
  void open(char c) {
    separate();
    out_.push_back(c);
    first_ = true;
  }
  void close(char c) {
    out_.push_back(c);
    first_ = false;
  }

  std::string out_;
  bool first_ = true;
  bool after_key_ = false;
};

std::string fmt(const char* format, double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, d);
  return buf;
}

constexpr std::string_view point_codes[] = {
    "switch_1",     "switch_2",      "switch_3",     "switch_4",       "countdown_1",
    "countdown_2",  "countdown_3",   "countdown_4",  "temp_current",   "temp_set",
    "temp_unit",    "humidity",      "mode",         "work_state",     "fault",
    "child_lock",   "battery",       "power",        "cur_current",    "cur_power",
    "cur_voltage",  "add_ele",       "relay_status", "light_mode",     "backlight",
    "bright_value", "temp_value",    "colour_data",  "scene_data",     "music_data",
    "control_data", "countdown",     "cycle_time",   "random_time",    "switch_inching",
    "upper_temp",   "lower_temp",    "temp_correct", "eco_temp",       "window_check",
    "frost",        "valve_state",   "sensitivity",  "alarm_volume",   "alarm_time",
    "percent_control", "control_back", "auto_power", "work_mode",      "fan_speed",
};
constexpr std::string_view units[] = {"s", "min", "h", "\\u00b0C", "°F", "%", "W", "kW·h", "V", "mA", "lux", ""};
constexpr std::string_view types[] = {"bool", "value", "enum", "string", "raw", "bitmap"};
constexpr std::string_view modes[] = {"rw", "ro", "wr"};
constexpr std::string_view names_en[] = {"Switch", "Countdown", "Temperature", "Mode", "Battery level",
                                         "Child lock", "Brightness", "Power", "Fault alarm"};
// Non-ASCII labels, some with escapes, as translations carry them.
constexpr std::string_view names_intl[] = {
    "Schalter 1",         "Température réglée", "温度设置",    "Влажность",
    "Interruptor \\u00e9", "カウントダウン",      "Tryb pracy", "\\u6e29\\u5ea6 \\ud83c\\udf21",
    "Brillo «máximo»",    "Ενέργεια",           "Zähler\\tA", "状态 \\\"在线\\\"",
};
constexpr std::string_view doubles[] = {"21.5",  "0.001",      "1e-7",   "3.14159", "-40.25",
                                        "0.5",   "100.0",      "1.5E+3", "-0.0625", "2.718281828459045",
                                        "6.02e23", "0.1",      "-1e-3",  "99.99",   "1234.5678"};

void point(DocumentText& t, Random& r, std::uint32_t dp_id) {
  std::string_view code = point_codes[dp_id % std::size(point_codes)];
  std::string code_text(code);
  if (dp_id >= std::size(point_codes)) code_text += "_" + std::to_string(dp_id / std::size(point_codes));
  std::string_view type = types[r.below(std::size(types))];

  t.item_object();
  t.member_uint("dp_id", dp_id);
  t.member_str("code", code_text);
  t.member_str("name", names_en[r.below(std::size(names_en))]);
  t.member_str("type", type);
  t.member_str("mode", modes[r.below(std::size(modes))]);
  t.key_object("property");
  if (type == "value") {
    t.member_int("min", r.chance(30) ? -static_cast<std::int64_t>(r.below(400)) : 0);
    t.member_uint("max", 100 + r.below(86400));
    t.member_uint("scale", r.below(4));
    t.member_uint("step", 1 + r.below(10));
    t.member_str("unit", units[r.below(std::size(units))]);
    t.member_raw("precision", doubles[r.below(std::size(doubles))]);
  } else if (type == "enum") {
    t.key_array("range");
    std::uint32_t n = 2 + r.below(5);
    static constexpr std::string_view options[] = {"auto", "manual", "eco", "comfort", "holiday", "off", "low", "high"};
    for (std::uint32_t i = 0; i < n; ++i) t.item_str(options[(i + dp_id) % std::size(options)]);
    t.close_array();
  } else if (type == "string" || type == "raw") {
    t.member_uint("max_len", 255);
    t.member_str("encoding", type == "raw" ? "hex" : "utf-8");
  } else if (type == "bitmap") {
    t.key_array("label");
    t.item_str("fault_1");
    t.item_str("fault_2");
    t.item_str("sensor_error");
    t.close_array();
    t.member_uint("max_len", 3);
  }
  t.close_object();

  // Conversion details: a few levels deeper.
  t.key_object("conversion");
  t.member_raw("factor", doubles[r.below(std::size(doubles))]);
  t.member_int("offset", -static_cast<std::int64_t>(r.below(100)));
  t.member_raw("epsilon", "1e-7");
  t.key_object("display");
  t.member_uint("decimals", r.below(4));
  t.member_bool("signed", r.chance(50));
  t.key_object("limits");
  t.member_raw("lower", fmt("%.2f", -static_cast<double>(r.below(5000)) / 100.0));
  t.member_raw("upper", fmt("%.3f", static_cast<double>(r.below(500000)) / 1000.0));
  t.member_null("hysteresis");
  t.close_object();
  t.close_object();
  t.close_object();

  t.member_bool("visible", r.chance(80));
  t.member_bool("report", r.chance(50));
  t.member_null("extra");
  t.key_object("i18n");
  t.member_str("en", names_en[r.below(std::size(names_en))]);
  t.member_str("local", names_intl[r.below(std::size(names_intl))]);
  t.close_object();
  if (r.chance(30)) {
    t.key_array("tags");
    t.item_str("heating");
    t.item_str("comfort");
    t.item_str("v2");
    t.close_array();
  }
  t.close_object();
}

std::string make_document() {
  Random r(0x5eed0f0dd0c5ull);
  DocumentText t;
  t.open_object();
  t.member_str("id", "drv-0000a1b2c3d4");
  t.member_uint("schema_version", 3);
  t.member_str("name", "Smart Thermostat TX-200 \\\"Living room\\\"");
  t.member_str("product_id", "p9x7kq2m4n6b8v1c");
  t.member_str("category", "wk");
  t.member_uint("created", 1700000000);
  t.member_uint("serial", 18446744073709551000ull);
  t.member_int("revision", -2);
  t.member_int("timezone_offset", -18000);
  t.member_bool("online", true);
  t.member_bool("shared", false);
  t.member_null("icon");
  // A long description with escapes and non-ASCII text.
  std::string description;
  for (int i = 0; i < 6; ++i)
    description +=
        "Wall-mounted thermostat for water and electric floor heating.\\nMeasures room and floor "
        "temperature (\\u00b1 0.5 °C) and keeps a weekly schedule \\\"6+1\\\"; "
        "Régulation précise, 温度控制, управление температурой.\\t";
  t.member_str("description", description);

  t.key_object("firmware");
  static constexpr std::string_view parts[] = {"main", "mcu", "ble", "zigbee"};
  for (std::string_view part : parts) {
    t.key_object(part);
    t.member_str("version", std::to_string(1 + r.below(3)) + "." + std::to_string(r.below(10)) + "." +
                                std::to_string(r.below(30)));
    t.member_uint("size", 65536 + r.below(1 << 20));
    t.member_str("checksum", "sha256:9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    t.member_bool("mandatory", r.chance(20));
    t.close_object();
  }
  t.close_object();

  t.key_object("translations");
  static constexpr std::string_view languages[] = {"en", "de", "fr", "es", "zh", "ja", "ru", "pl", "el"};
  for (std::size_t i = 0; i < std::size(languages); ++i) {
    t.key_object(languages[i]);
    t.member_str("name", names_intl[(i * 5) % std::size(names_intl)]);
    t.member_str("room", names_intl[(i * 7 + 3) % std::size(names_intl)]);
    t.close_object();
  }
  t.close_object();

  t.key_array("points");
  const std::uint32_t point_count = 100;
  for (std::uint32_t dp = 1; dp <= point_count; ++dp) point(t, r, dp);
  t.close_array();

  // Code to point id: one object past the index threshold.
  t.key_object("point_index");
  for (std::uint32_t dp = 1; dp <= 40; ++dp) {
    std::string code(point_codes[dp % std::size(point_codes)]);
    t.member_uint(code, dp);
  }
  t.close_object();

  t.key_array("roles");
  static constexpr std::string_view roles[] = {"switch", "thermostat", "sensor", "light", "cover", "energy"};
  for (std::size_t i = 0; i < 18; ++i) {
    t.item_object();
    t.member_str("role", roles[i % std::size(roles)]);
    t.key_array("points");
    for (std::uint32_t k = 0; k < 3; ++k) t.item_str(point_codes[(i * 3 + k) % std::size(point_codes)]);
    t.close_array();
    t.key_object("options");
    t.member_bool("invert", r.chance(20));
    t.member_raw("min_step", doubles[r.below(std::size(doubles))]);
    t.member_null("default");
    t.key_object("quirk");
    t.member_str("kind", "delay");
    t.member_uint("ms", r.below(2000));
    t.close_object();
    t.close_object();
    t.close_object();
  }
  t.close_array();

  t.key_array("schedule");
  static constexpr std::string_view times[] = {"06:30", "08:00", "11:30", "13:30", "17:00", "22:00"};
  for (std::size_t day = 0; day < 7; ++day) {
    t.item_object();
    t.member_uint("day", day);
    t.key_array("slots");
    for (std::string_view time : times) {
      t.item_object();
      t.member_str("time", time);
      t.member_raw("temp", fmt("%.1f", 16.0 + static_cast<double>(r.below(100)) / 10.0));
      t.close_object();
    }
    t.close_array();
    t.close_object();
  }
  t.close_array();

  t.key_array("calibration");
  for (int i = 0; i < 64; ++i) {
    switch (r.below(4)) {
      case 0: t.item_raw(doubles[r.below(std::size(doubles))]); break;
      case 1: t.item_raw(fmt("%.6g", static_cast<double>(r.next() % 10000000) / 7919.0)); break;
      case 2: t.item_int(-static_cast<std::int64_t>(r.below(100000))); break;
      default: t.item_uint(r.next() % 4000000000ull); break;
    }
  }
  t.close_array();

  // A long opaque string, as a stored image or key blob.
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string blob;
  for (int i = 0; i < 2400; ++i) blob.push_back(alphabet[r.below(64)]);
  blob += "==";
  t.member_str("certificate", blob);
  t.close_object();
  return t.take();
}

// --- checks -----------------------------------------------------------------

const std::string& document() {
  static const std::string text = make_document();
  return text;
}

std::string rapidjson_write(const rapidjson::Document& d) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  d.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

void check_document() {
  const std::string& text = document();
  auto first = json::read(text);
  if (!first) check_failed(("our reader rejects the document: " + first.message()).c_str());
  std::string written = json::write(*first);
  auto second = json::read(written);
  if (!second) check_failed("our written text does not read back");
  if (json::write(*second) != written) check_failed("our written text does not write back the same");
  if (written.size() < text.size() * 9 / 10) check_failed("our written text is much shorter than the document");

  // RapidJSON's written text, read by our reader, must give our tree: both
  // sides hold the same values. The default flags may round a literal of
  // many digits differently from the full-precision parse; none in this
  // document does.
  auto check_theirs = [&](rapidjson::Document& d) {
    if (d.HasParseError()) check_failed("RapidJSON rejects the document");
    auto back = json::read(rapidjson_write(d));
    if (!back) check_failed("RapidJSON's text does not read with our reader");
    if (json::write(*back) != written) check_failed("RapidJSON's tree differs from ours");
  };
  rapidjson::Document by_default;
  by_default.Parse(text.c_str());
  check_theirs(by_default);
  rapidjson::Document full;
  full.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str());
  check_theirs(full);
}

// --- benchmarks -------------------------------------------------------------

void set_bytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
  state.counters["doc_bytes"] = static_cast<double>(bytes);
}

void BM_ours_read(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    json::BlockRecycler recycler;
    auto v = json::read(text);
    benchmark::DoNotOptimize(v);
  }
  set_bytes(state, text.size());
}

void BM_ours_write(benchmark::State& state) {
  const std::string& text = document();
  const json::Value v = std::move(*json::read(text));
  for (auto _ : state) {
    std::string out;
    json::write(v, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, text.size());
}

void BM_ours_read_write(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    json::BlockRecycler recycler;
    auto v = json::read(text);
    std::string out;
    json::write(*v, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, text.size());
}

// A deep copy of the parsed tree and its release: the path every value taken
// out of a request or a pack goes through.
void BM_ours_copy(benchmark::State& state) {
  const std::string& text = document();
  const json::Value v = std::move(*json::read(text));
  for (auto _ : state) {
    json::Value copy(v);
    benchmark::DoNotOptimize(copy);
    benchmark::ClobberMemory();
  }
  set_bytes(state, text.size());
}

template <unsigned Flags>
void BM_rapidjson_read(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse<Flags>(text.c_str());
    benchmark::DoNotOptimize(d);
    benchmark::ClobberMemory();
  }
  set_bytes(state, text.size());
}

void BM_rapidjson_write(benchmark::State& state) {
  const std::string& text = document();
  rapidjson::Document d;
  d.Parse(text.c_str());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
    benchmark::ClobberMemory();
  }
  set_bytes(state, text.size());
}

template <unsigned Flags>
void BM_rapidjson_read_write(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse<Flags>(text.c_str());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
    benchmark::ClobberMemory();
  }
  set_bytes(state, text.size());
}

constexpr unsigned default_flags = rapidjson::kParseDefaultFlags;
constexpr unsigned full_precision = rapidjson::kParseFullPrecisionFlag;

BENCHMARK(BM_ours_read);
BENCHMARK(BM_rapidjson_read<default_flags>)->Name("BM_rapidjson_read");
BENCHMARK(BM_rapidjson_read<full_precision>)->Name("BM_rapidjson_read_full_precision");
BENCHMARK(BM_ours_write);
BENCHMARK(BM_rapidjson_write);
BENCHMARK(BM_ours_read_write);
BENCHMARK(BM_ours_copy);
BENCHMARK(BM_rapidjson_read_write<default_flags>)->Name("BM_rapidjson_read_write");
BENCHMARK(BM_rapidjson_read_write<full_precision>)->Name("BM_rapidjson_read_write_full_precision");

}  // namespace

int main(int argc, char** argv) {
  check_document();
  std::fprintf(stderr, "document: %zu bytes\n", document().size());
  return orvo::bench::run_benchmarks(argc, argv);
}
