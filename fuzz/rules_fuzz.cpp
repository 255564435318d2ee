// Fuzz target for rule packs: installation, layering and the validation of
// inline packs. The input is a request object; its "op" is kept among
// install_rules, merge_rules and the operations that resolve a pack (which
// validate and fingerprint an inline one), or replaced by one of them.
// Installations go to one of sixteen ids, so that the registry, which never
// forgets, stays small however long the run; a pack that merge_rules
// answers is installed too, and sent inline.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"

namespace {

using orvo::json::Value;

constexpr std::string_view ops[] = {"install_rules", "merge_rules",  "read",         "write",
                                    "create",        "handle",       "unused",       "classify",
                                    "on_update",     "device_info",  "quirk_schema", "adapter_create",
                                    "adapter_read",  "strategy_read"};

Value bounded_id(const Value& id) {
  if (!id.is_string() || id.as_string().empty()) return id;
  return Value("fuzz-" + std::to_string(orvo::json::write(id).size() % 16));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Value request;
  if (!orvo::fuzz::request_of(data, size, request)) return 0;
  orvo::fuzz::keep_op_in(request, ops);
  if (request.get("op").as_string() == "install_rules")
    request.set("rules_id", bounded_id(request.get("rules_id")));
  Value response = orvo::fuzz::ask(request);

  if (request.get("op").as_string() == "merge_rules") {
    if (const Value* merged = orvo::fuzz::value_of(response)) {
      Value install = Value::object();
      install.set("op", "install_rules");
      install.set("rules_id", bounded_id(Value(orvo::json::write(request.get("layers")))));
      install.set("rules", merged->get("rules"));
      orvo::fuzz::ask(install);
      // A merged pack passed the schema, so it resolves inline.
      Value inline_pack = Value::object();
      inline_pack.set("op", "quirk_schema");
      inline_pack.set("rules", merged->get("rules"));
      inline_pack.set("device", Value::object());
      Value answer = orvo::fuzz::ask(inline_pack);
      if (!answer.get("ok").as_bool())
        orvo::fuzz::finding("a pack merge_rules answered is refused inline", orvo::json::write(inline_pack),
                            orvo::json::write(answer));
    }
  }
  orvo::fuzz::check_known(orvo::json::write(request));
  return 0;
}
