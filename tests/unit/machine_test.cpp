// The state machine: making it from an override set, and running it.
//
// make_machine rows: an input {"block", "descriptor", "bindings",
// "machines"} (missing members take the defaults below; bindings in their
// array form) and what the call leaves: "!" and the message, or the
// members that changed ("descriptor", "bindings" as [source, writable,
// total, last_ts] arrays, "machines"); a member not named must be as it was.
// A refused definition must leave all three as they were.
//
// run_machine rows: the machine, the event, the input object, and the run
// output (or "!" and the message) with the machine state after the run
// (null: the state must be as it was). Every run must leave the machine's
// config and the input as they were.
#include <gtest/gtest.h>

#include "json_support.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "driver/machine.h"
#include "driver/record.h"
#include "json/writer.h"

namespace orvo::driver {
namespace {

using json::Value;
using orvo::testing::parse;

// --- make machine ------------------------------------------------------------

constexpr const char* default_descriptor =
    R"({"props": {"available": {"type": "binary", "role": "available"}}})";

// A binding as the array of its member values, its source likewise.
Value binding_row(const Binding& binding) {
  // Both JSON values sit in named locals because the loops below walk their members. A temporary
  // made inside the range expression of a for loop can be destroyed before the first pass, and the
  // loop would then read members that are gone.
  const Value source_json = binding.source.to_json();
  const Value binding_json = binding.to_json();
  Value source = Value::array();
  for (const json::Member& m : source_json.members()) source.push_back(m.value);
  Value row = Value::array();
  row.push_back(std::move(source));
  // The source already stands at the front as its own array, so it is skipped here. The other
  // values keep the order to_json gives them: a layout source with plan 0 and row 1, writable,
  // total 7 and last_ts 3, becomes [["layout", 0, 1], true, 7, 3].
  for (const json::Member& m : binding_json.members())
    if (m.key() != "source") row.push_back(m.value);
  return row;
}

// Walks the bindings in their own order, so the written text shows order as well as content. That
// lets a row tell an entry replaced in its place from one removed and added again at the end.
Value bindings_rows(const Bindings& bindings) {
  Value rows = Value::object();
  for (const auto& [name, binding] : bindings) rows.append_new(name, binding_row(binding));
  return rows;
}

// The position in this list is the index that the ["machine", n] source of a binding names, so the
// order of the machines is part of what is compared.
Value machines_json(const std::vector<Machine>& machines) {
  Value list = Value::array();
  for (const Machine& m : machines) list.push_back(m.to_json());
  return list;
}

// The two texts are parsed in check_make, not here. The type must stay in the unnamed namespace:
// motion_test.cpp defines another MakeRow with different members in orvo::driver, and two unlike
// definitions of one name in a program break the one-definition rule.
struct MakeRow {
  const char* name;
  const char* input;
  const char* expected;
};

// Builds the three in-out arguments from the row, writes each to text, calls make_machine and
// compares the texts after the call. A member the row does not name is compared with its own
// earlier text, so an unexpected change fails the row just as a wrong result does. A failed ASSERT
// returns from this function alone, so the table goes on with its next row.
void check_make(const MakeRow& row) {
  SCOPED_TRACE(row.name);
  Value input = parse(row.input);
  // find tells a missing member from one that is null: the row with "descriptor": null must reach
  // make_machine as null, while a row without the member takes the default.
  const Value* descriptor_in = input.find("descriptor");
  Value assembly_json = Value::object();
  assembly_json.append_new("descriptor",
                           descriptor_in != nullptr ? *descriptor_in : parse(default_descriptor));
  assembly_json.append_new("bindings", input.contains("bindings") ? input.get("bindings") : Value::object());
  // make_machine takes neither of these two lists. They are given empty to fill the object that
  // Assembly::from_json reads.
  assembly_json.append_new("unsupported", Value::array());
  assembly_json.append_new("covers", Value::array());
  auto assembly = Assembly::from_json(assembly_json);
  ASSERT_TRUE(assembly.ok()) << assembly.message();
  std::vector<Machine> machines;
  // Rows without "machines" rely on this loop running zero times, which leaves an empty list and
  // gives the new machine the index 0.
  for (const Value& m : input.get("machines").items()) {
    auto machine = Machine::from_json(m);
    ASSERT_TRUE(machine.ok()) << machine.message();
    machines.push_back(std::move(*machine));
  }
  // The snapshots must come before the call, because make_machine changes all three objects in
  // place. They are kept as text, so later changes cannot reach them.
  const std::string descriptor_before = json::write(assembly->descriptor);
  const std::string bindings_before = json::write(bindings_rows(assembly->bindings));
  const std::string machines_before = json::write(machines_json(machines));

  auto made = make_machine(input.get("block"), assembly->descriptor, assembly->bindings, machines);

  std::string expected_text = row.expected;
  // Stays null for a refusal. The lookups in want then find no member, so all three objects are
  // compared with their text from before the call, and a half-applied definition fails the row.
  Value expected;
  if (expected_text.starts_with("!")) {
    // On an unexpected success the left side reads "made", which cannot equal a text that starts
    // with "!". The row then fails readably, and no message is asked of a successful result.
    EXPECT_EQ(made.ok() ? std::string("made") : "!" + made.message(), expected_text);
  } else {
    // An EXPECT lets the comparisons below still run, so one failing row shows both the message
    // and what became of the three objects.
    EXPECT_TRUE(made.ok()) << made.message();
    expected = parse(expected_text);
  }
  // The expected member is parsed and written again, so the spaces and line breaks of the raw
  // strings do not matter. Member order and number form do: 0.0 and 0 are different texts.
  auto want = [&](const char* member, const std::string& before) {
    const Value* v = expected.find(member);
    return v != nullptr ? json::write(*v) : before;
  };
  EXPECT_EQ(json::write(assembly->descriptor), want("descriptor", descriptor_before));
  EXPECT_EQ(json::write(bindings_rows(assembly->bindings)), want("bindings", bindings_before));
  EXPECT_EQ(json::write(machines_json(machines)), want("machines", machines_before));
}

// A machine is made whenever "converters" is an object with a "declarative" member, even a null
// one; the properties decide just what is added beside it. Rows without that member must succeed
// and change nothing.
TEST(MachineMake, Table) {
  // The binding of an accepted property is [["machine", n], writable, 0, null], with n the number
  // of machines before the call. It is writable when "rw" is truthy or "type" is the text
  // "trigger", and then "write" must be an object with a member of the same name; a null program
  // there is enough. So {"go": {"type": "trigger"}} with "write": {"go": null} gives [["machine",
  // 0], true, 0, null], and without "write" the definition is refused. The name "available" is
  // refused before this check.
  const MakeRow rows[] = {
      {"no converters", R"({"block": {}})", "{}"},
      {"converters without declarative", R"({"block": {"converters": {"cover_motion": {}}}})", "{}"},
      {"converters not an object", R"({"block": {"converters": [{"declarative": {}}]}})", "{}"},
      {"no props still makes the machine",
       R"({"block": {"converters": {"declarative": {"update": [{"emit": "x"}]}}}})",
       R"({"machines": [{"config": {"update": [{"emit": "x"}]}, "state": {}}]})"},
      {"a null definition still makes the machine", R"({"block": {"converters": {"declarative": null}}})",
       R"({"machines": [{"config": null, "state": {}}]})"},
      {"props not an object", R"({"block": {"converters": {"declarative": {"props": ["mode"]}}}})",
       R"({"machines": [{"config": {"props": ["mode"]}, "state": {}}]})"},
      {"read-only prop",
       R"({"block": {"converters": {"declarative": {"props": {"mode": {"type": "select", "options": ["a", "b"]}}}}}})",
       R"({"descriptor": {"props": {"available": {"type": "binary", "role": "available"},
                                    "mode": {"type": "select", "options": ["a", "b"]}}},
           "bindings": {"mode": [["machine", 0], false, 0, null]},
           "machines": [{"config": {"props": {"mode": {"type": "select", "options": ["a", "b"]}}}, "state": {}}]})"},
      {"rw prop with its write program",
       R"({"block": {"converters": {"declarative": {"props": {"level": {"type": "number", "rw": true}},
                                                     "write": {"level": []}}}}})",
       R"({"descriptor": {"props": {"available": {"type": "binary", "role": "available"},
                                    "level": {"type": "number", "rw": true}}},
           "bindings": {"level": [["machine", 0], true, 0, null]},
           "machines": [{"config": {"props": {"level": {"type": "number", "rw": true}}, "write": {"level": []}},
                         "state": {}}]})"},
      {"rw prop without write",
       R"({"block": {"converters": {"declarative": {"props": {"level": {"rw": true}}}}}})",
       "!override: writable declarative property needs write program"},
      {"rw prop with a write program of another name",
       R"({"block": {"converters": {"declarative": {"props": {"level": {"rw": true}}, "write": {"levels": []}}}}})",
       "!override: writable declarative property needs write program"},
      {"rw prop with write not an object",
       R"({"block": {"converters": {"declarative": {"props": {"level": {"rw": true}}, "write": [[]]}}}})",
       "!override: writable declarative property needs write program"},
      {"falsy rw is read-only",
       R"({"block": {"converters": {"declarative": {"props": {"level": {"rw": 0}}}}}})",
       R"({"descriptor": {"props": {"available": {"type": "binary", "role": "available"}, "level": {"rw": 0}}},
           "bindings": {"level": [["machine", 0], false, 0, null]},
           "machines": [{"config": {"props": {"level": {"rw": 0}}}, "state": {}}]})"},
      {"truthy rw text needs a write program",
       R"({"block": {"converters": {"declarative": {"props": {"level": {"rw": "yes"}}}}}})",
       "!override: writable declarative property needs write program"},
      {"trigger without write",
       R"({"block": {"converters": {"declarative": {"props": {"go": {"type": "trigger"}}}}}})",
       "!override: writable declarative property needs write program"},
      {"trigger with a null write program",
       R"({"block": {"converters": {"declarative": {"props": {"go": {"type": "trigger"}}, "write": {"go": null}}}}})",
       R"({"descriptor": {"props": {"available": {"type": "binary", "role": "available"}, "go": {"type": "trigger"}}},
           "bindings": {"go": [["machine", 0], true, 0, null]},
           "machines": [{"config": {"props": {"go": {"type": "trigger"}}, "write": {"go": null}}, "state": {}}]})"},
      {"trigger type inside an array is no trigger",
       R"({"block": {"converters": {"declarative": {"props": {"go": {"type": ["trigger"]}}}}}})",
       R"({"descriptor": {"props": {"available": {"type": "binary", "role": "available"}, "go": {"type": ["trigger"]}}},
           "bindings": {"go": [["machine", 0], false, 0, null]},
           "machines": [{"config": {"props": {"go": {"type": ["trigger"]}}}, "state": {}}]})"},
      {"available refused",
       R"({"block": {"converters": {"declarative": {"props": {"available": {"type": "binary"}}}}}})",
       "!override: converter property taken"},
      {"available refused before its write program is looked for",
       R"({"block": {"converters": {"declarative": {"props": {"available": {"rw": true}}}}}})",
       "!override: converter property taken"},
      {"a refusal after an accepted prop changes nothing",
       R"({"block": {"converters": {"declarative": {"props": {"mode": {"type": "text"}, "level": {"rw": true}}}}}})",
       "!override: writable declarative property needs write program"},
      {"existing prop and binding replaced in place, new ones appended",
       R"({"block": {"converters": {"declarative": {"props": {"power": {"type": "select", "options": ["on"]},
                                                               "extra": {"type": "text"}}}}},
           "descriptor": {"il": 0, "props": {"available": {"type": "binary"}, "power": {"type": "binary"},
                                             "temp": {"type": "number"}}, "identifiers": {}},
           "bindings": {"power": [["layout", 0, 0], true, 7, 3], "temp": [["layout", 0, 1], false, 0, null]}})",
       R"({"descriptor": {"il": 0, "props": {"available": {"type": "binary"},
                                             "power": {"type": "select", "options": ["on"]},
                                             "temp": {"type": "number"}, "extra": {"type": "text"}},
                          "identifiers": {}},
           "bindings": {"power": [["machine", 0], false, 0, null], "temp": [["layout", 0, 1], false, 0, null],
                        "extra": [["machine", 0], false, 0, null]},
           "machines": [{"config": {"props": {"power": {"type": "select", "options": ["on"]},
                                              "extra": {"type": "text"}}}, "state": {}}]})"},
      {"the index is the number of machines before",
       R"({"block": {"converters": {"declarative": {"props": {"mode": {}}}}}, "machines": [{"config": {}, "state": 1}]})",
       R"({"bindings": {"mode": [["machine", 1], false, 0, null]},
           "descriptor": {"props": {"available": {"type": "binary", "role": "available"}, "mode": {}}},
           "machines": [{"config": {}, "state": 1}, {"config": {"props": {"mode": {}}}, "state": {}}]})"},
      {"initial_state copied", R"({"block": {"converters": {"declarative": {"initial_state": {"n": 0.0}}}}})",
       R"({"machines": [{"config": {"initial_state": {"n": 0.0}}, "state": {"n": 0.0}}]})"},
      {"a null initial_state stays null",
       R"({"block": {"converters": {"declarative": {"initial_state": null}}}})",
       R"({"machines": [{"config": {"initial_state": null}, "state": null}]})"},
      {"a null descriptor gets props",
       R"({"block": {"converters": {"declarative": {"props": {"mode": {}}}}}, "descriptor": null})",
       R"({"descriptor": {"props": {"mode": {}}}, "bindings": {"mode": [["machine", 0], false, 0, null]},
           "machines": [{"config": {"props": {"mode": {}}}, "state": {}}]})"},
      {"a descriptor without props gets them at the end",
       R"({"block": {"converters": {"declarative": {"props": {"mode": {}}}}}, "descriptor": {"il": 0}})",
       R"({"descriptor": {"il": 0, "props": {"mode": {}}}, "bindings": {"mode": [["machine", 0], false, 0, null]},
           "machines": [{"config": {"props": {"mode": {}}}, "state": {}}]})"},
      {"a description that is no object is used unchanged",
       R"({"block": {"converters": {"declarative": {"props": {"x": 5}}}}, "descriptor": {"props": {}}})",
       R"({"descriptor": {"props": {"x": 5}}, "bindings": {"x": [["machine", 0], false, 0, null]},
           "machines": [{"config": {"props": {"x": 5}}, "state": {}}]})"},
  };
  // The rows share nothing: check_make parses new objects for each, so their order has no effect
  // and a row can be added or removed alone.
  for (const MakeRow& row : rows) check_make(row);
}

