#include "json/value.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ORVO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVO_ASAN 1
#endif
#endif
#if defined(ORVO_ASAN)
// A block on a free list is poisoned past its link to the next one, so a
// value used after its release is still caught. The link stays readable:
// the leak checker follows no pointer kept in poisoned memory, and the
// blocks a thread keeps between requests are not leaks.
#include <sanitizer/asan_interface.h>
#define ORVO_POISON(block, size) \
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + sizeof(void*), (size) - sizeof(void*))
#define ORVO_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define ORVO_POISON(block, size) ((void)(block), (void)(size))
#define ORVO_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

#include "base/siphash.h"
#include "platform/platform.h"

namespace orvo::json {

const Value detail::null_instance;

using detail::ArrayRep;
using detail::ObjectRep;
using detail::Slot;
using detail::StringRep;

namespace {

[[noreturn]] void out_of_memory() { throw std::bad_alloc(); }

// A mutator called on a value of the wrong type is a fault of the caller: it
// is refused before anything is touched, and the boundary answers "engine
// panic" instead of letting the call write through the wrong representation.
[[noreturn]] void wrong_receiver(const char* mutator, const char* wanted) {
  throw std::logic_error(std::string("json::Value::") + mutator + " on a value that is neither null nor " + wanted);
}

// --- blocks -------------------------------------------------------------------
//
// Every block of a value comes from the platform heap. Small blocks are made
// in sizes of whole granules, so that a released small block can serve the
// next block of its size: while a request runs on a thread (a BlockRecycler
// is open), released small blocks go to that thread's free lists and new
// ones come from there first. The lists outlive the request, up to a bound,
// so that the next request on the thread starts with blocks at hand; they go
// back to the heap when the thread ends. A block may be made on one thread
// and released on another, or outside any request: it is a heap block
// either way.

constexpr std::size_t granule = 16;
constexpr std::size_t recycled_max = 256;  // larger blocks always go to the heap
constexpr std::size_t size_classes = recycled_max / granule + 1;
// What one thread's lists hold at most; past it, blocks go to the heap.
constexpr std::size_t recycled_hold_limit = BlockRecycler::kept_bytes_limit;

// Plain data, so that it is there (zeroed) for the whole life of the thread
// and needs no construction.
struct FreeLists {
  void* heads[size_classes];
  std::size_t held;
  bool open;    // a request runs on this thread
  bool closed;  // the thread is ending: no more recycling
};

thread_local FreeLists thread_lists;

void return_to_heap(FreeLists& lists) noexcept {
  for (void*& head : lists.heads) {
    while (head != nullptr) {
      void* block = head;
      std::memcpy(&head, block, sizeof head);  // the link is never poisoned
      platform::heap_free(block);
    }
  }
  lists.held = 0;
}

// Gives a thread's blocks back when the thread ends. Made on a thread's
// first request; the lists themselves need no destruction.
struct ThreadEnd {
  bool armed = false;
  ~ThreadEnd() {
    thread_lists.open = false;
    thread_lists.closed = true;
    return_to_heap(thread_lists);
  }
};

thread_local ThreadEnd thread_end;

constexpr std::size_t block_size(std::size_t size) noexcept {
  return size <= recycled_max ? (size + granule - 1) & ~(granule - 1) : size;
}

void* allocate(std::size_t size) {
  size = block_size(size);
  if (size <= recycled_max) {
    FreeLists& lists = thread_lists;
    if (lists.open) {
      void*& head = lists.heads[size / granule];
      if (void* block = head) {
        ORVO_UNPOISON(block, size);
        std::memcpy(&head, block, sizeof head);
        lists.held -= size;
        return block;
      }
    }
  }
  void* block = platform::heap_alloc_uninitialized(size);
  if (block == nullptr) out_of_memory();
  return block;
}

void release_block(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  size = block_size(size);
  if (size <= recycled_max) {
    FreeLists& lists = thread_lists;
    if (lists.open && lists.held + size <= recycled_hold_limit) {
      void*& head = lists.heads[size / granule];
      std::memcpy(block, &head, sizeof head);
      head = block;
      lists.held += size;
      ORVO_POISON(block, size);
      return;
    }
  }
  platform::heap_free(block);
}

void* reallocate(void* block, std::size_t old_size, std::size_t size) {
  if (block_size(old_size) <= recycled_max || block_size(size) <= recycled_max) {
    void* moved = allocate(size);
    std::memcpy(moved, block, old_size < size ? old_size : size);
    release_block(block, old_size);
    return moved;
  }
  void* grown = platform::heap_realloc(block, size);
  if (grown == nullptr) out_of_memory();
  return grown;
}

std::size_t string_block_size(const StringRep* rep) noexcept { return sizeof(StringRep) + rep->size + 1; }
std::size_t array_block_size(std::size_t capacity) noexcept { return sizeof(ArrayRep) + capacity * sizeof(Value); }
std::size_t object_block_size(std::size_t capacity) noexcept { return sizeof(ObjectRep) + capacity * sizeof(Member); }
std::size_t index_block_size(const ObjectRep* rep) noexcept {
  return (std::size_t{rep->index_mask} + 1) * sizeof(Slot);
}

void release_object_blocks(ObjectRep* rep) noexcept {
  if (rep->index != nullptr) release_block(rep->index, index_block_size(rep));
  release_block(rep, object_block_size(rep->capacity));
}

}  // namespace

BlockRecycler::BlockRecycler() noexcept {
  FreeLists& lists = thread_lists;
  if (lists.open || lists.closed) return;
  thread_end.armed = true;  // makes the thread's end give the blocks back
  lists.open = true;
  opened_ = true;
}

std::size_t BlockRecycler::kept_bytes() noexcept { return thread_lists.held; }

BlockRecycler::~BlockRecycler() {
  if (opened_) thread_lists.open = false;
}

namespace {

constexpr std::size_t max_elements = std::numeric_limits<std::uint32_t>::max() / 2;

ArrayRep* new_array_rep(std::size_t capacity) {
  if (capacity > max_elements) out_of_memory();
  auto* rep = static_cast<ArrayRep*>(allocate(array_block_size(capacity)));
  rep->size = 0;
  rep->capacity = static_cast<std::uint32_t>(capacity);
  return rep;
}

ObjectRep* new_object_rep(std::size_t capacity) {
  if (capacity > max_elements) out_of_memory();
  auto* rep = static_cast<ObjectRep*>(allocate(object_block_size(capacity)));
  rep->size = 0;
  rep->capacity = static_cast<std::uint32_t>(capacity);
  rep->index = nullptr;
  rep->index_mask = 0;
  return rep;
}

std::uint32_t name_hash(std::string_view name) {
  const platform::Seed& seed = platform::random_seed();
  return static_cast<std::uint32_t>(siphash13(seed.k0, seed.k1, name));
}

// Moves `count` values from `from` to uninitialised storage `to`, leaving the
// sources null.
template <class T>
void relocate(T* to, T* from, std::size_t count) noexcept {
  if (count == 0) return;
  std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), count * sizeof(T));
  for (std::size_t i = 0; i < count; ++i) new (&from[i]) T();
}

