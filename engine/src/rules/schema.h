// The embedded rule pack schema and its validator.
//
// The schema is one JSON document built into the engine, parsed once on first
// use (also when several threads get there together) and kept until the
// library is unloaded. It fixes the top-level shape of every rule pack: the
// seventeen required members, the allowed optional ones and the shape of
// entities, covers, functions, "unused" variants and a few constants.
//
// The validator interprets the keywords the schema uses: "$ref" (a JSON
// pointer into the schema root, leading '#' characters removed), "type"
// ("object", "array", "string", "number", "boolean"; any other name is never
// satisfied), "const", "enum", "minLength" (in Unicode scalar values),
// "required", "properties", "additionalProperties", "items" and
// "uniqueItems". Every other keyword, and every schema node that is not an
// object, imposes nothing. Checks run in that order at each value, members
// in the value's own order, elements in index order; the first failure ends
// validation, and its message is the only one reported:
//   rules P: expected T         type mismatch (T the type name in quotes) or
//                               const mismatch (T the const value as JSON)
//   rules P: unsupported value V   V (as JSON) not in "enum"
//   rules P: string too short
//   rules P: missing "N"        a required member is absent
//   rules P: unknown field N    a member that "additionalProperties": false
//                               forbids
//   rules P: duplicate item     an element equal to an earlier one
//   invalid schema reference    a "$ref" that finds nothing
//   invalid schema required field  a "required" list with a non-string
// P is the path of the failing value: empty for the pack itself, otherwise
// "/" and the member name (as it stands, unescaped) or the element index for
// each step down, so a message about the pack itself reads "rules : ...".
//
// Validation walks the value by reference, follows the value only where the
// schema has a sub-schema, and so recurses no deeper than the value nests.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "json/value.h"

namespace orvo::rules {

// The parsed embedded schema.
const json::Value& pack_schema();

// The names in the root "required" list of the embedded schema, in order.
const std::vector<std::string>& required_members();

// Validates a pack against the embedded schema.
Result<void> validate_pack(const json::Value& pack);

// The same without the root "required" list, so that a pack that is still
// missing members passes; every nested "required" and every "$ref" works as
// in the full schema. Layering uses it for partial packs.
Result<void> validate_pack_loose(const json::Value& pack);

// Validates a value against any schema document with the same interpreter;
// "$ref" resolves inside `schema`. The engine uses the embedded schema; this
// entry serves schemas that exercise keywords the embedded one does not.
Result<void> validate(const json::Value& value, const json::Value& schema);

}  // namespace orvo::rules
