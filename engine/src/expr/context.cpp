#include "expr/context.h"

#include "expr/evaluator.h"

namespace orvo::expr {

namespace {
thread_local const Code* code_in_use = nullptr;
}  // namespace

UsingCode::UsingCode(const Code* code) noexcept : previous_(code_in_use) { code_in_use = code; }
UsingCode::~UsingCode() { code_in_use = previous_; }
const Code* UsingCode::current() noexcept { return code_in_use; }

void Context::bind(std::string_view name, json::Value value) {
  bindings_.push_back(Binding{json::Value(name), std::move(value), nullptr});
}

void Context::bind_ref(std::string_view name, const json::Value& value) {
  bindings_.push_back(Binding{json::Value(name), json::Value(), &value});
}

Context::Binding* Context::newest(std::string_view name) noexcept {
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
    if (it->name.as_string() == name) return &*it;
  return nullptr;
}

const json::Value* Context::find(std::string_view name) const noexcept {
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
    if (it->name.as_string() == name) return &it->value();
  return nullptr;
}

const json::Value* Context::find(const json::NameKey& name) const noexcept {
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
    if (name.matches(it->name)) return &it->value();
  return nullptr;
}

void Context::assign(std::string_view name, json::Value value) {
  Binding* binding = newest(name);
  if (binding == nullptr) {
    bind(name, std::move(value));
    return;
  }
  if (binding->ref == nullptr) {
    if (name == "rules") {
      // A template of the replaced pack may be running: its statements must
      // stay where they are until the context ends, and stay charged.
      replaced_.push_back(std::move(binding->own));
    } else {
      // Nothing refers to the replaced value once the statement that
      // replaces it has run: it goes, and so does its charge (a value the
      // host bound was never charged, so the refund stops at the budget).
      std::uint64_t weight = value_weight(binding->own);
      size_left = size_budget - size_left <= weight ? size_budget : size_left + weight;
    }
  }
  binding->own = std::move(value);
  binding->ref = nullptr;
}

json::Value* Context::find_owned(std::string_view name) {
  Binding* binding = newest(name);
  if (binding == nullptr) return nullptr;
  if (binding->ref != nullptr) {
    binding->own = *binding->ref;
    binding->ref = nullptr;
  }
  return &binding->own;
}

}  // namespace orvo::expr
