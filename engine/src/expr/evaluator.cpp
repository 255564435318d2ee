#include "expr/evaluator.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

#include "json/functions.h"

namespace orvo::expr {

using json::Value;

// --- slots and budgets ----------------------------------------------------------

namespace {

// Containers this deep below the value being weighed are weighed by an
// explicit walk instead of by recursion, so weighing takes a bounded stack
// whatever the depth; ordinary values never get there.
constexpr unsigned recursive_weight_depth = 32;

std::uint64_t own_weight(const Value& v) noexcept {
  switch (v.type()) {
    case json::Type::string:
      return v.as_string().size();
    case json::Type::array:
      return 16 * std::uint64_t{v.size()};
    case json::Type::object: {
      std::uint64_t w = 0;
      for (const json::Member& m : v.members()) w += 32 + m.key().size();
      return w;
    }
    default:
      return 0;
  }
}

// A container of any depth, with an explicit stack of the containers still
// to weigh. An exhausted heap gives the largest weight, which no budget
// admits.
std::uint64_t value_weight_deep(const Value& v) noexcept {
  try {
    std::vector<const Value*> pending{&v};
    std::uint64_t w = 0;
    while (!pending.empty()) {
      const Value* c = pending.back();
      pending.pop_back();
      w += own_weight(*c);
      if (c->is_array()) {
        for (const Value& item : c->items()) {
          if (item.is_array() || item.is_object())
            pending.push_back(&item);
          else
            w += own_weight(item);
        }
      } else {
        for (const json::Member& m : c->members()) {
          if (m.value.is_array() || m.value.is_object())
            pending.push_back(&m.value);
          else
            w += own_weight(m.value);
        }
      }
    }
    return w;
  } catch (...) {
    return std::numeric_limits<std::uint64_t>::max();
  }
}

std::uint64_t value_weight_at(const Value& v, unsigned depth) noexcept {
  switch (v.type()) {
    case json::Type::string:
      return v.as_string().size();
    case json::Type::array: {
      if (depth >= recursive_weight_depth) return value_weight_deep(v);
      std::uint64_t w = 16 * std::uint64_t{v.size()};
      // Numbers, booleans and null weigh nothing of their own.
      for (const Value& item : v.items())
        if (item.tag() >= Value::Tag::short_string) w += value_weight_at(item, depth + 1);
      return w;
    }
    case json::Type::object: {
      if (depth >= recursive_weight_depth) return value_weight_deep(v);
      std::uint64_t w = 0;
      for (const json::Member& m : v.members()) w += 32 + m.key().size() + value_weight_at(m.value, depth + 1);
      return w;
    }
    default:
      return 0;
  }
}

}  // namespace

std::uint64_t value_weight(const Value& v) noexcept { return value_weight_at(v, 0); }

bool nests_within(const Value& v, std::size_t levels_above) noexcept {
  if (!v.is_array() && !v.is_object()) return levels_above <= value_nesting_limit;
  if (levels_above >= value_nesting_limit) return false;
  return json::nesting_depth(v, value_nesting_limit - levels_above) <= value_nesting_limit - levels_above;
}

bool charge(Context& ctx, std::uint64_t bytes, std::string& error) {
  if (bytes > ctx.size_left || bytes > ctx.made_left) {
    ctx.size_left = 0;
    error = value_size_message;
    return false;
  }
  ctx.size_left -= bytes;
  ctx.made_left -= bytes;
  return true;
}

bool Slot::take(Context& ctx, Value& out) {
  if (ref_ == nullptr) {
    out = std::move(own_);
    return true;
  }
  if (ref_->tag() < Value::Tag::short_string) {
    out = *ref_;  // weighs nothing
    return true;
  }
  std::uint64_t weight = value_weight(*ref_);
  if (ctx.size_left < weight || ctx.made_left < weight) return false;
  ctx.size_left -= weight;
  ctx.made_left -= weight;
  out = *ref_;
  return true;
}

void Slot::pass_to(Slot& out) noexcept {
  if (ref_ != nullptr) out.refer(*ref_);
  else out.set(std::move(own_));
}

std::int64_t integer_reading(double d) noexcept {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

std::uint32_t count_reading(double d) noexcept {
  if (std::isnan(d) || d < 0) return 0;
  if (d > 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(d);
}

namespace {

// A text of decimal digits with an optional leading "+", as an index.
bool text_index(std::string_view s, std::size_t& index) noexcept {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  std::size_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    std::size_t digit = static_cast<std::size_t>(c - '0');
    if (n > (std::numeric_limits<std::size_t>::max() - digit) / 10) return false;  // beyond the word
    n = n * 10 + digit;
  }
  index = n;
  return true;
}

const Value* step_by_text(const Value& v, std::string_view segment) noexcept {
  if (v.is_object()) return v.find(segment);
  if (v.is_array()) {
    std::size_t index = 0;
    if (!text_index(segment, index) || index >= v.size()) return nullptr;
    return &v[index];
  }
  return nullptr;
}

}  // namespace

const Value* step_into(const Value& v, const Value& segment) noexcept {
  if (v.is_object()) return v.find(segment.as_string());
  if (v.is_array()) {
    if (segment.is_string()) return step_by_text(v, segment.as_string());
    if (segment.is_uint() && segment.as_uint() < v.size()) return &v[static_cast<std::size_t>(segment.as_uint())];
    return nullptr;
  }
  return nullptr;
}

std::int64_t feature_mask(const Context& ctx, std::string_view table, std::string_view name) noexcept {
  const Value* rules = ctx.find("rules");
  if (rules == nullptr) return 0;
  const Value* mask = rules->get("features").get(table).find(name);
  if (mask == nullptr) return 0;
  return integer_reading(json::numeric_reading(*mask));
}

namespace {

// The members of an operation object, prepared for lookups.
namespace member {
constinit const json::NameKey args("args");
constinit const json::NameKey as("as");
constinit const json::NameKey bind("bind");
constinit const json::NameKey condition("condition");
constinit const json::NameKey default_("default");
constinit const json::NameKey do_("do");
constinit const json::NameKey else_("else");
constinit const json::NameKey fields("fields");
constinit const json::NameKey fn("fn");
constinit const json::NameKey in("in");
constinit const json::NameKey message("message");
constinit const json::NameKey op("op");
constinit const json::NameKey path("path");
constinit const json::NameKey table("table");
constinit const json::NameKey then("then");
constinit const json::NameKey value("value");
constinit const json::NameKey when("when");
}  // namespace member

// --- operation table -------------------------------------------------------------

enum class Form : std::uint8_t {
  literal, if_, and_, or_, coalesce, get, let, record, call, error,
  map, filter, find, count, any, all, flags, builtin
};

struct Entry {
  std::string_view name;
  Form form;
  Builtin function;
  NumericOp numeric = NumericOp::none;
};

constexpr std::array<Entry, 17> special_forms = {{
    {"literal", Form::literal, nullptr}, {"if", Form::if_, nullptr},
    {"and", Form::and_, nullptr},        {"or", Form::or_, nullptr},
    {"coalesce", Form::coalesce, nullptr}, {"get", Form::get, nullptr},
    {"let", Form::let, nullptr},         {"record", Form::record, nullptr},
    {"call", Form::call, nullptr},       {"error", Form::error, nullptr},
    {"map", Form::map, nullptr},         {"filter", Form::filter, nullptr},
    {"find", Form::find, nullptr},       {"count", Form::count, nullptr},
    {"any", Form::any, nullptr},         {"all", Form::all, nullptr},
    {"flags", Form::flags, nullptr},
}};

// Operation names to entries: an open-addressed table built once, so that
// dispatch costs one hash of the name and, as a rule, one comparison.
class OpTable {
 public:
  OpTable() {
    for (const Entry& e : special_forms) insert(e);
    for (const BuiltinEntry& b : builtin_table()) insert(Entry{b.name, Form::builtin, b.function, b.numeric});
  }

  const Entry* find(std::string_view name) const noexcept {
    for (std::size_t i = hash(name) & mask;; i = (i + 1) & mask) {
      const Entry* e = slots_[i];
      if (e == nullptr) return nullptr;
      if (e->name == name) return e;
    }
  }

 private:
  static constexpr std::size_t size = 512;
  static constexpr std::size_t mask = size - 1;

  static std::size_t hash(std::string_view name) noexcept {
    std::uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
  }

  void insert(const Entry& e) {
    entries_.push_back(std::make_unique<Entry>(e));
    std::size_t i = hash(e.name) & mask;
    while (slots_[i] != nullptr) i = (i + 1) & mask;
    slots_[i] = entries_.back().get();
  }

  std::array<const Entry*, size> slots_{};
  std::vector<std::unique_ptr<Entry>> entries_;
};

const OpTable& op_table() {
  static const OpTable table;
  return table;
}

// A short list of argument slots, kept on the stack for the usual few.
class SlotList {
 public:
  explicit SlotList(std::size_t n) : size_(n) {
    if (n > inline_capacity) heap_ = std::make_unique<Slot[]>(n);
  }
  Slot* data() noexcept { return heap_ ? heap_.get() : inline_.data(); }
  std::size_t size() const noexcept { return size_; }
  std::span<Slot> span() noexcept { return {data(), size_}; }

 private:
  static constexpr std::size_t inline_capacity = 4;
  std::array<Slot, inline_capacity> inline_;
  std::unique_ptr<Slot[]> heap_;
  std::size_t size_;
};

// An operation object compiled for repeated evaluation: its entry resolved,
// its sub-expressions compiled, a text path split at its dots. It refers
// into the expression it came from, which must outlive it. Compiling never
// fails and evaluates nothing: an unknown name still fails only when the
// operation runs. Operations nested deeper than evaluation can go are left
// to the value walk, which ends them with the nesting limit as ever.
//
// A node of a pack's Code is shared by every thread that runs the pack: all
// it changes while running is its lookup hints, which are only guesses and
// are kept as relaxed atomics. A node compiled for one run (an iteration's
// body) also keeps the body of the function it last called.
struct Node {
  const Value* src = nullptr;
  Form form = Form::literal;
  bool operation = false;  // false: a literal, which is itself
  bool walked = false;     // evaluated from `src` by the value walk
  const Entry* entry = nullptr;
  const Value* value = nullptr;       // "literal": its value; "get": its default
  std::string_view name;              // the operation's, the function's, or the iteration variable's
  std::vector<Node> kids;             // sub-expressions, in the order the form evaluates them
  std::vector<std::string_view> keys; // names paired with the first kids (let, record, flags)
  // A text path: the variable, then each segment, prepared for lookups; and
  // per segment the position its member was last found at (the objects one
  // path reaches are mostly alike: the elements of a list).
  std::vector<json::NameKey> path;
  std::unique_ptr<std::atomic<std::uint32_t>[]> hints;
  bool text_path = false;
  bool has_list = false;  // an iteration with a list to evaluate
  bool shared = false;    // part of a pack's Code
  // A numeric function of exactly two arguments, run without the general
  // call (its result is a scalar: nothing to weigh or nest).
  NumericOp numeric = NumericOp::none;
  // "get": its default when that is an operation. "call", in a node of one
  // run: the body of the definition last called, and that definition.
  mutable std::unique_ptr<Node> body;
  mutable const Value* definition = nullptr;
};

void compile(const Value& e, Node& n, int level, std::uint32_t& allowance);

void compile_kids(std::span<const Value> items, Node& n, int level, std::uint32_t& allowance) {
  n.kids.resize(n.kids.size() + items.size());
  Node* first = n.kids.data() + (n.kids.size() - items.size());
  for (std::size_t i = 0; i < items.size(); ++i) compile(items[i], first[i], level, allowance);
}

// `allowance` counts the operations a context may still compile; past it,
// and past the nesting limit, operations are left to the value walk.
void compile(const Value& e, Node& n, int level, std::uint32_t& allowance) {
  n.src = &e;
  const Value* op = e.is_object() ? e.find(member::op) : nullptr;
  if (op == nullptr || !op->is_string()) return;
  n.operation = true;
  if (level >= nesting_limit || allowance == 0) {
    n.walked = true;
    return;
  }
  --allowance;
  n.name = op->as_string();
  n.entry = op_table().find(n.name);
  n.form = n.entry == nullptr ? Form::builtin : n.entry->form;
  int next = level + 1;
  switch (n.form) {
    case Form::literal:
      n.value = &e.get(member::value);
      break;
    case Form::if_:
      n.kids.resize(3);
      compile(e.get(member::condition), n.kids[0], next, allowance);
      compile(e.get(member::then), n.kids[1], next, allowance);
      compile(e.get(member::else_), n.kids[2], next, allowance);
      break;
    case Form::get: {
      const Value& path = e.get(member::path);
      if (path.is_string()) {
        n.text_path = true;
        std::string_view rest = path.as_string();
        for (;;) {
          std::size_t dot = rest.find('.');
          n.path.emplace_back(rest.substr(0, dot));
          if (dot == std::string_view::npos) break;
          rest.remove_prefix(dot + 1);
        }
        n.hints = std::make_unique<std::atomic<std::uint32_t>[]>(n.path.size());
      } else if (path.is_array()) {
        compile_kids(path.items(), n, next, allowance);
      }
      // A default that is an operation is compiled; any other is itself.
      n.value = &e.get(member::default_);
      const Value* default_op = n.value->is_object() ? n.value->find(member::op) : nullptr;
      if (default_op != nullptr && default_op->is_string()) {
        n.body = std::make_unique<Node>();
        compile(*n.value, *n.body, next, allowance);
      }
      break;
    }
    case Form::let:
      for (const json::Member& m : e.get(member::bind).members()) n.keys.push_back(m.key());
      n.kids.resize(n.keys.size() + 1);
      {
        std::size_t i = 0;
        for (const json::Member& m : e.get(member::bind).members()) compile(m.value, n.kids[i++], next, allowance);
        compile(e.get(member::in), n.kids[i], next, allowance);
      }
      break;
    case Form::record:
    case Form::flags: {
      const Value& members = e.get(n.form == Form::record ? "fields" : "when");
      for (const json::Member& m : members.members()) n.keys.push_back(m.key());
      n.kids.resize(n.keys.size() + 1);
      std::size_t i = 0;
      for (const json::Member& m : members.members()) compile(m.value, n.kids[i++], next, allowance);
      if (n.form == Form::flags) compile(e.get(member::table), n.kids[i], next, allowance);
      break;
    }
    case Form::call:
      n.name = e.get(member::fn).as_string();
      compile_kids(e.get(member::args).items(), n, next, allowance);
      break;
    case Form::error:
      n.kids.resize(1);
      compile(e.get(member::message), n.kids[0], next, allowance);
      break;
    case Form::map:
    case Form::filter:
    case Form::find:
    case Form::count:
    case Form::any:
    case Form::all: {
      auto args = e.get(member::args).items();
      n.kids.resize(2);
      if (!args.empty()) compile(args[0], n.kids[0], next, allowance);
      compile(e.get(member::do_), n.kids[1], next, allowance);
      const Value* as = e.find(member::as);
      n.name = as == nullptr ? std::string_view("item") : as->as_string();
      n.has_list = !args.empty();
      break;
    }
    case Form::and_:
    case Form::or_:
    case Form::coalesce:
    case Form::builtin:
      compile_kids(e.get(member::args).items(), n, next, allowance);
      if (n.entry != nullptr && n.kids.size() == 2) n.numeric = n.entry->numeric;
      break;
  }
}

// Marks a compiled tree as a pack's and lists its operation nodes (those a
// run takes from the tree, not from the value walk).
void collect_shared(Node& n, std::vector<const Node*>& out) {
  if (!n.operation || n.walked) return;
  n.shared = true;
  out.push_back(&n);
  for (Node& kid : n.kids) collect_shared(kid, out);
  if (n.body) collect_shared(*n.body, out);
}

}  // namespace

// The compiled operations of a pack, and an open-addressed table from the
// address of each operation object to its node.
struct Code::Impl {
  std::deque<Node> roots;  // a deque keeps the nodes in place as roots are added
  std::vector<std::pair<const Value*, const Node*>> table;

  static std::size_t slot_of(const Value* e) noexcept {
    // Values are 16 bytes apart at least; Fibonacci hashing spreads the rest.
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(e) >> 4) * 0x9E3779B97F4A7C15ull >> 20);
  }

