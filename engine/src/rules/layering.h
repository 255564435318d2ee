// Rule pack layering: a base pack and an ordered list of layers combined into
// one pack ("merge_rules").
//
// merge_rules starts from a copy of `base` (an object; the caller has
// refused any other) and applies `layers` in order. A layer element that is an object of exactly two members, "source" holding
// a string and "rules", is a wrapper: its name is the "source" text and its
// content the "rules" value. Any other element is its own content, named
// "layer " and its index in "layers" (counting every element).
//
// Layers apply in order through apply_layer. A content that is not an object
// fails the layer with "rule layer must be a JSON object". In tolerant mode
// each layered pack is also validated (the full schema once it has every
// required member, the loose schema before); a failed layer is left out and
// becomes the warning "<name>: <message>". In normal mode a failed layer
// fails the whole request with that same text. Either way the final pack must
// pass the full schema, and its failure is the validator's message alone.
//
// The result is {"rules": pack, "sources": [names of the applied layers],
// "warnings": [texts]}, members in that order.
#pragma once

#include <span>

#include "base/result.h"
#include "json/value.h"

namespace orvo::rules {

Result<json::Value> merge_rules(const json::Value& base, bool tolerant, std::span<const json::Value> layers);

// Patches `target` with `layer`. A layer that is not an object replaces the
// target. An object layer turns a non-object target into an empty object and
// then, member by member in the layer's order:
// - {"$delete": true} (exactly that one member) removes the member; the
//   target's last member moves into its place;
// - {"$append": [...]} (exactly that one member, an array) appends copies of
//   the elements to an array member, or sets the member to the array when it
//   is absent or not an array;
// - anything else patches the member recursively, a missing member being
//   added at the end as null first.
// The markers work at every depth; arrays are otherwise replaced whole. The
// recursion goes as deep as the layer nests, which the reader limits.
void apply_layer(json::Value& target, const json::Value& layer);

}  // namespace orvo::rules
