// Fuzz target for classification and plans: classify, unused, read, write
// and on_update requests (a request whose "op" is none of them is moved to
// one of them), with their packs, devices, plans and statuses mutated.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view ops[] = {"classify", "unused", "read", "write", "on_update"};
  orvo::json::Value request;
  if (!orvo::fuzz::request_of(data, size, request)) return 0;
  orvo::fuzz::keep_op_in(request, ops);
  orvo::fuzz::ask(request);
  orvo::fuzz::check_known(orvo::json::write(request));
  return 0;
}
