// Replays the fuzz targets' corpora through a loaded engine library, each
// input handed over exactly as its target hands it to the engine, and writes
// every response (and every result the rule-language target computes) to a
// file. Two builds replaying the same corpus must write the same bytes: the
// native library and the Windows DLL under Wine answer alike, down to number
// formatting, hashing, sorting and floating-point arithmetic.
//
//   corpus_replay LIBRARY OUTPUT [--sample N] FAMILY=DIR...
//
// FAMILY is a fuzz target's family (eval expr pipeline rules plans adapter
// quirks driver); a family may be given several folders. A family's inputs
// run in the order of their file names; with --sample N at most N of them,
// evenly spread over that order, so that a bounded run still reaches every
// part of the corpus. OUTPUT gets a line "== FAMILY/FILE" before what each
// input was answered, one response a line. A finding of a target (an
// envelope broken, an engine panic) stops the replay with the target's
// message and a non-zero status, as it stops a fuzz run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "support/engine_library.h"

// The targets' entry points, renamed when they are built into this program.
extern "C" {
int orvo_replay_eval(const std::uint8_t* data, std::size_t size);
int orvo_replay_expr(const std::uint8_t* data, std::size_t size);
int orvo_replay_pipeline(const std::uint8_t* data, std::size_t size);
int orvo_replay_rules(const std::uint8_t* data, std::size_t size);
int orvo_replay_plans(const std::uint8_t* data, std::size_t size);
int orvo_replay_adapter(const std::uint8_t* data, std::size_t size);
int orvo_replay_quirks(const std::uint8_t* data, std::size_t size);
int orvo_replay_driver(const std::uint8_t* data, std::size_t size);
}

namespace {

namespace fs = std::filesystem;
using Entry = int (*)(const std::uint8_t*, std::size_t);

// In the order the families replay: the registry that rules and drivers
// leave behind is part of what later families see, so the order is fixed.
const std::vector<std::pair<std::string, Entry>> families = {
    {"eval", orvo_replay_eval},   {"expr", orvo_replay_expr},       {"pipeline", orvo_replay_pipeline},
    {"rules", orvo_replay_rules}, {"plans", orvo_replay_plans},     {"adapter", orvo_replay_adapter},
    {"quirks", orvo_replay_quirks}, {"driver", orvo_replay_driver},
};

orvo::testing::EngineLibrary engine;
std::FILE* out = nullptr;
std::size_t answers = 0;

void record(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
}

void answer(const std::string& line) {
  ++answers;
  record(line);
}

std::string exchange(const std::string& request) {
  std::string response = engine.ask(request.c_str());
  if (response == "<null response>") response.clear();
  answer(response);
  return response;
}

int usage() {
  std::fprintf(stderr, "usage: corpus_replay LIBRARY OUTPUT [--sample N] FAMILY=DIR...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  if (!engine.load(argv[1])) {
    std::fprintf(stderr, "corpus_replay: cannot load %s\n", argv[1]);
    return 1;
  }
  std::size_t sample = 0;
  std::map<std::string, std::vector<fs::path>> inputs;
  for (int i = 3; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--sample" && i + 1 < argc) {
      sample = std::stoul(argv[++i]);
      continue;
    }
    std::size_t eq = arg.find('=');
    if (eq == std::string_view::npos) return usage();
    std::string family(arg.substr(0, eq));
    if (std::none_of(families.begin(), families.end(), [&](const auto& f) { return f.first == family; }))
      return usage();
    fs::path dir(std::string(arg.substr(eq + 1)));
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;  // a corpus not grown yet
    for (const auto& file : fs::directory_iterator(dir))
      if (file.is_regular_file()) inputs[family].push_back(file.path());
  }

  out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "corpus_replay: cannot write %s\n", argv[2]);
    return 1;
  }
  orvo::fuzz::exchange = exchange;
  orvo::fuzz::observe = answer;
  std::size_t replayed = 0;
  for (const auto& [family, entry] : families) {
    std::vector<fs::path>& files = inputs[family];
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    std::size_t step = sample == 0 || files.size() <= sample ? 1 : (files.size() + sample - 1) / sample;
    std::size_t count = 0;
    for (std::size_t i = 0; i < files.size(); i += step) {
      std::ifstream in(files[i], std::ios::binary);
      std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      record("== " + family + "/" + files[i].filename().string());
      entry(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
      ++count;
    }
    std::printf("%-9s %zu of %zu inputs\n", family.c_str(), count, files.size());
    replayed += count;
  }
  std::fclose(out);
  std::printf("replayed %zu inputs: %zu answers\n", replayed, answers);
  return replayed == 0 ? 1 : 0;
}
