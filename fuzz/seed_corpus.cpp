// Writes the request of every case of the case tables into a folder, one
// file each, as the fuzzer's seed corpus.
//   seed_corpus OUTPUT_DIR CASES_DIR...
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "json/reader.h"
#include "json/writer.h"

namespace {

void write_seed(const std::filesystem::path& dir, int& count, const std::string& text) {
  std::ofstream out(dir / ("seed-" + std::to_string(count++)), std::ios::binary);
  out << text;
}

void seeds_of(const orvo::json::Value& step, const std::filesystem::path& dir, int& count) {
  if (const auto* r = step.find("request")) write_seed(dir, count, orvo::json::write(*r));
  if (const auto* t = step.find("text")) write_seed(dir, count, std::string(t->as_string()));
  for (const auto& s : step.get("steps").items()) seeds_of(s, dir, count);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: seed_corpus OUTPUT_DIR CASES_DIR...\n");
    return 2;
  }
  std::filesystem::path out(argv[1]);
  std::filesystem::create_directories(out);
  int count = 0;
  for (int i = 2; i < argc; ++i) {
    for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
      if (entry.path().extension() != ".jsonl") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string line;
      while (std::getline(in, line)) {
        auto parsed = orvo::json::read(line);
        if (parsed.ok()) seeds_of(*parsed, out, count);
      }
    }
  }
  std::printf("%d seeds\n", count);
  return count > 0 ? 0 : 1;
}
