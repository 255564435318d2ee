// Peak heap of the largest realistic requests and of the largest sizes of
// the scale benchmarks, as a multiple of the request's size: the heap in use
// at the highest point during orvo_engine_eval, the response text included,
// less what was in use before the call. Every C heap function of the
// process is counted here (glibc), the engine's included.
//
// A check as well: it fails when a request of at least a megabyte needs
// more than `limit` times its size.
//   peak_memory [LIMIT]     (default 10)
#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "big_requests.h"
#include "json/reader.h"
#include "orvo_rule_engine.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

// One thread only: the program makes none.
std::size_t in_use = 0;
std::size_t peak = 0;

void* counted(void* block) {
  if (block != nullptr) {
    in_use += malloc_usable_size(block);
    if (in_use > peak) peak = in_use;
  }
  return block;
}

void uncount(void* block) {
  if (block != nullptr) in_use -= malloc_usable_size(block);
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) { return counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return counted(__libc_calloc(count, size)); }
void* realloc(void* block, std::size_t size) {
  std::size_t before = block == nullptr ? 0 : malloc_usable_size(block);
  void* grown = __libc_realloc(block, size);
  if (grown == nullptr) return nullptr;
  in_use -= before;
  return counted(grown);
}
void free(void* block) {
  uncount(block);
  __libc_free(block);
}
void* memalign(std::size_t alignment, std::size_t size) { return counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return counted(__libc_memalign(alignment, size));
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* block = counted(__libc_memalign(alignment, size));
  if (block == nullptr) return 12;  // ENOMEM
  *out = block;
  return 0;
}
}

namespace {

struct Measure {
  std::size_t extra = 0;  // peak heap during the call, less the heap before it
  std::string response;
};

Measure measure(const std::string& request) {
  std::size_t before = in_use;
  peak = in_use;
  char* response = orvo_engine_eval(request.c_str());
  Measure m{peak - before, response};
  orvo_engine_free(response);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const double limit = argc > 1 ? std::atof(argv[1]) : 10.0;
  using namespace orvo::bench;

  // The embedded schema is parsed on first use and kept: not part of any
  // request's figure.
  measure(pack_quirks_request(1));

  struct Case {
    std::string name;
    std::string request;
  };
  std::vector<Case> cases;
  // A pack of about a megabyte inline: its quirks, then its entities.
  cases.push_back({"quirk_schema, 1 MB pack of 5600 quirks", pack_quirks_request(5600)});
  cases.push_back({"classify, 1 MB pack of 800 entities", classify_request(800)});
  // A driver of 50 entities: its creation, then a report for all of them.
  cases.push_back({"create, 50 entities", create_request(50)});
  {
    auto made = orvo::json::read(measure(create_request(50)).response);
    cases.push_back({"handle, 50 entities", handle_request(50, made->get("value").get("driver"))});
  }
  // The largest sizes of the scale benchmarks.
  cases.push_back({"quirk_schema, 10000 quirks", pack_quirks_request(10000)});
  cases.push_back({"quirk_schema, 10000 quirk edits", quirk_edits_request(10000)});
  cases.push_back({"classify, 1000 entities", classify_request(1000)});
  cases.push_back({"create, 1000 entities", create_request(1000)});
  cases.push_back({"create, 10000 layout rows of one name", layout_rows_request(10000)});
  cases.push_back({"pipeline, object of 100000 members", object_echo_request(100000)});
  cases.push_back({"merge, objects of 100000 members", object_merge_request(100000)});
  cases.push_back({"pipeline, text of 10 MB", text_echo_request(10u << 20)});

  int failures = 0;
  std::printf("%-42s %12s %12s %12s %7s\n", "request", "bytes", "response", "peak heap", "ratio");
  for (const Case& c : cases) {
    Measure m = measure(c.request);
    double ratio = static_cast<double>(m.extra) / static_cast<double>(c.request.size());
    bool ok = m.response.starts_with(R"({"ok":true)");
    bool over = c.request.size() >= (1u << 20) && ratio > limit;
    std::printf("%-42s %12zu %12zu %12zu %7.2f%s\n", c.name.c_str(), c.request.size(), m.response.size(),
                m.extra, ratio,
                !ok    ? "  FAILED REQUEST"
                : over ? "  OVER THE LIMIT"
                       : "");
    if (!ok) std::printf("    %.300s\n", m.response.c_str());
    if (!ok || over) ++failures;
  }
  std::printf("peak_memory: %zu requests, limit %.1f times the request, %d failures\n", cases.size(), limit,
              failures);
  return failures == 0 ? 0 : 1;
}
