// Fuzz target: any bytes as a request text. Every answer must be a valid
// envelope: UTF-8, compact JSON, {"ok":true,"value":...} or
// {"ok":false,"error":"..."}, and the engine must answer the known requests
// as before after it. A crash, a leak, a hang, a broken envelope or an
// internal fault is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string request(reinterpret_cast<const char*>(data), size);  // adds the terminator
  orvo::fuzz::ask_text(request);
  orvo::fuzz::check_known(request);
  return 0;
}
