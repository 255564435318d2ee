// The operation dispatcher: every request that is an object with an "op"
// member comes here. It knows the operation names and the members each
// operation reads; the work itself belongs to the units below it.
#pragma once

#include "base/result.h"
#include "json/value.h"

namespace orvo::api {

// Runs the operation named by the request's "op" member.
Result<json::Value> dispatch(const json::Value& request);

}  // namespace orvo::api