  // Adds a node; the table has room (it is made twice the nodes' number).
  void insert(const Node* n) noexcept {
    const std::size_t mask = table.size() - 1;
    std::size_t i = slot_of(n->src) & mask;
    while (table[i].first != nullptr) i = (i + 1) & mask;
    table[i] = {n->src, n};
  }

  const Node* find(const Value* e) const noexcept {
    if (table.empty()) return nullptr;
    const std::size_t mask = table.size() - 1;
    for (std::size_t i = slot_of(e) & mask;; i = (i + 1) & mask) {
      if (table[i].first == e) return table[i].second;
      if (table[i].first == nullptr) return nullptr;
    }
  }
};

// Every operation object of the pack is compiled once, from the outermost
// down: the walk stops at an operation, whose compiled tree holds all that
// its form evaluates. The walk keeps its own stack, and each compiled tree
// goes at most as deep as the nesting limit (deeper operations are left to
// the value walk), so compiling takes a bounded stack whatever the pack.
// Literal values and members no form evaluates are not compiled: were one
// ever evaluated, it would be walked, with the same result.
Code::Code(const Value& pack) : impl_(std::make_unique<Impl>()) {
  std::vector<const Node*> nodes;
  std::vector<const Value*> pending{&pack};
  while (!pending.empty()) {
    const Value* v = pending.back();
    pending.pop_back();
    if (v->is_array()) {
      for (const Value& item : v->items()) pending.push_back(&item);
    } else if (v->is_object()) {
      const Value* op = v->find(member::op);
      if (op == nullptr || !op->is_string()) {
        for (const json::Member& m : v->members()) pending.push_back(&m.value);
        continue;
      }
      Node& root = impl_->roots.emplace_back();
      std::uint32_t allowance = std::numeric_limits<std::uint32_t>::max();
      compile(*v, root, 0, allowance);
      collect_shared(root, nodes);
    }
  }
  std::size_t size = 16;
  while (size < 2 * nodes.size()) size *= 2;
  impl_->table.assign(size, {nullptr, nullptr});
  for (const Node* n : nodes) impl_->insert(n);
}

