// The host of host.c in C++, with the header-only wrapper
// orvo_rule_engine.hpp: the wrapper frees every response and keeps the
// stored driver, and a refused request arrives as an orvo::Error.
//
//   host_cpp PACK.json DEVICE.json OPTIONS.json INPUTS.jsonl
//
// It prints what host.c prints for the same files, except that a refused
// input shows the engine's message rather than the whole response.
//
// Build (CMake):  find_package(orvo_rule_engine CONFIG REQUIRED)
//                 target_link_libraries(host_cpp PRIVATE orvo::rule_engine)
// or by hand:     g++ -std=c++17 host.cpp -Iinclude bin/liborvo_rule_engine.so
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "orvo_rule_engine.hpp"

namespace {

bool read_file(const char* path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  text = content.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: host_cpp PACK.json DEVICE.json OPTIONS.json INPUTS.jsonl\n");
    return 2;
  }
  std::string pack, device, options, inputs;
  if (!read_file(argv[1], pack) || !read_file(argv[2], device) || !read_file(argv[3], options) ||
      !read_file(argv[4], inputs)) {
    std::fprintf(stderr, "host_cpp: cannot read an input file\n");
    return 1;
  }

  orvo::Engine engine;
  {
    // The Response frees its text when it goes out of scope.
    orvo::Response installed = engine.eval("{\"op\":\"install_rules\",\"rules_id\":\"home\",\"rules\":" + pack + "}");
    std::printf("install_rules: %.*s\n", static_cast<int>(installed.text().size()), installed.text().data());
    if (!installed.ok()) return 1;
  }

  int status = 0;
  try {
    orvo::Driver driver = engine.create_driver("home", device, options);
    std::printf("create: driver of %u bytes, warnings %s\n", static_cast<unsigned>(driver.stored().size()),
                driver.warnings().c_str());

    long now = 0;
    std::istringstream lines(inputs);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      ++now;
      std::printf("> %s\n", line.c_str());
      try {
        std::string outputs = driver.handle(line, static_cast<double>(now));
        std::printf("  %s\n", outputs.c_str());
      } catch (const orvo::Error& refused) {
        // The driver keeps what it stored.
        std::printf("  refused: %s\n", refused.what());
        status = 1;
      }
    }
  } catch (const orvo::Error& refused) {
    std::printf("create: %s\n", refused.what());
    return 1;
  }
  return status;
}
