// The expression evaluator through its C++ interface, and its worst case
// through a whole "read" request.
//
// A representative rule: reads of status fields at two levels, arithmetic,
// comparisons, "and" and "if", a "filter" that keeps the items above a
// threshold and a "map" that scales every item, over a status whose "items"
// array holds 1000 objects. The same work is written once more directly in
// C++ over the same json::Value objects: the same member reads, the same
// number rules (json::number_from_double) and the same result values, built
// member by member. The ratio of the two is the price of interpreting. The
// rule runs twice: as an expression handed to the evaluator (its iteration
// bodies compiled on each run), and as the expression of a pack compiled
// once, the way a registered pack's rules run.
//
// Each operation evaluation spends one unit of the context's budget, so the
// budget left after a run counts the operations evaluated; the benchmarks
// report it as "ops" and the time per operation as "per_op".
//
// The worst case is a rule that spends the whole budget of 1000000
// operation evaluations: "map" over a "range" of 999998 with a literal body,
// and the same over 999999, one evaluation too many, which must end in "rule
// evaluation limit exceeded". Both run through the evaluator alone and, as
// the state field of an entity, through a "read" request of the exported
// interface, where the full result is also written as the response text.
//
// Before any timing each path is checked once: the rule's result is the C++
// result (same compact text), the budget used is the count of operations
// this file expects, and the worst-case requests answer exactly the expected
// texts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "bench_support.h"
#include "expr/context.h"
#include "expr/evaluator.h"
#include "json/functions.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "orvo_rule_engine.h"

namespace {

using orvo::bench::ask;
using orvo::bench::check_failed;
using orvo::bench::expect;

namespace json = orvo::json;
namespace expr = orvo::expr;
using json::Value;

Value parse(std::string_view text) {
  auto v = json::read(text);
  if (!v) check_failed("a fixture does not read: " + v.message());
  return std::move(*v);
}

// --- the representative rule -----------------------------------------------------

constexpr std::size_t item_count = 1000;

// A status as a device reports it, with a list of 1000 readings.
Value make_status() {
  std::string text =
      R"({"temp_current":215,"temp_set":230,"mode":"auto","calibration":{"offset":-5,"scale":10,"factor":0.5},"items":[)";
  std::uint64_t state = 0x5eed;
  for (std::size_t i = 0; i < item_count; ++i) {
    // A linear congruential sequence: the same readings on every run.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    std::uint64_t v = (state >> 33) % 1001;
    if (i > 0) text.push_back(',');
    text += R"({"id":)" + std::to_string(i) + R"(,"code":"dp_)" + std::to_string(i) + R"(","v":)" +
            std::to_string(v) + "}";
  }
  text += "]}";
  return parse(text);
}

constexpr std::string_view rule_text = R"({"op":"record","fields":{
  "temperature":{"op":"div","args":[
    {"op":"add","args":[{"op":"get","path":"status.temp_current"},{"op":"get","path":"status.calibration.offset"}]},
    {"op":"get","path":"status.calibration.scale"}]},
  "heating":{"op":"if",
    "condition":{"op":"and","args":[
      {"op":"eq","args":[{"op":"get","path":"status.mode"},"auto"]},
      {"op":"lt","args":[{"op":"get","path":"status.temp_current"},{"op":"get","path":"status.temp_set"}]}]},
    "then":"heat","else":"idle"},
  "high":{"op":"filter","args":[{"op":"get","path":"status.items"}],
    "do":{"op":"gt","args":[{"op":"get","path":"item.v"},500]}},
  "scaled":{"op":"map","args":[{"op":"get","path":"status.items"}],
    "do":{"op":"div","args":[
      {"op":"mul","args":[
        {"op":"add","args":[{"op":"get","path":"item.v"},{"op":"get","path":"status.calibration.offset"}]},
        {"op":"get","path":"status.calibration.factor"}]},
      10]}}
}})";

// Operations the rule evaluates: "record"; 5 for "temperature"; 7 for
// "heating" ("and" evaluates both sides: the mode is "auto"); "filter" and
// its "get", then 2 per item; "map" and its "get", then 6 per item.
constexpr std::uint32_t rule_operations = 1 + 5 + 7 + 2 + 2 + item_count * (2 + 6);