// --- object index -----------------------------------------------------------

void index_insert(ObjectRep* rep, std::uint32_t position, std::uint32_t hash) {
  std::uint32_t i = hash & rep->index_mask;
  while (rep->index[i].position_plus_one != 0) i = (i + 1) & rep->index_mask;
  rep->index[i] = Slot{position + 1, hash};
}

void index_rebuild(ObjectRep* rep, std::size_t for_members) {
  std::size_t slots = 32;
  while (slots < for_members * 2) slots *= 2;
  if (slots > std::numeric_limits<std::uint32_t>::max() / 2) out_of_memory();
  auto* index = static_cast<Slot*>(allocate(slots * sizeof(Slot)));
  std::memset(static_cast<void*>(index), 0, slots * sizeof(Slot));
  if (rep->index != nullptr) release_block(rep->index, index_block_size(rep));
  rep->index = index;
  rep->index_mask = static_cast<std::uint32_t>(slots - 1);
  Member* items = rep->items();
  for (std::uint32_t i = 0; i < rep->size; ++i) index_insert(rep, i, name_hash(items[i].key()));
}

// The slot holding `position`, found by probing from the name's home.
std::uint32_t index_slot_of(const ObjectRep* rep, std::uint32_t position, std::uint32_t hash) {
  std::uint32_t i = hash & rep->index_mask;
  while (rep->index[i].position_plus_one != position + 1) i = (i + 1) & rep->index_mask;
  return i;
}

