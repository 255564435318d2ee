// "device_info", "quirk_schema" and "status_quirk": device information and
// the per-product quirks.
#include <utility>

#include "api/members.h"
#include "api/operations.h"
#include "data/device.h"
#include "data/quirks.h"

namespace orvo::api {

using json::Value;

// Members: "device", "quirk".
Result<Value> op_device_info(Call& call) {
  const Value& device = plain_member(call.request, "device");
  const Value& quirk = data::select_quirk(plain_member(call.request, "quirk"), device, call.rules());
  return data::device_information(device, quirk, call.rules());
}

// Members: "device", "quirk". The device with its spec sections made objects,
// corrected by its quirk, with the corrected dp map in "dpmap".
Result<Value> op_quirk_schema(Call& call) {
  // The quirk is chosen with the request's own device, before the device is
  // taken out of the request; it refers into the request's "quirk" or into
  // the pack, never into the device.
  const Value& quirk =
      data::select_quirk(plain_member(call.request, "quirk"), plain_member(call.request, "device"), call.rules());
  Value device = take_member(call.request, "device");
  // Only an object or null can take the spec sections; any other device
  // cannot be edited at all.
  if (!device.is_object() && !device.is_null()) return data::not_an_object("device");
  data::ensure_spec_sections(device);
  // The dp map is edited apart from the device and stored back in its place
  // (or appended); no edit of the device touches "dpmap" meanwhile.
  Value dpmap = Value::object();
  if (Value* member = device.find("dpmap")) dpmap = std::move(*member);
  ORVO_TRY(data::apply_quirk(device, dpmap, quirk));
  device.set("dpmap", std::move(dpmap));
  return device;
}

// Members: "status", "quirk". The status translated by the quirk's
// "MapInitialStatus" operations; the pack's quirks are not consulted.
Result<Value> op_status_quirk(Call& call) {
  Value status = take_member(call.request, "status");
  const Value& quirk = plain_member(call.request, "quirk");
  ORVO_TRY(data::remap_initial_status(status, quirk));
  return status;
}

}  // namespace orvo::api
