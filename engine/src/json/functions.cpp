#include "json/functions.h"

#include <cmath>
#include <vector>

#include "base/numbers.h"
#include "json/reader.h"

namespace orvo::json {

bool truthiness(const Value& v) noexcept {
  switch (v.type()) {
    case Type::null:
      return false;
    case Type::boolean:
      return v.as_bool();
    case Type::number:
      if (v.is_uint()) return v.as_uint() != 0;
      if (v.is_int()) return true;  // negative integers are never 0
      return v.as_float() != 0.0;
    case Type::string:
      return !v.as_string().empty();
    case Type::array:
    case Type::object:
      return v.size() != 0;
  }
  return false;
}

double numeric_reading(const Value& v) noexcept {
  switch (v.type()) {
    case Type::number:
      return v.number_as_double();
    case Type::boolean:
      return v.as_bool() ? 1.0 : 0.0;
    case Type::string:
      return parse_float_literal(v.as_string()).value_or(0.0);
    default:
      return 0.0;
  }
}

namespace {

// Containers this deep below the values being compared are compared by an
// explicit walk instead of by recursion, so the comparison takes a bounded
// stack whatever the depth; ordinary values never get there.
constexpr unsigned recursive_equality_depth = 32;

bool strict_equality_deep(const Value& a, const Value& b) noexcept;

// Compares everything but the elements of two containers of the same kind:
// true when a and b are equal scalars or containers of the same size.
bool same_shape(const Value& a, const Value& b) noexcept {
  using Tag = Value::Tag;
  if (a.is_string() && b.is_string()) return a.as_string() == b.as_string();
  if (a.tag() != b.tag()) return false;
  switch (a.tag()) {
    case Tag::uint_:
      return a.as_uint() == b.as_uint();
    case Tag::int_:
      return a.as_int() == b.as_int();
    case Tag::float_:
      return a.as_float() == b.as_float();
    case Tag::array:
    case Tag::object:
      return a.size() == b.size();
    default:  // null and the booleans: the tag is the value
      return true;
  }
}

bool strict_equality_at(const Value& a, const Value& b, unsigned depth) noexcept {
  if (!same_shape(a, b)) return false;
  if (a.is_array()) {
    if (depth >= recursive_equality_depth) return strict_equality_deep(a, b);
    auto x = a.items();
    auto y = b.items();
    for (std::size_t i = 0; i < x.size(); ++i)
      if (!strict_equality_at(x[i], y[i], depth + 1)) return false;
    return true;
  }
  if (a.is_object()) {
    if (depth >= recursive_equality_depth) return strict_equality_deep(a, b);
    for (const Member& m : a.members()) {
      const Value* other = b.find(m.key());
      if (other == nullptr || !strict_equality_at(m.value, *other, depth + 1)) return false;
    }
    return true;
  }
  return true;
}

// Two containers of the same kind and size, with an explicit stack of the
// pairs being compared. An exhausted heap gives "not equal", the answer
// that changes nothing.
bool strict_equality_deep(const Value& a, const Value& b) noexcept {
  struct Frame {
    const Value* a;
    const Value* b;
    std::size_t next;
  };
  try {
    std::vector<Frame> stack;
    stack.push_back(Frame{&a, &b, 0});
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.a->size()) {
        stack.pop_back();
        continue;
      }
      const Value* x;
      const Value* y;
      if (top.a->is_array()) {
        x = &top.a->items()[top.next];
        y = &top.b->items()[top.next];
      } else {
        const Member& m = top.a->members()[top.next];
        x = &m.value;
        y = top.b->find(m.key());
        if (y == nullptr) return false;
      }
      ++top.next;
      if (!same_shape(*x, *y)) return false;
      if (x->is_array() || x->is_object()) stack.push_back(Frame{x, y, 0});
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool strict_equality(const Value& a, const Value& b) noexcept { return strict_equality_at(a, b, 0); }

bool loose_equality(const Value& a, const Value& b) noexcept {
  bool a_scalar = a.is_bool() || a.is_number();
  bool b_scalar = b.is_bool() || b.is_number();
  if (a_scalar && b_scalar) return numeric_reading(a) == numeric_reading(b);
  return strict_equality(a, b);
}

std::vector<std::string> string_list_reading(const Value& v) {
  std::vector<std::string> list;
  if (v.is_string()) {
    list.emplace_back(v.as_string());
  } else {
    list.reserve(v.size());
    for (const Value& item : v.items()) list.emplace_back(item.as_string());
  }
  return list;
}

std::size_t nesting_depth(const Value& v, std::size_t cap) noexcept {
  if (!v.is_array() && !v.is_object()) return 0;
  if (cap == 0) return 1;
  std::size_t deepest = 0;
  auto visit = [&](const Value& inner) {
    if (!inner.is_array() && !inner.is_object()) return false;
    std::size_t d = nesting_depth(inner, cap - 1);
    if (d > deepest) deepest = d;
    return deepest == cap;  // nothing can count deeper
  };
  if (v.is_array()) {
    for (const Value& item : v.items())
      if (visit(item)) break;
  } else {
    for (const Member& m : v.members())
      if (visit(m.value)) break;
  }
  return 1 + deepest;
}

void deep_merge(Value& target, const Value& patch) {
  for (const Member& m : patch.members()) {
    Value* slot = target.find(m.key());
    if (slot == nullptr) slot = &target.append_new(m.key(), Value());
    if (slot->is_object() && m.value.is_object())
      deep_merge(*slot, m.value);
    else
      *slot = m.value;
  }
}

Value embedded_json_reading(const Value& v) {
  if (!v.is_string()) return v;
  Result<Value> parsed = read(v.as_string());
  if (!parsed.ok()) return Value();
  return std::move(parsed).value();
}

}  // namespace orvo::json
