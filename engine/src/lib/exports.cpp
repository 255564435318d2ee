// The four exported functions. Memory handed to the host comes from the
// platform heap (the process heap on Windows).
#include "orvo_rule_engine.h"

#include <cstring>
#include <string>

#include "lib/engine.h"
#include "platform/platform.h"

namespace {

// The answer when not even a response text can be allocated. It is never
// released: orvo_engine_free recognises it.
char panic_response[] = "{\"ok\":false,\"error\":\"engine panic\"}";

char* hand_over(const std::string& text) noexcept {
  if (text.empty()) return panic_response;
  auto* block = static_cast<char*>(orvo::platform::heap_alloc(text.size() + 1));
  if (block == nullptr) return panic_response;
  std::memcpy(block, text.data(), text.size());
  block[text.size()] = '\0';
  return block;
}

}  // namespace

extern "C" {

ORVO_API unsigned char* ORVO_CALL orvo_engine_alloc(uint32_t size) {
  // Sizes above 2^31-1 and a heap that cannot supply the block give null.
  if (size == 0 || size > 0x7FFFFFFFu) return nullptr;
  return static_cast<unsigned char*>(orvo::platform::heap_alloc(size));
}

ORVO_API void ORVO_CALL orvo_engine_dealloc(unsigned char* block, uint32_t size) {
  if (block == nullptr || size == 0) return;
  orvo::platform::heap_free(block);
}

ORVO_API char* ORVO_CALL orvo_engine_eval(const char* request) {
  if (request == nullptr) {
    // A short text: if even this cannot be allocated, the static answer serves.
    try {
      return hand_over(orvo::lib::failure_text("null input"));
    } catch (...) {
      return panic_response;
    }
  }
  return hand_over(orvo::lib::evaluate(std::string_view(request, std::strlen(request))));
}

ORVO_API void ORVO_CALL orvo_engine_free(char* response) {
  if (response == nullptr || response == panic_response) return;
  orvo::platform::heap_free(response);
}

}  // extern "C"
