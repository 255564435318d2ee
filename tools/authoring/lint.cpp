/*
 * Checks a rule pack, and on request devices and creation options, and collects findings that
 * carry a JSON pointer and, where one is found, a text position. lint drives the work: Linter
 * walks the pack, lint_device classifies each device with the engine's own code, lint_dp_map
 * compares the mappings, and locate_all turns pointers into positions at the end. Inside Linter
 * the order matters. Bound names and role names are gathered before the expression checks that
 * consult them, the sections queue the templates they use for templates() to walk, and unused
 * functions are judged last.
 */
#include "lint.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "data/device.h"
#include "expr/evaluator.h"
#include "json/functions.h"
#include "json/reader.h"
#include "json/writer.h"
#include "plan/compile.h"
#include "rules/schema.h"

namespace orvo::authoring {

using json::Value;

namespace {

// Where an expression runs decides which variables it can read.
enum class Scope { classify, unused, state, action, layout_static, layout_read, layout_write, machine, any };

// The variables each scope starts with (the names a rule can read without
// binding them itself).
const std::vector<std::string_view>& scope_variables(Scope scope) {
  // The lists are function-local statics because the function returns references to them; each is
  // built once and lives to the end of the run.
  static const std::vector<std::string_view> classify = {"rules",  "entity", "device", "status",
                                                         "env",    "desc",   "key",    "identity",
                                                         "config", "roles",  "values", "plan"};
  static const std::vector<std::string_view> unused = {"rules",    "device", "status", "code",   "kind", "rw",
                                                       "identity", "config", "roles",  "values", "plan"};
  static const std::vector<std::string_view> state = {"rules",  "entity", "status", "key",  "identity",
                                                      "config", "roles",  "values", "total"};
  static const std::vector<std::string_view> action = {"rules",    "entity", "status", "key",
                                                       "identity", "config", "roles",  "values",
                                                       "total",    "action", "args",   "state"};
  // Without "total" and "state", a layout "name" that reads state.x is reported, unless something
  // in the pack binds a variable called "state".
  static const std::vector<std::string_view> layout_static = {"rules",           "entity", "status", "key",
                                                              "identity",        "config", "roles",  "values",
                                                              "allow_hazardous", "hazard"};
  static const std::vector<std::string_view> layout_read = {
      "rules",  "entity", "status", "key",        "identity",        "config", "roles",
      "values", "total",  "state",  "definition", "allow_hazardous", "hazard"};
  // The same names as for reading, plus "value".
  static const std::vector<std::string_view> layout_write = {
      "rules",  "entity", "status", "key",        "identity", "config",          "roles",
      "values", "total",  "state",  "definition", "value",    "allow_hazardous", "hazard"};
  // Machine programs see neither "rules" nor "entity", so a path starting at one of them is
  // reported unless the pack binds that name somewhere.
  static const std::vector<std::string_view> machine = {"config", "state", "now",  "codes", "changed",
                                                        "active", "name",  "prop", "value"};
  // Serves Scope::any. variable_known accepts any name for that scope before it would look here.
  static const std::vector<std::string_view> none = {};
  switch (scope) {
    case Scope::classify:
      return classify;
    case Scope::unused:
      return unused;
    case Scope::state:
      return state;
    case Scope::action:
      return action;
    case Scope::layout_static:
      return layout_static;
    case Scope::layout_read:
      return layout_read;
    case Scope::layout_write:
      return layout_write;
    case Scope::machine:
      return machine;
    case Scope::any:
      return none;
  }
  // The switch covers each enumerator, so this line serves only a value outside the enumeration.
  return none;
}

// The kinds of rule program, by the statements their handler knows.
enum class ProgramKind { spec, action, rule };

const char* program_kind_name(ProgramKind kind) {
  switch (kind) {
    case ProgramKind::spec:
      return "spec";
    case ProgramKind::action:
      return "action";
    case ProgramKind::rule:
      return "rule";
  }
  return "";
}

// The ways a template is used; a template is checked once for each.
enum class Use { spec_program, action_program, variants, variant, expression, other };

// Members an author adds for people, which nothing reads and lint does not
// count as misspelt: "comment", "description", and names starting with "_",
// "$comment" or "//".
bool is_note(std::string_view name) {
  // rfind with position 0 can match only at the start, which makes it a prefix test: "_x" and
  // "//x" are notes, "x_" is not. The other three names must match as a whole.
  return name == "comment" || name == "description" || name == "$comment" || name.rfind("_", 0) == 0 ||
         name.rfind("//", 0) == 0;
}

// Two overloads, one for the static tables and one for lists written at the call. Both search
// linearly, which is enough for lists this short.
bool member_listed(std::string_view name, std::span<const std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}
bool member_listed(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Writes the text as a JSON string, so that quotes and control characters in a name arrive escaped
// in a message.
std::string quoted(std::string_view text) { return json::write(Value(text)); }

// The one list behind both the test in property_type and the text of its message, so the two
// cannot disagree.
constexpr std::string_view property_types[] = {"binary", "number", "select", "text", "trigger", "event"};

std::string property_type_list() {
  std::string out;
  for (std::string_view t : property_types) {
    if (!out.empty()) out += ", ";
    out += t;
  }
  return out;
}

// The members each special form reads; every operator with evaluated
// arguments reads "args" only.
std::span<const std::string_view> form_members(std::string_view op) {
  // These tables are static because the returned span points into them.
  static constexpr std::string_view literal[] = {"value"};
  static constexpr std::string_view if_[] = {"condition", "then", "else"};
  static constexpr std::string_view get[] = {"path", "default"};
  static constexpr std::string_view let[] = {"bind", "in"};
  static constexpr std::string_view record[] = {"fields"};
  static constexpr std::string_view call[] = {"fn", "args"};
  static constexpr std::string_view error[] = {"message"};
  static constexpr std::string_view iteration[] = {"args", "as", "do"};
  static constexpr std::string_view flags[] = {"table", "when"};
  static constexpr std::string_view lookup[] = {"args", "default"};
  static constexpr std::string_view args[] = {"args"};
  if (op == "literal") return literal;
  if (op == "if") return if_;
  if (op == "get") return get;
  if (op == "let") return let;
  if (op == "record") return record;
  if (op == "call") return call;
  if (op == "error") return error;
  if (op == "map" || op == "filter" || op == "find" || op == "count" || op == "any" || op == "all")
    return iteration;
  if (op == "flags") return flags;
  if (op == "lookup") return lookup;
  // The fallback also serves "and", "or" and "coalesce", which are special forms but keep their
  // operands in "args", and it is the answer for a builtin this function does not name.
  return args;
}

// The ops that count as known whatever the builtin table holds. "lookup" has its own member list
// in form_members but is absent here, so it is known only through the builtin table.
bool is_special_form(std::string_view op) {
  static constexpr std::string_view forms[] = {"literal", "if",     "and",  "or",    "coalesce", "get",
                                               "let",     "record", "call", "error", "map",      "filter",
                                               "find",    "count",  "any",  "all",   "flags"};
  return member_listed(op, std::span<const std::string_view>(forms));
}

// The second half reads the evaluator's own table, so a builtin added there is known to lint
// without a change here. If it reads members other than "args", form_members needs a row for it as
// well.
bool is_known_op(std::string_view op) {
  if (is_special_form(op)) return true;
  for (const expr::BuiltinEntry& entry : expr::builtin_table())
    if (entry.name == op) return true;
  return false;
}

// The segments of an assignment or "get" path when they are known without
// running anything: a dotted text, or an array of literal texts.
bool literal_path(const Value& path, std::vector<std::string>& segments) {
  // A false return can leave the segments that came before the first non-text one, so the contents
  // count only after a true return.
  segments.clear();
  if (path.is_string()) {
    std::string_view text = path.as_string();
    std::size_t start = 0;
    // Splits at each dot and keeps empty pieces: "values.power" gives "values" and "power", "a..b"
    // gives "a", an empty segment and "b".
    for (;;) {
      std::size_t dot = text.find('.', start);
      segments.emplace_back(
          text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    return true;
  }
  // An empty array passes and gives no segments at all, so callers must test for that before they
  // look at the first one.
  if (!path.is_array()) return false;
  for (const Value& segment : path.items()) {
    if (!segment.is_string()) return false;
    segments.emplace_back(segment.as_string());
  }
  return true;
}

// For messages only: a segment that itself holds a dot looks like two in the result.
std::string joined(const std::vector<std::string>& segments) {
  std::string out;
  for (const std::string& s : segments) {
    if (!out.empty()) out += '.';
    out += s;
  }
  return out;
}

// An object is an operation only when its "op" is a text; {"op":5} is plain data for the checks
// here.
bool is_op(const Value& v) { return v.is_object() && v.get("op").is_string(); }

// A literal value's truthiness, when the value is a literal.
bool literal_truth(const Value& v, bool& truth) {
  // On a false return truth keeps the value the caller gave it, so the return must be tested
  // first. Anything that is not an operation counts as a literal, arrays and objects included.
  if (is_op(v)) return false;
  truth = json::truthiness(v);
  return true;
}

// Walks one pack and appends to the findings of the caller. It keeps references to both, so they
// must outlive it. Call run() once and then finish(): the sets filled on the way are never
// cleared, and a second run would report nothing it had already said.
class Linter {
 public:
  Linter(const Value& pack, std::vector<Finding>& out, std::string file)
      : pack_(pack), out_(out), file_(std::move(file)) {}

  // A schema failure does not end the run, so the later steps cannot rely on the shape of a member
  // and test it themselves. templates() stands last because the steps before it fill its queue.
  void run() {
    schema();
    collect_bound_names(pack_, 0);
    collect_role_names();
    platforms_and_entities();
    unused_section();
    functions();
    overrides();
    templates();
  }

 private:
  // --- findings ---------------------------------------------------------------
  void add(Severity severity, const std::string& pointer, std::string message) {
    // A template checked for two kinds of use reports a fault of its own once.
    if (!reported_.insert(pointer + '\n' + message).second) return;
    Finding f;
    f.severity = severity;
    f.message = std::move(message);
    f.file = file_;
    // No position is set here. locate_all derives it from this pointer once the findings are
    // complete, which is why the pointer must be escaped the way child_pointer does it.
    f.pointer = pointer;
    out_.push_back(std::move(f));
  }
  void error(const std::string& pointer, std::string message) {
    add(Severity::error, pointer, std::move(message));
  }
  void warning(const std::string& pointer, std::string message) {
    add(Severity::warning, pointer, std::move(message));
  }

  // --- the schema -------------------------------------------------------------
  void schema() {
    // Adds at most one finding, since a failed validation carries a single message.
    auto valid = rules::validate_pack(pack_);
    if (valid) return;
    // "rules PATH: what"; the path names members without escaping.
    std::string message = valid.message();
    // Splits the path off the message: in "rules /a/b: wrong type" the separator is at index 10,
    // so the pointer becomes "/a/b" and the text "wrong type". A message of another form is kept
    // whole, with an empty pointer that stands for the document.
    std::string pointer;
    if (message.rfind("rules ", 0) == 0) {
      std::size_t colon = message.find(": ", 6);
      if (colon != std::string::npos) {
        pointer = message.substr(6, colon - 6);
        message = message.substr(colon + 2);
      }
    }
    error(pointer, "schema: " + message);
  }

  // --- names bound anywhere ---------------------------------------------------
  // Names a rule can bind itself: "let" bindings and definitions, iteration
  // and group variables, function parameters, state bindings. A "get" whose
  // first segment is none of these nor a variable of its scope can never
  // lead to a value.
  void collect_bound_names(const Value& v, int depth) {
    // Bounds the recursion. What lies deeper than the limit is not looked at.
    if (depth > json::max_nesting) return;
    if (v.is_array()) {
      for (const Value& item : v.items()) collect_bound_names(item, depth + 1);
      return;
    }
    if (!v.is_object()) return;
    // These members count wherever they appear, also in an object that binds nothing. The set can
    // therefore hold too many names, which may hide a warning of variable_known but cannot cause a
    // wrong one.
    if (const Value* as = v.find("as"); as != nullptr && as->is_string())
      bound_.insert(std::string(as->as_string()));
    if (const Value* let = v.find("let"); let != nullptr && let->is_string())
      bound_.insert(std::string(let->as_string()));
    if (const Value* bind = v.find("bind"); bind != nullptr && bind->is_object())
      for (const json::Member& m : bind->members()) bound_.insert(std::string(m.key()));
    if (const Value* params = v.find("params"); params != nullptr && params->is_array())
      for (const Value& p : params->items())
        if (p.is_string()) bound_.insert(std::string(p.as_string()));
    // The members just read are walked again as values, because a bound expression can hold
    // further bindings.
    for (const json::Member& m : v.members()) collect_bound_names(m.value, depth + 1);
  }

  // The role names each entity's spec programs can bind, through the
  // templates they use.
  void collect_role_names() {
    const Value& entities = pack_.get("entities");
    for (const json::Member& e : entities.members()) {
      // Taking the reference creates the entry even if no role is found. An entity that binds
      // nothing is thus told apart from an unknown one, and the role checks still work for it.
      std::set<std::string>& names = roles_[std::string(e.key())];
      // Shared by "variants" and "finish" of one entity, because both add to the same set of
      // names; the next entity starts with a fresh one.
      std::unordered_set<std::string> visiting;
      collect_roles_in(e.value.get("variants"), names, visiting, 0);
      collect_roles_in(e.value.get("finish"), names, visiting, 0);
    }
    // An unused variant can give this role to the entity of its platform, so the name joins the
    // set of that platform.
    const Value& unused_role = pack_.get("unused").get("role");
    if (unused_role.is_string())
      for (const Value& variant : pack_.get("unused").get("variants").items()) {
        const Value& platform = variant.get("platform");
        if (platform.is_string())
          roles_[std::string(platform.as_string())].insert(std::string(unused_role.as_string()));
      }
  }

  void collect_roles_in(const Value& v, std::set<std::string>& names,
                        std::unordered_set<std::string>& visiting, int depth) {
    if (depth > json::max_nesting) return;
    if (v.is_array()) {
      for (const Value& item : v.items()) collect_roles_in(item, names, visiting, depth + 1);
      return;
    }
    if (!v.is_object()) return;
    // A reference is followed into the template and ends the walk of this object; members beside
    // "$use" are not looked at.
    if (const Value* use = v.find("$use"); use != nullptr && use->is_string()) {
      std::string name(use->as_string());
      const Value* t = pack_.get("templates").find(name);
      // Names stay in visiting after the visit, so a template is entered once for each entity.
      // That also ends a cycle: when A uses B and B uses A, the second visit to A is refused.
      if (t != nullptr && visiting.insert(name).second) collect_roles_in(*t, names, visiting, depth + 1);
      return;
    }
    // statement() tests for "if" first, so an object with both members is a conditional and its
    // "role" binds nothing. The branches are still reached by the loop below.
    if (const Value* role = v.find("role"); role != nullptr && role->is_string() && !v.contains("if"))
      names.insert(std::string(role->as_string()));
    for (const json::Member& m : v.members()) collect_roles_in(m.value, names, visiting, depth + 1);
  }

  // --- templates ----------------------------------------------------------------
  // A template reference: records the use and gives the template, or null
  // (and a finding) when the pack has none of that name.
  const Value& use_template(const Value& v, const std::string& pointer, Use use) {
    // A value that is no reference is handed back unchanged, so a caller can go on with the result
    // in both cases.
    const Value* name = v.find("$use");
    if (name == nullptr || !name->is_string()) return v;
    std::string key(name->as_string());
    // insert tells whether this pair of template and use is new. Only new pairs are queued, which
    // is what lets the loop in templates() end when templates use each other. The use is recorded
    // before the lookup, so the queue can hold names the pack does not define.
    if (uses_[key].insert(use).second) pending_.emplace_back(key, use);
    const Value* found = pack_.get("templates").find(key);
    if (found == nullptr) {
      error(child_pointer(pointer, "$use"),
            "template " + quoted(key) + " is not defined: the use does nothing");
      return Value::null_value();
    }
    return *found;
  }

  // Callers use it to tell a list or program written in place, which they walk at once, from a
  // template, which templates() walks later under its own pointer.
  bool is_reference(const Value& v) const { return v.is_object() && v.get("$use").is_string(); }

  void templates() {
    const Value& all = pack_.get("templates");
    // Walking a template can record uses of others: each (template, use)
    // pair is walked once, when it is first recorded.
    while (!pending_.empty()) {
      // Taken out and popped before the walk, because the walk can append to the same queue.
      auto [name, use] = std::move(pending_.front());
      pending_.pop_front();
      if (const Value* t = all.find(name)) walk_template(*t, child_pointer("/templates", name), use);
    }
    // Judged after the queue has run dry. A template reached through another used template counts
    // as used; one named only by a template that is itself unused does not.
    for (const json::Member& t : all.members())
      if (uses_.find(std::string(t.key())) == uses_.end())
        warning(child_pointer("/templates", t.key()), "template " + quoted(t.key()) + " is never used");
    template_cycles();
  }

  void walk_template(const Value& t, const std::string& pointer, Use use) {
    // A template is walked without the place that uses it, since several entities can share it.
    // Scope::any accepts each variable name, and the empty entity name makes get_path leave out
    // its role check.
    switch (use) {
      case Use::spec_program:
        program(t, pointer, ProgramKind::spec, Scope::any, "");
        break;
      case Use::action_program:
        program(t, pointer, ProgramKind::action, Scope::any, "");
        break;
      case Use::variants:
        variant_list(t, pointer, "", 0);
        break;
      case Use::variant:
        variant(t, pointer, "", 0);
        break;
      case Use::expression:
        expression(t, pointer, Scope::any, "", 0);
        break;
      // Nothing is left to do: the templates for "state", "actions", "layout" and its rows were
      // walked in place by the caller of use_template, which knows their scope and entity.
      case Use::other:
        break;
    }
  }

  // Templates that reach themselves through "$use" run until a limit stops
  // them. They are the templates of a strongly connected component of the
  // use graph with more than one template, or that use themselves; found
  // with Tarjan's algorithm, iteratively, in time linear in the graph.
  void template_cycles() {
    const Value& all = pack_.get("templates");
    std::vector<std::string> names;
    std::unordered_map<std::string, std::size_t> index_of;
    // Templates are numbered in the order of the pack. emplace refuses a repeated name, so the
    // numbers in index_of stay in step with the positions in names.
    for (const json::Member& t : all.members())
      if (index_of.emplace(std::string(t.key()), names.size()).second) names.emplace_back(t.key());
    std::vector<std::vector<std::size_t>> edges(names.size());
    std::vector<bool> self(names.size(), false);
    for (const json::Member& t : all.members()) {
      std::size_t from = index_of[std::string(t.key())];
      // A set, so that several uses of one template give a single edge.
      std::set<std::string> to;
      collect_uses(t.value, to, 0);
      for (const std::string& n : to) {
        auto it = index_of.find(n);
        // An undefined template has no node in the graph; use_template is what reports it.
        if (it == index_of.end()) continue;
        edges[from].push_back(it->second);
        // A single template is a component of size one whether or not it uses itself, so the edge
        // to itself has to be remembered apart.
        if (it->second == from) self[from] = true;
      }
    }
    // Marks a node not yet discovered. The counter cannot reach this value, since it grows by one
    // for each template.
    const std::size_t none = SIZE_MAX;
    std::vector<std::size_t> index(names.size(), none), low(names.size(), 0);
    std::vector<bool> on_stack(names.size(), false);
    std::vector<std::size_t> stack;
    std::size_t counter = 0;
    std::vector<bool> cyclic(names.size(), false);
    for (std::size_t root = 0; root < names.size(); ++root) {
      if (index[root] != none) continue;
      // (node, next edge to follow)
      std::vector<std::pair<std::size_t, std::size_t>> work = {{root, 0}};
      // index is the order of discovery; low is the smallest index the search has found to be
      // reachable among the nodes still on the stack.
      index[root] = low[root] = counter++;
      stack.push_back(root);
      on_stack[root] = true;
      while (!work.empty()) {
        // These are references into work. The emplace_back below can move its storage, so nothing
        // may read them after it; the loop takes them anew on the next round.
        auto& [node, next] = work.back();
        if (next < edges[node].size()) {
          std::size_t to = edges[node][next++];
          if (index[to] == none) {
            index[to] = low[to] = counter++;
            stack.push_back(to);
            on_stack[to] = true;
            work.emplace_back(to, 0);
          } else if (on_stack[to]) {
            // Only a node still on the stack closes a loop. An edge to a finished node leads into
            // a component already taken off and must not lower low, or separate components would
            // be merged.
            low[node] = std::min(low[node], index[to]);
          }
          continue;
        }
        // Copied out, because pop_back ends the life of the element that node refers to.
        std::size_t done = node;
        work.pop_back();
        // Hands the child's low to its parent, the step a recursive version takes when the call
        // for the child returns.
        if (!work.empty()) low[work.back().first] = std::min(low[work.back().first], low[done]);
        // Only the node of a component discovered first keeps low equal to index, and the rest of
        // the component lies above it on the stack. With A and B using each other, A has index 0
        // and B index 1. B ends with low 0 and is passed over, then A ends with low 0 and takes
        // both off.
        if (low[done] != index[done]) continue;
        std::vector<std::size_t> component;
        for (;;) {
          std::size_t n = stack.back();
          stack.pop_back();
          on_stack[n] = false;
          component.push_back(n);
          if (n == done) break;
        }
        if (component.size() > 1 || self[done])
          for (std::size_t n : component) cyclic[n] = true;
      }
    }
    // Reports each template of a cycle by itself, in the order of the pack and not in that of the
    // search.
    for (std::size_t n = 0; n < names.size(); ++n)
      if (cyclic[n])
        warning(child_pointer("/templates", names[n]), "template " + quoted(names[n]) +
                                                           " uses itself (directly or through others): a run "
                                                           "through it ends only at the engine's limit");
  }

  void collect_uses(const Value& v, std::set<std::string>& to, int depth) {
    if (depth > json::max_nesting) return;
    if (v.is_array())
      for (const Value& item : v.items()) collect_uses(item, to, depth + 1);
    if (!v.is_object()) return;
    // Any text under "$use" makes an edge, wherever it stands, and the walk goes on into the other
    // members. The graph can therefore have edges for uses that no program walk records.
    if (const Value* use = v.find("$use"); use != nullptr && use->is_string())
      to.insert(std::string(use->as_string()));
    for (const json::Member& m : v.members()) collect_uses(m.value, to, depth + 1);
  }

  // --- platforms and entities --------------------------------------------------
  void platforms_and_entities() {
    const Value& platforms = pack_.get("platforms");
    const Value& entities = pack_.get("entities");
    // Platforms that unused variants name. An entity reached only this way is not reported as
    // never used further down.
    std::set<std::string> unused_platforms;
    for (const Value& variant : pack_.get("unused").get("variants").items())
      if (variant.get("platform").is_string())
        unused_platforms.insert(std::string(variant.get("platform").as_string()));

    for (const json::Member& p : platforms.members()) {
      std::string pointer = child_pointer("/platforms", p.key());
      if (!entities.contains(p.key()))
        warning(pointer,
                "platform " + quoted(p.key()) + " has no entity definition: its categories give no entity");
      const Value& categories = p.value.get("categories");
      for (const json::Member& c : categories.members()) {
        std::string cpointer = child_pointer(child_pointer(pointer, "categories"), c.key());
        if (!c.value.is_array() && !c.value.is_object()) {
          warning(cpointer, "category entries must be an array or an object: this category gives no entity");
          continue;
        }
        // A single object is treated as an array of one, without a copy: the span points at the
        // member's value itself.
        std::span<const Value> entries =
            c.value.is_array() ? c.value.items() : std::span<const Value>(&c.value, 1);
        // Starts afresh for each category, so the same key in two categories is no collision.
        std::set<std::string> keys;
        for (std::size_t i = 0; i < entries.size(); ++i) {
          // A lone object has no index in the document, so its pointer is that of the category.
          std::string epointer = c.value.is_array() ? child_pointer(cpointer, i) : cpointer;
          const Value& key = entries[i].get("key");
          if (!key.is_string()) {
            warning(epointer, "category entry without a text \"key\": its entity gets the empty key");
          } else if (!keys.insert(std::string(key.as_string())).second) {
            warning(
                child_pointer(epointer, "key"),
                "key " + quoted(key.as_string()) + " is given twice in this category: properties collide");
          }
        }
      }
    }
    for (const json::Member& e : entities.members()) {
      std::string pointer = child_pointer("/entities", e.key());
      if (!platforms.contains(e.key()) && unused_platforms.count(std::string(e.key())) == 0)
        warning(pointer, "entity " + quoted(e.key()) +
                             " is named by no platform and no unused variant: it is never used");
      entity(e.key(), e.value, pointer);
    }
  }

  void entity(std::string_view name, const Value& definition, const std::string& pointer) {
    if (!definition.is_object()) return;  // the schema reports it
    const std::string entity_name(name);
    // Missing variants are an error only for an entity that a platform leads to; one reached only
    // through the unused section is left alone.
    bool by_platform = pack_.get("platforms").contains(name);
    if (const Value* variants = definition.find("variants")) {
      std::string vpointer = child_pointer(pointer, "variants");
      const Value& resolved = use_template(*variants, vpointer, Use::variants);
      // A list written in place is walked here, with the entity's name. A referenced one is
      // queued, and only its shape is tested here, because templates() no longer knows which
      // entity suffers. The test for a defined template keeps a missing one from being reported a
      // second time in other words.
      if (!is_reference(*variants))
        variant_list(resolved, vpointer, entity_name, 0);
      else if (!resolved.is_array() && pack_.get("templates").contains(variants->get("$use").as_string()))
        error(vpointer, "variants must be an array (here through a template): the entity gives no plan");
    } else if (by_platform) {
      error(pointer,
            "entity " + quoted(name) + " has no \"variants\": its platform's category entries give no plan");
    }
    if (const Value* finish = definition.find("finish"))
      program_member(*finish, child_pointer(pointer, "finish"), ProgramKind::spec, Scope::classify,
                     entity_name);
    if (const Value* state = definition.find("state"))
      entity_state(*state, child_pointer(pointer, "state"), entity_name);
    if (const Value* actions = definition.find("actions")) {
      std::string apointer = child_pointer(pointer, "actions");
      // Resolved and walked on the spot, so that the programs of an action template are checked in
      // the action scope and against the roles of this entity.
      const Value& resolved = use_template(*actions, apointer, Use::other);
      for (const json::Member& a : resolved.members())
        program_member(a.value, child_pointer(apointer, a.key()), ProgramKind::action, Scope::action,
                       entity_name);
    }
    if (const Value* hazard = definition.find("hazard"))
      expression(*hazard, child_pointer(pointer, "hazard"), Scope::layout_static, entity_name, 0);
    if (const Value* layout = definition.find("layout")) {
      std::string lpointer = child_pointer(pointer, "layout");
      const Value& rows = use_template(*layout, lpointer, Use::other);
      // Null is let pass, because use_template gives null for an undefined template and has
      // reported it by then.
      if (!rows.is_array() && !rows.is_null())
        warning(lpointer, "layout must be an array of rows: it gives no property");
      // The action table that written_actions compares names with. plan::resolve_template records
      // no use; the branch for "actions" above has done that.
      const Value& actions = plan::resolve_template(definition.get("actions"), pack_);
      std::span<const Value> items = rows.items();
      for (std::size_t r = 0; r < items.size(); ++r)
        layout_row(items[r], child_pointer(lpointer, r), entity_name, actions);
    }
  }

  void entity_state(const Value& state, const std::string& pointer, const std::string& entity_name) {
    const Value& resolved = use_template(state, pointer, Use::other);
    // Also the way out for an undefined template, which arrives as null.
    if (!resolved.is_object()) return;
    for (const json::Member& m : resolved.members())
      if (!member_listed(m.key(), {"bind", "fields"}) && !is_note(m.key()))
        warning(child_pointer(pointer, m.key()),
                "state member " + quoted(m.key()) + " is ignored (state has bind and fields)");
    // Both parts use one scope. The names set in "bind" are already in bound_ from the first walk
    // of the pack, so a field that reads one of them gives no warning.
    for (const char* part : {"bind", "fields"}) {
      const Value& members = resolved.get(part);
      std::string ppointer = child_pointer(pointer, part);
      for (const json::Member& m : members.members())
        expression(m.value, child_pointer(ppointer, m.key()), Scope::state, entity_name, 0);
    }
  }

  void layout_row(const Value& row_value, const std::string& pointer, const std::string& entity_name,
                  const Value& actions) {
    const Value& row = use_template(row_value, pointer, Use::other);
    if (!row.is_object()) {
      // A null row can come from an undefined row template, so it is passed over without a second
      // finding.
      if (!row.is_null()) warning(pointer, "a layout row must be an object");
      return;
    }
    for (const json::Member& m : row.members()) {
      std::string mpointer = child_pointer(pointer, m.key());
      // Unknown members are dealt with here, so the chain below sees only listed names. "grouped"
      // and "assume" are accepted without a look at their values.
      if (!member_listed(m.key(),
                         {"name", "definition", "read", "write", "writable", "when", "grouped", "assume"})) {
        if (is_note(m.key())) continue;
        warning(mpointer, "layout row member " + quoted(m.key()) + " is ignored");
        continue;
      }
      if (m.key() == "name" || m.key() == "writable" || m.key() == "when")
        expression(m.value, mpointer, Scope::layout_static, entity_name, 0);
      else if (m.key() == "read")
        expression(m.value, mpointer, Scope::layout_read, entity_name, 0);
      else if (m.key() == "write") {
        expression(m.value, mpointer, Scope::layout_write, entity_name, 0);
        // A second walk over the same value: expression() has checked the operations, this one
        // looks for the action names the result can carry.
        written_actions(m.value, mpointer, entity_name, actions, 0);
      } else if (m.key() == "definition") {
        // Each member is an expression of its own. Handing over the whole object instead would
        // treat it as a literal and report the operations inside as never evaluated.
        for (const json::Member& d : m.value.members())
          expression(d.value, child_pointer(mpointer, d.key()), Scope::layout_static, entity_name, 0);
        property_type(m.value, mpointer);
      }
    }
    if (!row.contains("name"))
      warning(pointer, "layout row without \"name\": the property is named \"prop\"");
  }

  void property_type(const Value& definition, const std::string& pointer) {
    // Serves layout definitions as well as the props of a state machine. A missing "type" is
    // reported only for an object; anything else without one passes without a finding.
    const Value* type = definition.find("type");
    if (type == nullptr) {
      if (definition.is_object())
        warning(pointer, "property description without \"type\": the host cannot read or command it");
      return;
    }
    if (!type->is_string()) return;  // computed: known only on a device
    if (!member_listed(type->as_string(), std::span<const std::string_view>(property_types)))
      error(child_pointer(pointer, "type"), "property type " + quoted(type->as_string()) +
                                                " is not one the driver knows (" + property_type_list() +
                                                ")");
  }

  // The action names a layout "write" gives, wherever the expression holds a
  // literal {"action": NAME}.
  void written_actions(const Value& v, const std::string& pointer, const std::string& entity_name,
                       const Value& actions, int depth) {
    // Bounds the recursion by the depth of the document, as this walk also enters plain arrays and
    // objects.
    if (depth > json::max_nesting) return;
    if (v.is_array()) {
      std::span<const Value> items = v.items();
      for (std::size_t i = 0; i < items.size(); ++i)
        written_actions(items[i], child_pointer(pointer, i), entity_name, actions, depth + 1);
      return;
    }
    if (!v.is_object()) return;
    // An operation is no answer by itself, so its own "action" member is passed over, but the loop
    // below still enters it. In {"op":"record","fields":{"action":"on"}} the name is found one
    // level down, in the object under "fields".
    if (const Value* action = v.find("action"); action != nullptr && !is_op(v)) {
      std::vector<std::pair<std::string, std::string>> names;
      possible_texts(*action, child_pointer(pointer, "action"), names, 0);
      // One expression can give several names, and each is reported at its own place. An action
      // called "*" in the entity's table stops the report for all of them.
      for (const auto& [name, at] : names)
        if (!actions.contains(name) && !actions.contains("*"))
          error(at, "action " + quoted(name) + " is not defined by entity " + quoted(entity_name) +
                        ": the command is refused");
    }
    for (const json::Member& m : v.members())
      written_actions(m.value, child_pointer(pointer, m.key()), entity_name, actions, depth + 1);
  }

  // The texts an expression can give without reading anything: a literal
  // text, a "literal" op, or the branches of an "if".
  static void possible_texts(const Value& e, const std::string& pointer,
                             std::vector<std::pair<std::string, std::string>>& out, int depth) {
    // Each step down enters a branch of another operation, so the evaluator's own limit is the
    // fitting bound.
    if (depth > expr::nesting_limit) return;
    if (e.is_string()) {
      out.emplace_back(std::string(e.as_string()), pointer);
      return;
    }
    // A number, a boolean or plain data gives no text and so adds nothing; the same goes for an
    // operation other than the two below.
    if (!is_op(e)) return;
    std::string_view op = e.get("op").as_string();
    if (op == "literal" && e.get("value").is_string())
      out.emplace_back(std::string(e.get("value").as_string()), child_pointer(pointer, "value"));
    // Both branches count, as the condition is not known here. With "then" as "on" and "else" as
    // "off", out receives both texts, each with the pointer of its branch.
    if (op == "if")
      for (const char* branch : {"then", "else"})
        if (const Value* b = e.find(branch))
          possible_texts(*b, child_pointer(pointer, branch), out, depth + 1);
  }

  // --- variants -------------------------------------------------------------------
  void variant_list(const Value& list, const std::string& pointer, const std::string& entity_name,
                    int depth) {
    // Null passes only without an entity name, as in the walk of a template. With a name, the list
    // was written for that entity, and null gives no plan either.
    if (!list.is_array()) {
      if (!entity_name.empty() || !list.is_null())
        error(pointer, "variants must be an array: the entity gives no plan");
      return;
    }
    std::span<const Value> items = list.items();
    // Judged from the variant directly before: false right after one for which always_applies
    // holds.
    bool reached = true;
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::string vpointer = child_pointer(pointer, i);
      if (!reached) {
        warning(vpointer, "variant can never be reached: the variant before it always applies");
        reached = true;  // said once per list
        // the rest are checked all the same
      }
      // An unreachable variant is checked like the others, so its own faults show in the same run.
      variant(items[i], vpointer, entity_name, depth);
      if (always_applies(items[i], entity_name))
        reached = false;
      else
        reached = true;
    }
  }

  void variant(const Value& value, const std::string& pointer, const std::string& entity_name, int depth) {
    // Depth counts groups within groups, not positions in a list; only the group branch below
    // raises it. The test also bounds the recursion.
    if (depth > plan::variant_nesting_limit) {
      error(pointer, "variant groups nest deeper than the engine allows");
      return;
    }
    // Only queued here. When templates() walks the variant later, the depth starts at 0 again.
    if (is_reference(value)) {
      use_template(value, pointer, Use::variant);
      return;
    }
    if (!value.is_object()) {
      if (!value.is_null()) warning(pointer, "a variant must be an object");
      return;
    }
    for (const json::Member& m : value.members())
      if (!member_listed(m.key(), {"when", "variants", "each", "as", "steps"}) && !is_note(m.key()))
        warning(child_pointer(pointer, m.key()), "variant member " + quoted(m.key()) + " is ignored");
    if (const Value* when = value.find("when")) {
      expression(*when, child_pointer(pointer, "when"), Scope::classify, entity_name, 0);
      bool truth = true;
      // Only a literal "when" can be decided here; for an operation literal_truth answers false
      // and the variant is left alone.
      if (literal_truth(*when, truth) && !truth)
        warning(child_pointer(pointer, "when"), "variant never applies: its \"when\" is always false");
    }
    if (const Value* each = value.find("each"))
      expression(*each, child_pointer(pointer, "each"), Scope::classify, entity_name, 0);
    // A variant with nested variants is a group. The return at the end of this branch leaves its
    // own "steps" unchecked, because they are not run.
    if (const Value* nested = value.find("variants")) {
      std::string npointer = child_pointer(pointer, "variants");
      const Value& resolved = use_template(*nested, npointer, Use::variants);
      // For a reference the use has been queued just above, and the list is walked with the
      // templates.
      if (!is_reference(*nested)) variant_list(resolved, npointer, entity_name, depth + 1);
      if (value.contains("steps"))
        warning(child_pointer(pointer, "steps"),
                "a group's \"steps\" never run: only its nested variants do");
      return;
    }
    if (const Value* steps = value.find("steps"))
      program_member(*steps, child_pointer(pointer, "steps"), ProgramKind::spec, Scope::classify,
                     entity_name);
  }

  // Whether a variant gives a plan on every device: decidable when nothing in
  // it or in the entity's "finish" can stop.
  bool always_applies(const Value& v, const std::string& entity_name) const {
    // Answers false for what it does not follow: a value that is no object, a template reference,
    // or a group whose members decide for themselves. A false answer only costs a warning.
    if (!v.is_object() || is_reference(v) || v.contains("variants")) return false;
    // A missing "when" counts as true. One that holds an operation depends on the device, so the
    // answer is false.
    if (const Value* when = v.find("when")) {
      bool truth = false;
      if (!literal_truth(*when, truth) || !truth) return false;
    }
    if (!never_stops(v.get("steps"))) return false;
    const Value& entity = pack_.get("entities").get(entity_name);
    return never_stops(entity.get("finish"));
  }

  static bool never_stops(const Value& program) {
    // No program means nothing that could stop. Any other value that is not an array counts as
    // possibly stopping.
    if (program.is_null()) return true;
    if (!program.is_array()) return false;
    for (const Value& s : program.items()) {
      if (!s.is_object()) return false;
      // A conditional or a template could hide a stopping statement. Neither is opened, and both
      // are treated as if they held one.
      if (s.contains("if") || s.contains("$use") || s.contains("require")) return false;
      // Only the boolean true makes a role required: {"role":"x","required":"yes"} does not stop
      // the program.
      if (s.contains("role") && s.get("required").is_bool() && s.get("required").as_bool()) return false;
    }
    return true;
  }

  // --- programs and statements -------------------------------------------------
  void program_member(const Value& v, const std::string& pointer, ProgramKind kind, Scope scope,
                      const std::string& entity_name) {
    // Called for spec and action programs only. state_machine goes to program() directly, so two
    // kinds of use are enough here.
    if (is_reference(v)) {
      use_template(v, pointer, kind == ProgramKind::spec ? Use::spec_program : Use::action_program);
      return;
    }
    program(v, pointer, kind, scope, entity_name);
  }

  void program(const Value& v, const std::string& pointer, ProgramKind kind, Scope scope,
               const std::string& entity_name, int depth = 0) {
    // Null stands for a member without a program and is no finding.
    if (v.is_null()) return;
    if (!v.is_array()) {
      error(pointer, "rule program must be an array");
      return;
    }
    // Grows by one with each "then" or "else" inside another, and so bounds the recursion between
    // program() and statement().
    if (depth > json::max_nesting) return;
    std::span<const Value> statements = v.items();
    for (std::size_t i = 0; i < statements.size(); ++i)
      statement(statements[i], child_pointer(pointer, i), kind, scope, entity_name, depth);
  }

  void statement(const Value& s, const std::string& pointer, ProgramKind kind, Scope scope,
                 const std::string& entity_name, int depth) {
    // The order of these tests settles what an object with several of the members is: "if" comes
    // before "$use", "$use" before "let", and only then the statements of the kind.
    // collect_roles_in and never_stops rely on the same reading of "if".
    if (s.is_object() && s.contains("if")) {
      expression(s.get("if"), child_pointer(pointer, "if"), scope, entity_name, 0);
      if (const Value* then = s.find("then"))
        program(*then, child_pointer(pointer, "then"), kind, scope, entity_name, depth + 1);
      if (const Value* otherwise = s.find("else"))
        program(*otherwise, child_pointer(pointer, "else"), kind, scope, entity_name, depth + 1);
      unknown_members(s, pointer, {"if", "then", "else"}, "a conditional");
      return;
    }
    if (s.is_object() && s.contains("$use")) {
      if (kind == ProgramKind::rule) {
        error(child_pointer(pointer, "$use"),
              "state machine programs have no templates: this fails with "
              "\"templates need a rule pack\"");
        return;
      }
      if (!s.get("$use").is_string()) {
        warning(child_pointer(pointer, "$use"), "\"$use\" must name a template");
        return;
      }
      // The statements of the template are checked under its own pointer. Members beside "$use"
      // are not reported.
      use_template(s, pointer, kind == ProgramKind::spec ? Use::spec_program : Use::action_program);
      return;
    }
    // The name under "let" needs no entry here, as collect_bound_names has put it into bound_
    // before any program is walked.
    if (s.is_object() && s.contains("let")) {
      if (const Value* value = s.find("value"))
        expression(*value, child_pointer(pointer, "value"), scope, entity_name, 0);
      unknown_members(s, pointer, {"let", "value"}, "a definition");
      return;
    }
    switch (kind) {
      case ProgramKind::spec:
        spec_statement(s, pointer, scope, entity_name);
        return;
      case ProgramKind::action:
        action_statement(s, pointer, scope, entity_name);
        return;
      case ProgramKind::rule:
        rule_statement(s, pointer);
        return;
    }
  }

  // The parameter what goes into the sentence as it is, so it must bring its article, as in "a
  // conditional".
  void unknown_members(const Value& s, const std::string& pointer,
                       std::initializer_list<std::string_view> names, const char* what) {
    for (const json::Member& m : s.members())
      if (!member_listed(m.key(), names) && !is_note(m.key()))
        warning(child_pointer(pointer, m.key()), "member " + quoted(m.key()) + " of " + what + " is ignored");
  }

  void unknown_statement(const Value& s, const std::string& pointer, ProgramKind kind, const char* names) {
    std::string text = json::write(s);
    // A longer text is cut to 77 bytes plus three dots, so at most 80 are shown.
    if (text.size() > 80) text = text.substr(0, 77) + "...";
    error(pointer, std::string("unknown ") + program_kind_name(kind) + " statement " + text + " (" +
                       program_kind_name(kind) + " statements are " + names + ")");
  }

  void spec_statement(const Value& s, const std::string& pointer, Scope scope,
                      const std::string& entity_name) {
    if (!s.is_object()) return unknown_statement(s, pointer, ProgramKind::spec, "role, require, set, assert");
    // Here too the first member found decides the form, in the order role, require, set, assert.
    // In {"role":"x","set":"config.a"} the object is a role statement, and "set" is reported as an
    // ignored member.
    if (s.contains("role")) {
      if (!s.get("role").is_string()) warning(child_pointer(pointer, "role"), "a role name must be a text");
      if (const Value* codes = s.find("codes"))
        expression(*codes, child_pointer(pointer, "codes"), scope, entity_name, 0);
      else
        warning(pointer, "role statement without \"codes\": it never binds");
      if (const Value* types = s.find("types")) {
        expression(*types, child_pointer(pointer, "types"), scope, entity_name, 0);
        // A separate check, because expression() takes plain texts as values and has nothing to
        // say about their spelling.
        type_names(*types, child_pointer(pointer, "types"));
      } else {
        warning(pointer, "role statement without \"types\": it never binds");
      }
      if (const Value* prefer = s.find("prefer");
          prefer != nullptr && !(prefer->is_string() && prefer->as_string() == "function"))
        warning(child_pointer(pointer, "prefer"),
                "\"prefer\" has an effect only as the literal text \"function\"");
      if (const Value* required = s.find("required"); required != nullptr && !required->is_bool())
        warning(child_pointer(pointer, "required"), "\"required\" counts only as the boolean true");
      unknown_members(s, pointer, {"role", "codes", "types", "prefer", "required"}, "a role statement");
      return;
    }
    if (s.contains("require")) {
      expression(s.get("require"), child_pointer(pointer, "require"), scope, entity_name, 0);
      unknown_members(s, pointer, {"require"}, "a require statement");
      return;
    }
    if (s.contains("set")) {
      std::vector<std::string> segments;
      // Only a path known without running anything can be judged. "config.x" passes by its first
      // segment, "device.x" is reported, and a path with a computed segment is left alone.
      if (literal_path(s.get("set"), segments) &&
          (segments.empty() || !member_listed(segments.front(), {"identity", "config", "plan"})))
        error(child_pointer(pointer, "set"),
              "a variant can assign only identity, config or plan, not " + quoted(joined(segments)));
      if (const Value* value = s.find("value"))
        expression(*value, child_pointer(pointer, "value"), scope, entity_name, 0);
      if (const Value* merge = s.find("merge"))
        expression(*merge, child_pointer(pointer, "merge"), scope, entity_name, 0);
      unknown_members(s, pointer, {"set", "value", "merge"}, "a set statement");
      return;
    }
    if (s.contains("assert")) {
      expression(s.get("assert"), child_pointer(pointer, "assert"), scope, entity_name, 0);
      if (const Value* message = s.find("error"))
        expression(*message, child_pointer(pointer, "error"), scope, entity_name, 0);
      unknown_members(s, pointer, {"assert", "error"}, "an assert statement");
      return;
    }
    unknown_statement(s, pointer, ProgramKind::spec, "role, require, set, assert");
  }

  void type_names(const Value& types, const std::string& pointer) {
    // Computed types are known only when the rules run.
    if (is_op(types)) return;
    auto check = [&](const Value& t, const std::string& p) {
      if (!t.is_string()) return;
      // A name must already be in canonical form: one that canonical_type_name changes into
      // another is reported too. The empty text has its own test, so it is reported even if the
      // function hands it back unchanged.
      if (data::canonical_type_name(t.as_string()) != t.as_string() || t.as_string().empty())
        error(p, "type " + quoted(t.as_string()) +
                     " is not a data point type (Boolean, Enum, Integer, Bitmap, Json, Raw, String): it "
                     "never matches");
    };
    if (types.is_string()) check(types, pointer);
    std::span<const Value> items = types.items();
    // The index in the pointer leads to the single wrong name and not to the whole list.
    for (std::size_t i = 0; i < items.size(); ++i) check(items[i], child_pointer(pointer, i));
  }

  void action_statement(const Value& s, const std::string& pointer, Scope scope,
                        const std::string& entity_name) {
    if (!s.is_object()) return unknown_statement(s, pointer, ProgramKind::action, "command, send, fail");
    if (s.contains("command")) {
      const Value& command = s.get("command");
      std::string cpointer = child_pointer(pointer, "command");
      for (const json::Member& m : command.members()) {
        std::string mpointer = child_pointer(cpointer, m.key());
        // Notes are allowed inside the command object as well, not only beside it.
        if (is_note(m.key())) continue;
        if (!member_listed(m.key(), {"role", "value"}))
          warning(mpointer, "member " + quoted(m.key()) + " of a command is ignored");
        else
          expression(m.value, mpointer, scope, entity_name, 0);
      }
      const Value& role = command.get("role");
      // Only a literal role can be compared, and only when collect_role_names made an entry for
      // this entity. An entry with no names is enough for the warning; a missing entry means
      // nothing is known.
      auto known = roles_.find(entity_name);
      if (role.is_string() && known != roles_.end() &&
          known->second.count(std::string(role.as_string())) == 0)
        warning(child_pointer(cpointer, "role"), "entity " + quoted(entity_name) + " never binds a role " +
                                                     quoted(role.as_string()) +
                                                     ": the action fails with "
                                                     "\"unsupported: ... not available\"");
      unknown_members(s, pointer, {"command"}, "a command statement");
      return;
    }
    // A send names a data point code and not a role, so roles_ is not consulted here.
    if (s.contains("send")) {
      const Value& send = s.get("send");
      std::string spointer = child_pointer(pointer, "send");
      for (const json::Member& m : send.members()) {
        std::string mpointer = child_pointer(spointer, m.key());
        if (is_note(m.key())) continue;
        if (!member_listed(m.key(), {"code", "value"}))
          warning(mpointer, "member " + quoted(m.key()) + " of a send is ignored");
        else
          expression(m.value, mpointer, scope, entity_name, 0);
      }
      unknown_members(s, pointer, {"send"}, "a send statement");
      return;
    }
    if (s.contains("fail")) {
      expression(s.get("fail"), child_pointer(pointer, "fail"), scope, entity_name, 0);
      unknown_members(s, pointer, {"fail"}, "a fail statement");
      return;
    }
    unknown_statement(s, pointer, ProgramKind::action, "command, send, fail");
  }

  void rule_statement(const Value& s, const std::string& pointer) {
    if (!s.is_object()) return unknown_statement(s, pointer, ProgramKind::rule, "set, emit, timer, send");
    // Takes neither scope nor entity, because a machine program has no other scope than
    // Scope::machine and belongs to no entity.
    if (s.contains("set")) {
      std::vector<std::string> segments;
      const Value& path = s.get("set");
      // A path that is neither text nor array leaves segments empty and is reported below, since
      // its start cannot be shown to be "state".
      bool literal = path.is_string() || path.is_array();
      if (literal) {
        literal_path(path, segments);
        // Refills the list, because literal_path gives up at the first computed segment. Here such
        // a segment becomes an empty text: ["state", {"op":"get"}] gives "state" and an empty one,
        // and passes, as only the first segment is compared.
        if (path.is_array()) {
          segments.clear();
          for (const Value& seg : path.items()) segments.emplace_back(seg.is_string() ? seg.as_string() : "");
        }
      }
      if (segments.empty() || segments.front() != "state")
        error(child_pointer(pointer, "set"),
              "rules can assign only state slots: the path must begin with state");
      if (const Value* value = s.find("value"))
        expression(*value, child_pointer(pointer, "value"), Scope::machine, "", 0);
      return;
    }
    for (const char* name : {"emit", "timer"}) {
      if (!s.contains(name)) continue;
      // Both statements have one member to evaluate, and it differs: "value" for "emit", "after"
      // for "timer".
      const char* value_member = std::string_view(name) == "emit" ? "value" : "after";
      if (const Value* value = s.find(value_member))
        expression(*value, child_pointer(pointer, value_member), Scope::machine, "", 0);
      return;
    }
    if (s.contains("send")) {
      const Value& send = s.get("send");
      for (const json::Member& m : send.members())
        expression(m.value, child_pointer(child_pointer(pointer, "send"), m.key()), Scope::machine, "", 0);
      return;
    }
    unknown_statement(s, pointer, ProgramKind::rule, "set, emit, timer, send");
  }

  // --- expressions ----------------------------------------------------------------
  void expression(const Value& e, const std::string& pointer, Scope scope, const std::string& entity_name,
                  int ops) {
    if (e.is_array()) {
      // A literal array: its elements are not evaluated.
      literal_ops(e, pointer, 0);
      return;
    }
    // Texts, numbers, booleans and null stand for themselves, so there is nothing to check.
    if (!e.is_object()) return;
    if (!is_op(e)) {
      // Reported once for the object; its other members are not searched for operations.
      if (e.contains("$use") && e.get("$use").is_string()) {
        warning(pointer,
                "\"$use\" does not stand for a template inside an expression: the object is a literal");
        return;
      }
      literal_ops(e, pointer, 0);
      return;
    }
    // ops counts the operations around this one, not the depth of the JSON. The outermost has 0,
    // so as many as nesting_limit fit into each other and the next is refused. Returning here also
    // bounds the recursion.
    if (ops == expr::nesting_limit) {
      error(pointer, "operations nest deeper than 64: evaluation fails with \"rule nesting limit exceeded\"");
      return;
    }
    std::string_view op = e.get("op").as_string();
    // An unknown op is an error, but the walk goes on into its operands. Its members are not
    // compared with a list, as there is none for it.
    if (!is_known_op(op))
      error(child_pointer(pointer, "op"), "unknown expression op " + quoted(op));
    else
      for (const json::Member& m : e.members())
        if (m.key() != "op" && !member_listed(m.key(), form_members(op)) && !is_note(m.key()))
          warning(child_pointer(pointer, m.key()), "op " + quoted(op) + " ignores member " + quoted(m.key()));

    if (const Value* args = e.find("args");
        args != nullptr && !args->is_array() && !member_listed(op, {"literal"}))
      warning(child_pointer(pointer, "args"), "\"args\" must be an array: the op gets no arguments");
    // What a "literal" holds is meant to stay as it is, so operations inside it are no finding and
    // literal_ops is not called.
    if (op == "literal") return;
    // These four look at the operation as a whole. The loop below then walks the operands, for
    // these ops as for the others.
    if (op == "get") get_path(e, pointer, scope, entity_name);
    if (op == "call") call(e, pointer);
    if (op == "flag") feature_flag(e, pointer);
    if (op == "flags") feature_table(e, pointer);

    for (const json::Member& m : e.members()) {
      if (m.key() == "op") continue;
      if (op == "lookup" && m.key() == "default") continue;  // taken literally
      std::string mpointer = child_pointer(pointer, m.key());
      if (m.key() == "args" && m.value.is_array()) {
        // Each element is an expression. Passing the array as a whole would take the literal
        // branch at the top and report the operations in it as never evaluated.
        std::span<const Value> items = m.value.items();
        for (std::size_t i = 0; i < items.size(); ++i)
          expression(items[i], child_pointer(mpointer, i), scope, entity_name, ops + 1);
      } else if ((op == "record" && m.key() == "fields") || (op == "let" && m.key() == "bind") ||
                 (op == "flags" && m.key() == "when")) {
        // A table of expressions under free names, such as the "fields" of a "record". It is
        // opened here because expression() would take the table itself for a literal object.
        for (const json::Member& f : m.value.members())
          expression(f.value, child_pointer(mpointer, f.key()), scope, entity_name, ops + 1);
      } else if (op == "get" && m.key() == "path" && m.value.is_array()) {
        // The segments of a path may be computed, so each is walked as an expression.
        std::span<const Value> items = m.value.items();
        for (std::size_t i = 0; i < items.size(); ++i)
          expression(items[i], child_pointer(mpointer, i), scope, entity_name, ops + 1);
      } else if (m.key() != "as" && m.key() != "fn") {
        // "as" and "fn" hold names and not expressions. Whatever is left, such as "condition",
        // "do" or a path given as text, is walked as a single expression.
        expression(m.value, mpointer, scope, entity_name, ops + 1);
      }
    }
  }

  // Operation objects inside a literal are returned as they are, never
  // evaluated: almost always a "record" or "list" was meant.
  void literal_ops(const Value& v, const std::string& pointer, int depth) {
    if (depth > json::max_nesting) return;
    // Stops at the outermost operation, so a misplaced one gives a single warning and not one for
    // each operation nested in it.
    if (is_op(v)) {
      warning(pointer,
              "this operation is inside a literal and is never evaluated (build objects with \"record\", "
              "arrays with \"list\")");
      return;
    }
    if (v.is_array()) {
      std::span<const Value> items = v.items();
      for (std::size_t i = 0; i < items.size(); ++i)
        literal_ops(items[i], child_pointer(pointer, i), depth + 1);
    } else if (v.is_object()) {
      for (const json::Member& m : v.members())
        literal_ops(m.value, child_pointer(pointer, m.key()), depth + 1);
    }
  }

  bool variable_known(std::string_view name, Scope scope) const {
    // Templates and function bodies are walked in this scope: the variables they can see depend on
    // who uses them, so no name is refused.
    if (scope == Scope::any) return true;
    for (std::string_view v : scope_variables(scope))
      if (v == name) return true;
    // bound_ covers the whole pack, so a name bound in one rule passes in another too. "item" is
    // accepted without being bound anywhere.
    return bound_.count(std::string(name)) != 0 || name == "item";
  }

  void get_path(const Value& e, const std::string& pointer, Scope scope, const std::string& entity_name) {
    std::vector<std::string> segments;
    const Value* path = e.find("path");
    // An array with a computed segment cannot be judged and passes without a finding; only a
    // missing path or one of another type is reported.
    if (path == nullptr || !literal_path(*path, segments)) {
      if (path == nullptr || (!path->is_array() && !path->is_string()))
        warning(pointer, "\"get\" without a text or array \"path\" never leads to a value");
      return;
    }
    if (segments.empty()) return;
    std::string ppointer = child_pointer(pointer, "path");
    // Only the first segment names a variable; the rest leads into its value. After this warning
    // the role check is skipped, so a path gets one finding at most.
    if (!variable_known(segments.front(), scope)) {
      warning(ppointer, "path " + quoted(joined(segments)) + " starts at " + quoted(segments.front()) +
                            ", a variable that is never bound here: it never leads to a value");
      return;
    }
    // values.NAME and roles.NAME read a role the entity's variants bind.
    if (segments.size() >= 2 && (segments[0] == "values" || segments[0] == "roles") && !entity_name.empty() &&
        scope != Scope::any && scope != Scope::machine && bound_.count(segments[0]) == 0) {
      // An example: "values.power.x" in an entity that binds only the role "switch" is reported
      // for "power". The condition above leaves out names the pack binds itself, since "values" or
      // "roles" may then be something else.
      auto known = roles_.find(entity_name);
      if (known != roles_.end() && known->second.count(segments[1]) == 0)
        warning(ppointer, "path " + quoted(joined(segments)) + " reads role " + quoted(segments[1]) +
                              ", which entity " + quoted(entity_name) +
                              " never binds: it never leads to a value");
    }
  }

  void call(const Value& e, const std::string& pointer) {
    const Value& fn = e.get("fn");
    // A computed or missing name cannot be looked up, and it marks no function as called.
    if (!fn.is_string()) return;
    std::string name(fn.as_string());
    // Recorded whether or not the function exists. unused_functions asks only about names the pack
    // defines, so an extra one does no harm.
    called_.insert(name);
    const Value* definition = pack_.get("functions").find(name);
    if (definition == nullptr || !definition->is_object())
      error(child_pointer(pointer, "fn"), "unknown function " + quoted(name));
  }

  void feature_flag(const Value& e, const std::string& pointer) {
    std::span<const Value> args = e.get("args").items();
    // The table and the name must both be literal texts to be looked up; computed ones are left
    // alone.
    if (args.size() < 2 || !args[0].is_string() || !args[1].is_string()) return;
    feature(args[0].as_string(), args[1].as_string(), child_pointer(pointer, "args"));
  }

  void feature_table(const Value& e, const std::string& pointer) {
    const Value& table = e.get("table");
    if (!table.is_string()) return;
    // Each member name of "when" is a feature of the table, so each gets its own lookup and its
    // own pointer.
    for (const json::Member& m : e.get("when").members())
      feature(table.as_string(), m.key(), child_pointer(child_pointer(pointer, "when"), m.key()));
  }

  void feature(std::string_view table, std::string_view name, const std::string& pointer) {
    // A missing table is reported like a missing name. A mask that exists but is no number counts
    // as missing as well.
    const Value* mask = pack_.get("features").get(table).find(name);
    if (mask == nullptr || !mask->is_number())
      warning(pointer, "feature " + quoted(std::string(table) + "." + std::string(name)) +
                           " is not defined in \"features\": its mask is 0");
  }

  // --- the unused section, functions, overrides -----------------------------------
  void unused_section() {
    const Value& variants = pack_.get("unused").get("variants");
    std::span<const Value> items = variants.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::string pointer = child_pointer("/unused/variants", i);
      const Value& v = items[i];
      if (!v.is_object()) continue;
      if (const Value* when = v.find("when"))
        expression(*when, child_pointer(pointer, "when"), Scope::unused, "", 0);
      else
        warning(pointer, "an unused variant without \"when\" is never chosen");
      // The platform's name stands in for the entity's, matching the entry collect_role_names made
      // for it. Without a platform the name is empty, and get_path leaves out its role check.
      std::string platform = v.get("platform").is_string() ? std::string(v.get("platform").as_string()) : "";
      if (const Value* steps = v.find("steps"))
        program_member(*steps, child_pointer(pointer, "steps"), ProgramKind::spec, Scope::unused, platform);
    }
  }

  void functions() {
    const Value& all = pack_.get("functions");
    for (const json::Member& f : all.members()) {
      std::string pointer = child_pointer("/functions", f.key());
      // A body can be called from any place, so it is walked in the scope that accepts each name.
      // The parameters are in bound_ as well.
      expression(f.value.get("body"), child_pointer(pointer, "body"), Scope::any, "", 0);
    }
    // Calls inside templates are recorded when the templates are walked, so
    // the unused check waits for them.
  }

  // A function called only by itself, or only by another function that nobody calls, counts as
  // called, because functions() walks each body.
  void unused_functions() {
    for (const json::Member& f : pack_.get("functions").members())
      if (called_.count(std::string(f.key())) == 0)
        warning(child_pointer("/functions", f.key()), "function " + quoted(f.key()) + " is never called");
  }

  void overrides() {
    for (const json::Member& o : pack_.get("overrides").members()) {
      // Only the "declarative" converter is looked at; an override without one has nothing to
      // check here.
      const Value* machine = o.value.get("converters").find("declarative");
      if (machine == nullptr) continue;
      std::string pointer =
          child_pointer(child_pointer(child_pointer("/overrides", o.key()), "converters"), "declarative");
      state_machine(*machine, pointer);
    }
  }

  void state_machine(const Value& machine, const std::string& pointer) {
    const Value& write = machine.get("write");
    std::string ppointer = child_pointer(pointer, "props");
    for (const json::Member& p : machine.get("props").members()) {
      std::string prop_pointer = child_pointer(ppointer, p.key());
      property_type(p.value, prop_pointer);
      const Value& type = p.value.get("type");
      // A property can be commanded when "rw" is truthy, or when its type is the literal text
      // "trigger", whatever "rw" says.
      bool writable =
          json::truthiness(p.value.get("rw")) || (type.is_string() && type.as_string() == "trigger");
      if (writable && !write.contains(p.key()))
        error(prop_pointer, "writable property " + quoted(p.key()) +
                                " has no program in \"write\": creation fails with "
                                "\"override: writable declarative property needs write program\"");
    }
    // The three programs are optional, and one that is absent is skipped. They carry no entity
    // name, as a machine does not belong to an entity.
    for (const char* name : {"update", "timer", "reset"})
      if (const Value* program_value = machine.find(name))
        program(*program_value, child_pointer(pointer, name), ProgramKind::rule, Scope::machine, "");
    std::string wpointer = child_pointer(pointer, "write");
    for (const json::Member& w : write.members()) {
      // The program is walked all the same, so faults inside it show together with this warning.
      if (!machine.get("props").contains(w.key()))
        warning(child_pointer(wpointer, w.key()),
                "write program for " + quoted(w.key()) +
                    ", which is not one of the machine's props: it never runs");
      program(w.value, child_pointer(wpointer, w.key()), ProgramKind::rule, Scope::machine, "");
    }
  }

 public:
  // Kept apart from run() and called after it: only then has templates() walked the programs that
  // may hold the last calls.
  void finish() { unused_functions(); }

 private:
  const Value& pack_;
  std::vector<Finding>& out_;
  std::string file_;
  // Pointer and message of each finding given so far, joined by a line feed. One place can thus
  // carry several different messages, but not the same one twice.
  std::unordered_set<std::string> reported_;
  // Names bound by any rule of the pack, without a record of where.
  std::unordered_set<std::string> bound_;
  // The roles each entity's programs can bind, by entity name. No entry means unknown, an empty
  // set means none.
  std::map<std::string, std::set<std::string>> roles_;
  // How each template is used. A template without an entry here is reported as never used.
  std::map<std::string, std::set<Use>> uses_;
  // Pairs recorded but not yet walked. An entry goes in only together with a new entry in uses_.
  std::deque<std::pair<std::string, Use>> pending_;
  std::set<std::string> called_;
};

// --- devices ---------------------------------------------------------------------
void lint_device(const Document& pack, const Document& device, std::vector<Finding>& out) {
  // A finding made here can belong to the device or to the pack, so the file is a parameter.
  // Repeats are not filtered as they are in Linter.
  auto add = [&](Severity severity, const std::string& file, std::string pointer, std::string message) {
    Finding f;
    f.severity = severity;
    f.message = std::move(message);
    f.file = file;
    f.pointer = std::move(pointer);
    out.push_back(std::move(f));
  };
  const Value& doc = device.value;
  if (!doc.is_object()) {
    add(Severity::error, device.name, "", "a device document must be an object");
    return;
  }
  if (doc.contains("dpmap"))
    add(Severity::warning, device.name, "/dpmap",
        "creation does not read a device document's \"dpmap\": give it in the options of create");
  // Names the device in messages; a document without a text "id" goes by the name of its file.
  std::string label = doc.get("id").is_string() ? quoted(doc.get("id").as_string()) : quoted(device.name);
  // Runs the engine's own classification, so the checks below judge the plans this device really
  // gets from the pack. Without plans there is nothing to compare, and a failure ends the check of
  // this device.
  auto plans = plan::classify(doc, Value(), pack.value, Value());
  if (!plans) {
    add(Severity::error, device.name, "", "classification fails: " + plans.message());
    return;
  }
  std::string category = doc.get("category").is_string() ? std::string(doc.get("category").as_string()) : "";
  if (plans->empty())
    add(Severity::warning, device.name, "/category",
        "device " + label + " gets no entity: no platform of the pack has category " + quoted(category));
  std::set<std::string> used;
  for (const plan::Plan& p : *plans) {
    // A data point counts as used when a plan depends on it or binds it to a role.
    for (const std::string& code : p.depends_on) used.insert(code);
    for (const auto& role : p.roles) used.insert(role.second.code);
    if (p.roles.empty()) {
      // The device shows the problem but the pack holds the rule, so the pointer names the
      // category under the platform in the pack.
      std::string pointer =
          child_pointer(child_pointer(child_pointer("/platforms", p.platform), "categories"), category);
      add(Severity::warning, pack.name, pointer,
          "entity " + quoted(p.platform + ":" + p.key) + " binds no data point on device " + label);
    }
  }
  bool unused_section = !pack.value.get("unused").get("variants").empty();
  // A code can stand in both sections. It is reported once, at the first one it is found in.
  std::set<std::string> seen;
  for (const char* section : {"status_range", "function"}) {
    for (const json::Member& dp : doc.get(section).members()) {
      std::string code(dp.key());
      if (used.count(code) != 0 || !seen.insert(code).second) continue;
      add(Severity::warning, device.name, child_pointer(std::string("/") + section, code),
          "data point " + quoted(code) + " is used by no entity" +
              (unused_section ? " (the unused section may still give it one)" : ""));
    }
  }
}

void locate_all(std::vector<Finding>& findings, const Document& doc) {
  // The pointers of one document are gathered first, so that its text is searched in a single call
  // of locate and not once for each finding.
  std::unordered_set<std::string> wanted;
  for (const Finding& f : findings)
    if (f.file == doc.name) wanted.insert(f.pointer);
  auto positions = locate(doc.text, wanted);
  for (Finding& f : findings) {
    if (f.file != doc.name) continue;
    // A pointer without a match leaves the position as it was, and format_finding then goes by
    // whether the line is above 0.
    auto it = positions.find(f.pointer);
    if (it != positions.end()) f.position = it->second;
  }
}

}  // namespace

// On failure out is left untouched and error holds the reader's message; on success error is left
// alone.
bool read_document(std::string name, std::string text, Document& out, std::string& error) {
  auto parsed = read_json(text);
  if (!parsed) {
    error = parsed.message();
    return false;
  }
  out.name = std::move(name);
  // The text is kept beside the value because locate_all searches it for positions later. It may
  // be moved only now, after the parse has read it.
  out.text = std::move(text);
  out.value = std::move(parsed).value();
  return true;
}

// The options' dp map against one device: what creation's adapter will map.
void lint_dp_map(const Document& device, const Document& options, std::vector<Finding>& out) {
  auto add = [&](const std::string& file, std::string pointer, std::string message) {
    Finding f;
    f.severity = Severity::warning;
    f.message = std::move(message);
    f.file = file;
    f.pointer = std::move(pointer);
    out.push_back(std::move(f));
  };
  const Value& doc = device.value;
  // A code counts as described when either section has it.
  auto described = [&](std::string_view code) {
    return doc.get("status_range").contains(code) || doc.get("function").contains(code);
  };
  // Filled from two sources: the "status_code" entries of the device's "local_strategy" and the
  // texts of the options' "dpmap".
  std::set<std::string> mapped;
  for (const json::Member& s : doc.get("local_strategy").members())
    if (s.value.get("status_code").is_string())
      mapped.insert(std::string(s.value.get("status_code").as_string()));
  const Value& dpmap = options.value.get("dpmap");
  for (const json::Member& m : dpmap.members()) {
    if (!m.value.is_string()) continue;
    // Counted as mapped even if the device does not describe the code; that case gets its own
    // warning right below.
    mapped.insert(std::string(m.value.as_string()));
    if (!described(m.value.as_string()))
      add(options.name, child_pointer("/dpmap", m.key()),
          "dp id " + quoted(m.key()) + " maps " + quoted(m.value.as_string()) + ", which device " +
              quoted(device.name) + " does not describe");
  }
  // Looks at "status_range" alone, because the point is reports. With "switch" from local_strategy
  // and "power" from dpmap, a "temp" listed there is warned about, while a code listed only under
  // "function" is not.
  for (const json::Member& dp : doc.get("status_range").members())
    if (mapped.count(std::string(dp.key())) == 0)
      add(device.name, child_pointer("/status_range", dp.key()),
          "no dp id maps data point " + quoted(dp.key()) +
              " (in the options' dpmap or the device's local_strategy): " + "its reports never reach it");
}

std::vector<Finding> lint(const Document& pack, std::span<const Document> devices, const Document* options,
                          std::size_t limit) {
  // Declared outside the try block, so that what was found before a fault is still returned along
  // with the finding about the fault.
  std::vector<Finding> findings;
  try {
    if (!pack.value.is_object()) {
      Finding f;
      f.message = "a rule pack must be an object";
      f.file = pack.name;
      findings.push_back(std::move(f));
    } else {
      Linter linter(pack.value, findings, pack.name);
      linter.run();
      linter.finish();
      for (const Document& device : devices) {
        lint_device(pack, device, findings);
        // A device that is no object has been reported by lint_device and has no data points to
        // compare.
        if (options != nullptr && device.value.is_object()) lint_dp_map(device, *options, findings);
      }
    }
    // Positions come last, when the findings are complete. Each call handles only those whose file
    // is the name of its document.
    locate_all(findings, pack);
    for (const Document& device : devices) locate_all(findings, device);
    if (options != nullptr) locate_all(findings, *options);
  } catch (const std::exception& e) {
    Finding f;
    f.message = std::string("lint stopped by an internal fault: ") + e.what();
    f.file = pack.name;
    findings.push_back(std::move(f));
  } catch (...) {
    Finding f;
    f.message = "lint stopped by an internal fault";
    f.file = pack.name;
    findings.push_back(std::move(f));
  }
  if (findings.size() > limit) {
    // Counted before resize cuts the list. The closing line comes on top of the limit: 105
    // findings with a limit of 100 give 100 and "5 more findings not shown". What is cut is the
    // end of the list, in the order the checks ran.
    std::size_t more = findings.size() - limit;
    findings.resize(limit);
    Finding f;
    f.severity = Severity::warning;
    f.message = std::to_string(more) + " more findings not shown";
    f.file = pack.name;
    findings.push_back(std::move(f));
  }
  return findings;
}

void split_reader_position(Finding& f) {
  std::size_t at = f.message.rfind(" at line ");
  if (at == std::string::npos) return;
  int line = 0;
  int column = 0;
  // Both numbers must be read. Otherwise the function returns before it changes anything, and the
  // message stays whole.
  if (std::sscanf(f.message.c_str() + at, " at line %d column %d", &line, &column) != 2) return;
  f.message.resize(at);
  f.position = Position{line, column};
}

std::string format_finding(const Finding& f) {
  std::string out = f.file;
  // A finding without a known position shows the file name alone. With one, the text reads like
  // "pack.json:3:7: warning: ... (at /templates/a)".
  if (f.position.line > 0)
    out += ":" + std::to_string(f.position.line) + ":" + std::to_string(f.position.column);
  out += f.severity == Severity::error ? ": error: " : ": warning: ";
  out += f.message;
  out += " (at " + (f.pointer.empty() ? std::string("the document") : f.pointer) + ")";
  return out;
}

std::string finding_json(const Finding& f) {
  // Unlike format_finding, this writes line and column in any case, so a reader of the JSON finds
  // the same six members each time.
  Value v = Value::object(6);
  v.append_new("file", Value(f.file));
  v.append_new("line", Value(static_cast<std::uint64_t>(f.position.line)));
  v.append_new("column", Value(static_cast<std::uint64_t>(f.position.column)));
  v.append_new("pointer", Value(f.pointer));
  v.append_new("severity", Value(f.severity == Severity::error ? "error" : "warning"));
  v.append_new("message", Value(f.message));
  return json::write(v);
}

}  // namespace orvo::authoring