// Empties slot `hole` and shifts later entries of its probe run back, so that
// every entry stays reachable from its home slot.
void index_erase_slot(ObjectRep* rep, std::uint32_t hole) {
  const std::uint32_t mask = rep->index_mask;
  std::uint32_t j = hole;
  for (;;) {
    j = (j + 1) & mask;
    const Slot& slot = rep->index[j];
    if (slot.position_plus_one == 0) break;
    std::uint32_t home = slot.hash & mask;
    // The entry at j may move to the hole when its home is not cyclically
    // within (hole, j].
    bool home_between = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (!home_between) {
      rep->index[hole] = slot;
      hole = j;
    }
  }
  rep->index[hole] = Slot{0, 0};
}

Member* object_find(ObjectRep* rep, const NameKey& probe) noexcept {
  const std::string_view name = probe.name();
  Member* items = rep->items();
  if (rep->index == nullptr) {
    for (std::uint32_t i = 0; i < rep->size; ++i) {
      if (probe.matches(items[i].name)) return &items[i];
    }
    return nullptr;
  }
  std::uint32_t hash = name_hash(name);
  for (std::uint32_t i = hash & rep->index_mask;; i = (i + 1) & rep->index_mask) {
    const Slot& slot = rep->index[i];
    if (slot.position_plus_one == 0) return nullptr;
    if (slot.hash == hash && probe.matches(items[slot.position_plus_one - 1].name))
      return &items[slot.position_plus_one - 1];
  }
}

// Appends a member known to be new; grows the block and the index as needed.
// `name` is a Value or the text the name is made of, in place.
template <class Name>
Member& object_append(ObjectRep*& rep, Name&& name, Value&& value) {
  if (rep->size == rep->capacity) {
    std::size_t capacity = rep->capacity < 4 ? 4 : std::size_t{rep->capacity} * 2;
    if (capacity > max_elements) out_of_memory();
    rep = static_cast<ObjectRep*>(reallocate(rep, object_block_size(rep->capacity), object_block_size(capacity)));
    rep->capacity = static_cast<std::uint32_t>(capacity);
  }
  std::uint32_t position = rep->size;
  Member* slot = new (&rep->items()[position]) Member{Value(std::forward<Name>(name)), std::move(value)};
  ++rep->size;
  if (rep->index != nullptr) {
    if (std::size_t{rep->size} * 2 > std::size_t{rep->index_mask} + 1)
      index_rebuild(rep, rep->size);
    else
      index_insert(rep, position, name_hash(slot->key()));
  } else if (rep->size > detail::index_threshold) {
    index_rebuild(rep, rep->size);
  }
  return *slot;
}

}  // namespace

// --- construction and lifetime ----------------------------------------------

Value::Value(std::string_view s) {
  if (s.size() <= short_string_capacity) {
    // The tag, the size and the bytes, unused bytes zero, built in registers.
    const NameKey key(s);
    set_words(key.short_words()[0], key.short_words()[1]);
    return;
  }
  auto* rep = static_cast<StringRep*>(allocate(sizeof(StringRep) + s.size() + 1));
  rep->size = s.size();
  std::memcpy(rep->chars(), s.data(), s.size());
  rep->chars()[s.size()] = '\0';
  set_block_rep(Tag::long_string, rep);
}

Value Value::array(std::size_t reserve) {
  Value v;
  v.set_block_rep(Tag::array, new_array_rep(reserve));
  return v;
}

Value Value::object(std::size_t reserve) {
  Value v;
  v.set_block_rep(Tag::object, new_object_rep(reserve));
  return v;
}

Value Value::adopt_array(Value* first, std::size_t count) {
  Value v = array(count);
  relocate(v.rep_.scalar.a->items(), first, count);
  v.rep_.scalar.a->size = static_cast<std::uint32_t>(count);
  return v;
}

namespace {

// Two member names. Short names are compared as two words: their unused
// bytes are always zero (see the string constructor).
bool same_name(const Value& a, const Value& b) noexcept {
  if (a.tag() == Value::Tag::short_string && b.tag() == Value::Tag::short_string) {
    std::uint64_t wa[2], wb[2];
    std::memcpy(wa, &a, 16);
    std::memcpy(wb, &b, 16);
    return wa[0] == wb[0] && wa[1] == wb[1];
  }
  return a.as_string() == b.as_string();
}

}  // namespace

