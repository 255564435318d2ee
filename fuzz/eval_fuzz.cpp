// Fuzz target: any bytes as a request text. Every answer must be a valid
// envelope: UTF-8, compact JSON, {"ok":true,"value":...} or
// {"ok":false,"error":"..."}. A crash, a leak, a hang or a broken envelope is
// a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/utf8.h"
#include "json/reader.h"
#include "json/writer.h"
#include "orvo_rule_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string request(reinterpret_cast<const char*>(data), size);  // adds the terminator
  char* response = orvo_engine_eval(request.c_str());
  if (response == nullptr) std::abort();
  std::string text(response);
  orvo_engine_free(response);

  if (!orvo::valid_utf8(text)) std::abort();
  auto parsed = orvo::json::read(text);
  if (!parsed.ok() || !parsed->is_object() || parsed->size() != 2) std::abort();
  if (orvo::json::write(*parsed) != text) std::abort();
  auto members = parsed->members();
  if (members[0].key() != "ok" || !members[0].value.is_bool()) std::abort();
  if (members[0].value.as_bool() ? members[1].key() != "value"
                                 : members[1].key() != "error" || !members[1].value.is_string())
    std::abort();
  return 0;
}
