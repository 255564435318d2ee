// "adapter_create", "adapter_read", "adapter_write" and "merge": the
// adapter without a driver, and the deep merge of mapping objects.
#include <string>
#include <unordered_set>
#include <vector>

#include "adapter/adapter.h"
#include "api/members.h"
#include "api/operations.h"
#include "base/siphash.h"
#include "json/functions.h"

namespace orvo::api {

using json::Value;


// The answer is the adapter's JSON form, the record that op_adapter_read and op_adapter_write take
// as "adapter".
Result<Value> op_adapter_create(Call& call) {
  const Value& device = plain_member(call.request, "device");
  const Value& dpmap = plain_member(call.request, "dpmap");
  return adapter::build_adapter(device, dpmap, call.rules()).to_json();
}

Result<Value> op_adapter_read(Call& call) {
  auto adapter = take_record<adapter::Adapter>(call.request, "adapter");
  if (!adapter) return adapter.error();
  const Value& dps = plain_member(call.request, "dps");
  return adapter::read_values(*adapter, dps, call.rules());
}

// Splits the commands by whether an entry carries their code, and converts only the supported
// ones.
Result<Value> op_adapter_write(Call& call) {
  auto adapter = take_record<adapter::Adapter>(call.request, "adapter");
  if (!adapter) return adapter.error();
  // The set holds views into the entries' code strings, so the adapter must outlive it and its
  // entries stay unchanged meanwhile.
  std::unordered_set<std::string_view, SeededStringHash> codes;
  for (const auto& [id, entry] : adapter->entries) codes.insert(entry.code);
  std::vector<Value> supported;
  Value unsupported = Value::array();
  for (const Value& command : plain_member(call.request, "commands").items()) {
    // A missing or non-string code reads as the empty text, which an entry
    // with an empty code supports.
    if (codes.contains(command.get("code").as_string())) {
      supported.push_back(command);
    } else {
      // Only the code is reported, as the command gave it, in request order and with repeats.
      unsupported.push_back(command.get("code"));
    }
  }
  Value writes = Value::object();
  // Without a supported command write_values is not called and the writes stay {}. If it fails,
  // the error replaces the whole answer, the unsupported codes included.
  if (!supported.empty()) {
    auto written = adapter::write_values(*adapter, supported);
    if (!written) return written.error();
    writes = std::move(*written);
  }
  // Position tells the two apart: writes first, then unsupported codes.
  Value result = Value::array(2);
  result.push_back(std::move(writes));
  result.push_back(std::move(unsupported));
  return result;
}

// Mappings are merged in list order into a fresh object; an empty list gives {}.
Result<Value> op_merge(Call& call) {
  Value merged = Value::object();
  for (const Value& mapping : plain_member(call.request, "mappings").items()) json::deep_merge(merged, mapping);
  return merged;
}

}  // namespace orvo::api
