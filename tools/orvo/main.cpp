// orvo: the command-line host of the rule engine, for rule-pack authors and
// scripts. The engine is linked in; requests go through its public C
// interface, exactly as a host sends them.
//
//   orvo eval [FILE]                      one request per line, one response per line
//   orvo check PACK.json                  validate a pack, print its fingerprint
//   orvo merge [--tolerant] BASE.json LAYER.json...
//                                         layer packs, print the merged pack
//   orvo classify --pack PACK.json DEVICE.json
//                                         print the entity plans of a device
//
// Exit status: 0 on success, 1 when the engine refused (check, merge) or an
// input cannot be read, 2 on a usage error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "api/dispatch.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "orvo_rule_engine.h"

namespace {

const char usage[] =
    "usage: orvo eval [FILE]\n"
    "       orvo check PACK.json\n"
    "       orvo merge [--tolerant] BASE.json [LAYER.json...]\n"
    "       orvo classify --pack PACK.json DEVICE.json\n"
    "\n"
    "  eval [FILE]   answer one JSON request per line of FILE (or standard input),\n"
    "                writing one JSON response per line to standard output;\n"
    "                blank lines and lines starting with '#' are skipped\n"
    "  check PACK    validate a rule pack as the engine does for an inline pack\n"
    "                and print its fingerprint, or the reason it is refused\n"
    "  merge BASE LAYER...\n"
    "                apply the layers to the base pack in order and print the\n"
    "                merged pack; each layer is named by its file name in\n"
    "                messages; with --tolerant, a layer that would make the pack\n"
    "                invalid is left out with a warning on standard error\n"
    "  classify --pack PACK DEVICE\n"
    "                compile the device document into entity plans with the\n"
    "                rule pack and print one plan per line\n";

using orvo::json::Value;

// Sends one request and returns the parsed response envelope.
Value ask(const Value& request) {
  std::string text = orvo::json::write(request);
  char* response = orvo_engine_eval(text.c_str());
  Value envelope = std::move(orvo::json::read(response).value());
  orvo_engine_free(response);
  return envelope;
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

int eval(std::istream& in) {
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    char* response = orvo_engine_eval(line.c_str());
    std::fputs(response, stdout);
    std::fputc('\n', stdout);
    orvo_engine_free(response);
  }
  std::fflush(stdout);
  return in.bad() ? 1 : 0;
}

int eval_command(int argc, char** argv) {
  if (argc > 3) return -1;
  if (argc == 3 && std::strcmp(argv[2], "-") != 0) {
    std::ifstream file(argv[2], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "orvo: cannot read %s: %s\n", argv[2], std::strerror(errno));
      return 1;
    }
    return eval(file);
  }
  return eval(std::cin);
}

// A pack is checked exactly as an inline pack of a request is resolved: its
// version, then the schema, then its fingerprint.
int check_command(int argc, char** argv) {
  if (argc != 3) return -1;
  Value request = Value::object();
  Value pack;
  if (!read_json_file(argv[2], pack)) return 1;
  request.set("rules", std::move(pack));
  auto resolved = orvo::api::resolve_pack(request);
  if (!resolved) {
    std::fprintf(stderr, "%s: %s\n", argv[2], resolved.message().c_str());
    return 1;
  }
  std::printf("%s\n", resolved->fingerprint.c_str());
  return 0;
}

int merge_command(int argc, char** argv) {
  int first = 2;
  bool tolerant = false;
  if (argc > 2 && std::strcmp(argv[2], "--tolerant") == 0) {
    tolerant = true;
    ++first;
  }
  if (argc <= first) return -1;
  Value request = Value::object();
  request.set("op", "merge_rules");
  Value base;
  if (!read_json_file(argv[first], base)) return 1;
  request.set("base", std::move(base));
  request.set("tolerant", tolerant);
  Value layers = Value::array();
  for (int i = first + 1; i < argc; ++i) {
    Value content;
    if (!read_json_file(argv[i], content)) return 1;
    Value layer = Value::object();
    layer.set("source", argv[i]);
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
  std::printf("%s\n", orvo::json::write(result.get("rules")).c_str());
  return 0;
}

int classify_command(int argc, char** argv) {
  if (argc != 5 || std::strcmp(argv[2], "--pack") != 0) return -1;
  Value pack;
  Value device;
  if (!read_json_file(argv[3], pack) || !read_json_file(argv[4], device)) return 1;
  Value request = Value::object();
  request.set("op", "classify");
  request.set("rules", std::move(pack));
  request.set("device", std::move(device));
  Value answer = ask(request);
  if (!answer.get("ok").as_bool()) {
    std::fprintf(stderr, "orvo: %s\n", std::string(answer.get("error").as_string()).c_str());
    return 1;
  }
  for (const Value& plan : answer.get("value").items()) std::printf("%s\n", orvo::json::write(plan).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  int status = -1;
  if (argc >= 2) {
    if (std::strcmp(argv[1], "eval") == 0) status = eval_command(argc, argv);
    else if (std::strcmp(argv[1], "check") == 0) status = check_command(argc, argv);
    else if (std::strcmp(argv[1], "merge") == 0) status = merge_command(argc, argv);
    else if (std::strcmp(argv[1], "classify") == 0) status = classify_command(argc, argv);
  }
  if (status < 0) {
    std::fputs(usage, stderr);
    return 2;
  }
  return status;
}