struct Fixture {
  Value status = make_status();
  Value rule = parse(rule_text);
  Value functions = Value::object();
  // The rule as a registered pack holds it: in a pack, compiled once.
  Value pack = parse(R"({"functions":{},"rule":)" + std::string(rule_text) + "}");
  expr::Code code{pack};
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// The rule in C++. Arithmetic and comparisons follow the built-in
// operations: both operands must be numbers, results go through
// json::number_from_double, anything else gives null or false.
Value arithmetic(const Value& a, const Value& b, char op) {
  if (!a.is_number() || !b.is_number()) return Value();
  double x = a.number_as_double();
  double y = b.number_as_double();
  switch (op) {
    case '+':
      return json::number_from_double(x + y);
    case '*':
      return json::number_from_double(x * y);
    default:
      return json::number_from_double(x / y);
  }
}

bool less(const Value& a, const Value& b) {
  return a.is_number() && b.is_number() && a.number_as_double() < b.number_as_double();
}

Value rule_in_cpp(const Value& status) {
  const Value& calibration = status.get("calibration");
  const Value& offset = calibration.get("offset");
  Value result = Value::object(4);

  result.append_new("temperature", arithmetic(arithmetic(status.get("temp_current"), offset, '+'),
                                              calibration.get("scale"), '/'));

  bool heating = json::loose_equality(status.get("mode"), Value("auto")) &&
                 less(status.get("temp_current"), status.get("temp_set"));
  result.append_new("heating", Value(heating ? "heat" : "idle"));

  const Value threshold(500);
  Value high = Value::array();
  for (const Value& item : status.get("items").items())
    if (less(threshold, item.get("v"))) high.push_back(item);
  result.append_new("high", std::move(high));

  const Value ten(10);
  auto items = status.get("items").items();
  Value scaled = Value::array(items.size());
  for (const Value& item : items)
    scaled.push_back(arithmetic(
        arithmetic(arithmetic(item.get("v"), offset, '+'), calibration.get("factor"), '*'), ten, '/'));
  result.append_new("scaled", std::move(scaled));
  return result;
}

struct Evaluation {
  orvo::Result<Value> result;
  std::uint32_t operations;
};

Evaluation evaluate(const Value& expression, const Value* status, const Value& functions = fixture().functions) {
  expr::Context ctx(&functions);
  if (status != nullptr) ctx.bind_ref("status", *status);
  auto result = expr::evaluate(expression, ctx);
  return {std::move(result), expr::evaluation_budget - ctx.budget};
}

// --- the worst case ---------------------------------------------------------------

// "map" over a "range" of n with a literal body: n + 2 operation evaluations.
std::string budget_rule(std::uint32_t n) {
  return R"({"op":"map","args":[{"op":"range","args":[)" + std::to_string(n) +
         R"(]}],"do":{"op":"literal","value":0}})";
}
constexpr std::uint32_t budget_full = expr::evaluation_budget - 2;  // exactly the whole budget
constexpr std::uint32_t budget_over = budget_full + 1;              // one evaluation too many

const Value& budget_full_rule() {
  static const Value v = parse(budget_rule(budget_full));
  return v;
}
const Value& budget_over_rule() {
  static const Value v = parse(budget_rule(budget_over));
  return v;
}

// A pack whose "switch" entity has one state field holding the rule.
std::string pack_with_field(const std::string& rule) {
  return R"({"version":1,"platforms":{},"entities":{"switch":{"state":{"fields":{"zeros":)" + rule +
         R"(}}}},"unused":{"role":"x","variants":[]},"templates":{},"functions":{},"quirks":{},"units":{},)"
         R"("host_units":{},"maps":{},"features":{},"constants":{},"cover_defaults":{},"cover_switches":{},)"
         R"("motion_defaults":{},"motion_property":{},"strategies":[]})";
}

std::string read_request(std::string_view rules_id) {
  return R"({"op":"read","rules_id":")" + std::string(rules_id) +
         R"(","plan":{"platform":"switch","key":"main","identity":{},"roles":{"switch":{"code":"switch_1","kind":"Boolean","spec":{},"report_type":null}},"depends_on":["switch_1"],"slot_kind":null,"update_all":false,"config":{}},"status":{"switch_1":true},"total":0})";
}

const std::string& budget_full_request() {
  static const std::string text = read_request("bench_budget_full");
  return text;
}
const std::string& budget_over_request() {
  static const std::string text = read_request("bench_budget_over");
  return text;
}

std::string budget_full_response() {
  std::string text = R"({"ok":true,"value":{"zeros":[)";
  for (std::uint32_t i = 0; i < budget_full; ++i) text += i == 0 ? "0" : ",0";
  return text + "]}}";
}
constexpr std::string_view budget_over_response = R"({"ok":false,"error":"rule evaluation limit exceeded"})";

// --- checks -------------------------------------------------------------------------