// A parsed object never repeats a name, so this definition is built in code.
TEST(MachineMake, RepeatedNameRefused) {
  // The name "mode" is not in the default descriptor, so the refusal comes from the second entry
  // meeting the first of the same definition. A name that the descriptor already has is a
  // different case: the table shows "power" being replaced.
  Value props = Value::object();
  props.append_new("mode", parse(R"({"type": "text"})"));
  // append_new does not look for an equal name, unlike set, so the object really holds "mode"
  // twice.
  props.append_new("mode", parse(R"({"type": "number"})"));
  Value declarative = Value::object();
  declarative.append_new("props", std::move(props));
  Value block = Value::object();
  // set returns a reference to the stored value, so the chained append_new fills the object inside
  // block. With a copy, "converters" would stay empty and make_machine would succeed without
  // making a machine.
  block.set("converters", Value::object()).append_new("declarative", std::move(declarative));

  Value descriptor = parse(default_descriptor);
  Bindings bindings;
  std::vector<Machine> machines;
  auto made = make_machine(block, descriptor, bindings, machines);
  // The message belongs to a failed result, so the test stops here if the definition was accepted.
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.message(), "override: converter property taken");
  // The first "mode" is acceptable by itself. These checks show that it was not left behind in the
  // descriptor or the bindings when the second one was refused, and that no machine was added.
  EXPECT_EQ(json::write(descriptor), json::write(parse(default_descriptor)));
  EXPECT_TRUE(bindings.empty());
  EXPECT_TRUE(machines.empty());
}

