#include "lib/engine.h"

#include "api/dispatch.h"
#include "base/utf8.h"
#include "json/reader.h"
#include "json/writer.h"
#include "lib/pipeline.h"

namespace orvo::lib {

namespace {

// An object with an "op" member is an operation; anything else is a
// value-pipeline request.
Result<json::Value> route(std::string_view text) {
  Result<json::Value> request = json::read(text);
  if (!request) return request;
  if (request->is_object() && request->contains("op")) return api::dispatch(*request);
  return pipeline::run(*request);
}

}  // namespace

std::string failure_text(std::string_view message) {
  std::string out = "{\"ok\":false,\"error\":";
  json::write_string(message, out);
  out.push_back('}');
  return out;
}

std::string evaluate(std::string_view request) noexcept {
  // The values a request reads, builds and drops recycle their small blocks
  // among themselves; what outlives the request (a registered pack) keeps
  // ordinary heap blocks.
  json::BlockRecycler recycler;
  return answer([request]() -> Result<json::Value> {
    if (!valid_utf8(request)) return fail("invalid UTF-8");
    return route(request);
  });
}

std::string answer(const std::function<Result<json::Value>()>& work) noexcept {
  try {
    Result<json::Value> result = work();
    if (!result) return failure_text(result.message());
    std::string out = "{\"ok\":true,\"value\":";
    // A host must be able to pass back whatever it gets, so no response may
    // nest deeper than the reader accepts. The rule language keeps the
    // values it builds well within that; this holds it for everything else
    // a result carries, such as parts of a rule pack copied into a driver.
    if (json::write_nested(*result, out) + 1 > static_cast<std::size_t>(json::max_nesting))
      return failure_text("result nesting limit exceeded");
    out.push_back('}');
    return out;
  } catch (...) {
    // The fault boundary: whatever the request had built is gone with the
    // unwinding; the engine holds no state that it could have left behind
    // half changed, apart from the registry, which its lock poisons.
  }
  try {
    return failure_text("engine panic");
  } catch (...) {
    return std::string();  // the exports answer with their static text
  }
}

}  // namespace orvo::lib
