// The rule pack fingerprint: the identity of a pack as the engine holds it.
//
// Promises: 64 lower-case hexadecimal digits of the SHA-256 digest of the
// pack's compact JSON text (json::write). The text, not the bytes the host
// sent, is hashed: packs that differ only in whitespace or in the spelling of
// equal numbers of the same kind (1.50 and 1.5) share a fingerprint, while a
// different member order or a different number kind (1 and 1.0) gives a
// different one.
#pragma once

#include <string>

#include "json/value.h"

namespace orvo::rules {

std::string fingerprint(const json::Value& pack);

}  // namespace orvo::rules