// A text as the descriptor, or an array as its "props", ends in an exception and not in a refusal
// message. A null descriptor is different: it becomes an object and gets "props", as the table
// shows.
TEST(MachineMake, BrokenDescriptorIsAFault) {
  // The definition is one that the table accepts, so the exception must come from the descriptor.
  const Value block = parse(R"({"converters": {"declarative": {"props": {"mode": {}}}}})");
  for (const char* text : {R"("desc")", R"({"props": []})"}) {
    SCOPED_TRACE(text);
    Value descriptor = parse(text);
    Bindings bindings;
    std::vector<Machine> machines;
    // The cast to void marks the result as dropped on purpose; the call is expected to throw
    // before it returns one.
    EXPECT_THROW((void)make_machine(block, descriptor, bindings, machines), std::logic_error);
  }
}

// --- run machine ---------------------------------------------------------------

// A program of n copies of one statement.
std::string repeat(const std::string& statement, int n, const std::string& first = "") {
  // first is put before the copies and does not count in n: repeat(emit, 9999, set_n) gives 10000
  // statements. The result is JSON text and not a Value, because the rows splice it into a larger
  // definition.
  std::string program = "[" + first;
  for (int i = 0; i < n; ++i) {
    // A size above 1 means that something follows the bracket already. So repeat("x", 2) gives
    // [x,x], with "f" as the first statement it is [f,x,x], and n = 0 gives [] without a stray
    // comma.
    if (program.size() > 1) program += ",";
    program += statement;
  }
  return program + "]";
}

