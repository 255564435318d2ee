// Motion inference: making the motions of a driver (the converter motion,
// the covers' motions and their modes, their host properties) and the full
// transition table of the report and settle steps in every mode, with the
// settle timer instruction of each step. One table row is one case.
#include <gtest/gtest.h>

#include "json_support.h"

#include <span>
#include <string>
#include <vector>

#include "driver/motion.h"
#include "json/writer.h"

namespace orvo::driver {
namespace {

using json::Value;
using orvo::testing::parse;

// --- the steps ----------------------------------------------------------------------

// An "inferred" motion over "control", "set_pos" and "cur_pos" with the
// usual words and a settle delay of 3; each row changes members of it.
const char* const kBaseMotion =
    R"({"prop":"cover_state","group":null,"command":"control","target_code":"set_pos",)"
    R"("position":"cur_pos","words":{"open":"open","close":"close","stop":"stop"},"invert":false,)"
    R"("settle":3,"mode":"inferred","invert_report":false,"state":null,"target":null,"by_word":false,)"
    R"("last":null})";

// Gives the base motion with the members of patch written over it, so a row names just what
// differs. An ASSERT cannot be used in a function that returns a value: a motion that does not
// load is reported with EXPECT, and an empty Motion is returned so that the caller can go on.
Motion motion_with(const char* patch) {
  Value v = parse(kBaseMotion);
  const Value changes = parse(patch);
  // set replaces a member as a whole; nothing is merged. A patch of "words" therefore drops the
  // base words, and {"words":null} leaves the motion without any.
  for (const json::Member& m : changes.members()) v.set(m.key(), m.value);
  auto motion = Motion::from_json(v);
  EXPECT_TRUE(motion.ok()) << patch;
  return motion.ok() ? std::move(motion).value() : Motion{};
}

// The runtime members after a step.
std::string runtime(const Motion& m) {
  // Writes the four members in the fixed order that after() uses for its expected text, so the two
  // functions have to be changed together. An optional without a value is written as null.
  Value out = Value::object(4);
  out.append_new("state", m.state ? Value(*m.state) : Value());
  // target and last are written as stored, so the number form shows: a position taken from a
  // report reads 40.0, while a "last" of 12 that came with the motion and was not replaced still
  // reads 12.
  out.append_new("target", m.target ? *m.target : Value());
  out.append_new("by_word", Value(m.by_word));
  out.append_new("last", m.last ? *m.last : Value());
  return json::write(out);
}

// One step on one motion. values, timers and after are compared with the writer's output without
// being parsed first, so they must be in its compact form and have the members in its order.
struct StepRow {
  const char* name;
  const char* motion;  // members changed in the base motion
  const char* input;   // "active" or "passive" report, or "settle" (the timer ran out)
  const char* codes;
  std::vector<std::string> changed;
  const char* values;
  const char* timers;  // the "timers" object of the step's output
  std::string after;   // "state", "target", "by_word", "last"
};

// The delay is 3 in the base motion and 3.0 here: the instruction holds a real number also when
// the setting is a whole one.
constexpr const char* set = R"({"settle":3.0})";
// null cancels the timer, while an object without the member leaves it as it is.
constexpr const char* cancel = R"({"settle":null})";
// Same text as none but for another column: leave stands for the timers of a step, none for its
// values.
constexpr const char* leave = "{}";
constexpr const char* none = "{}";

// state, target and last are inserted as raw JSON, so a state brings its own quotes, as in
// R"("opening")", and an absent member is the text null. A number needs the exact form expected,
// since 40 and 40.0 are different texts here.
std::string after(const char* state, const char* target, bool by_word, const char* last) {
  return std::string(R"({"state":)") + state + R"(,"target":)" + target + R"(,"by_word":)" +
         (by_word ? "true" : "false") + R"(,"last":)" + last + "}";
}

// Makes the motion anew for each row, performs one step and compares the reported values, the
// timer object and the runtime members. No state passes between rows, so a row that starts in a
// movement has to put that movement in its motion column.
void run_steps(std::span<const StepRow> table) {
  for (const StepRow& row : table) {
    SCOPED_TRACE(row.name);
    Motion m = motion_with(row.motion);
    const Value codes = parse(row.codes);
    // As a string_view the input is compared by its characters; == on a plain pointer and a
    // literal would compare addresses.
    const std::string_view input = row.input;
    // A settle step takes no list of changes, so the changed column of such a row has no effect.
    // An input other than "settle" and "active" runs as a passive report, a misspelt one too.
    MotionStep step =
        input == "settle" ? settle_step(m, codes) : report_step(m, codes, row.changed, input == "active");
    EXPECT_EQ(json::write(step.values), row.values);
    // step.timer is just set, cancel or leave. The delay comes from the motion, which is why the
    // motion is passed along with it.
    EXPECT_EQ(json::write(settle_timers(m, step.timer)), row.timers);
    EXPECT_EQ(runtime(m), row.after);
    if (input == "settle") {
      // Checks the instruction itself and not just its text form: the timer has run out, so the
      // step must neither start it again nor cancel it.
      EXPECT_EQ(step.timer, SettleTimer::leave);
    }
  }
}

// The runtime members of a motion that knows of no movement and no position. The tests expect it
// for a motion that was just made, for one that was cleared, and after the reports that make a
// motion forget everything.
const std::string still = after("null", "null", false, "null");

TEST(MotionInferredActive, InstructionWords) {
  // A movement started by a word. Its last position 30.0 differs from the positions in the
  // reports, so a row shows whether the step took over the new one.
  const char* opening = R"({"state":"opening","target":100.0,"by_word":true,"last":30.0})";
  // The stop word is an object here, which equals neither true nor false, so a boolean instruction
  // can open and close but not stop. make_motions gives the same words for an instruction point of
  // the kind Boolean.
  const char* boolean = R"({"words":{"open":true,"close":false,"stop":{"never":true}}})";
  // The check for the end of a movement also follows a word that matches nothing. With the target
  // 80.0 and control "half", the position 50 is below the target and the movement goes on; at 100
  // the target is passed, so the movement stops and "open" is reported. When no movement is stored
  // after the step, the timer is cancelled even if nothing is reported.
  const StepRow table[] = {
      {"open word", "{}", "active", R"({"control":"open","cur_pos":40})", {"control", "cur_pos"},
       R"({"cover_state":"opening"})", set, after(R"("opening")", "100.0", true, "40.0")},
      {"close word", "{}", "active", R"({"control":"close","cur_pos":40})", {"control"},
       R"({"cover_state":"closing"})", set, after(R"("closing")", "0.0", true, "40.0")},
      {"stop word while opening", opening, "active", R"({"control":"stop","cur_pos":40})", {"control"},
       R"({"cover_state":"stopped"})", cancel, after(R"("stopped")", "null", false, "40.0")},
      {"stop word at the closed end", opening, "active", R"({"control":"stop","cur_pos":0})", {"control"},
       R"({"cover_state":"closed"})", cancel, after(R"("stopped")", "null", false, "0.0")},
      // Without a position the stop is reported as such and "last" stays.
      {"stop word without a position", R"({"state":"closing","last":12})", "active", R"({"control":"stop"})",
       {"control"}, R"({"cover_state":"stopped"})", cancel, after(R"("stopped")", "null", false, "12")},
      {"open word at the open end", "{}", "active", R"({"control":"open","cur_pos":100})", {"control"},
       R"({"cover_state":"open"})", cancel, after(R"("stopped")", "null", false, "100.0")},
      {"open word beyond the open end", "{}", "active", R"({"control":"open","cur_pos":120})", {"control"},
       R"({"cover_state":"open"})", cancel, after(R"("stopped")", "null", false, "120.0")},
      {"close word at the closed end", "{}", "active", R"({"control":"close","cur_pos":0})", {"control"},
       R"({"cover_state":"closed"})", cancel, after(R"("stopped")", "null", false, "0.0")},
      {"close word at the open end", "{}", "active", R"({"control":"close","cur_pos":100})", {"control"},
       R"({"cover_state":"closing"})", set, after(R"("closing")", "0.0", true, "100.0")},
      // An instruction that matches no word decides: target and position
      // changes of the same report are not looked at.
      {"unknown word changes nothing", R"({"state":"opening","target":80.0,"last":30.0})", "active",
       R"({"control":"half","cur_pos":50,"set_pos":10})", {"control", "cur_pos", "set_pos"}, none, set,
       after(R"("opening")", "80.0", false, "50.0")},
      {"unknown word, then the open end", R"({"state":"opening","target":80.0,"last":90.0})", "active",
       R"({"control":"half","cur_pos":100})", {"control", "cur_pos"}, R"({"cover_state":"open"})", cancel,
       after(R"("stopped")", "null", false, "100.0")},
      {"unknown word while still", "{}", "active", R"({"control":"half","cur_pos":50})", {"control"}, none,
       cancel, after("null", "null", false, "50.0")},
      {"boolean open", boolean, "active", R"({"control":true,"cur_pos":40})", {"control"},
       R"({"cover_state":"opening"})", set, after(R"("opening")", "100.0", true, "40.0")},
      {"boolean close", boolean, "active", R"({"control":false,"cur_pos":40})", {"control"},
       R"({"cover_state":"closing"})", set, after(R"("closing")", "0.0", true, "40.0")},
      // Words compare strictly: 1 is not true, "open" is not "Open".
      {"a number is no boolean word", boolean, "active", R"({"control":1,"cur_pos":40})", {"control"}, none,
       cancel, after("null", "null", false, "40.0")},
      {"words compare exactly", "{}", "active", R"({"control":"Open","cur_pos":40})", {"control"}, none,
       cancel, after("null", "null", false, "40.0")},
      {"no words, a text instruction", R"({"words":null})", "active", R"({"control":"open","cur_pos":50})",
       {"control"}, none, cancel, after("null", "null", false, "50.0")},
      // A missing word reads as null, and a null instruction value is equal to it.
      {"no words, a null instruction", R"({"words":null,"state":"opening","target":100.0,"by_word":true})",
       "active", R"({"control":null,"cur_pos":50})", {"control"}, R"({"cover_state":"stopped"})", cancel,
       after(R"("stopped")", "null", false, "50.0")},
      {"instruction not among the changes", "{}", "active", R"({"control":"open","cur_pos":50})", {}, none,
       cancel, after("null", "null", false, "50.0")},
      // A motion without an instruction code never sees it as changed.
      {"no instruction code", R"({"command":null})", "active", R"({"control":"open","cur_pos":40})",
       {"control", "cur_pos"}, R"({"cover_state":"stopped"})", cancel,
       after(R"("stopped")", "null", false, "40.0")},
  };
  run_steps(table);
}

// A changed target is compared with the position of the same report: above it the cover opens,
// below it closes, and at the same value it is stopped. by_word becomes false, so a later position
// in the other direction is not read as a turn.
TEST(MotionInferredActive, TargetChanges) {
  // With "invert" both values become 100 minus the value before they are compared: target 80
  // becomes 20 and position 60 becomes 40, so the cover closes, and 20.0 and 40.0 are stored. A
  // target needs a numeric position beside it; without one no movement starts. The target goes
  // before the position whatever the order of the change list, as the row with cur_pos listed
  // first shows.
  const StepRow table[] = {
      {"target above the position", "{}", "active", R"({"set_pos":80,"cur_pos":40})", {"set_pos"},
       R"({"cover_state":"opening"})", set, after(R"("opening")", "80.0", false, "40.0")},
      {"target below the position", "{}", "active", R"({"set_pos":10,"cur_pos":40})", {"set_pos"},
       R"({"cover_state":"closing"})", set, after(R"("closing")", "10.0", false, "40.0")},
      {"fractional target", "{}", "active", R"({"set_pos":55.5,"cur_pos":40})", {"set_pos"},
       R"({"cover_state":"opening"})", set, after(R"("opening")", "55.5", false, "40.0")},
      {"target at the position", R"({"state":"closing"})", "active", R"({"set_pos":40,"cur_pos":40.0})",
       {"set_pos"}, R"({"cover_state":"stopped"})", cancel, after(R"("stopped")", "null", false, "40.0")},
      {"target at the open end, reached", "{}", "active", R"({"set_pos":100,"cur_pos":100})", {"set_pos"},
       R"({"cover_state":"open"})", cancel, after(R"("stopped")", "null", false, "100.0")},
      {"a target replaces a word's movement", R"({"state":"opening","target":100.0,"by_word":true})",
       "active", R"({"set_pos":20,"cur_pos":40})", {"set_pos"}, R"({"cover_state":"closing"})", set,
       after(R"("closing")", "20.0", false, "40.0")},
      // A target that is not a number decides nothing, and the position
      // change of the same report is not looked at.
      {"target not a number", R"({"state":"opening","target":100.0,"by_word":true,"last":30.0})", "active",
       R"({"set_pos":"80","cur_pos":40})", {"set_pos", "cur_pos"}, none, set,
       after(R"("opening")", "100.0", true, "40.0")},
      {"target without a position", "{}", "active", R"({"set_pos":80})", {"set_pos"}, none, cancel, still},
      {"target with a position that is not a number", R"({"last":20.0})", "active",
       R"({"set_pos":80,"cur_pos":"30"})", {"set_pos", "cur_pos"}, none, cancel,
       after("null", "null", false, "20.0")},
      {"target before position", R"({"state":"stopped"})", "active", R"({"set_pos":80,"cur_pos":40})",
       {"cur_pos", "set_pos"}, R"({"cover_state":"opening"})", set,
       after(R"("opening")", "80.0", false, "40.0")},
      {"inverted target and position", R"({"invert":true})", "active", R"({"set_pos":80,"cur_pos":60})",
       {"set_pos"}, R"({"cover_state":"closing"})", set, after(R"("closing")", "20.0", false, "40.0")},
      {"no target code", R"({"target_code":null,"state":"opening","target":100.0,"last":30.0})", "active",
       R"({"set_pos":10,"cur_pos":40})", {"set_pos"}, none, set,
       after(R"("opening")", "100.0", false, "40.0")},
  };
  run_steps(table);
}

// When just the position changed, the stored movement decides. Without one the place is reported:
// closed at 0 or below, open at 100, stopped between them. An opening ends at its target or above
// it, a closing at its target. Before that, unless the cover turns round, no value is reported and
// the timer is set again.
TEST(MotionInferredActive, PositionChanges) {
  // Two movements by word from the same position 40.0: a position above 40 means going on for the
  // first and turning round for the second.
  const char* opening_by_word = R"({"state":"opening","target":100.0,"by_word":true,"last":40.0})";
  const char* closing_by_word = R"({"state":"closing","target":0.0,"by_word":true,"last":40.0})";
  // A turn needs a movement by word and a previous position. Opening from 40.0, a report of 35
  // switches to closing with the target 0.0; with by_word false, or without a last position, the
  // same 35 just becomes the new "last". The target is checked after the turn: closing with last
  // 98.0, a report of 100 first makes it an opening and then ends it. The end check depends on the
  // direction: at 100 an opening ends and a closing goes on.
  const StepRow table[] = {
      {"position without a state", "{}", "active", R"({"cur_pos":37})", {"cur_pos"},
       R"({"cover_state":"stopped"})", cancel, after(R"("stopped")", "null", false, "37.0")},
      {"position closed", "{}", "active", R"({"cur_pos":0})", {"cur_pos"}, R"({"cover_state":"closed"})",
       cancel, after(R"("stopped")", "null", false, "0.0")},
      {"position below the closed end", "{}", "active", R"({"cur_pos":-5})", {"cur_pos"},
       R"({"cover_state":"closed"})", cancel, after(R"("stopped")", "null", false, "-5.0")},
      {"position open while stopped", R"({"state":"stopped","last":20.0})", "active", R"({"cur_pos":100})",
       {"cur_pos"}, R"({"cover_state":"open"})", cancel, after(R"("stopped")", "null", false, "100.0")},
      {"opening by word, moving on", opening_by_word, "active", R"({"cur_pos":50})", {"cur_pos"}, none, set,
       after(R"("opening")", "100.0", true, "50.0")},
      {"opening by word turns around", opening_by_word, "active", R"({"cur_pos":35})", {"cur_pos"},
       R"({"cover_state":"closing"})", set, after(R"("closing")", "0.0", true, "35.0")},
      {"closing by word turns around", closing_by_word, "active", R"({"cur_pos":45})", {"cur_pos"},
       R"({"cover_state":"opening"})", set, after(R"("opening")", "100.0", true, "45.0")},
      {"closing by word, moving on", closing_by_word, "active", R"({"cur_pos":30})", {"cur_pos"}, none, set,
       after(R"("closing")", "0.0", true, "30.0")},
      {"turning needs a previous position", R"({"state":"opening","target":100.0,"by_word":true})", "active",
       R"({"cur_pos":35})", {"cur_pos"}, none, set, after(R"("opening")", "100.0", true, "35.0")},
      {"turning needs a word", R"({"state":"opening","target":80.0,"by_word":false,"last":40.0})", "active",
       R"({"cur_pos":35})", {"cur_pos"}, none, set, after(R"("opening")", "80.0", false, "35.0")},
      {"same position again", closing_by_word, "active", R"({"cur_pos":40})", {"cur_pos"}, none, set,
       after(R"("closing")", "0.0", true, "40.0")},
      {"opening reaches the target", R"({"state":"opening","target":80.0,"last":70.0})", "active",
       R"({"cur_pos":80})", {"cur_pos"}, R"({"cover_state":"stopped"})", cancel,
       after(R"("stopped")", "null", false, "80.0")},
      {"opening passes the target", R"({"state":"opening","target":80,"last":70})", "active",
       R"({"cur_pos":85})", {"cur_pos"}, R"({"cover_state":"stopped"})", cancel,
       after(R"("stopped")", "null", false, "85.0")},
      {"opening below the target", R"({"state":"opening","target":80.0,"last":70.0})", "active",
       R"({"cur_pos":75})", {"cur_pos"}, none, set, after(R"("opening")", "80.0", false, "75.0")},
      {"closing reaches the target", R"({"state":"closing","target":20.0,"last":30.0})", "active",
       R"({"cur_pos":20})", {"cur_pos"}, R"({"cover_state":"stopped"})", cancel,
       after(R"("stopped")", "null", false, "20.0")},
      {"closing above the target", R"({"state":"closing","target":20.0,"last":30.0})", "active",
       R"({"cur_pos":25})", {"cur_pos"}, none, set, after(R"("closing")", "20.0", false, "25.0")},
      {"opening without a target", R"({"state":"opening","last":30.0})", "active", R"({"cur_pos":50})",
       {"cur_pos"}, none, set, after(R"("opening")", "null", false, "50.0")},
      {"closing without a target reaches the closed end", R"({"state":"closing","last":5})", "active",
       R"({"cur_pos":0})", {"cur_pos"}, R"({"cover_state":"closed"})", cancel,
       after(R"("stopped")", "null", false, "0.0")},
      {"opening without a target reaches the open end", R"({"state":"opening"})", "active",
       R"({"cur_pos":100})", {"cur_pos"}, R"({"cover_state":"open"})", cancel,
       after(R"("stopped")", "null", false, "100.0")},
      // Turning to "opening" sets the target 100, which the position has reached.
      {"turns around at the open end", R"({"state":"closing","target":0.0,"by_word":true,"last":98.0})",
       "active", R"({"cur_pos":100})", {"cur_pos"}, R"({"cover_state":"open"})", cancel,
       after(R"("stopped")", "null", false, "100.0")},
      {"position not a number", R"({"state":"opening","target":80.0,"by_word":true,"last":30.0})", "active",
       R"({"cur_pos":"50"})", {"cur_pos"}, none, set, after(R"("opening")", "80.0", true, "30.0")},
      {"position code missing", R"({"position":null,"state":"opening","last":30.0})", "active",
       R"({"cur_pos":100})", {"cur_pos"}, none, set, after(R"("opening")", "null", false, "30.0")},
      {"inverted position", R"({"invert":true})", "active", R"({"cur_pos":100})", {"cur_pos"},
       R"({"cover_state":"closed"})", cancel, after(R"("stopped")", "null", false, "0.0")},
      {"inverted position while opening", R"({"invert":true,"state":"opening","last":50.0})", "active",
       R"({"cur_pos":0})", {"cur_pos"}, R"({"cover_state":"open"})", cancel,
       after(R"("stopped")", "null", false, "100.0")},
      // The ends are checked whenever a position is present, also without changes.
      {"open end without changes", R"({"state":"opening","last":100.0})", "active", R"({"cur_pos":100})", {},
       R"({"cover_state":"open"})", cancel, after(R"("stopped")", "null", false, "100.0")},
      {"closing at the open end without changes", R"({"state":"closing","last":100.0})", "active",
       R"({"cur_pos":100})", {}, none, set, after(R"("closing")", "null", false, "100.0")},
      {"still without changes", R"({"state":"stopped"})", "active", R"({"cur_pos":50})", {}, none, cancel,
       after(R"("stopped")", "null", false, "50.0")},
      {"codes that are not an object", R"({"state":"opening","last":5.0})", "active", "[1]", {"cur_pos"},
       none, set, after(R"("opening")", "null", false, "5.0")},
  };
  run_steps(table);
}

// The timer is used when the delay is above zero. With 0, 0.0 and -1 the timer object stays empty,
// for a movement as for a stop, while the movement itself is tracked as usual. A fraction such as
// 0.5 is passed on unrounded.
TEST(MotionInferredActive, SettleDelays) {
  const StepRow table[] = {
      {"no delay: a movement leaves the timer", R"({"settle":0})", "active",
       R"({"control":"open","cur_pos":40})", {"control"}, R"({"cover_state":"opening"})", leave,
       after(R"("opening")", "100.0", true, "40.0")},
      {"no delay: a stop leaves the timer", R"({"settle":0.0,"state":"opening"})", "active",
       R"({"control":"stop","cur_pos":40})", {"control"}, R"({"cover_state":"stopped"})", leave,
       after(R"("stopped")", "null", false, "40.0")},
      {"negative delay", R"({"settle":-1,"state":"closing"})", "active", R"({"cur_pos":30})", {"cur_pos"},
       none, leave, after(R"("closing")", "null", false, "30.0")},
      {"fractional delay", R"({"settle":0.5})", "active", R"({"control":"close","cur_pos":40})", {"control"},
       R"({"cover_state":"closing"})", R"({"settle":0.5})", after(R"("closing")", "0.0", true, "40.0")},
  };
  run_steps(table);
}

// A passive report does not start a movement. If the instruction, target or position is among the
// changes and a position is present, the motion is set to stopped and the place is reported: 37
// gives "stopped", 0 gives "closed". Without a position the movement and its timer go on.
TEST(MotionInferredPassive, AnyChangeStops) {
  // This movement has a target and the word flag, so the rows show that a stop clears both and not
  // just the state.
  const char* opening = R"({"state":"opening","target":100.0,"by_word":true,"last":30.0})";
  // A change of a code the motion does not use ends nothing, but the position is still stored:
  // "last" goes from 30.0 to 50.0 while the state stays "opening" and the timer is set again.
  const StepRow table[] = {
      {"position stops a movement", opening, "passive", R"({"cur_pos":37})", {"cur_pos"},
       R"({"cover_state":"stopped"})", cancel, after(R"("stopped")", "null", false, "37.0")},
      {"an instruction word does not move", "{}", "passive", R"({"control":"open","cur_pos":40})",
       {"control"}, R"({"cover_state":"stopped"})", cancel, after(R"("stopped")", "null", false, "40.0")},
      {"target at the closed end", "{}", "passive", R"({"set_pos":80,"cur_pos":0})", {"set_pos"},
       R"({"cover_state":"closed"})", cancel, after(R"("stopped")", "null", false, "0.0")},
      {"no position", opening, "passive", R"({"control":"stop"})", {"control"}, none, set,
       after(R"("opening")", "100.0", true, "30.0")},
      // Passive reports do not check the ends.
      {"no changes at the open end", R"({"state":"opening","last":99.0})", "passive", R"({"cur_pos":100})",
       {}, none, set, after(R"("opening")", "null", false, "100.0")},
      {"an unrelated change", opening, "passive", R"({"cur_pos":50,"other":1})", {"other"}, none, set,
       after(R"("opening")", "100.0", true, "50.0")},
  };
  run_steps(table);
}

// In the mode "control" the word is stored and reported as the state, without setting a target, a
// word flag or the settle timer. An open word at position 100 gives "opening", where the inferred
// mode would end the movement at once.
TEST(MotionControl, WordsAndPositions) {
  // A word changes just the state, so a target of 55.0 and a by_word of true from before remain.
  // invert_report swaps opening and closing and leaves stop alone: the word open is reported as
  // "closing". When the report is passive, or no word applies and no movement is stored, the value
  // comes from the position and the runtime members are emptied, "last" too. Without a position
  // that value is null.
  const StepRow table[] = {
      {"open word", R"({"mode":"control"})", "active", R"({"control":"open","cur_pos":40})", {"control"},
       R"({"cover_state":"opening"})", leave, after(R"("opening")", "null", false, "40.0")},
      {"close word", R"({"mode":"control"})", "active", R"({"control":"close","cur_pos":40})", {"control"},
       R"({"cover_state":"closing"})", leave, after(R"("closing")", "null", false, "40.0")},
      {"stop word", R"({"mode":"control","state":"opening"})", "active", R"({"control":"stop","cur_pos":40})",
       {"control"}, R"({"cover_state":"stopped"})", leave, after(R"("stopped")", "null", false, "40.0")},
      {"target and word flag untouched", R"({"mode":"control","target":55.0,"by_word":true,"last":10.0})",
       "active", R"({"control":"close","cur_pos":40})", {"control"}, R"({"cover_state":"closing"})", leave,
       after(R"("closing")", "55.0", true, "40.0")},
      {"inverted report, open word", R"({"mode":"control","invert_report":true})", "active",
       R"({"control":"open","cur_pos":40})", {"control"}, R"({"cover_state":"closing"})", leave,
       after(R"("closing")", "null", false, "40.0")},
      {"inverted report, close word", R"({"mode":"control","invert_report":true})", "active",
       R"({"control":"close"})", {"control"}, R"({"cover_state":"opening"})", leave,
       after(R"("opening")", "null", false, "null")},
      {"inverted report, stop word", R"({"mode":"control","invert_report":true,"state":"closing"})", "active",
       R"({"control":"stop"})", {"control"}, R"({"cover_state":"stopped"})", leave,
       after(R"("stopped")", "null", false, "null")},
      // Control reports no ends: the device says when it stops.
      {"open word at the open end", R"({"mode":"control"})", "active", R"({"control":"open","cur_pos":100})",
       {"control"}, R"({"cover_state":"opening"})", leave, after(R"("opening")", "null", false, "100.0")},
      {"unknown word while moving", R"({"mode":"control","state":"opening","last":30.0})", "active",
       R"({"control":"half","cur_pos":40})", {"control"}, none, leave,
       after(R"("opening")", "null", false, "40.0")},
      {"unknown word while still", R"({"mode":"control","state":"stopped","target":5.0,"by_word":true})",
       "active", R"({"control":"half","cur_pos":40})", {"control"}, R"({"cover_state":"stopped"})", leave,
       still},
      {"position while moving", R"({"mode":"control","state":"closing"})", "active", R"({"cur_pos":20})",
       {"cur_pos"}, none, leave, after(R"("closing")", "null", false, "20.0")},
      {"position while still", R"({"mode":"control","last":50.0})", "active", R"({"cur_pos":100})",
       {"cur_pos"}, R"({"cover_state":"open"})", leave, still},
      {"passive instruction", R"({"mode":"control","state":"opening"})", "passive",
       R"({"control":"open","cur_pos":0})", {"control"}, R"({"cover_state":"closed"})", leave, still},
      {"passive report without a position", R"({"mode":"control","state":"opening","last":3.0})", "passive",
       R"({"control":"open"})", {"control"}, R"({"cover_state":null})", leave, still},
      {"only the target changed", R"({"mode":"control","state":"opening","last":1.0})", "active",
       R"({"set_pos":50,"cur_pos":40})", {"set_pos"}, none, leave,
       after(R"("opening")", "null", false, "40.0")},
      {"no instruction code", R"({"mode":"control","command":null,"state":"opening"})", "active",
       R"({"control":"stop","cur_pos":40})", {"control"}, none, leave,
       after(R"("opening")", "null", false, "40.0")},
  };
  run_steps(table);
}

// Movement is not tracked in this mode. A changed instruction or position gives "closed", "open"
// or "stopped" from the position and empties the runtime members, so even the position just used
// is not kept in "last".
TEST(MotionNone, PositionAlone) {
  // A change of the target alone is not relevant: the position 40 goes to "last", the stored state
  // stays and nothing is reported. A position that is not a number gives null for the property,
  // not a missing value. A mode the step does not know, such as "drift", is no error and behaves
  // like "none".
  const StepRow table[] = {
      {"closed", R"({"mode":"none"})", "active", R"({"cur_pos":0})", {"cur_pos"},
       R"({"cover_state":"closed"})", leave, still},
      {"in between", R"({"mode":"none","state":"stopped"})", "passive", R"({"cur_pos":37})", {"cur_pos"},
       R"({"cover_state":"stopped"})", leave, still},
      {"open", R"({"mode":"none","last":20.0})", "active", R"({"cur_pos":100})", {"cur_pos"},
       R"({"cover_state":"open"})", leave, still},
      {"position not a number", R"({"mode":"none"})", "active", R"({"cur_pos":"37"})", {"cur_pos"},
       R"({"cover_state":null})", leave, still},
      {"an active word is no movement", R"({"mode":"none"})", "active", R"({"control":"open","cur_pos":40})",
       {"control"}, R"({"cover_state":"stopped"})", leave, still},
      {"nothing relevant changed", R"({"mode":"none","state":"opening"})", "active",
       R"({"set_pos":10,"cur_pos":40})", {"set_pos"}, none, leave,
       after(R"("opening")", "null", false, "40.0")},
      {"an unknown mode steps as none", R"({"mode":"drift","state":"opening"})", "active",
       R"({"control":"open","cur_pos":40})", {"control"}, R"({"cover_state":"stopped"})", leave, still},
  };
  run_steps(table);
}

// The timer ends a movement in the inferred mode alone: the state becomes "stopped", the target
// and the word flag are cleared, and the position decides the reported word. A closing at 12 gives
// "stopped", at 0 "closed".
TEST(MotionSettleTimer, EndsAMovement) {
  // The position is stored in each of the three modes, so rows that report nothing still get a new
  // "last". Without a position a movement ends all the same, with "stopped" as the value and the
  // old "last" of 60.0 kept. A motion that is not moving reports nothing, so a timer that runs out
  // late does no more than store the position.
  const StepRow table[] = {
      {"closing at 12", R"({"state":"closing","target":0.0,"by_word":true,"last":15.0})", "settle",
       R"({"cur_pos":12})", {}, R"({"cover_state":"stopped"})", leave,
       after(R"("stopped")", "null", false, "12.0")},
      {"closing at 0", R"({"state":"closing","target":0.0,"by_word":true})", "settle", R"({"cur_pos":0})", {},
       R"({"cover_state":"closed"})", leave, after(R"("stopped")", "null", false, "0.0")},
      {"opening without a position", R"({"state":"opening","target":100.0,"last":60.0})", "settle", "{}", {},
       R"({"cover_state":"stopped"})", leave, after(R"("stopped")", "null", false, "60.0")},
      {"inverted position", R"({"invert":true,"state":"opening"})", "settle", R"({"cur_pos":0})", {},
       R"({"cover_state":"open"})", leave, after(R"("stopped")", "null", false, "100.0")},
      {"already stopped", R"({"state":"stopped","last":10.0})", "settle", R"({"cur_pos":20})", {}, none,
       leave, after(R"("stopped")", "null", false, "20.0")},
      {"no state", "{}", "settle", R"({"cur_pos":20})", {}, none, leave,
       after("null", "null", false, "20.0")},
      {"control keeps moving", R"({"mode":"control","state":"opening"})", "settle", R"({"cur_pos":20})", {},
       none, leave, after(R"("opening")", "null", false, "20.0")},
      {"none mode", R"({"mode":"none","state":"closing"})", "settle", R"({"cur_pos":20})", {}, none, leave,
       after(R"("closing")", "null", false, "20.0")},
      {"codes that are not an object", R"({"state":"opening","last":5.0})", "settle", "null", {},
       R"({"cover_state":"stopped"})", leave, after(R"("stopped")", "null", false, "5.0")},
  };
  run_steps(table);
}

// settle_timers turns the instruction of a step into an object: no member to leave the timer, a
// delay to start it, null to cancel it. It reads the delay from the motion at the time of the
// call, so the new setting 2.5 is used at once.
TEST(MotionSettleTimer, InstructionObjects) {
  Motion m = motion_with(R"({"settle":3})");
  EXPECT_EQ(json::write(settle_timers(m, SettleTimer::leave)), "{}");
  EXPECT_EQ(json::write(settle_timers(m, SettleTimer::set)), R"({"settle":3.0})");
  EXPECT_EQ(json::write(settle_timers(m, SettleTimer::cancel)), R"({"settle":null})");
  m.settle = Value(2.5);
  EXPECT_EQ(json::write(settle_timers(m, SettleTimer::set)), R"({"settle":2.5})");
}

// Clearing needs no report and empties the runtime members, including the last position. The
// configuration must survive, since the steps read the mode and the delay from the motion; the
// delay is even still the whole number 3 it was loaded with, not 3.0.
TEST(MotionClear, OnDisconnect) {
  Motion m = motion_with(R"({"state":"opening","target":80.0,"by_word":true,"last":20.0})");
  clear_motion(m);
  EXPECT_EQ(runtime(m), still);
  EXPECT_EQ(m.mode, "inferred");
  EXPECT_EQ(json::write(m.settle), "3");
}

// --- making the motions ---------------------------------------------------------------

const char* const kPack =
    R"({"maps":{"std":{"open":"open","close":"close","stop":"stop"},)"
    R"("alt":{"open":"up","close":"down","stop":"halt"},"odd":"x"},)"
    R"("motion_property":{"type":"select","options":["opening","closing","stopped","open","closed"]},)"
    R"("motion_defaults":{"position":"percent","set_position":"target","invert":false,)"
    R"("words":{"open":"open","close":"close"},"settle":5}})";

// The choice of the words depends on kind and spec: an Enum lists its words in the "range" of its
// spec, a Boolean needs none. The last member is left null.
data::Role role(const char* code, const char* kind, const char* spec) {
  return data::Role{code, kind, parse(spec), Value()};
}

// A cover from role codes ("" for none), its settings and its words.
Cover cover_of(const char* cur, const char* setp, const char* ins, const char* settings,
               const char* words = R"(["std"])", const char* ins_kind = "Enum",
               const char* range = R"(["open","close","stop"])") {
  // Starts from a cover with nothing set, so an empty code leaves its role out and the cover has
  // neither prefix nor group until prefixed adds them.
  Cover c;
  const char* integer = R"({"min":0,"max":100,"scale":0,"step":1})";
  if (*cur != '\0') c.cur = role(cur, "Integer", integer);
  if (*setp != '\0') c.setp = role(setp, "Integer", integer);
  // range is JSON text put into the spec as it stands, so a row can pass a list without any of the
  // known words. The pointer from c_str() belongs to a temporary string that lives until the end
  // of this statement, and role has parsed it by then.
  if (*ins != '\0') c.ins = role(ins, ins_kind, (std::string(R"({"range":)") + range + "}").c_str());
  c.settings = parse(settings);
  c.words = parse(words);
  // Has to come after the roles are filled: codes_differ is given the cover as it stands at this
  // line, and a call further up would judge a cover without roles.
  c.position_choice = codes_differ(c);
  return c;
}

// Takes the cover by value and returns the changed copy, so it can wrap a cover_of call inside a
// table. The prefix goes in front of the property name: "a_" gives "a_cover_state". It also keeps
// the cover's motion when a converter takes the plain name.
Cover prefixed(Cover c, const char* prefix, const char* group) {
  c.prefix = prefix;
  // An empty text leaves the group unset, and the motion then has a null group, not one with an
  // empty name.
  if (*group != '\0') c.group = group;
  return c;
}

// The configuration members of the motions; their runtime members are
// checked to start empty.
std::string configuration(const std::vector<Motion>& motions) {
  // The members are copied one by one in the order of kMotion, since the two sides are compared as
  // text. A new configuration member has to be added both to this list and to kMotion, or these
  // tests will not see it.
  Value out = Value::array();
  for (const Motion& m : motions) {
    Value v = m.to_json();
    EXPECT_EQ(runtime(m), still) << m.prop;
    Value c = Value::object();
    for (const char* key : {"prop", "group", "command", "target_code", "position", "words", "invert",
                            "settle", "mode", "invert_report"})
      c.append_new(key, v.get(key));
    out.push_back(std::move(c));
  }
  return json::write(out);
}

// The texts in expected stand for the motions in the order make_motions returns them, and an empty
// list means that no motion is made. A patch of {} would be something else: one motion that equals
// kMotion.
struct MakeRow {
  const char* name;
  std::vector<Cover> covers;
  const char* overrides;
  std::vector<const char*> expected;  // per motion: its members that differ from kMotion
};

// The configuration of a motion with the usual words and nothing else.
const char* const kMotion =
    R"({"prop":"cover_state","group":null,"command":null,"target_code":null,"position":null,)"
    R"("words":{"open":"open","close":"close","stop":"stop"},"invert":false,"settle":0.0,"mode":"inferred",)"
    R"("invert_report":false})";

// Patches a new copy of kMotion for each motion. set keeps a replaced member in its place, so the
// order still matches configuration(). A patched "words" replaces the usual three words as a
// whole.
std::string expected_motions(const std::vector<const char*>& patches) {
  Value out = Value::array();
  for (const char* patch : patches) {
    Value m = parse(kMotion);
    const Value changes = parse(patch);
    for (const json::Member& c : changes.members()) m.set(c.key(), c.value);
    out.push_back(std::move(m));
  }
  return json::write(out);
}

// Calls make_motions with an empty property object and empty bindings for each row, so what they
// hold afterwards was put there by that call.
void run_make(std::span<const MakeRow> table) {
  for (const MakeRow& row : table) {
    SCOPED_TRACE(row.name);
    Value descriptor = parse(R"({"props":{}})");
    Bindings bindings;
    const std::vector<Motion> motions =
        make_motions(row.covers, parse(row.overrides), parse(kPack), descriptor, bindings);
    EXPECT_EQ(configuration(motions), expected_motions(row.expected));
    // Each motion must have added one binding and one property. The equal sizes need different
    // property names within a row, since an entry of the same name is replaced and not added; the
    // rows that make two motions use a prefix for that.
    EXPECT_EQ(bindings.size(), motions.size());
    EXPECT_EQ(descriptor.get("props").size(), motions.size());
  }
}

// A truthy "state_source" decides alone, and "infer_motion" is then ignored, also when the source
// is a value that gives no motion, like "auto" or true. A missing or empty source leaves the
// choice to the flag.
TEST(MotionMake, ModesOfCoverMotions) {
  const char* inferring = R"({"infer_motion":true})";
  // A cover without the roles its mode needs gets no motion. "control" needs the instruction and
  // "none" the position. For "inferred" a position alone is too little; an instruction, or a
  // target with a code of its own, has to stand beside it. The delay is read as a number, with 0.0
  // for one that is not finite: "1.5" gives 1.5, true gives 1.0 and "inf" gives 0.0.
  const MakeRow table[] = {
      {"inferred from the flag",
       {cover_of("cur_pos", "set_pos", "control", R"({"infer_motion":true,"settle":2})")}, "{}",
       {R"({"command":"control","target_code":"set_pos","position":"cur_pos","settle":2.0})"}},
      {"flag off", {cover_of("cur_pos", "set_pos", "control", R"({"infer_motion":false})")}, "{}", {}},
      {"flag on, not applicable", {cover_of("cur_pos", "", "", inferring)}, "{}", {}},
      {"flag on, a shared code without instruction", {cover_of("p", "p", "", inferring)}, "{}", {}},
      {"source inferred ignores the flag",
       {cover_of("cur_pos", "", "control", R"({"state_source":"inferred","infer_motion":false})")}, "{}",
       {R"({"command":"control","position":"cur_pos"})"}},
      {"source inferred, not applicable",
       {cover_of("cur_pos", "", "", R"({"state_source":"inferred","infer_motion":true})")}, "{}", {}},
      {"source control", {cover_of("", "", "control", R"({"state_source":"control"})")}, "{}",
       {R"({"command":"control","mode":"control"})"}},
      {"source control without instruction", {cover_of("cur_pos", "", "", R"({"state_source":"control"})")},
       "{}", {}},
      {"source none", {cover_of("cur_pos", "", "", R"({"state_source":"none","infer_motion":true})")}, "{}",
       {R"({"position":"cur_pos","mode":"none"})"}},
      {"source none without position", {cover_of("", "", "control", R"({"state_source":"none"})")}, "{}", {}},
      {"unknown source",
       {cover_of("cur_pos", "set_pos", "control", R"({"state_source":"auto","infer_motion":true})")}, "{}",
       {}},
      {"truthy source that is not a text",
       {cover_of("cur_pos", "set_pos", "control", R"({"state_source":true,"infer_motion":true})")}, "{}", {}},
      {"empty source falls back to the flag",
       {cover_of("cur_pos", "set_pos", "", R"({"state_source":"","infer_motion":1})")}, "{}",
       {R"({"target_code":"set_pos","position":"cur_pos"})"}},
      {"a shared code has no target code", {cover_of("pos", "pos", "control", inferring)}, "{}",
       {R"({"command":"control","position":"pos"})"}},
      {"target without position", {cover_of("", "set_pos", "control", R"({"state_source":"control"})")}, "{}",
       {R"({"command":"control","target_code":"set_pos","mode":"control"})"}},
      {"settle and reported motion from the settings",
       {cover_of("", "", "control",
                 R"({"state_source":"control","settle":"1.5","invert_reported_motion":"yes"})")},
       "{}", {R"({"command":"control","mode":"control","settle":1.5,"invert_report":true})"}},
      {"settle that is not finite",
       {cover_of("", "", "control", R"({"state_source":"control","settle":"inf"})")}, "{}",
       {R"({"command":"control","mode":"control"})"}},
      {"settle true", {cover_of("", "", "control", R"({"state_source":"control","settle":true})")}, "{}",
       {R"({"command":"control","mode":"control","settle":1.0})"}},
      {"covers in order, one without a motion",
       {prefixed(cover_of("a", "", "", R"({"state_source":"none"})"), "a_", "ga"),
        cover_of("b", "", "", R"({"state_source":"none"})"), cover_of("c", "", "", "{}")},
       "{}",
       {R"({"prop":"a_cover_state","group":"ga","position":"a","mode":"none"})",
        R"({"position":"b","mode":"none"})"}},
  };
  run_make(table);
}

// The words depend on the instruction point. The range of an Enum is matched against the listed
// maps, a Boolean gets true and false without a map, and a cover without the point takes the first
// listed map unchecked.
TEST(MotionMake, WordsOfCoverMotions) {
  // The source control asks for an instruction and none asks for a position, so the covers below
  // need no more than the one role their row is about.
  const char* control = R"({"state_source":"control"})";
  const char* none = R"({"state_source":"none"})";
  // With the list ["std","alt"] and the range up, down, halt, the words of "std" are not in the
  // range, so "alt" is taken. If no map fits, as with the range ["a"], it is the first one, "std".
  // Without an instruction there is no such search: the list ["nope","std"] gives null, although
  // its second name is known.
  const MakeRow table[] = {
      {"first map whose words the range holds",
       {cover_of("", "", "control", control, R"(["std","alt"])", "Enum", R"(["up","down","halt"])")}, "{}",
       {R"({"command":"control","mode":"control","words":{"open":"up","close":"down","stop":"halt"}})"}},
      {"else the first map", {cover_of("", "", "control", control, R"(["std","alt"])", "Enum", R"(["a"])")},
       "{}", {R"({"command":"control","mode":"control"})"}},
      {"boolean instruction", {cover_of("", "", "switch", control, "null", "Boolean")}, "{}",
       {R"({"command":"switch","mode":"control",)"
        R"("words":{"open":true,"close":false,"stop":{"never":true}}})"}},
      {"a map that is not an object", {cover_of("", "", "control", control, R"("odd")")}, "{}",
       {R"({"command":"control","mode":"control","words":null})"}},
      {"no words", {cover_of("", "", "control", control, "null")}, "{}",
       {R"({"command":"control","mode":"control","words":null})"}},
      // Without an instruction point the first name of a list is looked up.
      {"without instruction: first name of the list", {cover_of("cur_pos", "", "", none, R"(["alt","std"])")},
       "{}", {R"({"position":"cur_pos","mode":"none","words":{"open":"up","close":"down","stop":"halt"}})"}},
      {"without instruction: one name is no list", {cover_of("cur_pos", "", "", none, R"("std")")}, "{}",
       {R"({"position":"cur_pos","mode":"none","words":null})"}},
      {"without instruction: first element not a name", {cover_of("cur_pos", "", "", none, R"([5,"std"])")},
       "{}", {R"({"position":"cur_pos","mode":"none","words":null})"}},
      {"without instruction: an empty list", {cover_of("cur_pos", "", "", none, "[]")}, "{}",
       {R"({"position":"cur_pos","mode":"none","words":null})"}},
      {"without instruction: an unknown name", {cover_of("cur_pos", "", "", none, R"(["nope","std"])")}, "{}",
       {R"({"position":"cur_pos","mode":"none","words":null})"}},
  };
  run_make(table);
}

// An override with "cover_motion" makes a motion of its own on top of the pack's
// "motion_defaults", even without covers. The presence of the member counts and not its value:
// null gives the motion of the defaults alone.
TEST(MotionMake, ConverterMotion) {
  const char* inferring = R"({"infer_motion":true})";
  // The merge goes into nested objects: the default words open and close stay and "stop":"halt"
  // joins them, the delay 5 becomes 2 and the position "percent" remains. A converter member of
  // the wrong type still hides the default and then gives nothing: set_position 5 leaves no target
  // code in spite of the default "target", the words "std" give null and the delay "x" gives 0.0.
  const MakeRow table[] = {
      // The defaults deep-merged with the converter; the cover with the empty
      // prefix gives up its motion, the prefixed one keeps it.
      {"converter first",
       {cover_of("cur_pos", "", "control", inferring),
        prefixed(cover_of("b", "", "", R"({"state_source":"none"})"), "b_", "blinds")},
       R"({"converters":{"cover_motion":{"command":"ctl","settle":2,"words":{"stop":"halt"}}}})",
       {R"({"command":"ctl","target_code":"target","position":"percent",)"
        R"("words":{"open":"open","close":"close","stop":"halt"},"settle":2.0})",
        R"({"prop":"b_cover_state","group":"blinds","position":"b","mode":"none"})"}},
      {"a converter of any value", {}, R"({"converters":{"cover_motion":null}})",
       {R"({"target_code":"target","position":"percent",)"
        R"("words":{"open":"open","close":"close"},"settle":5.0})"}},
      {"members that are not texts", {},
       R"({"converters":{"cover_motion":)"
       R"({"position":"p","invert":1,"set_position":5,"words":"std","settle":"x"}}})",
       {R"({"position":"p","words":null,"invert":true})"}},
      {"no converter", {}, R"({"converters":{"declarative":{}}})", {}},
      {"converters not an object", {}, R"({"converters":["cover_motion"]})", {}},
  };
  run_make(table);

  // Without defaults the converter alone configures the motion.
  Value descriptor;
  Bindings bindings;
  const Value overrides = parse(R"({"converters":{"cover_motion":{"command":"c","settle":1}}})");
  // A null pack has no defaults, no word maps and no property description. The descriptor is null
  // as well, so the call also has to create "props", and the property it adds is an empty object.
  const std::vector<Motion> motions = make_motions({}, overrides, Value(), descriptor, bindings);
  EXPECT_EQ(configuration(motions), expected_motions({R"({"command":"c","words":null,"settle":1.0})"}));
  EXPECT_EQ(json::write(descriptor), R"({"props":{"cover_state":{}}})");
}

// Gives the name the converter motion takes without making the motion. As in make_motions the
// member counts by its presence, so false still gives "cover_state"; an override set without the
// member, or a null one, gives an empty list.
TEST(MotionMake, ConverterNames) {
  EXPECT_EQ(converter_motion_names(parse(R"({"converters":{"cover_motion":false}})")),
            std::vector<std::string>{"cover_state"});
  EXPECT_TRUE(converter_motion_names(parse(R"({"converters":{}})")).empty());
  EXPECT_TRUE(converter_motion_names(Value()).empty());
}

// Writes whole objects under their names, in the order of the bindings, so the comparison covers
// the place of an entry and not just its content.
std::string bindings_json(const Bindings& bindings) {
  Value out = Value::object();
  for (const auto& [name, b] : bindings) out.append_new(name, b.to_json());
  return json::write(out);
}

TEST(MotionMake, PropertiesAndBindings) {
  // Existing entries of the same name are replaced in their place.
  Value descriptor =
      parse(R"({"il":0,"props":{"available":{"type":"binary"},"b_cover_state":{"old":true}}})");
  Bindings bindings;
  // Source, write flag, total and last_ts all differ from those of a new motion binding, which is
  // read-only with total 0 and no last_ts. If the entry were merged and not replaced, an old value
  // would show in the text.
  bindings.append("b_cover_state", Binding{Source{MachineSource{0}}, true, Value(4), Value(7)});
  // An entry of another name behind the replaced one. It must stay unchanged in the second place,
  // and the new "cover_state" must come after it.
  bindings.append("level", Binding{Source{LayoutSource{0, 1}}, true, Value(0), Value()});
  // The covers use the source "none" because it needs a position and nothing else. One has a
  // prefix and a group and the other neither, so both forms of the property are made in one call.
  const std::vector<Cover> covers{
      prefixed(cover_of("b", "", "", R"({"state_source":"none"})"), "b_", "blinds"),
      cover_of("a", "", "", R"({"state_source":"none"})")};
  // A null override set means no converter, so the cover with the empty prefix keeps its motion.
  const std::vector<Motion> motions = make_motions(covers, Value(), parse(kPack), descriptor, bindings);
  ASSERT_EQ(motions.size(), 2u);
  // The old content {"old":true} is gone but its place is kept. Each motion gets a description of
  // its own from the pack: the group is added to the first alone, as the second cover has none.
  EXPECT_EQ(
      json::write(descriptor),
      R"({"il":0,"props":{"available":{"type":"binary"},)"
      R"("b_cover_state":{"type":"select","options":["opening","closing","stopped","open","closed"],)"
      R"("group":"blinds"},)"
      R"("cover_state":{"type":"select","options":["opening","closing","stopped","open","closed"]}}})");
  // A motion source is written with its kind alone, without an index like the plan and row of the
  // layout source beside it.
  EXPECT_EQ(
      bindings_json(bindings),
      R"({"b_cover_state":{"source":{"kind":"motion"},"writable":false,"total":0,"last_ts":null},)"
      R"("level":{"source":{"kind":"layout","plan":0,"row":1},"writable":true,"total":0,"last_ts":null},)"
      R"("cover_state":{"source":{"kind":"motion"},"writable":false,"total":0,"last_ts":null}})");

  // A property description that is not an object becomes an empty one; the
  // group is set over one the description already has.
  Value other = parse(R"({"props":{}})");
  // This local hides the constant none of this file, the text for a step without values, for the
  // rest of the test.
  Bindings none;
  make_motions(covers, Value(), parse(R"({"motion_property":"select"})"), other, none);
  EXPECT_EQ(json::write(other), R"({"props":{"b_cover_state":{"group":"blinds"},"cover_state":{}}})");
  Value grouped = parse(R"({"props":{}})");
  // The bindings already hold both names from the call above. Entries of the same name are
  // replaced, so using them again has no effect on the descriptor, which is what is checked here.
  make_motions(covers, Value(), parse(R"({"motion_property":{"group":"x","type":"select"}})"), grouped, none);
  // The group "blinds" takes the place of "x" and so still stands before "type". The second cover
  // has no group, and its property keeps the "x" of the description.
  EXPECT_EQ(
      json::write(grouped),
      R"({"props":{"b_cover_state":{"group":"blinds","type":"select"},)"
      R"("cover_state":{"group":"x","type":"select"}}})");
}

}  // namespace
}  // namespace orvo::driver
