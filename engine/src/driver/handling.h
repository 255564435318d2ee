// The pieces of input handling that reports, timers, link events and
// commands share: the property value table, the description, the outputs of
// machines and motions, and the layout rows that read and write properties.
// Only the input handler uses this header.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "driver/record.h"
#include "json/value.h"
#include "plan/plan.h"

namespace orvo::driver {

// One call of the input handler: the driver it changes, the host's time, the
// rule pack and the output records made so far.
struct Handling {
  Driver& driver;
  double now;
  const json::Value& pack;
  json::Value& outputs;

  // The property value table changes and the host hears of it: null removes
  // the value ("absent"), anything else that is not loosely equal to the
  // stored value replaces it in place or is added at the end ("value").
  // Nothing is said when nothing changes.
  void set_value(std::string_view prop, json::Value v);

  // The first time: the "describe" record, "absent" for every motion
  // property the host must not expect a value for yet, and the values of the
  // setting switches. Afterwards nothing.
  void describe_once();

  // Applies the output of channel `channel` (a machine, or a motion after
  // the machines): its "values" for properties bound to a machine or a
  // motion, and its "timers" (name -> delay, null cancels) under the full
  // name "c<channel>:<name>".
  void apply_channel_output(std::size_t channel, const json::Value& output);

  // The description of a property (null when it has none).
  const json::Value& definition(std::string_view prop) const noexcept;

  // The binding of a property, or null.
  const Binding* binding(std::string_view prop) const noexcept;
};

// A layout source resolved: its plan and its row of the entity's "layout"
// (null when the list is shorter or not a list).
struct LayoutRow {
  const plan::Plan* plan = nullptr;
  const json::Value* row = nullptr;
};

// Fails with "binding refers to a missing plan" or "binding refers to an
// unknown entity".
Result<LayoutRow> layout_row(const Driver& driver, const LayoutSource& source, const json::Value& pack);

// A command input: validation, setting switches and the write paths.
Result<void> handle_command(Handling& h, const json::Value& input);

}  // namespace orvo::driver