// Most texts are std::string and not pointers because some rows are built by concatenation, and
// the struct has to own the result. state stays a pointer so that "unchanged" differs from the
// text "null", which would expect a JSON null.
struct RunRow {
  std::string name;
  std::string machine;
  std::string event;
  std::string input;
  std::string output;  // or "!" and the message
  const char* state;   // the state after the run; null: unchanged
};

// Makes a new machine from the row, runs one event on it and compares output, state, config and
// input as text. The state is checked apart from the output, so a failing run is also held to the
// state it should have left alone.
void check_run(const RunRow& row) {
  SCOPED_TRACE(row.name);
  auto machine = Machine::from_json(parse(row.machine));
  ASSERT_TRUE(machine.ok()) << machine.message();
  const Value input = parse(row.input);
  // The run works on the machine itself and may change its state, so the texts for the later
  // comparison are taken first.
  const std::string config_before = json::write(machine->config);
  const std::string state_before = json::write(machine->state);
  const std::string input_before = json::write(input);

  auto output = run_machine(*machine, row.event, input);

  // A success where a failure was expected compares "output ..." with a text that starts with "!",
  // so the mismatch prints what the run produced. The last branch reads *output and is reached
  // just with a successful result.
  if (row.output.starts_with("!"))
    EXPECT_EQ(output.ok() ? "output " + json::write(*output) : "!" + output.message(), row.output);
  else if (!output.ok())
    ADD_FAILURE() << output.message();
  else
    EXPECT_EQ(json::write(*output), json::write(parse(row.output)));
  // Runs for failed programs too. In the "boom" row {"n": 1} must still be there, although the
  // first statement of the program set state.n to 2.
  EXPECT_EQ(json::write(machine->state), row.state != nullptr ? json::write(parse(row.state)) : state_before);
  EXPECT_EQ(json::write(machine->config), config_before);
  EXPECT_EQ(json::write(input), input_before);
}