Code::~Code() = default;

namespace {

// Lists shorter than this are iterated by the value walk: compiling the body
// would cost more than it saves.
constexpr std::size_t compiled_iteration_length = 3;

class Evaluator {
 public:
  Evaluator(Context& ctx, std::string& error) : ctx_(ctx), error_(error) {}

  // Evaluates an expression handed in from outside: from its compiled form
  // when it is an operation of the pack's code, else by the value walk.
  bool start(const Value& e, Slot& out) {
    if (const Node* compiled = compiled_form(e)) return run(*compiled, out);
    return eval(e, out);
  }

  bool eval(const Value& e, Slot& out) {
    const Value* op = e.is_object() ? e.find(member::op) : nullptr;
    if (op == nullptr || !op->is_string()) {
      out.refer(e);  // a literal is itself
      return true;
    }
    if (ctx_.budget == 0) return fail("rule evaluation limit exceeded");
    --ctx_.budget;
    if (ctx_.depth >= nesting_limit) return fail("rule nesting limit exceeded");
    ++ctx_.depth;
    std::uint64_t size_before = ctx_.size_left;
    bool ok;
    if (ctx_.trace != nullptr) [[unlikely]] {
      ok = traced(e, op->as_string(), out);
    } else {
      ok = dispatch(e, op->as_string(), out);
      --ctx_.depth;
    }
    if (ok && ctx_.size_left < size_before) settle(size_before, out);
    return ok;
  }

