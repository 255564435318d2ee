// The device document and its data-point specs: type names, the `Role` record
// that binds one data point to one entity role, and the four operations on
// roles that the rest of the engine calls.
//
// Promises:
// - Every operation is a pure function of its arguments; only
//   ensure_spec_sections changes the device document. Role resolution works
//   on its own copy of a data point's value description and never copies a
//   section of the document.
// - Role resolution tells no match (an empty optional) apart from an error (a
//   failed Result); the caller decides what no match means.
// - Command encoding fails with one of "invalid enum value", "invalid boolean
//   value", "invalid numeric value" and "value out of range". Status decoding
//   never fails: a raw value it cannot use gives null.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace orvo::data {

// The canonical type name of a type text ("Boolean","Enum","Integer","Bitmap",
// "Json","Raw","String"), or empty when none. The table is exact and case
// sensitive: "value" is "Integer", while "boolean" and "integer" have none.
std::string_view canonical_type_name(std::string_view text) noexcept;

// Makes "function", "status_range" and "status" (in this order) objects: a
// member that is missing is appended as {}, one that is not an object is
// replaced by {} in its place; objects stay as they are. The device must be an
// object (null becomes one); anything else is an internal fault.
void ensure_spec_sections(json::Value& device);

// The description of data point `code`: its "status_range" entry, else its
// "function" entry, else nullptr.
const json::Value* find_spec(const json::Value& device, std::string_view code) noexcept;

// One data point as an entity role uses it. JSON form: {"code", "kind",
// "spec", "report_type"} in this order, or the array of the four values.
struct Role {
  std::string code;         // the data point's code
  std::string kind;         // its canonical type name
  json::Value spec;         // the value description, normalised by resolution
  json::Value report_type;  // "report_type" of the "status_range" entry, or null

  json::Value to_json() const&;
  json::Value to_json() &&;
  static Result<Role> from_json(const json::Value& v);
  static Result<Role> from_json(json::Value&& v);
};

// The first candidate code (in order of preference) whose entry in
// "function" or "status_range" has the wanted canonical type and a usable
// value description. A writable role looks in "function" first, any other in
// "status_range" first; `report_type` always comes from "status_range".
// An Integer description must hold "min", "max", "scale" and "step"; they
// become integers in the role's spec. No match is an empty optional; an
// error is a failed Result.
Result<std::optional<Role>> resolve_role(const json::Value& device,
                                         std::span<const std::string> candidates,
                                         std::string_view wanted_type, bool writable);

// The raw data-point value that carries an entity value.
Result<json::Value> encode_command(const Role& role, const json::Value& value);

// The entity value of the role's raw value in the device's "status" object;
// null when it is absent or cannot be used. Integer roles give floats (25.0).
json::Value decode_status(const Role& role, const json::Value& status);

// {"code", "kind", "spec", "report_type", "range", "lo", "hi", "step",
// "scale"}: the role with its range and its limits in entity units.
json::Value describe_role(const Role& role);

// The words of a cover data point for open, close and stop: a fixed map for
// a Boolean role, otherwise the first of the named maps of the rule pack's
// "maps" whose "open" and "close" words are both in the role's range, else
// the first named map (null when absent or when no names are given).
json::Value cover_word_map(const Role& role, const json::Value& names, const json::Value& pack);

// 10 raised to the numeric reading of spec."scale", clamped to the 32-bit
// signed range and truncated (NaN counts as 0).
double scale_factor(const json::Value& spec) noexcept;

}  // namespace orvo::data
