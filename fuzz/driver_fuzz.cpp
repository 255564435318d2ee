// Fuzz target for drivers. An input with a "create" member is a host
// session: the create request (its "op" made "create"), then each element
// of "handles" ({"now", "input", and optionally "patch", an object merged
// into the driver before it is sent, as a damaged store would}) in a handle
// request with the pack of the create request and the driver of the last
// answer, as a host keeps it. Any other input is one create, handle, carry,
// settings or check request (a request whose "op" is none of them is moved
// to one of them).
//
// Beyond the envelope: every driver the engine answers must decode again
// (its settings block is answered), and a handle of an engine-made driver
// never fails on the driver's record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"

namespace {

using orvo::json::Value;

constexpr std::size_t max_handles = 24;

void merge_into(Value& target, const Value& patch) {
  if (!patch.is_object() || !target.is_object()) {
    target = patch;
    return;
  }
  for (const auto& m : patch.members()) {
    Value* slot = target.find(m.key());
    if (slot == nullptr) {
      target.set(m.key(), m.value);
    } else {
      merge_into(*slot, m.value);
    }
  }
}

void check_decodes(const Value& driver, const std::string& from) {
  Value settings = Value::object();
  settings.set("op", "settings");
  settings.set("driver", driver);
  Value answer = orvo::fuzz::ask(settings);
  if (!answer.get("ok").as_bool())
    orvo::fuzz::finding("a driver the engine made does not decode", from, orvo::json::write(answer));
}

void run_session(Value create, const Value& handles) {
  create.set("op", "create");
  Value response = orvo::fuzz::ask(create);
  const Value* made = orvo::fuzz::value_of(response);
  if (made == nullptr) return;
  Value driver = made->get("driver");
  check_decodes(driver, orvo::json::write(create));

  std::size_t count = 0;
  for (const Value& step : handles.items()) {
    if (++count > max_handles) break;
    bool patched = step.get("patch").is_object();
    Value handle = Value::object();
    handle.set("op", "handle");
    if (create.contains("rules")) handle.set("rules", create.get("rules"));
    if (create.contains("rules_id")) handle.set("rules_id", create.get("rules_id"));
    handle.set("driver", driver);
    if (patched) merge_into(*handle.find("driver"), step.get("patch"));
    handle.set("now", step.get("now"));
    handle.set("input", step.get("input"));
    Value answer = orvo::fuzz::ask(handle);
    if (!patched && answer.get("error").as_string().starts_with("driver: "))
      orvo::fuzz::finding("a driver the engine made does not decode", orvo::json::write(handle),
                          orvo::json::write(answer));
    if (const Value* next = orvo::fuzz::value_of(answer)) {
      driver = next->get("driver");
      check_decodes(driver, orvo::json::write(handle));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view ops[] = {"create", "handle", "carry", "settings", "check"};
  Value request;
  if (!orvo::fuzz::request_of(data, size, request)) return 0;
  if (request.get("create").is_object()) {
    run_session(request.get("create"), request.get("handles"));
  } else {
    orvo::fuzz::keep_op_in(request, ops);
    Value response = orvo::fuzz::ask(request);
    if (const Value* result = orvo::fuzz::value_of(response); result != nullptr && result->contains("driver"))
      check_decodes(result->get("driver"), orvo::json::write(request));
  }
  orvo::fuzz::check_known(orvo::json::write(request));
  return 0;
}