Value Value::adopt_object(Member* first, std::size_t count) {
  Value v = object(count);
  ObjectRep*& rep = v.rep_.scalar.o;
  // A small object without a repeated name (the usual case) is taken over
  // whole; otherwise members go in one by one, the last value winning.
  if (count <= detail::index_threshold) {
    bool duplicate = false;
    for (std::size_t i = 1; i < count && !duplicate; ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (same_name(first[i].name, first[j].name)) { duplicate = true; break; }
    if (!duplicate) {
      relocate(rep->items(), first, count);
      rep->size = static_cast<std::uint32_t>(count);
      return v;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    Member* existing = object_find(rep, NameKey(first[i].key()));
    if (existing != nullptr)
      existing->value = std::move(first[i].value);
    else
      object_append(rep, std::move(first[i].name), std::move(first[i].value));
  }
  return v;
}

namespace {

// While a container is being released, the link to its parent container is
// kept in the slot just past its remaining elements: the slot of the child
// being released, which that child no longer occupies. So releasing a value
// of any depth takes neither stack nor memory.
struct ParentLink {
  void* rep;
  Value::Tag tag;
};
static_assert(sizeof(ParentLink) <= sizeof(Value), "a link fits in a vacated slot");

bool is_container(Value::Tag tag) noexcept {
  return tag == Value::Tag::array || tag == Value::Tag::object;
}

}  // namespace

// Containers this deep below the value being released are released by an
// explicit walk instead of by recursion, so releasing takes a bounded stack
// whatever the depth; ordinary values never get there.
constexpr unsigned recursive_release_depth = 32;

void Value::release() noexcept { release_at(0); }

// Elements go first to last, each container by recursion until the depth
// above, where the rest of that container goes to release_deep().
void Value::release_at(unsigned depth) noexcept {
  switch (tag()) {
    case Tag::long_string:
      release_block(rep_.scalar.s, string_block_size(rep_.scalar.s));
      break;
    case Tag::array: {
      if (depth >= recursive_release_depth) return release_deep();
      ArrayRep* rep = rep_.scalar.a;
      Value* items = rep->items();
      for (std::uint32_t i = 0, n = rep->size; i < n; ++i) {
        if (is_container(items[i].tag()))
          items[i].release_at(depth + 1);
        else
          items[i].~Value();
      }
      release_block(rep, array_block_size(rep->capacity));
      break;
    }
    case Tag::object: {
      ObjectRep* rep = rep_.scalar.o;
      if (depth >= recursive_release_depth) return release_deep();
      Member* items = rep->items();
      for (std::uint32_t i = 0, n = rep->size; i < n; ++i) {
        items[i].name.~Value();
        if (is_container(items[i].value.tag()))
          items[i].value.release_at(depth + 1);
        else
          items[i].value.~Value();
      }
      release_object_blocks(rep);
      break;
    }
    default:
      break;
  }
  rep_.scalar.tag = Tag::null;
}

// A container of any depth, last element first: a child container is
// entered at once and its parent is found again through the link left in
// its slot.
void Value::release_deep() noexcept {
  ParentLink up{nullptr, Tag::null};
  void* rep = tag() == Tag::array ? static_cast<void*>(rep_.scalar.a) : static_cast<void*>(rep_.scalar.o);
  Tag kind = tag();
  rep_.scalar.tag = Tag::null;
  for (;;) {
    Value* child = nullptr;
    if (kind == Tag::array) {
      auto* a = static_cast<ArrayRep*>(rep);
      while (a->size > 0) {
        Value& last = a->items()[a->size - 1];
        --a->size;
        if (is_container(last.tag())) {
          child = &last;
          break;
        }
        last.~Value();
      }
    } else {
      auto* o = static_cast<ObjectRep*>(rep);
      while (o->size > 0) {
        Member& last = o->items()[o->size - 1];
        --o->size;
        last.name.~Value();
        if (is_container(last.value.tag())) {
          child = &last.value;
          break;
        }
        last.value.~Value();
      }
    }
    if (child != nullptr) {
      // The child's slot now belongs to no one: it keeps this container's
      // own parent link until the child is gone.
      void* child_rep = child->tag() == Tag::array ? static_cast<void*>(child->rep_.scalar.a)
                                                   : static_cast<void*>(child->rep_.scalar.o);
      Tag child_kind = child->tag();
      std::memcpy(static_cast<void*>(child), &up, sizeof up);
      up = ParentLink{rep, kind};
      rep = child_rep;
      kind = child_kind;
      continue;
    }
    if (kind == Tag::object)
      release_object_blocks(static_cast<ObjectRep*>(rep));
    else
      release_block(rep, array_block_size(static_cast<ArrayRep*>(rep)->capacity));
    if (up.rep == nullptr) return;
    rep = up.rep;
    kind = up.tag;
    void* slot = kind == Tag::array
                     ? static_cast<void*>(&static_cast<ArrayRep*>(rep)->items()[static_cast<ArrayRep*>(rep)->size])
                     : static_cast<void*>(&static_cast<ObjectRep*>(rep)->items()[static_cast<ObjectRep*>(rep)->size].value);
    std::memcpy(&up, slot, sizeof up);
  }
}

namespace {

// Containers this deep below the value being copied are copied by an
// explicit walk instead of by recursion, so a copy takes a bounded stack
// whatever the depth; ordinary values never get there.
constexpr unsigned recursive_copy_depth = 32;

}  // namespace

// `this` is null. Containers are made with their final capacity and counted
// as soon as they exist, and every element slot is counted before it is
// filled, so a copy that fails part way leaves a consistent value that the
// caller releases.
void Value::copy_from(const Value& other, unsigned depth) {
  switch (other.tag()) {
    case Tag::long_string:
      new (this) Value(other.as_string());
      return;
    case Tag::array:
    case Tag::object:
      if (depth >= recursive_copy_depth) {
        copy_deep(other);
        return;
      }
      start_container_copy(other);
      // Scalars and short strings are copied bitwise in place; the rest by
      // recursion.
      if (other.tag() == Tag::array) {
        ArrayRep* rep = rep_.scalar.a;
        const Value* from = const_cast<ArrayRep*>(other.rep_.scalar.a)->items();
        Value* to = rep->items();
        for (std::uint32_t i = 0, n = other.rep_.scalar.a->size; i < n; ++i) {
          Value* slot = new (&to[i]) Value();
          rep->size = i + 1;
          if (from[i].tag() < Tag::long_string)
            slot->rep_ = from[i].rep_;
          else
            slot->copy_from(from[i], depth + 1);
        }
      } else {
        ObjectRep* rep = rep_.scalar.o;
        const Member* from = const_cast<ObjectRep*>(other.rep_.scalar.o)->items();
        Member* to = rep->items();
        for (std::uint32_t i = 0, n = other.rep_.scalar.o->size; i < n; ++i) {
          Member* slot = from[i].name.tag() == Tag::short_string ? new (&to[i]) Member{Value(), Value()}
                                                                  : new (&to[i]) Member{Value(from[i].name), Value()};
          if (from[i].name.tag() == Tag::short_string) slot->name.rep_ = from[i].name.rep_;
          rep->size = i + 1;
          if (from[i].value.tag() < Tag::long_string)
            slot->value.rep_ = from[i].value.rep_;
          else
            slot->value.copy_from(from[i].value, depth + 1);
        }
      }
      return;
    default:
      rep_ = other.rep_;
      return;
  }
}

// Makes `this` (null) an empty container of `other`'s kind with room for all
// its elements, and copies an object's index, which refers to positions the
// copy fills in the same order.
void Value::start_container_copy(const Value& other) {
  if (other.tag() == Tag::array) {
    set_block_rep(Tag::array, new_array_rep(other.rep_.scalar.a->size));
    return;
  }
  const ObjectRep* from = other.rep_.scalar.o;
  ObjectRep* rep = new_object_rep(from->size);
  set_block_rep(Tag::object, rep);
  if (from->index != nullptr) {
    std::size_t bytes = (std::size_t{from->index_mask} + 1) * sizeof(Slot);
    rep->index = static_cast<Slot*>(allocate(bytes));
    std::memcpy(rep->index, from->index, bytes);
    rep->index_mask = from->index_mask;
  }
}

// The copy of a deep container, element by element with an explicit stack of
// the containers being filled.
void Value::copy_deep(const Value& other) {
  struct Frame {
    const Value* from;
    Value* to;
  };
  std::vector<Frame> stack;
  start_container_copy(other);
  stack.push_back(Frame{&other, this});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const Value* from = nullptr;
    Value* to = nullptr;
    if (top.from->tag() == Tag::array) {
      ArrayRep* rep = top.to->rep_.scalar.a;
      if (rep->size < top.from->rep_.scalar.a->size) {
        from = &top.from->rep_.scalar.a->items()[rep->size];
        to = new (&rep->items()[rep->size]) Value();
        ++rep->size;
      }
    } else {
      ObjectRep* rep = top.to->rep_.scalar.o;
      if (rep->size < top.from->rep_.scalar.o->size) {
        const Member& m = top.from->rep_.scalar.o->items()[rep->size];
        Member* slot = new (&rep->items()[rep->size]) Member{Value(m.name), Value()};
        ++rep->size;
        from = &m.value;
        to = &slot->value;
      }
    }
    if (from == nullptr) {
      stack.pop_back();
    } else if (is_container(from->tag())) {
      to->start_container_copy(*from);
      stack.push_back(Frame{from, to});
    } else {
      to->copy_from(*from, 0);
    }
  }
}

void Value::copy_owning(const Value& other) {
  rep_.scalar.tag = Tag::null;
  try {
    copy_from(other, 0);
  } catch (...) {
    release();  // the part already copied
    throw;
  }
}

// --- arrays -------------------------------------------------------------------

void Value::reserve(std::size_t n) {
  if (tag() == Tag::null) *this = array(n);
  if (tag() != Tag::array) wrong_receiver("reserve", "an array");
  ArrayRep*& rep = rep_.scalar.a;
  if (n <= rep->capacity) return;
  if (n > max_elements) out_of_memory();
  rep = static_cast<ArrayRep*>(reallocate(rep, array_block_size(rep->capacity), array_block_size(n)));
  rep->capacity = static_cast<std::uint32_t>(n);
}

Value& Value::push_back_slow(Value&& v) {
  if (tag() == Tag::null) *this = array(4);
  if (tag() != Tag::array) wrong_receiver("push_back", "an array");
  ArrayRep* rep = rep_.scalar.a;
  if (rep->size == rep->capacity) reserve(rep->capacity < 4 ? 4 : std::size_t{rep->capacity} * 2);
  rep = rep_.scalar.a;
  Value* slot = new (&rep->items()[rep->size]) Value(std::move(v));
  ++rep->size;
  return *slot;
}

void Value::erase(std::size_t i) noexcept {
  if (tag() != Tag::array || i >= rep_.scalar.a->size) return;
  ArrayRep* rep = rep_.scalar.a;
  Value* items = rep->items();
  items[i].~Value();
  std::memmove(static_cast<void*>(&items[i]), static_cast<const void*>(&items[i + 1]),
               (rep->size - i - 1) * sizeof(Value));
  --rep->size;
}

// --- objects ------------------------------------------------------------------

const Value* Value::find(std::string_view name) const noexcept {
  if (tag() != Tag::object) return nullptr;
  const Member* m = object_find(rep_.scalar.o, NameKey(name));
  return m == nullptr ? nullptr : &m->value;
}

const Value* Value::find_from(const NameKey& key, std::uint32_t& hint) const noexcept {
  if (tag() != Tag::object) return nullptr;
  ObjectRep* rep = rep_.scalar.o;
  Member* items = rep->items();
  Member* m = object_find(rep, key);
  if (m == nullptr) return nullptr;
  hint = static_cast<std::uint32_t>(m - items);
  return &m->value;
}

Value* Value::find(std::string_view name) noexcept {
  if (tag() != Tag::object) return nullptr;
  Member* m = object_find(rep_.scalar.o, NameKey(name));
  return m == nullptr ? nullptr : &m->value;
}

Value& Value::set(std::string_view name, Value v) {
  if (tag() == Tag::null) *this = object(4);
  if (tag() != Tag::object) wrong_receiver("set", "an object");
  if (Value* existing = find(name)) {
    *existing = std::move(v);
    return *existing;
  }
  return append_new(name, std::move(v));
}

Value& Value::append_new(std::string_view name, Value v) {
  if (tag() == Tag::null) *this = object(4);
  if (tag() != Tag::object) wrong_receiver("append_new", "an object");
  return object_append(rep_.scalar.o, name, std::move(v)).value;
}

bool Value::remove(std::string_view name) noexcept {
  if (tag() != Tag::object) return false;
  ObjectRep* rep = rep_.scalar.o;
  Member* found = object_find(rep, NameKey(name));
  if (found == nullptr) return false;
  Member* items = rep->items();
  auto position = static_cast<std::uint32_t>(found - items);
  std::uint32_t last = rep->size - 1;
  if (rep->index != nullptr) {
    index_erase_slot(rep, index_slot_of(rep, position, name_hash(name)));
    if (position != last) {
      std::uint32_t slot = index_slot_of(rep, last, name_hash(items[last].key()));
      rep->index[slot].position_plus_one = position + 1;
    }
  }
  found->~Member();
  // The vacated last slot is left as a null member, which owns nothing.
  if (position != last) relocate(found, &items[last], 1);
  --rep->size;
  return true;
}

}  // namespace orvo::json
