// The operation dispatcher: every request that is an object with an "op"
// member comes here. It is the only unit that knows the operation names and
// the members each operation reads; the work itself belongs to the units
// below it.
//
// Order: "merge_rules" first (it never touches the registry); then the
// registry is made to exist; "install_rules"; for a pack-bound operation the
// rule pack is resolved before any of its members is read; then the
// operation runs. Any other "op" answers "unknown engine operation".
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "expr/evaluator.h"
#include "json/value.h"
#include "rules/registry.h"

namespace orvo::api {

// The rule pack an operation works with: inline (borrowed from the request,
// validated on this request) or registered (shared with the registry, valid
// for the whole operation).
struct ResolvedPack {
  const json::Value* pack = nullptr;
  bool registered = false;
  std::shared_ptr<const rules::Entry> entry;  // keeps a registered pack alive

  // The pack's fingerprint: the registry's for a registered pack; an inline
  // pack is hashed the first time an operation asks, so that operations
  // that never name it do not pay for hashing the whole pack.
  const std::string& fingerprint() const;
  // A registered pack's compiled expressions; null for an inline pack.
  const expr::Code* code() const noexcept;

 private:
  mutable std::string inline_fingerprint_;
  mutable bool hashed_ = false;
};

// Resolves the pack of a pack-bound operation from "rules" or "rules_id".
Result<ResolvedPack> resolve_pack(const json::Value& request);

// Runs the operation named by the request's "op" member. The request is the
// call's own: operations may take members out of it instead of copying them.
Result<json::Value> dispatch(json::Value& request);

}  // namespace orvo::api