// The row "update sees the input members" reads back all four of these members, so a change to
// this text also changes that row's output.
constexpr const char* update_input =
    R"({"now": 5, "codes": {"sw": true}, "changed": ["sw"], "active": false})";
// A run that does nothing still returns the three members, as two empty objects and an empty
// array.
constexpr const char* empty_output = R"({"values": {}, "timers": {}, "commands": []})";

// The event picks the program: "update", "timer" and "reset" name a member of the config, while
// "write" takes the member of config.write that the input's "prop" names. A missing program, or a
// null one under "write", gives the empty output and no failure; an update program that is a text
// fails.
TEST(MachineRun, Table) {
  // Without "value" this emits null, so however often it is repeated the output is the one entry
  // "e": null.
  const std::string emit = R"({"emit": "e"})";
  // Stands at the start of the long programs, before the statement that exceeds the limit. The
  // unchanged state in the row with 10001 statements shows that this assignment is not kept
  // either.
  const std::string set_n = R"({"set": "state.n", "value": 1})";
  // Counts as two statements, the "if" and the "emit" inside it: 5001 copies are 10002 statements,
  // above the limit of 10000, although the outer list alone would fit.
  const std::string nested_emit = R"({"if": true, "then": [{"emit": "e"}]})";
  // Evaluates "item" for 600000 numbers, 0 to 599999, and counts the truthy ones; 0 is not truthy,
  // hence 599999 in the expected output. One such statement fits the evaluation budget and two do
  // not, which shows that the statements of a run share the budget and do not get a new one each.
  const std::string spend =
      R"({"emit": "e", "value": {"op": "count", "args": [{"op": "range", "args": [600000]}], "do": {"op": "get", "path": "item"}}})";
  // The machine's config and state win over input members of the same name, so an input with its
  // own "state" still reads the machine's. What a program assigns to the state reaches the machine
  // when the whole run succeeds. In the row that adds 1 to state.n, the start value 1 gives 2 both
  // in the later emit and in the machine; in the "boom" row the machine keeps its 1.
  const RunRow rows[] = {
      {"update emits a value and starts a timer",
       R"({"config": {"update": [{"emit": "mode", "value": "a"}, {"timer": "t", "after": 30}]}, "state": {}})",
       "update", update_input, R"({"values": {"mode": "a"}, "timers": {"t": 30}, "commands": []})", nullptr},
      {"update sees the input members",
       R"({"config": {"update": [{"emit": "now", "value": {"op": "get", "path": "now"}},
                                 {"emit": "sw", "value": {"op": "get", "path": "codes.sw"}},
                                 {"emit": "changed", "value": {"op": "get", "path": "changed"}},
                                 {"emit": "active", "value": {"op": "get", "path": "active"}}]}, "state": {}})",
       "update", update_input,
       R"({"values": {"now": 5, "sw": true, "changed": ["sw"], "active": false}, "timers": {}, "commands": []})",
       nullptr},
      {"a repeated emit keeps its first place and its last value",
       R"({"config": {"update": [{"emit": "a", "value": 1}, {"emit": "b", "value": 2}, {"emit": "a", "value": 3},
                                 {"timer": "t", "after": 1}, {"timer": "u"}, {"timer": "t", "after": 2}]},
           "state": {}})",
       "update", update_input,
       R"({"values": {"a": 3, "b": 2}, "timers": {"t": 2, "u": null}, "commands": []})", nullptr},
      {"sends are in the output of any event",
       R"({"config": {"update": [{"send": {"code": "sw", "value": true}}, {"send": {"code": "sw", "value": false}}]},
           "state": {}})",
       "update", update_input,
       R"({"values": {}, "timers": {}, "commands": [{"code": "sw", "value": true}, {"code": "sw", "value": false}]})",
       nullptr},
      {"timer reads the timer name",
       R"({"config": {"timer": [{"emit": "fired", "value": {"op": "get", "path": "name"}}]}, "state": {}})",
       "timer", R"({"now": 9, "name": "t", "codes": {}})",
       R"({"values": {"fired": "t"}, "timers": {}, "commands": []})", nullptr},
      {"write runs the program of its prop",
       R"({"config": {"update": [{"send": {"code": "u", "value": 0}}],
                      "write": {"a": [{"send": {"code": "ca", "value": {"op": "get", "path": "value"}}}],
                                "b": [{"send": {"code": "cb", "value": 1}}]}}, "state": {}})",
       "write", R"({"prop": "a", "value": "x", "codes": {}, "now": 1})",
       R"({"values": {}, "timers": {}, "commands": [{"code": "ca", "value": "x"}]})", nullptr},
      {"write runs the other program for the other prop",
       R"({"config": {"write": {"a": [{"send": {"code": "ca", "value": 0}}], "b": [{"send": {"code": "cb", "value": 1}}]}},
           "state": {}})",
       "write", R"({"prop": "b", "value": "x", "codes": {}, "now": 1})",
       R"({"values": {}, "timers": {}, "commands": [{"code": "cb", "value": 1}]})", nullptr},
      {"write of a prop without a program",
       R"({"config": {"write": {"a": [{"send": {"code": "ca", "value": 0}}]}}, "state": {}})", "write",
       R"({"prop": "c", "value": 1, "codes": {}, "now": 1})", empty_output, nullptr},
      {"write of a null program sends nothing", R"({"config": {"write": {"go": null}}, "state": {}})",
       "write", R"({"prop": "go", "value": null, "codes": {}, "now": 1})", empty_output, nullptr},
      {"write with a prop that is no text takes the empty name",
       R"({"config": {"write": {"": [{"emit": "e", "value": 1}]}}, "state": {}})", "write",
       R"({"prop": 5, "value": 1, "codes": {}, "now": 1})",
       R"({"values": {"e": 1}, "timers": {}, "commands": []})", nullptr},
      {"write without a write object", R"({"config": {"update": [{"emit": "e"}]}, "state": {}})", "write",
       R"({"prop": "update", "value": 1, "codes": {}, "now": 1})", empty_output, nullptr},
      {"write with a write member that is no object",
       R"({"config": {"write": [[{"emit": "e"}]]}, "state": {}})", "write",
       R"({"prop": "0", "value": 1, "codes": {}, "now": 1})", empty_output, nullptr},
      {"reset sets a fresh state",
       R"({"config": {"reset": [{"set": "state", "value": {}}]}, "state": {"n": 3}})", "reset", "{}",
       empty_output, "{}"},
      {"a missing program runs nothing",
       R"({"config": {"timer": [{"set": "state", "value": 1}]}, "state": 5.0})", "update", update_input,
       empty_output, nullptr},
      {"a missing config runs nothing", R"({"config": null, "state": {}})", "reset", "{}", empty_output,
       nullptr},
      {"set state.k on the initial empty state",
       R"({"config": {"update": [{"set": "state.k", "value": 1}]}, "state": {}})", "update", update_input,
       empty_output, R"({"k": 1})"},
      {"set through a state that is no object",
       R"({"config": {"update": [{"set": "state.a.b", "value": 1}]}, "state": 5})", "update", update_input,
       empty_output, R"({"a": {"b": 1}})"},
      {"a definition of state replaces it",
       R"({"config": {"update": [{"let": "state", "value": [1]}]}, "state": {}})", "update", update_input,
       empty_output, "[1]"},
      {"the state reads its previous value",
       R"({"config": {"update": [{"set": "state.n", "value": {"op": "add", "args": [{"op": "get", "path": "state.n"}, 1]}},
                                 {"emit": "n", "value": {"op": "get", "path": "state.n"}}]}, "state": {"n": 1}})",
       "update", update_input, R"({"values": {"n": 2}, "timers": {}, "commands": []})", R"({"n": 2})"},
      {"a failing program leaves the state",
       R"({"config": {"update": [{"set": "state.n", "value": 2}, {"emit": "x", "value": {"op": "error", "message": "boom"}}]},
           "state": {"n": 1}})",
       "update", update_input, "!boom", nullptr},
      {"an unknown statement fails",
       R"({"config": {"update": [{"set": "state.n", "value": 2}, {"bogus": 1}]}, "state": {"n": 1}})",
       "update", update_input, "!unknown rule statement", nullptr},
      {"config cannot be assigned",
       R"({"config": {"update": [{"set": "config.a", "value": 1}]}, "state": {}})", "update", update_input,
       "!rules can assign only state slots", nullptr},
      {"a definition of config leaves the machine's",
       R"({"config": {"update": [{"let": "config", "value": 1}, {"emit": "c", "value": {"op": "get", "path": "config"}}]},
           "state": {}})",
       "update", update_input, R"({"values": {"c": 1}, "timers": {}, "commands": []})", nullptr},
      {"input members come before config and state",
       R"({"config": {"tag": "machine", "update": [{"emit": "c", "value": {"op": "get", "path": "config.tag"}},
                                                   {"emit": "s", "value": {"op": "get", "path": "state"}},
                                                   {"emit": "x", "value": {"op": "get", "path": "x"}}]},
           "state": "machine"})",
       "update", R"({"config": {"tag": "input"}, "state": "input", "x": 1})",
       R"({"values": {"c": "machine", "s": "machine", "x": 1}, "timers": {}, "commands": []})", nullptr},
      {"an input that is no object binds nothing",
       R"({"config": {"update": [{"emit": "x", "value": {"op": "get", "path": "0", "default": "none"}}]}, "state": {}})",
       "update", R"(["a"])", R"({"values": {"x": "none"}, "timers": {}, "commands": []})", nullptr},
      {"no rules, so templates fail",
       R"({"config": {"templates": {"t": []}, "update": [{"set": "state.n", "value": 1}, {"$use": "t"}]}, "state": {}})",
       "update", update_input, "!templates need a rule pack", nullptr},
      {"no function table",
       R"({"config": {"update": [{"emit": "x", "value": {"op": "call", "fn": "f", "args": []}}]}, "state": {}})",
       "update", update_input, "!unknown function f", nullptr},
      {"a program that is no array", R"({"config": {"update": "x"}, "state": {}})", "update", update_input,
       "!rule program must be an array", nullptr},
      {"10000 statements run", R"({"config": {"update": )" + repeat(emit, 9999, set_n) + R"(}, "state": {}})",
       "update", update_input, R"({"values": {"e": null}, "timers": {}, "commands": []})", R"({"n": 1})"},
      {"10001 statements exceed the instruction limit",
       R"({"config": {"update": )" + repeat(emit, 10000, set_n) + R"(}, "state": {}})", "update",
       update_input, "!rule instruction limit exceeded", nullptr},
      {"nested statements count too",
       R"({"config": {"update": )" + repeat(nested_emit, 5001) + R"(}, "state": {}})", "update", update_input,
       "!rule instruction limit exceeded", nullptr},
      {"one evaluation budget for the whole run",
       R"({"config": {"update": )" + repeat(spend, 2) + R"(}, "state": {}})", "update", update_input,
       "!rule evaluation limit exceeded", nullptr},
      {"a run within the evaluation budget",
       R"({"config": {"update": )" + repeat(spend, 1) + R"(}, "state": {}})", "update", update_input,
       R"({"values": {"e": 599999}, "timers": {}, "commands": []})", nullptr},
  };
  for (const RunRow& row : rows) check_run(row);
}

