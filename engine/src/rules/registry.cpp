#include "rules/registry.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "base/siphash.h"
#include "rules/fingerprint.h"
#include "rules/schema.h"

namespace orvo::rules {

Registry& Registry::global() {
  // A function-local static: constructed exactly once, also under concurrent
  // first use, and never destroyed before the library is unloaded.
  static Registry* registry = new Registry();
  return *registry;
}

Result<std::shared_ptr<const Entry>> Registry::lookup(std::string_view id) {
  // The key is made before the lock is taken, so that a lookup allocates
  // nothing while it holds the lock: exhausted memory here is a fault of the
  // request alone and cannot poison the registry.
  std::string key(id);
  std::shared_ptr<const Entry> found;
  {
    platform::LockGuard guard(lock_);
    if (lock_.poisoned()) return fail("rule registry poisoned");
    auto it = entries_.find(key);
    if (it != entries_.end()) found = it->second;
  }
  return found;
}

Result<json::Value> Registry::install(std::string id, json::Value pack, Preparer prepare) {
  if (id.empty()) throw std::logic_error("an empty rules id is never installed");

  // Exhausted memory inside the lock leaves the map as it was (the insertion
  // either happens whole or not at all), so it is answered as a fault
  // without poisoning the registry; every other fault poisons it.
  bool out_of_memory = false;
  Result<json::Value> result = json::Value(true);
  {
    platform::LockGuard guard(lock_);
    if (lock_.poisoned()) return fail("rule registry poisoned");
    try {
      auto it = entries_.find(id);
      if (it != entries_.end()) {
        if (!ordered_equality(it->second->pack, pack))
          result = fail("rule id already registered with different content");
      } else if (Result<void> valid = validate_pack(pack); !valid) {
        result = valid.error();
      } else {
        auto entry = std::make_shared<Entry>();
        entry->fingerprint = fingerprint(pack);
        entry->pack = std::move(pack);
        // Prepared from the entry's own pack: what it refers into stays put.
        if (prepare != nullptr) entry->prepared = prepare(entry->pack);
        entries_.emplace(std::move(id), std::move(entry));
      }
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
  }
  if (out_of_memory) throw std::bad_alloc();
  return result;
}

void Registry::fault_while_locked_for_testing() {
  platform::LockGuard guard(lock_);
  throw std::logic_error("fault while the registry lock is held");
}

bool ordered_equality(const json::Value& a, const json::Value& b) noexcept {
  using Tag = json::Value::Tag;
  if (a.is_string() && b.is_string()) return a.as_string() == b.as_string();
  if (a.tag() != b.tag()) return false;
  switch (a.tag()) {
    case Tag::uint_:
      return a.as_uint() == b.as_uint();
    case Tag::int_:
      return a.as_int() == b.as_int();
    case Tag::float_: {
      // The same representation: 0.0 and -0.0 are written differently.
      double x = a.as_float();
      double y = b.as_float();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Tag::array: {
      auto x = a.items();
      auto y = b.items();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!ordered_equality(x[i], y[i])) return false;
      return true;
    }
    case Tag::object: {
      auto x = a.members();
      auto y = b.members();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i].key() != y[i].key() || !ordered_equality(x[i].value, y[i].value)) return false;
      return true;
    }
    default:
      return true;
  }
}

bool supported_version(const json::Value& pack) noexcept {
  const json::Value& version = pack.get("version");
  return version.is_uint() && version.as_uint() == 1;
}

}  // namespace orvo::rules
