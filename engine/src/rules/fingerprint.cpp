/*
 * Hashes the compact JSON text of a pack with SHA-256.
 */
#include "rules/fingerprint.h"

#include "base/sha256.h"
#include "json/writer.h"

namespace orvo::rules {

std::string fingerprint(const json::Value& pack) { return sha256_hex(json::write(pack)); }

}  // namespace orvo::rules
