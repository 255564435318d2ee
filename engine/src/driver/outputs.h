// The output records the input handler answers with. Each is an object whose
// first member "type" names it, followed by its members in the order below;
// hosts read them in that order, so every record is built here and nowhere
// else.
#pragma once

#include <string_view>

#include "json/value.h"

namespace orvo::driver::output {

// {"type": "value", "prop", "value"}: a property has a new value.
json::Value value(std::string_view prop, json::Value v);
// {"type": "absent", "prop"}: a property has no value any more.
json::Value absent(std::string_view prop);
// {"type": "event", "prop", "kind"}: an event property fired.
json::Value event(std::string_view prop, json::Value kind);
// {"type": "describe", "desc"}: the entity description.
json::Value describe(const json::Value& descriptor);
// {"type": "set_timer", "name", "after"} and {"type": "cancel_timer", "name"}.
json::Value set_timer(std::string_view name, json::Value after);
json::Value cancel_timer(std::string_view name);
// {"type": "reject", "prop", "code", "reason"}: a command was refused.
json::Value reject(std::string_view prop, std::string_view code, std::string_view reason);
// {"type": "send_message", "channel": "set", "json": {"dps": dps}}: data
// points to write to the device.
json::Value send_message(json::Value dps);
// {"type": "settings_changed", "block"}: a setting switch changed the
// settings block.
json::Value settings_changed(json::Value block);

}  // namespace orvo::driver::output