// The state carries from one run to the next, and a failed run in between
// changes nothing.
TEST(MachineRun, StateAcrossRuns) {
  // The update program reads 0 when state.n is missing, so it also works on the empty start state.
  // The timer program assigns 100 and then fails, which would show as a wrong count if the
  // assignment were kept.
  auto machine = Machine::from_json(parse(R"({"config": {
      "update": [{"set": "state.n", "value": {"op": "add", "args": [{"op": "get", "path": "state.n", "default": 0}, 1]}}],
      "timer": [{"set": "state.n", "value": 100}, {"emit": "x", "value": {"op": "error", "message": "late"}}]},
    "state": {}})"));
  ASSERT_TRUE(machine.ok()) << machine.message();
  const Value input = parse(update_input);
  ASSERT_TRUE(run_machine(*machine, "update", input).ok());
  auto failed = run_machine(*machine, "timer", parse(R"({"now": 1, "name": "t", "codes": {}})"));
  // The message is read on the next line, so the test must stop here if the run unexpectedly
  // succeeded.
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "late");
  // The state is still {"n": 1} here, so this run gives 2. Had the failed run kept its assignment,
  // the result would be 101.
  ASSERT_TRUE(run_machine(*machine, "update", input).ok());
  // Compared with the compact form of the writer, so there is no space after the colon; the whole
  // number is written as 2, not 2.0.
  EXPECT_EQ(json::write(machine->state), R"({"n":2})");
}

}  // namespace
}  // namespace orvo::driver
