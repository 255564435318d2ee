// The stack a call needs, through a loaded library as a host uses it (the
// native shared library, or the DLL under Wine): every request of the given
// tables runs on a thread of its own whose stack is the budget a host thread
// must give a call, and must get there the same answer, byte for byte, that
// it gets on the main thread. The tables are the deepest requests the
// engine's limits allow and the requests that build values up to the value
// nesting limit.
//
//   stack_budget_test LIBRARY STACK_KIB PEAK_KIB TABLES...
//
// Each thread paints the stack below its entry with a pattern before the
// call and finds afterwards the lowest byte the call changed, so the peak is
// measured even where the system gives a thread more stack than asked for
// (Wine may round a small reservation up to 1 MiB). The test fails when a
// peak passes PEAK_KIB, which leaves the rest of STACK_KIB as room to spare.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "support/case_table.h"
#include "support/engine_library.h"

namespace {

using orvo::testing::EngineLibrary;
namespace cases = orvo::cases;

constexpr unsigned char paint = 0xA5;
// Left unpainted at the top (the painting function's own frame) and at the
// bottom (the system's guard region and whatever it keeps below).
constexpr std::size_t top_margin = 2048;
constexpr std::size_t bottom_margin = 24 * 1024;

struct Job {
  const EngineLibrary* engine = nullptr;
  const cases::StepRequest* request = nullptr;
  std::size_t stack_bytes = 0;
  std::string response;
  std::size_t peak = 0;  // bytes below the entry's frame that the call used
};

// Writes the pattern below the caller's frame, one byte at a time from the
// top down, so that a system that commits stack pages as they are touched
// (from the top down, through a guard page) sees them touched in order.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void paint_below(volatile unsigned char* top, std::size_t bytes) {
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(top);
  for (std::size_t i = 0; i < bytes; ++i) *reinterpret_cast<volatile unsigned char*>(start - i) = paint;
}

#if defined(__GNUC__)
__attribute__((noinline))
#endif
void run_job(Job& job) {
  volatile unsigned char here = 0;
  // Addresses below the frame, as integers: no object of the program lies
  // there.
  auto* top = reinterpret_cast<volatile unsigned char*>(reinterpret_cast<std::uintptr_t>(&here) - top_margin);
  const std::size_t painted = job.stack_bytes - top_margin - bottom_margin;
  paint_below(top, painted);
  const char* text = job.request->null ? nullptr : job.request->text.c_str();
  job.response = job.engine->ask(text);
  std::size_t untouched = 0;
  auto* bottom = reinterpret_cast<volatile unsigned char*>(reinterpret_cast<std::uintptr_t>(top) - (painted - 1));
  while (untouched < painted && bottom[untouched] == paint) ++untouched;
  job.peak = top_margin + (painted - untouched);
}

#if defined(_WIN32)
DWORD WINAPI thread_entry(LPVOID arg) {
  run_job(*static_cast<Job*>(arg));
  return 0;
}

bool run_on_thread(Job& job) {
  // The reservation is the thread's whole stack; nothing is committed
  // beyond what the call touches.
  HANDLE thread = CreateThread(nullptr, job.stack_bytes, thread_entry, &job, STACK_SIZE_PARAM_IS_A_RESERVATION,
                               nullptr);
  if (thread == nullptr) return false;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return true;
}
#else
void* thread_entry(void* arg) {
  run_job(*static_cast<Job*>(arg));
  return nullptr;
}

bool run_on_thread(Job& job) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attr, job.stack_bytes) == 0;
  pthread_t thread;
  ok = ok && pthread_create(&thread, &attr, thread_entry, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) return false;
  pthread_join(thread, nullptr);
  return true;
}
#endif

struct Peak {
  std::size_t bytes = 0;
  std::string where;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: stack_budget_test LIBRARY STACK_KIB PEAK_KIB TABLES...\n");
    return 2;
  }
  EngineLibrary engine;
  if (!engine.load(argv[1])) {
    std::fprintf(stderr, "stack_budget_test: cannot load the engine from %s\n", argv[1]);
    return 2;
  }
  const std::size_t stack_bytes = std::strtoul(argv[2], nullptr, 10) * 1024;
  const std::size_t peak_limit = std::strtoul(argv[3], nullptr, 10) * 1024;
  if (stack_bytes <= top_margin + bottom_margin || peak_limit == 0 || peak_limit > stack_bytes) {
    std::fprintf(stderr, "stack_budget_test: bad sizes\n");
    return 2;
  }
  std::vector<std::filesystem::path> files;
  for (int i = 4; i < argc; ++i) files.emplace_back(argv[i]);

  int failures = 0;
  int requests = 0;
  std::vector<Peak> peaks;
  cases::replay(
      files,
      [&](const cases::Exchange& exchange) {
        Job job;
        job.engine = &engine;
        job.request = &exchange.request;
        job.stack_bytes = stack_bytes;
        std::string where = exchange.where + " (" + exchange.name + ")";
        if (!run_on_thread(job)) {
          std::printf("FAIL %s: no thread with a stack of %zu bytes\n", where.c_str(), stack_bytes);
          ++failures;
          return std::string();
        }
        ++requests;
        const char* text = exchange.request.null ? nullptr : exchange.request.text.c_str();
        std::string alone = engine.ask(text);
        if (job.response != alone) {
          std::printf("FAIL %s: the answer on the small stack differs\n    %s\n    %s\n", where.c_str(),
                      job.response.substr(0, 400).c_str(), alone.substr(0, 400).c_str());
          ++failures;
        }
        if (job.peak > peak_limit) {
          std::printf("FAIL %s: used %zu bytes of stack, more than %zu\n", where.c_str(), job.peak, peak_limit);
          ++failures;
        }
        peaks.push_back(Peak{job.peak, where});
        return job.response;
      },
      [](const cases::Exchange&) {});

  // The deepest few, for the record.
  std::vector<Peak> top = peaks;
  std::sort(top.begin(), top.end(), [](const Peak& a, const Peak& b) { return a.bytes > b.bytes; });
  if (top.size() > 5) top.resize(5);
  for (const Peak& p : top) std::printf("peak %zu bytes (%.1f KiB): %s\n", p.bytes, p.bytes / 1024.0, p.where.c_str());
  std::printf("stack: %d requests on threads of %zu KiB, peak limit %zu KiB, %d failures\n", requests,
              stack_bytes / 1024, peak_limit / 1024, failures);
  return failures == 0 && requests > 0 ? 0 : 1;
}
