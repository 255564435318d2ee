// The engine operations behind the dispatcher, one family per file. Each
// reads its members from the request in the order its family documents and
// answers a result or exactly one message.
#pragma once

#include "api/dispatch.h"
#include "base/result.h"
#include "json/value.h"

namespace orvo::api {

// What an operation gets: its request (the call's own, so members may be
// taken out of it) and, for a pack-bound operation, the resolved pack.
struct Call {
  json::Value& request;
  const ResolvedPack* pack;
  const json::Value& rules() const { return *pack->pack; }
};

// Plan operations.
Result<json::Value> op_read(Call& call);
Result<json::Value> op_write(Call& call);
Result<json::Value> op_unused(Call& call);
Result<json::Value> op_classify(Call& call);
Result<json::Value> op_on_update(Call& call);

// Device information and quirk operations.
Result<json::Value> op_device_info(Call& call);
Result<json::Value> op_quirk_schema(Call& call);
Result<json::Value> op_status_quirk(Call& call);

// Adapter operations.
Result<json::Value> op_adapter_create(Call& call);
Result<json::Value> op_adapter_read(Call& call);
Result<json::Value> op_adapter_write(Call& call);
Result<json::Value> op_merge(Call& call);

// Driver operations.
Result<json::Value> op_create(Call& call);
Result<json::Value> op_handle(Call& call);
Result<json::Value> op_carry(Call& call);
Result<json::Value> op_settings(Call& call);
Result<json::Value> op_check(Call& call);

// Conversion operations.
Result<json::Value> op_strategy_read(Call& call);
Result<json::Value> op_strategy_write(Call& call);

}  // namespace orvo::api
