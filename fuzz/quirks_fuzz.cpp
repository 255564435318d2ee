// Fuzz target for device information and quirks: device_info, quirk_schema
// and status_quirk requests (a request whose "op" is none of them is moved to
// one of them), with their devices, quirks and packs mutated.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view ops[] = {"device_info", "quirk_schema", "status_quirk"};
  orvo::json::Value request;
  if (!orvo::fuzz::request_of(data, size, request)) return 0;
  orvo::fuzz::keep_op_in(request, ops);
  orvo::fuzz::ask(request);
  orvo::fuzz::check_known(orvo::json::write(request));
  return 0;
}
