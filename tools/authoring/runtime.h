// Help for the tools that run a device (orvo session, orvo test): warnings
// about inputs that silently do nothing, and the place in the pack of an
// error that a rule raised.
//
// Nothing here changes what the engine answers: the warnings read the
// documents and the driver the host keeps, and an error is located by
// evaluating the pack's rules again, with the engine's evaluator and limits,
// under a trace.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"

namespace orvo::authoring {

// Warnings about a device document and its create options before creation:
// a "dpmap" in the device document, which creation does not read.
std::vector<std::string> device_warnings(const json::Value& device);

// Warnings about one input record for a driver (the driver's JSON as the
// engine returned it): an input type the driver ignores, and report dp ids
// that no adapter entry maps.
std::vector<std::string> input_warnings(const json::Value& input, const json::Value& driver);

// Where a rule error came from.
struct RuleErrorPlace {
  std::string pointer;      // JSON Pointer into the pack
  std::string description;  // "entity switch:switch_1, state field on", or what lint found
  bool exact = false;       // found by evaluating again (else: by lint, the likely place)
};

// Finds the rule that raises `message`: each plan's state (the bindings,
// then the fields) is evaluated again with the driver's device status; when
// none raises it, the lint finding that names the same fault is taken.
// `driver` may be null (creation failed): then lint alone is asked.
std::optional<RuleErrorPlace> locate_rule_error(const json::Value& pack, const json::Value& driver,
                                                const std::string& message);

}  // namespace orvo::authoring
