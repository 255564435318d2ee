// orvo: the command-line host of the rule engine, for rule-pack authors and
// scripts. The engine is linked in; requests go through its public C
// interface, exactly as a host sends them.
//
//   orvo eval [--pretty] [-e] [FILE]      one request per line, one response per line
//   orvo check PACK.json                  validate a pack, say it is valid with its fingerprint
//   orvo merge [--tolerant] [--pretty] BASE.json LAYER.json...
//                                         layer packs, print the merged pack
//   orvo classify [--pretty] [--pack PACK.json] DEVICE.json
//                                         print the entity plans of a device
//   orvo session [--options OPTIONS.json] [--record FILE] [--jsonl] [PACK.json] DEVICE.json [INPUTS.jsonl]
//                                         run one device as a host does, print its outputs
//   orvo help [COMMAND], orvo COMMAND --help, orvo --version
//
// Output is exact for scripts by default (compact JSON, one value a line);
// --pretty indents JSON for people, and a session prints readable lines
// unless --jsonl asks for the records themselves.
//
// Exit status: 0 on success, 1 when the engine refused (check, merge,
// classify, and the pack or the device of a session; with eval -e, any
// request) or a file cannot be read or written, 2 on a usage error (an
// unknown option is named). A session, like eval without -e, succeeds when
// every input was answered, whatever the answers.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "json/functions.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "rules/fingerprint.h"
#include "commands.h"
#include "orvo_rule_engine.h"