 private:
  bool traced(const Value& e, std::string_view name, Slot& out) {
    ctx_.trace->begin(e, ctx_.depth - 1);
    bool ok = dispatch(e, name, out);
    --ctx_.depth;
    ctx_.trace->end(e, ctx_.depth, ok ? &out.get() : nullptr, error_, ctx_.budget);
    return ok;
  }

  // Once an operation has its result, the arguments, bindings and other
  // values it made on the way are gone: of what it spent, only the weight of
  // an owned result stays charged. The budget thus bounds the values alive
  // at any one time, not every temporary a long iteration makes. Weighing
  // a result costs a walk over it, so an operation that spent little while
  // most of the budget is left keeps its charge until an enclosing one
  // settles: the temporaries left charged stay far below the budget.
  void settle(std::uint64_t size_before, const Slot& out) noexcept {
    const std::uint64_t spent = size_before - ctx_.size_left;
    if (spent < settle_threshold && ctx_.size_left >= size_budget / 2) return;
    std::uint64_t kept = out.is_ref() ? 0 : value_weight(out.get());
    if (kept < spent) ctx_.size_left = size_before - kept;
  }

  static constexpr std::uint64_t settle_threshold = std::uint64_t{1} << 20;

  // An operation object's node in the pack's code; null when the context has
  // no code, when the value is not one of the code's operations, and while
  // a trace observes (it is told of each operation object the walk reads).
  const Node* compiled_form(const Value& e) const noexcept {
    if (ctx_.code == nullptr || ctx_.trace != nullptr) return nullptr;
    return ctx_.code->impl().find(&e);
  }