void prepare() {
  const Fixture& f = fixture();
  Evaluation e = evaluate(f.rule, &f.status);
  if (!e.result) check_failed("the rule fails: " + e.result.message());
  std::string ours = json::write(*e.result);
  if (ours != json::write(rule_in_cpp(f.status)))
    check_failed("the rule and its C++ form differ: " + ours.substr(0, 300));
  if (e.operations != rule_operations)
    check_failed("the rule evaluated " + std::to_string(e.operations) + " operations, expected " +
                 std::to_string(rule_operations));
  {
    expr::UsingCode using_code(&f.code);
    Evaluation compiled = evaluate(f.pack.get("rule"), &f.status, f.pack.get("functions"));
    if (!compiled.result || json::write(*compiled.result) != ours || compiled.operations != rule_operations)
      check_failed("the rule compiled with its pack gives another result or count");
  }
  // Both lists hold something: neither loop can be skipped.
  std::size_t high = e.result->get("high").size();
  if (high == 0 || high == item_count || e.result->get("scaled").size() != item_count)
    check_failed("the rule's lists are not what the status gives");

  Evaluation full = evaluate(budget_full_rule(), nullptr);
  if (!full.result || full.result->size() != budget_full || full.operations != expr::evaluation_budget)
    check_failed("the full-budget rule does not spend exactly the budget");
  Evaluation over = evaluate(budget_over_rule(), nullptr);
  if (over.result || over.result.message() != "rule evaluation limit exceeded")
    check_failed("the over-budget rule does not end in the evaluation limit");

  expect(R"({"op":"install_rules","rules_id":"bench_budget_full","rules":)" +
             pack_with_field(budget_rule(budget_full)) + "}",
         R"({"ok":true,"value":true})", "install of the full-budget pack");
  expect(R"({"op":"install_rules","rules_id":"bench_budget_over","rules":)" +
             pack_with_field(budget_rule(budget_over)) + "}",
         R"({"ok":true,"value":true})", "install of the over-budget pack");
  expect(budget_full_request(), budget_full_response(), "read of the full-budget field");
  expect(budget_over_request(), budget_over_response, "read of the over-budget field");
}

// --- benchmarks ---------------------------------------------------------------------

void set_operations(benchmark::State& state, std::uint32_t operations) {
  state.counters["ops"] = static_cast<double>(operations);
  // Seconds per operation evaluation, shown with its SI prefix (n for ns).
  state.counters["per_op"] =
      benchmark::Counter(static_cast<double>(operations),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_expr_rule(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    expr::Context ctx(&f.functions);
    ctx.bind_ref("status", f.status);
    auto r = expr::evaluate(f.rule, ctx);
    benchmark::DoNotOptimize(r);
  }
  set_operations(state, rule_operations);
}

// The same rule as the expressions of a registered pack run: from the code
// compiled when the pack was installed.
void BM_expr_rule_compiled(benchmark::State& state) {
  const Fixture& f = fixture();
  expr::UsingCode using_code(&f.code);
  for (auto _ : state) {
    expr::Context ctx(&f.pack.get("functions"));
    ctx.bind_ref("status", f.status);
    auto r = expr::evaluate(f.pack.get("rule"), ctx);
    benchmark::DoNotOptimize(r);
  }
  set_operations(state, rule_operations);
}

void BM_cpp_rule(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    Value r = rule_in_cpp(f.status);
    benchmark::DoNotOptimize(r);
  }
  set_operations(state, rule_operations);
}

void run_budget_rule(benchmark::State& state, const Value& rule) {
  for (auto _ : state) {
    expr::Context ctx(&fixture().functions);
    auto r = expr::evaluate(rule, ctx);
    benchmark::DoNotOptimize(r);
  }
  set_operations(state, expr::evaluation_budget);
}

void BM_expr_budget_full(benchmark::State& state) { run_budget_rule(state, budget_full_rule()); }
void BM_expr_budget_over(benchmark::State& state) { run_budget_rule(state, budget_over_rule()); }

void run_request(benchmark::State& state, const std::string& request) {
  const char* text = request.c_str();
  for (auto _ : state) {
    char* response = orvo_engine_eval(text);
    benchmark::DoNotOptimize(response);
    orvo_engine_free(response);
  }
  set_operations(state, expr::evaluation_budget);
}

void BM_read_budget_full(benchmark::State& state) { run_request(state, budget_full_request()); }
void BM_read_budget_over(benchmark::State& state) { run_request(state, budget_over_request()); }

BENCHMARK(BM_expr_rule)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_expr_rule_compiled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cpp_rule)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_expr_budget_full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_expr_budget_over)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_budget_full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_budget_over)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  prepare();
  return orvo::bench::run_benchmarks(argc, argv);
}
