// orvo: the command-line host of the rule engine, for rule-pack authors and
// scripts. It talks to the engine through the public C interface only, the
// way every host does.
//
//   orvo eval [FILE]   one request per line (FILE or standard input), one
//                      response per line on standard output
//
// Blank lines and lines starting with '#' are skipped. Exit status: 0 when
// every request was answered, 1 when the input cannot be read, 2 on a usage
// error.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "orvo_rule_engine.h"

namespace {

const char usage[] =
    "usage: orvo eval [FILE]\n"
    "\n"
    "  eval [FILE]  answer one JSON request per line of FILE (or standard input),\n"
    "               writing one JSON response per line to standard output;\n"
    "               blank lines and lines starting with '#' are skipped\n";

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

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (argc < 2 || std::strcmp(argv[1], "eval") != 0 || argc > 3) {
    std::fputs(usage, stderr);
    return 2;
  }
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