  // A failure the evaluator does not mark otherwise is a spent budget or a
  // nesting bound: built-in functions and charge() fail for nothing else.
  bool fail(std::string message, ErrorKind kind = ErrorKind::limit) {
    error_ = std::move(message);
    kind_ = kind;
    return false;
  }

 public:
  // The kind of the failure the last eval() ended with.
  ErrorKind kind() const noexcept { return kind_; }

 private:
  // Makes `slot` own its value, charging a copy. Used where the value may
  // refer to a binding that is about to be removed.
  bool own(Slot& slot) {
    if (!slot.is_ref()) return true;
    Value v;
    if (!slot.take(ctx_, v)) return fail(std::string(value_size_message));
    slot.set(std::move(v));
    return true;
  }

  bool take(Slot& slot, Value& out) {
    if (!slot.take(ctx_, out)) return fail(std::string(value_size_message));
    return true;
  }

  bool dispatch(const Value& e, std::string_view name, Slot& out) {
    const Entry* entry = op_table().find(name);
    Form form = entry == nullptr ? Form::builtin : entry->form;
    switch (form) {
      case Form::literal:
        out.refer(e.get(member::value));
        return true;
      case Form::if_: {
        Slot condition;
        if (!eval(e.get(member::condition), condition)) return false;
        return eval(e.get(json::truthiness(condition.get()) ? member::then : member::else_), out);
      }
      case Form::and_:
      case Form::or_: {
        bool is_and = form == Form::and_;
        for (const Value& arg : e.get(member::args).items()) {
          Slot r;
          if (!eval(arg, r)) return false;
          if (json::truthiness(r.get()) != is_and) {
            out.set(Value(!is_and));
            return true;
          }
        }
        out.set(Value(is_and));
        return true;
      }
      case Form::coalesce:
        for (const Value& arg : e.get(member::args).items()) {
          if (!eval(arg, out)) return false;
          if (!out.get().is_null()) return true;
        }
        out.set(Value());
        return true;
      case Form::get:
        return get(e, out);
      case Form::let:
        return let(e, out);
      case Form::record:
        return record(e, out);
      case Form::call:
        return call(e, out);
      case Form::error: {
        Slot message;
        if (!eval(e.get(member::message), message)) return false;
        Error raised = raised_failure(std::string(message.get().as_string()));
        return fail(std::move(raised.message), raised.kind);
      }
      case Form::map:
      case Form::filter:
      case Form::find:
      case Form::count:
      case Form::any:
      case Form::all:
        return iterate(e, form, out);
      case Form::flags:
        return flags(e, out);
      case Form::builtin:
        break;
    }
    // Operations with evaluated arguments; an unknown name still evaluates
    // its arguments first.
    auto args = e.get(member::args).items();
    SlotList slots(args.size());
    for (std::size_t i = 0; i < args.size(); ++i)
      if (!eval(args[i], slots.data()[i])) return false;
    return apply(entry, e, name, slots, out);
  }

  // A function of evaluated arguments; an unknown name fails here, once its
  // arguments are evaluated.
  bool apply(const Entry* entry, const Value& e, std::string_view name, SlotList& slots, Slot& out) {
    if (entry == nullptr) return fail("unknown expression op " + std::string(name), ErrorKind::failure);
    Call call{ctx_, e, slots.span(), error_};
    if (!entry->function(call, out)) return false;
    // A number, boolean or null weighs nothing and nests nowhere.
    if (!out.is_ref() && out.get().tag() >= Value::Tag::short_string) {
      std::uint64_t weight = value_weight(out.get());
      if (weight != 0 && !charge(ctx_, weight, error_)) return false;
      if (!nests_within(out.get(), 0)) return fail(std::string(value_nesting_message));
    }
    return true;
  }

  // "get": a variable, then a step into the value per further segment.
  bool get(const Value& e, Slot& out) {
    const Value& path = e.get(member::path);
    const Value* reached = nullptr;
    if (path.is_string()) {
      std::string_view rest = path.as_string();
      std::size_t dot = rest.find('.');
      reached = ctx_.find(rest.substr(0, dot));
      while (reached != nullptr && dot != std::string_view::npos) {
        rest.remove_prefix(dot + 1);
        dot = rest.find('.');
        reached = step_by_text(*reached, rest.substr(0, dot));
      }
    } else if (path.is_array() && !path.empty()) {
      auto segments = path.items();
      SlotList slots(segments.size());
      for (std::size_t i = 0; i < segments.size(); ++i)
        if (!eval(segments[i], slots.data()[i])) return false;
      // The segments are keys only: what is reached lies in a variable's
      // value, never in a segment.
      reached = ctx_.find(slots.data()[0].get().as_string());
      for (std::size_t i = 1; reached != nullptr && i < segments.size(); ++i)
        reached = step_into(*reached, slots.data()[i].get());
    }
    if (reached != nullptr) {
      out.refer(*reached);
      return true;
    }
    return eval(e.get(member::default_), out);
  }

