// The rule registry: the only state the engine keeps between requests. It
// maps a rules id to an installed pack and its fingerprint, so that requests
// can name a pack instead of carrying it.
//
// Promises:
// - One registry per process, created empty on first use, exactly once even
//   when several threads get there together; entries are only ever added and
//   live until the library is unloaded.
// - One lock guards the map, lookups and installations alike. A lookup holds
//   it only for the hash lookup and hands out a shared reference, so that an
//   operation works on its pack without the lock, and the pack stays valid
//   for the whole operation.
// - The lock has a poisoned flag: an internal fault while it is held sets it
//   for good, after which installations and lookups fail with
//   "rule registry poisoned".
// - A pack is validated, fingerprinted and prepared (compiled) once, when it
//   is installed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"
#include "base/siphash.h"
#include "json/value.h"
#include "platform/platform.h"

namespace orvo::rules {

// What the layers above make of a pack when it is installed (its compiled
// rules), kept with the entry; as immutable as the pack.
struct Prepared {
  virtual ~Prepared() = default;
};
// Makes the prepared form of a validated pack; may throw only std::bad_alloc.
using Preparer = std::unique_ptr<const Prepared> (*)(const json::Value& pack);

// An installed pack; immutable once in the registry.
struct Entry {
  json::Value pack;
  std::string fingerprint;
  std::unique_ptr<const Prepared> prepared;  // null when installed without a preparer
};

class Registry {
 public:
  // The process-wide registry.
  static Registry& global();

  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // The entry under `id`, or null when none is.
  Result<std::shared_ptr<const Entry>> lookup(std::string_view id);

  // Installs `pack` under `id` (the pack is taken over). Answers true when
  // installed, and when the same pack (by ordered equality) is already
  // installed under that id. The caller has refused an empty id, which
  // lookups of an absent id rely on never finding (a fault otherwise), and
  // a pack of an unsupported version. A new entry's pack is prepared by
  // `prepare` when one is given, before the entry is published.
  Result<json::Value> install(std::string id, json::Value pack, Preparer prepare = nullptr);

  // Raises an internal fault while holding the lock, as a fault inside an
  // installation would; for tests of poisoning.
  void fault_while_locked_for_testing();

 private:
  platform::Lock lock_;
  std::unordered_map<std::string, std::shared_ptr<const Entry>, SeededStringHash> entries_;
};

// Ordered equality: arrays element by element, objects member by member in
// position order (names identical, values equal), everything else as JSON
// values where numbers must also have the same kind and representation. Two
// packs equal by it have the same compact text.
bool ordered_equality(const json::Value& a, const json::Value& b) noexcept;

// The version test shared by inline and installed packs: an object whose
// "version" member is the integer 1 (not 1.0).
bool supported_version(const json::Value& pack) noexcept;

}  // namespace orvo::rules
