// "read", "write", "unused", "classify" and "on_update": the operations on
// entity plans.
#include <algorithm>
#include <string>
#include <vector>

#include "api/members.h"
#include "api/operations.h"
#include "json/functions.h"
#include "plan/compile.h"
#include "plan/entity.h"
#include "plan/slots.h"

namespace orvo::api {

using json::Value;

namespace {

bool listed(const std::vector<std::string>& list, std::string_view code) {
  return std::find(list.begin(), list.end(), code) != list.end();
}

}  // namespace

// The plan is moved out of the request, so "plan" must not be read from it again; the other
// members are only borrowed.
Result<Value> op_read(Call& call) {
  auto plan = take_record<plan::Plan>(call.request, "plan");
  if (!plan) return plan.error();
  const Value& status = plain_member(call.request, "status");
  double total = json::numeric_reading(plain_member(call.request, "total"));
  return plan::read_state(*plan, status, call.rules(), total);
}

Result<Value> op_write(Call& call) {
  auto plan = take_record<plan::Plan>(call.request, "plan");
  if (!plan) return plan.error();
  std::string_view action = string_member(call.request, "action");
  const Value& args = plain_member(call.request, "args");
  const Value& status = plain_member(call.request, "status");
  return plan::run_action(*plan, action, args, status, call.rules());
}

Result<Value> op_unused(Call& call) {
  auto entries = decode_member(call.request, "entries", adapter::decode_entries);
  if (!entries) return entries.error();
  std::vector<std::string> consumed = string_list(plain_member(call.request, "consumed"));
  const Value& device = plain_member(call.request, "device");
  // Entries are matched by their own code, not by the key they are stored under. This must come
  // before the compile step, which would otherwise plan for consumed codes too.
  entries->erase_if([&](const auto& entry) { return listed(consumed, entry.second.code); });
  auto plans = plan::compile_unused(device, *entries, {}, call.rules());
  if (!plans) return plans.error();
  return plan::plans_to_json(*plans);
}

Result<Value> op_classify(Call& call) {
  const Value& device = plain_member(call.request, "device");
  const Value& env = plain_member(call.request, "env");
  const Value& platforms = plain_member(call.request, "platforms");
  auto plans = plan::classify(device, env, call.rules(), platforms);
  if (!plans) return plans.error();
  return plan::plans_to_json(*plans);
}

// Decides whether a change is worth a state write and answers the slot, that decision and any
// event. The slot kind picks the rule: an event looks at its first code, a delta accumulates its
// first code, and other plans write on a change to a code they depend on, or on every update when
// update_all is set.
Result<Value> op_on_update(Call& call) {
  auto decoded = take_record<plan::Plan>(call.request, "plan");
  if (!decoded) return decoded.error();
  const plan::Plan& plan = *decoded;
  // A copy, because the delta branch edits it; on the other paths it is answered as it came.
  Value slot = plain_member(call.request, "slot");
  const Value* changed_member = call.request.find("changed");
  Value fire;
  bool write_state = false;

  // Without a list of changes the state is written whatever the plan's kind, but no event is read
  // and no delta is added, so "fire" stays null.
  if (changed_member == nullptr || changed_member->is_null()) {
    write_state = true;
  } else {
    std::vector<std::string> changed = string_list(*changed_member);
    if (plan.slot_kind == "event") {
      // Only the first code triggers an event: with depends_on of "a" and "b", a change to "b"
      // alone neither reads the event nor writes.
      if (!plan.depends_on.empty() && listed(changed, plan.depends_on[0])) {
        auto event = plan::read_event(plan, plain_member(call.request, "status"), call.rules());
        if (!event) return event.error();
        fire = std::move(*event);
        // A falsy event is still answered in "fire" but causes no write.
        write_state = json::truthiness(fire);
      }
    } else if (plan.slot_kind == "delta") {
      // A delta plan names the code it accumulates first in depends_on; one
      // that names none has nothing to accumulate and never writes.
      if (!plan.depends_on.empty()) {
        const std::string& key = plan.depends_on[0];
        const Value& timestamp = plain_member(call.request, "timestamps").get(key);
        const Value& value = plain_member(call.request, "status").get(key);
        std::optional<Value> total;
        // Both conditions must hold: the code is among the changes and has a timestamp. Otherwise,
        // or when accumulate gives nothing, the slot is left alone and no write is asked for.
        if (listed(changed, key) && !timestamp.is_null())
          total = plan::accumulate(slot.get("total"), slot.get("last_ts"), value, timestamp);
        if (total) {
          // The total and its timestamp live in an object slot; any other
          // slot cannot hold them.
          if (slot.is_null()) slot = Value::object(2);
          if (!slot.is_object()) return fail("delta slot must be an object");
          slot.set("total", std::move(*total));
          // Stored together with the total, since the next accumulation starts from both; updating
          // one alone would pair a total with the wrong time.
          slot.set("last_ts", timestamp);
          write_state = true;
        }
      }
    } else if (plan.update_all) {
      write_state = true;
    } else {
      // A plan that depends on no code gives false here, so only update_all or a missing change
      // list makes it write.
      write_state = std::any_of(plan.depends_on.begin(), plan.depends_on.end(),
                                [&](const std::string& code) { return listed(changed, code); });
    }
  }

  Value result = Value::object(3);
  result.append_new("slot", std::move(slot));
  result.append_new("write_state", Value(write_state));
  result.append_new("fire", std::move(fire));
  return result;
}

}  // namespace orvo::api