  // Binds an evaluated value: a reference stays a reference, an owned value
  // moves into the binding. Returns whether the binding owns it.
  bool bind(std::string_view name, Slot& value) {
    if (value.is_ref()) {
      ctx_.bind_ref(name, value.get());
      return false;
    }
    Value v;
    value.take(ctx_, v);
    ctx_.bind(name, std::move(v));
    return true;
  }

  bool let(const Value& e, Slot& out) {
    std::size_t mark = ctx_.mark();
    bool scope_owns = false;
    bool ok = true;
    for (const json::Member& m : e.get(member::bind).members()) {
      Slot value;
      if (!(ok = eval(m.value, value))) break;
      scope_owns |= bind(m.key(), value);
    }
    // A result that refers into a binding of this scope must outlive it.
    if (ok) ok = eval(e.get(member::in), out) && (!scope_owns || own(out));
    ctx_.truncate(mark);
    return ok;
  }

  bool record(const Value& e, Slot& out) {
    const Value& fields = e.get(member::fields);
    Value result = Value::object(fields.size());
    for (const json::Member& m : fields.members()) {
      Slot field;
      Value v;
      if (!eval(m.value, field)) return false;
      if (!nests_within(field.get(), 1)) return fail(std::string(value_nesting_message));
      if (!take(field, v)) return false;
      result.append_new(m.key(), std::move(v));
    }
    if (!charge(ctx_, 32 * std::uint64_t{fields.size()}, error_)) return false;
    out.set(std::move(result));
    return true;
  }

  bool call(const Value& e, Slot& out) {
    std::string_view name = e.get(member::fn).as_string();
    const Value* functions = ctx_.functions();
    const Value* definition = functions == nullptr ? nullptr : functions->find(name);
    if (definition == nullptr || !definition->is_object()) return fail("unknown function " + std::string(name), ErrorKind::failure);
    auto args = e.get(member::args).items();
    SlotList slots(args.size());
    for (std::size_t i = 0; i < args.size(); ++i)
      if (!eval(args[i], slots.data()[i])) return false;
    std::size_t mark = ctx_.mark();
    bool scope_owns = false;
    auto params = definition->get("params").items();
    for (std::size_t i = 0; i < params.size(); ++i) {
      std::string_view param = params[i].as_string();
      if (i < slots.size()) {
        scope_owns |= bind(param, slots.data()[i]);
      } else {
        ctx_.bind_ref(param, Value::null_value());
      }
    }
    bool ok = eval(definition->get("body"), out) && (!scope_owns || own(out));
    ctx_.truncate(mark);
    return ok;
  }

  bool iterate(const Value& e, Form form, Slot& out) {
    auto args = e.get(member::args).items();
    Slot list;
    if (!args.empty() && !eval(args[0], list)) return false;
    const Value* as = e.find(member::as);
    std::string_view name = as == nullptr ? std::string_view("item") : as->as_string();
    const Value& body = e.get(member::do_);
    // A body run for many elements is compiled once for them all.
    if (ctx_.trace == nullptr && list.get().is_array() && list.get().size() >= compiled_iteration_length) {
      Node compiled;
      compile(body, compiled, ctx_.depth, ctx_.compile_allowance);
      return iterate_over(form, list, name, [&](Slot& r) { return run(compiled, r); }, out);
    }
    return iterate_over(form, list, name, [&](Slot& r) { return eval(body, r); }, out);
  }

  // Runs `body` for each element of `list` bound to `name`, as `form` asks.
  // One binding serves every element: it is pointed at each in turn, and
  // what the body bound is removed after each.
  template <typename Body>
  bool iterate_over(Form form, Slot& list, std::string_view name, Body&& body, Slot& out) {
    std::size_t mark = ctx_.mark();
    if (!list.get().items().empty()) ctx_.bind_ref(name, Value::null_value());
    bool ok = iterate_items(form, list, mark, body, out);
    ctx_.truncate(mark);
    return ok;
  }

  template <typename Body>
  bool iterate_items(Form form, Slot& list, std::size_t mark, Body& body, Slot& out) {
    auto items = list.get().items();

    Value results = form == Form::map || form == Form::filter ? Value::array(form == Form::map ? items.size() : 0)
                                                               : Value();
    std::uint64_t counted = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      ctx_.point(mark, items[i]);
      std::uint64_t size_before = ctx_.size_left;
      Slot r;
      bool ok = body(r);
      if (ok && form == Form::map) {
        Value v;
        ok = (nests_within(r.get(), 1) || fail(std::string(value_nesting_message))) && take(r, v) &&
             charge(ctx_, 16, error_);
        if (ok) results.push_back(std::move(v));
      }
      bool truthy = ok && form != Form::map && json::truthiness(r.get());
      // Only the truthiness of the body's result outlives the step.
      if (ok && form != Form::map && ctx_.size_left < size_before) ctx_.size_left = size_before;
      ctx_.truncate(mark + 1);
      if (!ok) return false;
      switch (form) {
        case Form::filter:
          if (truthy) {
            if (!charge(ctx_, 16 + value_weight(items[i]), error_)) return false;
            results.push_back(items[i]);
          }
          break;
        case Form::find:
          if (truthy) {
            // An element of a list this form made is moved out; one of a
            // list that lives on is referred to.
            if (list.is_ref()) {
              out.refer(items[i]);
            } else {
              out.set(std::move(const_cast<Value&>(items[i])));
            }
            return true;
          }
          break;
        case Form::count:
          counted += truthy ? 1 : 0;
          break;
        case Form::any:
          if (truthy) {
            out.set(Value(true));
            return true;
          }
          break;
        case Form::all:
          if (!truthy) {
            out.set(Value(false));
            return true;
          }
          break;
        default:
          break;
      }
    }
    switch (form) {
      case Form::map:
      case Form::filter:
        out.set(std::move(results));
        break;
      case Form::count:
        out.set(Value(counted));
        break;
      case Form::any:
        out.set(Value(false));
        break;
      case Form::all:
        out.set(Value(true));
        break;
      default:
        out.set(Value());
        break;
    }
    return true;
  }

