#include "api/dispatch.h"

#include <array>
#include <string>
#include <string_view>

#include "api/members.h"
#include "api/operations.h"
#include "rules/fingerprint.h"
#include "rules/layering.h"
#include "rules/schema.h"

namespace orvo::api {

namespace {

using Handler = Result<json::Value> (*)(Call&);

struct Operation {
  std::string_view name;
  bool pack_bound;
  Handler handler;
};

// The operations after "merge_rules" and "install_rules", which are
// dispatched before any of these.
constexpr std::array<Operation, 19> operations = {{
    {"read", true, op_read},
    {"write", true, op_write},
    {"create", true, op_create},
    {"handle", true, op_handle},
    {"unused", true, op_unused},
    {"classify", true, op_classify},
    {"on_update", true, op_on_update},
    {"device_info", true, op_device_info},
    {"quirk_schema", true, op_quirk_schema},
    {"adapter_create", true, op_adapter_create},
    {"adapter_read", true, op_adapter_read},
    {"strategy_read", true, op_strategy_read},
    {"carry", false, op_carry},
    {"merge", false, op_merge},
    {"check", false, op_check},
    {"settings", false, op_settings},
    {"status_quirk", false, op_status_quirk},
    {"adapter_write", false, op_adapter_write},
    {"strategy_write", false, op_strategy_write},
}};

const Operation* find_operation(const json::Value& op) {
  if (!op.is_string()) return nullptr;
  std::string_view name = op.as_string();
  for (const Operation& operation : operations)
    if (operation.name == name) return &operation;
  return nullptr;
}

}  // namespace

Result<ResolvedPack> resolve_pack(const json::Value& request) {
  const json::Value& rules = plain_member(request, "rules");
  ResolvedPack resolved;
  if (rules.is_null()) {
    // A non-string id reads as the empty text, which is never registered.
    auto entry = rules::Registry::global().lookup(string_member(request, "rules_id"));
    if (!entry) return entry.error();
    if (*entry == nullptr) return fail("rules are required or rules_id is not registered");
    resolved.entry = std::move(*entry);
    resolved.pack = &resolved.entry->pack;
    resolved.registered = true;
    return resolved;
  }
  if (!rules::supported_version(rules)) return fail(ErrorKind::unsupported, "unsupported rule version");
  ORVO_TRY(rules::validate_pack(rules));
  resolved.pack = &rules;
  return resolved;
}

namespace {

// The prepared form of an installed pack: its expressions compiled.
struct CompiledRules final : rules::Prepared {
  explicit CompiledRules(const json::Value& pack) : code(pack) {}
  expr::Code code;
};

std::unique_ptr<const rules::Prepared> compile_rules(const json::Value& pack) {
  return std::make_unique<const CompiledRules>(pack);
}

}  // namespace

const expr::Code* ResolvedPack::code() const noexcept {
  if (entry == nullptr) return nullptr;
  const auto* compiled = dynamic_cast<const CompiledRules*>(entry->prepared.get());
  return compiled == nullptr ? nullptr : &compiled->code;
}

const std::string& ResolvedPack::fingerprint() const {
  if (entry != nullptr) return entry->fingerprint;
  if (!hashed_) {
    inline_fingerprint_ = rules::fingerprint(*pack);
    hashed_ = true;
  }
  return inline_fingerprint_;
}

namespace {

// Members: "base" (an object; absent is an empty object), "tolerant" (true
// turns tolerant mode on; any other value leaves it off), "layers" (an array;
// any other value is no layers).
Result<json::Value> merge_rules_request(const json::Value& request) {
  const json::Value* base = request.find("base");
  if (base != nullptr && !base->is_object()) return fail("rule base must be a JSON object");
  const json::Value& tolerant_member = plain_member(request, "tolerant");
  const bool tolerant = tolerant_member.is_bool() && tolerant_member.as_bool();
  const auto layers = plain_member(request, "layers").items();
  if (base == nullptr) return rules::merge_rules(json::Value::object(), tolerant, layers);
  return rules::merge_rules(*base, tolerant, layers);
}

// Members: "rules" (taken over), "rules_id" (a nonempty string). The pack's
// version is judged before the id.
Result<json::Value> install_rules_request(json::Value& request) {
  json::Value pack;
  if (json::Value* rules = request.find("rules")) pack = std::move(*rules);
  if (!rules::supported_version(pack)) return fail(ErrorKind::unsupported, "unsupported rule version");
  const json::Value& id = plain_member(request, "rules_id");
  if (!id.is_string() || id.as_string().empty()) return fail("rules_id must be a nonempty string");
  return rules::Registry::global().install(std::string(id.as_string()), std::move(pack), compile_rules);
}

}  // namespace

Result<json::Value> dispatch(json::Value& request) {
  const json::Value& op = plain_member(request, "op");
  if (op.is_string() && op.as_string() == "merge_rules") return merge_rules_request(request);
  if (op.is_string() && op.as_string() == "install_rules") return install_rules_request(request);

  const Operation* operation = find_operation(op);
  if (operation == nullptr) return fail("unknown engine operation");
  ResolvedPack pack;
  if (operation->pack_bound) {
    auto resolved = resolve_pack(request);
    if (!resolved) return resolved.error();
    pack = std::move(*resolved);
  }
  Call call{request, operation->pack_bound ? &pack : nullptr};
  // The expressions of a registered pack run from their compiled form.
  expr::UsingCode using_code(pack.code());
  return operation->handler(call);
}

}  // namespace orvo::api
