// Writes the requests of the case tables into seed folders, one file each,
// sorted by the fuzz target that takes them:
//   any/       every request text as it is sent (eval_fuzz)
//   pipeline/  requests without "op"
//   rules/     install_rules, merge_rules, and inline packs that the schema
//              refuses
//   plans/     classify, unused, read, write, on_update
//   adapter/   adapter_create, adapter_read, adapter_write, strategy_read,
//              strategy_write, merge
//   quirks/    device_info, quirk_schema, status_quirk
//   driver/    create, handle, carry, settings, check, and host sessions:
//              {"create": request, "handles": [{"now", "input"}, ...]}
//   expr/      the expressions that the expression table fills into its
//              requests (expr_fuzz)
// The tables are replayed through the engine, so that the drivers and plans
// that later steps pass on are the ones the engine made. A request that
// names a pack installed earlier in the tables carries that pack inline, so
// that it resolves in a fuzzer's fresh process too.
//   seed_corpus OUTPUT_DIR CASES...
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "lib/engine.h"
#include "support/case_table.h"

namespace {

using orvo::json::Value;
namespace cases = orvo::cases;

const std::map<std::string, std::string> family_of_op = {
    {"install_rules", "rules"},
    {"merge_rules", "rules"},
    {"classify", "plans"},
    {"unused", "plans"},
    {"read", "plans"},
    {"write", "plans"},
    {"on_update", "plans"},
    {"adapter_create", "adapter"},
    {"adapter_read", "adapter"},
    {"adapter_write", "adapter"},
    {"strategy_read", "adapter"},
    {"strategy_write", "adapter"},
    {"merge", "adapter"},
    {"device_info", "quirks"},
    {"quirk_schema", "quirks"},
    {"status_quirk", "quirks"},
    {"create", "driver"},
    {"handle", "driver"},
    {"carry", "driver"},
    {"settings", "driver"},
    {"check", "driver"},
};

class Seeds {
 public:
  explicit Seeds(std::filesystem::path out) : out_(std::move(out)) {}

  void add(const std::string& family, const std::string& text) {
    if (!written_[family].insert(text).second) return;
    std::filesystem::path dir = out_ / family;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / ("seed-" + std::to_string(written_[family].size())), std::ios::binary) << text;
  }

  void report() const {
    for (const auto& [family, texts] : written_)
      std::printf("%-9s %zu seeds\n", family.c_str(), texts.size());
  }

  bool empty() const { return written_.empty(); }

 private:
  std::filesystem::path out_;
  std::map<std::string, std::set<std::string>> written_;
};

bool refused_by_schema(const std::string& response) {
  auto parsed = orvo::json::read(response);
  if (!parsed) return false;
  std::string_view error = parsed->get("error").as_string();
  return error.starts_with("rules ") || error == "unsupported rule version";
}

// Sessions of one case: its create request and the inputs handed to the
// driver after it.
struct Session {
  Value create;
  Value handles = Value::array();
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: seed_corpus OUTPUT_DIR CASES...\n");
    return 2;
  }
  Seeds seeds(argv[1]);
  std::vector<std::string> paths(argv + 2, argv + argc);
  std::map<std::string, Value> installed;   // rules id -> pack, as the tables installed them
  std::map<std::string, Session> sessions;  // by case

  auto ask = [](const cases::Exchange& e) {
    if (e.request.null) return orvo::lib::failure_text("null input");
    return orvo::lib::evaluate(e.request.text);
  };
  auto seen = [&](const cases::Exchange& e) {
    if (e.request.null) return;
    seeds.add("any", e.request.text);
    if (const Value* with = e.step->get("with").find("expr")) seeds.add("expr", orvo::json::write(*with));
    auto parsed = orvo::json::read(e.request.text);
    if (!parsed) return;
    Value request = std::move(parsed).value();
    if (!request.is_object() || !request.contains("op")) {
      seeds.add("pipeline", e.request.text);
      return;
    }
    std::string op(request.get("op").as_string());
    const Value& id = request.get("rules_id");
    if (op == "install_rules" && e.response == R"({"ok":true,"value":true})")
      installed[std::string(id.as_string())] = request.get("rules");
    if (request.get("rules").is_null() && id.is_string() && op != "install_rules") {
      if (auto pack = installed.find(std::string(id.as_string())); pack != installed.end())
        request.set("rules", pack->second);
    }
    std::string text = orvo::json::write(request);
    auto family = family_of_op.find(op);
    if (family != family_of_op.end()) seeds.add(family->second, text);
    if (family == family_of_op.end() || family->second != "rules") {
      if (!request.get("rules").is_null() && refused_by_schema(e.response)) seeds.add("rules", text);
    }
    if (op == "create") {
      Session& session = sessions[e.where];
      session.create = request;
      session.handles = Value::array();
    } else if (op == "handle") {
      auto session = sessions.find(e.where);
      if (session == sessions.end()) return;
      Value input = Value::object();
      input.set("now", request.get("now"));
      input.set("input", request.get("input"));
      session->second.handles.push_back(std::move(input));
    }
  };
  cases::replay(cases::table_files(paths), ask, seen);

  for (auto& [where, session] : sessions) {
    if (session.handles.empty()) continue;
    Value seed = Value::object();
    seed.set("create", std::move(session.create));
    seed.set("handles", std::move(session.handles));
    seeds.add("driver", orvo::json::write(seed));
  }
  seeds.report();
  return seeds.empty() ? 1 : 0;
}