  bool flags(const Value& e, Slot& out) {
    Slot table;
    if (!eval(e.get(member::table), table)) return false;
    std::string table_name(table.get().as_string());
    std::uint64_t mask = 0;
    for (const json::Member& m : e.get(member::when).members()) {
      Slot when;
      if (!eval(m.value, when)) return false;
      if (json::truthiness(when.get()))
        mask |= static_cast<std::uint64_t>(feature_mask(ctx_, table_name, m.key()));
    }
    out.set(Value(static_cast<std::int64_t>(mask)));
    return true;
  }

  // --- compiled operations: the same forms, read from a Node -------------------

  bool run(const Node& n, Slot& out) {
    if (!n.operation) {
      out.refer(*n.src);
      return true;
    }
    if (n.walked) return eval(*n.src, out);
    if (ctx_.budget == 0) return fail("rule evaluation limit exceeded");
    --ctx_.budget;
    if (ctx_.depth >= nesting_limit) return fail("rule nesting limit exceeded");
    // The commonest operations, answered here when they evaluate nothing
    // further: a "literal", and a "get" by a text path that reaches its
    // value or has a default that is no operation.
    if (n.form == Form::literal) {
      out.refer(*n.value);
      return true;
    }
    if (n.text_path) {
      if (const Value* reached = reach(n)) {
        out.refer(*reached);
        return true;
      }
      if (!n.body) {
        out.refer(*n.value);
        return true;
      }
    }
    ++ctx_.depth;
    std::uint64_t size_before = ctx_.size_left;
    bool ok = n.numeric != NumericOp::none ? run_numeric(n, out) : run_form(n, out);
    --ctx_.depth;
    if (ok && ctx_.size_left < size_before) settle(size_before, out);
    return ok;
  }

  // A numeric built-in function of two arguments, without the argument list
  // and the general call (and apart from run_form, whose frame is large).
  bool run_numeric(const Node& n, Slot& out) {
    Slot a;
    Slot b;
    if (!run(n.kids[0], a) || !run(n.kids[1], b)) return false;
    out.make([&]() noexcept { return numeric_result(n.numeric, a.get(), b.get()); });
    return true;
  }

  bool run_form(const Node& n, Slot& out) {
    switch (n.form) {
      case Form::literal:
        out.refer(*n.value);
        return true;
      case Form::if_: {
        Slot condition;
        if (!run(n.kids[0], condition)) return false;
        return run(n.kids[json::truthiness(condition.get()) ? 1 : 2], out);
      }
      case Form::and_:
      case Form::or_: {
        bool is_and = n.form == Form::and_;
        for (const Node& arg : n.kids) {
          Slot r;
          if (!run(arg, r)) return false;
          if (json::truthiness(r.get()) != is_and) {
            out.set(Value(!is_and));
            return true;
          }
        }
        out.set(Value(is_and));
        return true;
      }
      case Form::coalesce:
        for (const Node& arg : n.kids) {
          if (!run(arg, out)) return false;
          if (!out.get().is_null()) return true;
        }
        out.set(Value());
        return true;
      case Form::get:
        return run_get(n, out);
      case Form::let:
        return run_let(n, out);
      case Form::record:
        return run_record(n, out);
      case Form::call:
        return run_call(n, out);
      case Form::error: {
        Slot message;
        if (!run(n.kids[0], message)) return false;
        Error raised = raised_failure(std::string(message.get().as_string()));
        return fail(std::move(raised.message), raised.kind);
      }
      case Form::map:
      case Form::filter:
      case Form::find:
      case Form::count:
      case Form::any:
      case Form::all: {
        Slot list;
        if (n.has_list && !run(n.kids[0], list)) return false;
        return iterate_over(n.form, list, n.name, [&](Slot& r) { return run(n.kids[1], r); }, out);
      }
      case Form::flags:
        return run_flags(n, out);
      case Form::builtin:
        if (n.numeric != NumericOp::none) return run_numeric(n, out);
        break;
    }
    SlotList slots(n.kids.size());
    for (std::size_t i = 0; i < n.kids.size(); ++i)
      if (!run(n.kids[i], slots.data()[i])) return false;
    return apply(n.entry, *n.src, n.name, slots, out);
  }

  // What a text path reaches: its variable, then a step per segment.
  const Value* reach(const Node& n) noexcept {
    const Value* reached = ctx_.find(n.path[0]);
    for (std::size_t i = 1; reached != nullptr && i < n.path.size(); ++i) {
      if (reached->is_object()) {
        const std::uint32_t was = n.hints[i].load(std::memory_order_relaxed);
        std::uint32_t hint = was;
        reached = reached->find(n.path[i], hint);
        if (hint != was) n.hints[i].store(hint, std::memory_order_relaxed);
      } else {
        reached = step_by_text(*reached, n.path[i].name());
      }
    }
    return reached;
  }

