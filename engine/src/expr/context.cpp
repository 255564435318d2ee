#include "expr/context.h"

namespace orvo::expr {

void Context::bind(std::string_view name, json::Value value) {
  bindings_.push_back(Binding{std::string(name), std::move(value), nullptr});
}

void Context::bind_ref(std::string_view name, const json::Value& value) {
  bindings_.push_back(Binding{std::string(name), json::Value(), &value});
}

Context::Binding* Context::newest(std::string_view name) noexcept {
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
    if (it->name == name) return &*it;
  return nullptr;
}

const json::Value* Context::find(std::string_view name) const noexcept {
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
    if (it->name == name) return &it->value();
  return nullptr;
}

void Context::assign(std::string_view name, json::Value value) {
  Binding* binding = newest(name);
  if (binding == nullptr) {
    bind(name, std::move(value));
    return;
  }
  if (binding->ref == nullptr) replaced_.push_back(std::move(binding->own));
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
