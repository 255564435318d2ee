// The playground module's one export beside the engine's four: the
// authoring tools (authoring/playground.h) behind the engine's memory
// contract. The request is a NUL-terminated UTF-8 text (null reads as an
// empty one); the response is released with orvo_engine_free. Null comes
// back only when not even the response could be allocated.
#include <cstring>
#include <string>

#include "authoring/playground.h"
#include "orvo_rule_engine.h"
#include "platform/platform.h"

extern "C" {

ORVO_API char* ORVO_CALL orvo_playground_eval(const char* request);

ORVO_API char* ORVO_CALL orvo_playground_eval(const char* request) {
  try {
    const std::string text = orvo::authoring::playground_request(
        request == nullptr ? std::string_view() : std::string_view(request, std::strlen(request)));
    if (text.empty()) return nullptr;
    auto* block = static_cast<char*>(orvo::platform::heap_alloc(text.size() + 1));
    if (block == nullptr) return nullptr;
    std::memcpy(block, text.data(), text.size() + 1);
    return block;
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
