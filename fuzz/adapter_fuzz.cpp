// Fuzz target for the adapter and the value conversions: adapter_create,
// adapter_read, adapter_write, strategy_read, strategy_write and merge
// requests (a request whose "op" is none of them is moved to one of them).
// An adapter that adapter_create answers is read and written with the
// request's "dps" and "commands" too, since an adapter the engine made must
// always decode.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"

using orvo::json::Value;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view ops[] = {"adapter_create", "adapter_read",   "adapter_write",
                                             "strategy_read",  "strategy_write", "merge"};
  Value request;
  if (!orvo::fuzz::request_of(data, size, request)) return 0;
  orvo::fuzz::keep_op_in(request, ops);
  Value response = orvo::fuzz::ask(request);

  const Value* adapter = orvo::fuzz::value_of(response);
  if (adapter != nullptr && request.get("op").as_string() == "adapter_create") {
    for (std::string_view op : {"adapter_read", "adapter_write"}) {
      Value next = request;
      next.set("op", Value(op));
      next.set("adapter", *adapter);
      Value answer = orvo::fuzz::ask(next);
      if (answer.get("error").as_string().starts_with("adapter: "))
        orvo::fuzz::finding("an adapter the engine made does not decode", orvo::json::write(next),
                            orvo::json::write(answer));
    }
  }
  orvo::fuzz::check_known(orvo::json::write(request));
  return 0;
}
