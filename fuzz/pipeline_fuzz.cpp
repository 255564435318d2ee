// Fuzz target for value-pipeline requests: the input, a JSON value, is sent
// without an "op" member, so that it always reaches the pipeline's decoder
// and, when it decodes, its operations.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = orvo::json::read(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  orvo::json::Value request = std::move(parsed).value();
  if (request.is_object()) request.remove("op");
  std::string text = orvo::json::write(request);
  orvo::fuzz::ask_text(text);
  orvo::fuzz::check_known(text);
  return 0;
}