  bool run_get(const Node& n, Slot& out) {
    const Value* reached = nullptr;
    if (n.text_path) {
      reached = reach(n);
    } else if (!n.kids.empty()) {
      SlotList slots(n.kids.size());
      for (std::size_t i = 0; i < n.kids.size(); ++i)
        if (!run(n.kids[i], slots.data()[i])) return false;
      reached = ctx_.find(slots.data()[0].get().as_string());
      for (std::size_t i = 1; reached != nullptr && i < n.kids.size(); ++i)
        reached = step_into(*reached, slots.data()[i].get());
    }
    if (reached != nullptr) {
      out.refer(*reached);
      return true;
    }
    if (n.body) return run(*n.body, out);
    out.refer(*n.value);
    return true;
  }

  bool run_let(const Node& n, Slot& out) {
    std::size_t mark = ctx_.mark();
    bool scope_owns = false;
    bool ok = true;
    for (std::size_t i = 0; i < n.keys.size(); ++i) {
      Slot value;
      if (!(ok = run(n.kids[i], value))) break;
      scope_owns |= bind(n.keys[i], value);
    }
    if (ok) ok = run(n.kids.back(), out) && (!scope_owns || own(out));
    ctx_.truncate(mark);
    return ok;
  }

  bool run_record(const Node& n, Slot& out) {
    Value result = Value::object(n.keys.size());
    for (std::size_t i = 0; i < n.keys.size(); ++i) {
      Slot field;
      Value v;
      if (!run(n.kids[i], field)) return false;
      if (!nests_within(field.get(), 1)) return fail(std::string(value_nesting_message));
      if (!take(field, v)) return false;
      result.append_new(n.keys[i], std::move(v));
    }
    if (!charge(ctx_, 32 * std::uint64_t{n.keys.size()}, error_)) return false;
    out.set(std::move(result));
    return true;
  }

  bool run_call(const Node& n, Slot& out) {
    const Value* functions = ctx_.functions();
    const Value* definition = functions == nullptr ? nullptr : functions->find(n.name);
    if (definition == nullptr || !definition->is_object()) return fail("unknown function " + std::string(n.name), ErrorKind::failure);
    SlotList slots(n.kids.size());
    for (std::size_t i = 0; i < n.kids.size(); ++i)
      if (!run(n.kids[i], slots.data()[i])) return false;
    std::size_t mark = ctx_.mark();
    bool scope_owns = false;
    auto params = definition->get("params").items();
    for (std::size_t i = 0; i < params.size(); ++i) {
      std::string_view param = params[i].as_string();
      if (i < slots.size()) {
        scope_owns |= bind(param, slots.data()[i]);
      } else {
        ctx_.bind_ref(param, Value::null_value());
      }
    }
    bool ok = run_body(n, definition->get("body"), out) && (!scope_owns || own(out));
    ctx_.truncate(mark);
    return ok;
  }

  // A function's body: its compiled form in the pack's code when it has one.
  // Otherwise a node of one run compiles it the first time the call reaches
  // the definition (a call within it is compiled only when it runs, so a
  // function that calls itself compiles one level per level of calls); a
  // node of the pack's code, which changes nothing, walks it.
  bool run_body(const Node& n, const Value& body, Slot& out) {
    if (const Node* compiled = compiled_form(body)) return run(*compiled, out);
    if (n.shared) return eval(body, out);
    if (n.definition != &body || !n.body) {
      n.body.reset();
      n.definition = &body;
      auto node = std::make_unique<Node>();
      compile(body, *node, ctx_.depth, ctx_.compile_allowance);
      n.body = std::move(node);
    }
    return run(*n.body, out);
  }

  bool run_flags(const Node& n, Slot& out) {
    Slot table;
    if (!run(n.kids.back(), table)) return false;
    std::string table_name(table.get().as_string());
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < n.keys.size(); ++i) {
      Slot when;
      if (!run(n.kids[i], when)) return false;
      if (json::truthiness(when.get()))
        mask |= static_cast<std::uint64_t>(feature_mask(ctx_, table_name, n.keys[i]));
    }
    out.set(Value(static_cast<std::int64_t>(mask)));
    return true;
  }

  Context& ctx_;
  std::string& error_;
  ErrorKind kind_ = ErrorKind::limit;
};

}  // namespace

Error raised_failure(std::string text) {
  constexpr std::string_view unsupported = "unsupported:";
  const ErrorKind kind = std::string_view(text).starts_with(unsupported) ? ErrorKind::unsupported : ErrorKind::failure;
  return fail(kind, std::move(text));
}

bool eval(const Value& expression, Context& ctx, Slot& out, std::string& error) {
  return Evaluator(ctx, error).start(expression, out);
}

Result<Value> evaluate(const Value& expression, Context& ctx) {
  std::string error;
  Slot out;
  Evaluator evaluator(ctx, error);
  if (!evaluator.start(expression, out)) return fail(evaluator.kind(), std::move(error));
  Value v;
  if (!out.take(ctx, v)) return fail(ErrorKind::limit, std::string(value_size_message));
  return v;
}

}  // namespace orvo::expr
