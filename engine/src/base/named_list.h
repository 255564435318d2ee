// NamedList<T>: an ordered list of named items that stands for a JSON object
// of the engine's records (a plan's roles, an adapter's entries, an
// assembly's bindings, a driver's setting switches).
//
// Promises:
// - Items keep the order they were added in; a name occurs at most once as
//   long as items are added through put(), or through append() with a name
//   the caller knows to be new (decoding an object, whose member names are
//   already unique).
// - put() of a name that is there replaces its item in place; remove() lets
//   the last item take the removed item's place, exactly as a JSON object
//   does when a member is set again or removed, so that the order a host sees
//   is the same whichever form the list was edited in.
// - Lookups compare names one by one: these lists hold a device's handful of
//   items, and callers that look up many names at once build an index.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvo {

template <class T>
class NamedList {
 public:
  using Item = std::pair<std::string, T>;
  using iterator = typename std::vector<Item>::iterator;
  using const_iterator = typename std::vector<Item>::const_iterator;

  NamedList() = default;
  NamedList(std::initializer_list<Item> items) : items_(items) {}

  std::size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  void reserve(std::size_t n) { items_.reserve(n); }
  void clear() noexcept { items_.clear(); }

  iterator begin() noexcept { return items_.begin(); }
  iterator end() noexcept { return items_.end(); }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }
  Item& operator[](std::size_t i) noexcept { return items_[i]; }
  const Item& operator[](std::size_t i) const noexcept { return items_[i]; }

  // The position of `name`, or size() when it is not there.
  std::size_t index_of(std::string_view name) const noexcept {
    std::size_t i = 0;
    while (i < items_.size() && items_[i].first != name) ++i;
    return i;
  }

  T* find(std::string_view name) noexcept {
    std::size_t i = index_of(name);
    return i < items_.size() ? &items_[i].second : nullptr;
  }
  const T* find(std::string_view name) const noexcept {
    std::size_t i = index_of(name);
    return i < items_.size() ? &items_[i].second : nullptr;
  }

  // Sets the item of `name`: in its place when the name is there, else last.
  T& put(std::string_view name, T value) {
    if (T* existing = find(name)) return *existing = std::move(value);
    return append(std::string(name), std::move(value));
  }

  // Adds an item under a name that is not in the list.
  T& append(std::string name, T value) {
    items_.emplace_back(std::move(name), std::move(value));
    return items_.back().second;
  }

  // Removes the item of `name`, if any: the last item takes its place.
  bool remove(std::string_view name) {
    std::size_t i = index_of(name);
    if (i == items_.size()) return false;
    remove_at(i);
    return true;
  }
  void remove_at(std::size_t i) {
    if (i + 1 != items_.size()) items_[i] = std::move(items_.back());
    items_.pop_back();
  }

  // Removes every item for which pred(item) holds, keeping the order of the
  // rest (a filter, not an edit of the object the list stands for).
  template <class Pred>
  std::size_t erase_if(Pred pred) {
    return std::erase_if(items_, pred);
  }

  // Takes the item of `name` out of the list, keeping the order of the rest
  // (for reordering a list by a list of names).
  std::optional<T> take(std::string_view name) {
    std::size_t i = index_of(name);
    if (i == items_.size()) return std::nullopt;
    std::optional<T> out(std::move(items_[i].second));
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    return out;
  }

 private:
  std::vector<Item> items_;
};

}  // namespace orvo