namespace {

// One subcommand: its synopsis and what it does, for "orvo --help" and
// "orvo help COMMAND".
struct Command {
  const char* name;
  const char* synopsis;
  const char* description;
};

const Command commands[] = {
    {"eval", "orvo eval [--pretty] [-e] [FILE]",
     "Answers one JSON request per line of FILE (or standard input), writing\n"
     "one JSON response per line to standard output, exactly as the engine\n"
     "returns it. Blank lines and lines starting with '#' are skipped. With\n"
     "--pretty each response is indented for reading instead. A refused\n"
     "request is also named on standard error by its file and line\n"
     "(FILE:LINE: message). With -e (--exit-status) the exit status is 1 when\n"
     "any request was refused.\n"},
    {"check", "orvo check PACK.json",
     "Validates a rule pack as the engine does for an inline pack and says\n"
     "so with its fingerprint (PACK.json: valid, fingerprint HEX), or prints\n"
     "the reason it is refused on standard error.\n"},
    {"merge", "orvo merge [--tolerant] [--pretty] BASE.json [LAYER.json...]",
     "Applies the layers to the base pack in order and prints the merged pack\n"
     "(compact, or indented with --pretty). Each layer is named by its file\n"
     "name in messages. With --tolerant, a layer that would make the pack\n"
     "invalid is left out with a warning on standard error.\n"},
    {"classify", "orvo classify [--pretty] [--pack PACK.json] DEVICE.json",
     "Compiles the device document into entity plans with the rule pack (the\n"
     "standard pack without --pack) and prints one plan per line (indented,\n"
     "with a blank line between plans, with --pretty).\n"},
    {"session", "orvo session [--options OPTIONS.json] [--record FILE] [--jsonl] [PACK.json] DEVICE.json [INPUTS.jsonl]",
     "Runs one device as a host does: installs the pack under the file's stem\n"
     "(the standard pack when the first file is no rule pack),\n"
     "creates the driver with OPTIONS (default {}), then hands it each input\n"
     "record of INPUTS (or standard input), one JSON object per line, carrying\n"
     "the driver from call to call. Prints each input after '>' and its output\n"
     "records one per line for people; with --jsonl, prints instead every\n"
     "output record as one compact JSON line, and a refused input as the\n"
     "engine's response line, for scripts. An input's member \"now\" (seconds)\n"
     "sets the host clock and is not sent; otherwise the clock, starting at 0,\n"
     "advances by 1 per input. With --record, every request sent is also\n"
     "written to FILE, one per line, for orvo eval to replay; a FILE named\n"
     "NAME.test.jsonl gets instead a test file for orvo test, pinning the\n"
     "outputs of this session.\n"},
    {"lint", "orvo lint [--json] [--strict] [--options OPTIONS.json] PACK.json [DEVICE.json...]",
     "Checks a rule pack for mistakes the engine accepts silently or reports\n"
     "only at run time: unknown ops, statements, templates, functions, types\n"
     "and actions, unreachable variants, paths that never lead to a value,\n"
     "unused definitions, and the schema. With devices, also classifies each\n"
     "one and reports entities that bind nothing and data points no entity\n"
     "uses; with OPTIONS (of create), also dp ids of its dpmap that name a\n"
     "code the device lacks, and reported data points no dp id maps. Prints\n"
     "one finding a line, FILE:LINE:COLUMN: error|warning:\n"
     "MESSAGE (at JSON-POINTER); with --json, one JSON object a line with the\n"
     "members file, line, column, pointer, severity and message. Exit status\n"
     "1 when there is an error (with --strict, also a warning).\n"},
    {"expr",
     "orvo expr [--pack PACK] [--plan PLAN] [--status STATUS] [--var NAME=JSON]... [--trace] [--program] "
     "(EXPRESSION | --file FILE)",
     "Evaluates one expression with the engine's own evaluator and limits and\n"
     "prints its value (or the error, and the operation that raised it, on\n"
     "standard error). PACK gives the functions and the variable rules; STATUS\n"
     "the variable status; with PLAN (a plan as classify prints it) the\n"
     "expression sees what an entity's state field sees (rules, entity,\n"
     "status, key, identity, config, roles, values, total and the state's\n"
     "bindings), so it gives what a read request gives. Each --var binds one\n"
     "more variable. PACK, PLAN and STATUS are files or inline JSON. With\n"
     "--trace, prints first each operation evaluated, indented by depth,\n"
     "with its value and the budget left. With --program, runs a program of\n"
     "rule statements (set, emit, timer, send) and prints its state and\n"
     "outputs.\n"},
    {"init", "orvo init [--full] [FOLDER]",
     "Writes a small valid rule pack to start from, pack.json (a wall switch:\n"
     "one platform, one entity with its variant, state, actions and layout),\n"
     "into FOLDER (default the current folder). With --full, also a device\n"
     "(device.json), its create options (options.json) and a test of the\n"
     "three (pack.test.jsonl) for orvo test. Existing files are never\n"
     "overwritten.\n"},
    {"schema", "orvo schema [NAME]",
     "Prints the JSON Schema (2020-12) named NAME: rule-pack, device, options\n"
     "(of create) or input (an input record), with descriptions for editors;\n"
     "without NAME, lists the names. The same files are installed under\n"
     "share/orvo/schemas.\n"},
    {"test", "orvo test [--update] [PATH...]",
     "Runs golden-file tests: each NAME.test.jsonl file (PATH is a file, or a\n"
     "folder searched for them; default the current folder) names a rule pack,\n"
     "a device and options on its first line, then one input a line with the\n"
     "outputs expected (\"outputs\", \"values\", \"sent\", \"rejects\", \"timers\" or\n"
     "\"error\"). Each file runs as a host runs the device; every difference\n"
     "is printed as a diff (- expected, + got). Prints PASS or FAIL per file\n"
     "and a count.\n"
     "With --update, rewrites the expectations from what the engine answers\n"
     "now. Exit status 1 when a test fails. The format is in\n"
     "docs/rule-packs.md, chapter \"Checking and testing a pack\".\n"},
};

const char general_help[] =
    "orvo: the command-line host of the rule engine.\n"
    "Run 'orvo help COMMAND' (or 'orvo COMMAND --help') for one command,\n"
    "'orvo --version' for the engine's release.\n"
    "Exit status: 0 on success, 1 when the engine refused or a file cannot be\n"
    "read or written, 2 on a usage error.\n";

void print_usage(std::FILE* out) {
  std::fputs("usage:", out);
  bool first = true;
  for (const Command& c : commands) {
    std::fprintf(out, "%s%s\n", first ? " " : "       ", c.synopsis);
    first = false;
  }
}

const Command* find_command(const char* name) {
  for (const Command& c : commands)
    if (std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

void print_help(const Command& c) { std::printf("usage: %s\n\n%s", c.synopsis, c.description); }

bool is_help(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

// An argument that looks like an option ("-" alone names standard input).
bool is_option(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

// Names the first argument left that looks like an option, once a command
// has taken the options it knows; whether there was one. The caller then
// answers with the usage (exit status 2).
bool unknown_option(const std::vector<const char*>& args) {
  for (const char* arg : args) {
    if (is_option(arg)) {
      std::fprintf(stderr, "orvo: unknown option %s\n", arg);
      return true;
    }
  }
  return false;
}

using orvo::json::Value;

// Sends one request and returns the parsed response envelope.
Value ask(const Value& request) {
  std::string text = orvo::json::write(request);
  char* response = orvo_engine_eval(text.c_str());
  Value envelope = std::move(orvo::json::read(response).value());
  orvo_engine_free(response);
  return envelope;
}

// A string as itself, anything else as its compact text.
std::string text_of(const Value& v) {
  return v.is_string() ? std::string(v.as_string()) : orvo::json::write(v);
}

// The JSON text indented by two spaces a level, for people. Values come
// from parsed texts, whose nesting the reader limits.
void append_pretty(const Value& v, int depth, std::string& out) {
  const bool array = v.is_array();
  if ((!array && !v.is_object()) || v.empty()) {
    out += orvo::json::write(v);
    return;
  }
  const std::string indent(static_cast<std::size_t>(depth + 1) * 2, ' ');
  out += array ? '[' : '{';
  bool first = true;
  auto next = [&] {
    out += first ? "\n" : ",\n";
    first = false;
    out += indent;
  };
  if (array) {
    for (const Value& item : v.items()) {
      next();
      append_pretty(item, depth + 1, out);
    }
  } else {
    for (const auto& member : v.members()) {
      next();
      out += orvo::json::write(Value(member.key())) + ": ";
      append_pretty(member.value, depth + 1, out);
    }
  }
  out += '\n' + std::string(static_cast<std::size_t>(depth) * 2, ' ') + (array ? ']' : '}');
}

std::string pretty(const Value& v) {
  std::string out;
  append_pretty(v, 0, out);
  return out;
}

// Takes the flag out of the arguments; whether it was there.
bool take_flag(std::vector<const char*>& args, const char* flag) {
  for (auto it = args.begin(); it != args.end(); ++it) {
    if (std::strcmp(*it, flag) == 0) {
      args.erase(it);
      return true;
    }
  }
  return false;
}

bool read_file(const char* path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "orvo: cannot read %s: %s\n", path, std::strerror(errno));
    return false;
  }
  std::ostringstream content;
  content << file.rdbuf();
  text = content.str();
  return true;
}

bool read_json_file(const char* path, Value& value) {
  std::string text;
  if (!read_file(path, text)) return false;
  auto parsed = orvo::json::read(text);
  if (!parsed) {
    std::fprintf(stderr, "orvo: %s: %s\n", path, parsed.message().c_str());
    return false;
  }
  value = std::move(parsed).value();
  return true;
}

// The standard rule pack, for commands that name no pack: $ORVO_STANDARD_PACK,
// else the pack installed beside this program (share/orvo_rule_engine/packs
// next to its bin folder), else the one of the source tree it was built from.
std::string program_dir;

std::string standard_pack_path() {
  namespace fs = std::filesystem;
  if (const char* chosen = std::getenv("ORVO_STANDARD_PACK"); chosen != nullptr && *chosen != '\0') return chosen;
  std::error_code error;
  if (!program_dir.empty()) {
    fs::path installed = fs::path(program_dir) / ".." / "share" / "orvo_rule_engine" / "packs" / "standard.json";
    if (fs::exists(installed, error)) return installed.string();
  }
  return ORVO_STANDARD_PACK_SOURCE;
}

// A rule pack, as opposed to a device document: an object with a version and platforms.
bool is_rule_pack(const Value& value) {
  return value.is_object() && value.find("version") != nullptr && value.find("platforms") != nullptr;
}

// Answers each request line of `in`. The response goes to standard output
// as the engine wrote it; a refusal is also named on standard error by the
// file's line, since the engine's own position ("at line 1 column 8") is
// inside that one request. Returns whether any request was refused, or -1
// when the input could not be read.
int eval(std::istream& in, const std::string& name, bool indent) {
  std::string line;
  std::size_t line_number = 0;
  bool refused = false;
  while (std::getline(in, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    char* response = orvo_engine_eval(line.c_str());
    // The engine writes "ok" first: a success is told by its first bytes,
    // and only a refusal (or --pretty) is read back.
    const bool ok = std::strncmp(response, "{\"ok\":true", 10) == 0;
    Value envelope;
    if (indent || !ok) envelope = std::move(orvo::json::read(response).value());
    std::fputs(indent ? pretty(envelope).c_str() : response, stdout);
    std::fputc('\n', stdout);
    orvo_engine_free(response);
    if (!ok) {
      refused = true;
      std::fflush(stdout);
      std::fprintf(stderr, "%s:%zu: %s\n", name.c_str(), line_number, text_of(envelope.get("error")).c_str());
    }
  }
  std::fflush(stdout);
  if (in.bad()) {
    std::fprintf(stderr, "orvo: cannot read %s\n", name.c_str());
    return -1;
  }
  return refused ? 1 : 0;
}

int eval_command(std::vector<const char*> args) {
  const bool indent = take_flag(args, "--pretty");
  bool exit_status = take_flag(args, "-e");
  if (take_flag(args, "--exit-status")) exit_status = true;
  if (unknown_option(args) || args.size() > 1) return -1;
  int refused;
  if (args.size() == 1 && std::strcmp(args[0], "-") != 0) {
    std::ifstream file(args[0], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "orvo: cannot read %s: %s\n", args[0], std::strerror(errno));
      return 1;
    }
    refused = eval(file, args[0], indent);
  } else {
    refused = eval(std::cin, "<stdin>", indent);
  }
  if (refused < 0) return 1;
  return exit_status && refused > 0 ? 1 : 0;
}

// A pack is checked by the engine itself, as it checks every pack it is
// given: installed (in this process only), it is tested for its version,
// then against the schema, exactly as an inline pack of a request is. The
// fingerprint printed is the one that drivers made with the pack carry.
int check_command(std::vector<const char*> args) {
  if (unknown_option(args) || args.size() != 1) return -1;
  Value pack;
  if (!read_json_file(args[0], pack)) return 1;
  const std::string fingerprint = orvo::rules::fingerprint(pack);
  Value request = Value::object();
  request.set("op", "install_rules");
  request.set("rules_id", "orvo check");
  request.set("rules", std::move(pack));
  Value answer = ask(request);
  if (!answer.get("ok").as_bool()) {
    std::fprintf(stderr, "%s: %s\n", args[0], std::string(answer.get("error").as_string()).c_str());
    return 1;
  }
  std::printf("%s: valid, fingerprint %s\n", args[0], fingerprint.c_str());
  return 0;
}

int merge_command(std::vector<const char*> args) {
  const bool tolerant = take_flag(args, "--tolerant");
  const bool indent = take_flag(args, "--pretty");
  if (unknown_option(args) || args.empty()) return -1;
  Value request = Value::object();
  request.set("op", "merge_rules");
  Value base;
  if (!read_json_file(args[0], base)) return 1;
  request.set("base", std::move(base));
  request.set("tolerant", tolerant);
  Value layers = Value::array();
  for (std::size_t i = 1; i < args.size(); ++i) {
    Value content;
    if (!read_json_file(args[i], content)) return 1;
    Value layer = Value::object();
    layer.set("source", args[i]);
    layer.set("rules", std::move(content));
    layers.push_back(std::move(layer));
  }
  request.set("layers", std::move(layers));
  Value answer = ask(request);
  if (!answer.get("ok").as_bool()) {
    std::fprintf(stderr, "orvo: %s\n", std::string(answer.get("error").as_string()).c_str());
    return 1;
  }
  const Value& result = answer.get("value");
  for (const Value& warning : result.get("warnings").items())
    std::fprintf(stderr, "warning: %s\n", std::string(warning.as_string()).c_str());
  const Value& merged = result.get("rules");
  std::printf("%s\n", indent ? pretty(merged).c_str() : orvo::json::write(merged).c_str());
  return 0;
}

int classify_command(std::vector<const char*> args) {
  const bool indent = take_flag(args, "--pretty");
  const char* pack_path = nullptr;
  std::vector<const char*> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (std::strcmp(args[i], "--pack") == 0) {
      if (i + 1 >= args.size()) return -1;
      pack_path = args[++i];
    } else {
      files.push_back(args[i]);
    }
  }
  if (unknown_option(files) || files.size() != 1) return -1;
  std::string chosen = pack_path != nullptr ? pack_path : standard_pack_path();
  Value pack;
  Value device;
  if (!read_json_file(chosen.c_str(), pack) || !read_json_file(files[0], device)) return 1;
  Value request = Value::object();
  request.set("op", "classify");
  request.set("rules", std::move(pack));
  request.set("device", std::move(device));
  Value answer = ask(request);
  if (!answer.get("ok").as_bool()) {
    std::fprintf(stderr, "orvo: %s\n", std::string(answer.get("error").as_string()).c_str());
    return 1;
  }
  bool first = true;
  for (const Value& plan : answer.get("value").items()) {
    if (indent && !first) std::fputc('\n', stdout);
    first = false;
    std::printf("%s\n", indent ? pretty(plan).c_str() : orvo::json::write(plan).c_str());
  }
  return 0;
}

// A session runs one device as a host does: the pack is installed once, the
// driver that each answer returns is kept and passed back with the next
// input, and a refused call leaves the kept driver as it was.
//
// A recording is either the requests themselves, for orvo eval to replay, or,
// for a file named NAME.test.jsonl, a test file for orvo test: the header
// written by the caller, then one step a line with the outputs the engine
// gave, so that recording a session and pinning it are one step.
class Session {
 public:
  Session(std::FILE* record, bool as_test) : record_(record), as_test_(as_test) {}

  // A comment line in the recording.
  void note(const std::string& text) const {
    if (record_ != nullptr && !as_test_) std::fprintf(record_, "# %s\n", text.c_str());
  }

  // A comment or blank line of the inputs, which a test recording keeps.
  void comment(const std::string& text) const {
    if (as_test_) line(text);
  }

  // A line of the recording as it is.
  void line(const std::string& text) const {
    if (record_ != nullptr) {
      std::fputs(text.c_str(), record_);
      std::fputc('\n', record_);
    }
  }

  // One handled input as a test step: its clock, the record and what the
  // engine answered.
  void step(const Value& now, const Value& input, const Value& answer) const {
    if (record_ == nullptr || !as_test_) return;
    Value step = Value::object();
    step.set("now", now);
    step.set("input", input);
    if (answer.get("ok").as_bool())
      step.set("outputs", answer.get("value").get("outputs"));
    else
      step.set("error", answer.get("error"));
    line(orvo::json::write(step));
  }

  // Sends one request, recording its exact text, and returns the envelope.
  Value send(const Value& request) const {
    std::string text = orvo::json::write(request);
    if (record_ != nullptr && !as_test_) {
      std::fputs(text.c_str(), record_);
      std::fputc('\n', record_);
    }
    char* response = orvo_engine_eval(text.c_str());
    Value envelope = std::move(orvo::json::read(response).value());
    orvo_engine_free(response);
    return envelope;
  }

 private:
  std::FILE* record_;
  bool as_test_;
};

std::string describe_input(const Value& input) {
  std::string type = text_of(input.get("type"));
  if (type == "message")
    return "message " + text_of(input.get("channel")) + " " + orvo::json::write(input.get("json"));
  if (type == "command")
    return "command " + text_of(input.get("prop")) + " = " + orvo::json::write(input.get("value"));
  if (type == "timer") return "timer " + text_of(input.get("name"));
  if (type == "connected" || type == "disconnected") return type;
  if (type == "describe") {
    const Value& seed = input.get("seed");
    if (!seed.is_array()) return "describe";
    return "describe, then " + std::to_string(seed.size()) +
           (seed.size() == 1 ? " seed record" : " seed records");
  }
  return orvo::json::write(input);
}

// The description in one line: the device, its kind and each property with
// its type, marked rw when the host may write it.
std::string describe_summary(const Value& desc) {
  std::string line = text_of(desc.get("id"));
  if (desc.contains("kind")) line += " " + text_of(desc.get("kind"));
  line += ":";
  bool first = true;
  for (const auto& member : desc.get("props").members()) {
    line += first ? " " : ", ";
    first = false;
    line += std::string(member.key()) + " (" + text_of(member.value.get("type"));
    if (orvo::json::truthiness(member.value.get("rw"))) line += ", rw";
    line += ")";
  }
  return line;
}

std::string format_output(const Value& record) {
  std::string type = text_of(record.get("type"));
  if (type == "describe") return "describe  " + describe_summary(record.get("desc"));
  if (type == "value")
    return "value  " + text_of(record.get("prop")) + " = " + orvo::json::write(record.get("value"));
  if (type == "absent") return "absent  " + text_of(record.get("prop"));
  if (type == "event")
    return "event  " + text_of(record.get("prop")) + " " + orvo::json::write(record.get("kind"));
  if (type == "set_timer")
    return "set_timer  " + text_of(record.get("name")) + " after " + orvo::json::write(record.get("after"));
  if (type == "cancel_timer") return "cancel_timer  " + text_of(record.get("name"));
  if (type == "reject") {
    // The code once: a reason that repeats it ("unsupported: no dp for
    // command") is shown without it.
    std::string code = text_of(record.get("code"));
    std::string reason = text_of(record.get("reason"));
    if (reason.compare(0, code.size() + 2, code + ": ") == 0) reason.erase(0, code.size() + 2);
    std::string line = "reject  " + text_of(record.get("prop")) + " " + code;
    if (!reason.empty() && reason != code) line += ": " + reason;
    return line;
  }
  if (type == "settings_changed") return "settings_changed  " + orvo::json::write(record.get("block"));
  if (type == "send_message")
    return "send_message  " + text_of(record.get("channel")) + " " + orvo::json::write(record.get("json"));
  return orvo::json::write(record);
}

// Installs the pack, creates the driver and hands it the inputs. Returns the
// exit status.
int run_session(const Session& session, const std::string& rules_id, Value pack, Value device, Value options,
                std::istream& inputs, const std::string& inputs_name, bool jsonl) {
  Value install = Value::object();
  install.set("op", "install_rules");
  install.set("rules_id", rules_id);
  install.set("rules", pack);
  session.note("install the rule pack under \"" + rules_id + "\"");
  Value answer = session.send(install);
  if (!answer.get("ok").as_bool()) {
    std::fprintf(stderr, "orvo: rule pack: %s\n", text_of(answer.get("error")).c_str());
    return 1;
  }

  Value create = Value::object();
  create.set("op", "create");
  create.set("rules_id", rules_id);
  create.set("device", std::move(device));
  create.set("options", std::move(options));
  session.note("create the driver");
  answer = session.send(create);
  if (!answer.get("ok").as_bool()) {
    std::fprintf(stderr, "orvo: create: %s\n", text_of(answer.get("error")).c_str());
    orvo::cli::explain_rule_error(pack, Value(), text_of(answer.get("error")), "create");
    return 1;
  }
  Value driver = answer.get("value").get("driver");
  const Value& descriptor = driver.get("assembly").get("descriptor");
  std::size_t plans = driver.get("plans").size();
  std::size_t props = descriptor.get("props").size();
  if (!jsonl)
    std::printf("create  %s with rules \"%s\": %zu %s, %zu %s\n", text_of(descriptor.get("id")).c_str(),
                rules_id.c_str(), plans, plans == 1 ? "plan" : "plans", props,
                props == 1 ? "property" : "properties");
  for (const Value& warning : answer.get("value").get("warnings").items()) {
    if (jsonl)
      std::fprintf(stderr, "warning: %s\n", text_of(warning).c_str());
    else
      std::printf("  warning  %s\n", text_of(warning).c_str());
  }

  double clock = 0;
  std::string line;
  std::size_t line_number = 0;
  while (std::getline(inputs, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') {
      session.comment(line);
      continue;
    }
    auto parsed = orvo::json::read(line);
    if (!parsed) {
      std::fprintf(stderr, "orvo: %s:%zu: %s\n", inputs_name.c_str(), line_number, parsed.message().c_str());
      return 1;
    }
    // "now" belongs to the host, not to the record: it is taken out (the
    // other members keep their order) and sent as the request's "now".
    Value input = std::move(parsed).value();
    Value now;
    if (const Value* given = input.find("now")) {
      now = *given;
      if (now.is_number()) clock = now.number_as_double();
      Value rest = Value::object(input.size());
      for (const auto& member : input.members())
        if (member.key() != "now") rest.append_new(member.key(), member.value);
      input = std::move(rest);
    } else {
      clock += 1;
      now = orvo::json::number_from_double(clock);  // whole seconds as an integer
    }

    std::string what = "[t=" + orvo::json::write(now) + "] " + describe_input(input);
    if (!jsonl) std::printf("> %s\n", what.c_str());
    session.note(what);
    Value handle = Value::object();
    handle.set("op", "handle");
    handle.set("rules_id", rules_id);
    handle.set("driver", driver);
    handle.set("now", std::move(now));
    handle.set("input", std::move(input));
    std::string where = inputs_name + ":" + std::to_string(line_number);
    orvo::cli::warn_input(where, handle.get("input"), driver);
    answer = session.send(handle);
    session.step(handle.get("now"), handle.get("input"), answer);
    if (!answer.get("ok").as_bool()) {
      orvo::cli::explain_rule_error(pack, driver, text_of(answer.get("error")), where);
      if (jsonl)
        std::printf("%s\n", orvo::json::write(answer).c_str());
      else
        std::printf("  error  %s\n", text_of(answer.get("error")).c_str());
      continue;
    }
    Value& result = *answer.find("value");
    driver = std::move(*result.find("driver"));
    for (const Value& record : result.get("outputs").items()) {
      if (jsonl)
        std::printf("%s\n", orvo::json::write(record).c_str());
      else
        std::printf("  %s\n", format_output(record).c_str());
    }
  }
  if (inputs.bad()) {
    std::fprintf(stderr, "orvo: cannot read %s\n", inputs_name.c_str());
    return 1;
  }
  return 0;
}

int session_command(std::vector<const char*> args) {
  const bool jsonl = take_flag(args, "--jsonl");
  const char* options_path = nullptr;
  const char* record_path = nullptr;
  std::vector<const char*> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    bool options_flag = std::strcmp(args[i], "--options") == 0;
    if (options_flag || std::strcmp(args[i], "--record") == 0) {
      if (i + 1 >= args.size()) return -1;
      if (options_flag)
        options_path = args[++i];
      else
        record_path = args[++i];
    } else {
      files.push_back(args[i]);
    }
  }
  if (unknown_option(files) || files.empty() || files.size() > 3) return -1;

  Value pack;
  Value device;
  Value options = Value::object();
  if (!read_json_file(files[0], pack)) return 1;
  std::string standard;
  if (!is_rule_pack(pack)) {
    // No pack named: the first file is the device, and the standard pack runs it.
    if (files.size() > 2) return -1;
    standard = standard_pack_path();
    files.insert(files.begin(), standard.c_str());
    if (!read_json_file(files[0], pack)) return 1;
  }
  if (files.size() < 2) return -1;
  if (!read_json_file(files[1], device)) return 1;
  orvo::cli::warn_device(files[1], device);
  if (options_path != nullptr && !read_json_file(options_path, options)) return 1;
  std::ifstream input_file;
  std::string inputs_name = "<stdin>";
  if (files.size() == 3 && std::strcmp(files[2], "-") != 0) {
    input_file.open(files[2], std::ios::binary);
    if (!input_file) {
      std::fprintf(stderr, "orvo: cannot read %s: %s\n", files[2], std::strerror(errno));
      return 1;
    }
    inputs_name = files[2];
  }
  std::istream& inputs = input_file.is_open() ? static_cast<std::istream&>(input_file) : std::cin;

  std::FILE* record = nullptr;
  if (record_path != nullptr) {
    record = std::fopen(record_path, "wb");
    if (record == nullptr) {
      std::fprintf(stderr, "orvo: cannot write %s: %s\n", record_path, std::strerror(errno));
      return 1;
    }
  }

  // The pack is registered under its file's stem. The recording names files
  // by their base names only, so that it does not depend on where it was made.
  namespace fs = std::filesystem;
  std::string rules_id = fs::path(files[0]).stem().string();
  if (rules_id.empty()) rules_id = "rules";
  const bool as_test = record_path != nullptr && orvo::cli::is_test_file_name(record_path);
  Session session(record, as_test);
  std::string header = "orvo session: rules " + fs::path(files[0]).filename().string() + ", device " +
                       fs::path(files[1]).filename().string();
  if (options_path != nullptr) header += ", options " + fs::path(options_path).filename().string();
  session.note(header);
  if (as_test) {
    // The test names its files relative to its own folder, so that it runs
    // from anywhere.
    std::error_code ec;
    fs::path folder = fs::absolute(fs::path(record_path), ec).parent_path();
    auto relative = [&](const char* path) {
      fs::path r = fs::absolute(path, ec).lexically_relative(folder);
      return r.empty() ? std::string(path) : r.generic_string();
    };
    Value first = Value::object();
    first.set("test", "orvo");
    first.set("rules", relative(files[0]));
    first.set("device", relative(files[1]));
    if (options_path != nullptr) first.set("options", relative(options_path));
    session.line(orvo::json::write(first));
  }

  int status = run_session(session, rules_id, std::move(pack), std::move(device), std::move(options), inputs,
                           inputs_name, jsonl);
  std::fflush(stdout);
  if (record != nullptr) {
    bool failed = std::ferror(record) != 0;
    if (std::fclose(record) != 0) failed = true;
    if (failed) {
      std::fprintf(stderr, "orvo: cannot write %s\n", record_path);
      return 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    print_usage(stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "--version") == 0 && argc == 2) {
    std::printf("orvo %s\n", ORVO_VERSION_STRING);
    return 0;
  }
  if (is_help(argv[1]) || (std::strcmp(argv[1], "help") == 0 && argc == 2)) {
    print_usage(stdout);
    std::printf("\n%s", general_help);
    return 0;
  }
  if (std::strcmp(argv[1], "help") == 0) {
    const Command* command = argc == 3 ? find_command(argv[2]) : nullptr;
    if (command == nullptr) {
      print_usage(stderr);
      return 2;
    }
    print_help(*command);
    return 0;
  }
  const Command* command = find_command(argv[1]);
  std::vector<const char*> args(argv + 2, argv + argc);
  program_dir = std::filesystem::path(argv[0]).parent_path().string();
  if (command != nullptr && args.size() == 1 && is_help(args[0])) {
    print_help(*command);
    return 0;
  }
  int status = -1;
  if (command == nullptr && is_option(argv[1]))
    std::fprintf(stderr, "orvo: unknown option %s\n", argv[1]);
  else if (command == nullptr)
    std::fprintf(stderr, "orvo: unknown command %s\n", argv[1]);
  else if (std::strcmp(command->name, "eval") == 0) status = eval_command(args);
  else if (std::strcmp(command->name, "check") == 0) status = check_command(args);
  else if (std::strcmp(command->name, "merge") == 0) status = merge_command(args);
  else if (std::strcmp(command->name, "classify") == 0) status = classify_command(args);
  else if (std::strcmp(command->name, "session") == 0) status = session_command(args);
  else if (std::strcmp(command->name, "lint") == 0) status = orvo::cli::guarded(orvo::cli::lint_command, args);
  else if (std::strcmp(command->name, "test") == 0) status = orvo::cli::guarded(orvo::cli::test_command, args);
  else if (std::strcmp(command->name, "expr") == 0) status = orvo::cli::guarded(orvo::cli::expr_command, args);
  else if (std::strcmp(command->name, "schema") == 0) status = orvo::cli::guarded(orvo::cli::schema_command, args);
  else if (std::strcmp(command->name, "init") == 0) status = orvo::cli::guarded(orvo::cli::init_command, args);
  if (status < 0) {
    if (command != nullptr)
      std::fprintf(stderr, "usage: %s\n", command->synopsis);
    else
      print_usage(stderr);
    return 2;
  }
  return status;
}
