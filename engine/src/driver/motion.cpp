/*
 * Builds the motions of a device and steps them on reports and on the settle timer. A step first
 * reads the position into the motion's "last"; then the inferred or the direct rules pick a new
 * state from the changed codes and the activity flag, and the answer goes back as property values
 * plus a timer instruction. State, target, by_word and last live in the motion between steps, so
 * the result depends on the order of the reports. The codes, words and mode that the steps read
 * are fixed once by make_motions.
 */
#include "driver/motion.h"

#include <algorithm>
#include <cmath>

#include "data/device.h"
#include "json/functions.h"

namespace orvo::driver {

using json::Value;

namespace {

constexpr std::string_view opening = "opening";
constexpr std::string_view closing = "closing";
constexpr std::string_view stopped = "stopped";

// A setting that is not a string leaves the code unset, and in_changed is then false for it
// whatever was reported.
std::optional<std::string> text_or_none(const Value& v) {
  if (!v.is_string()) return std::nullopt;
  return std::string(v.as_string());
}

std::optional<Value> object_or_none(const Value& v) {
  if (!v.is_object()) return std::nullopt;
  return v;
}

// The stored "settle": the numeric reading as a floating-point number. A
// reading that is not finite ("inf", "nan") is stored as 0.0, no settle
// timer: a stored driver must stay a JSON document that decodes again.
Value settle_of(const Value& v) {
  const double d = json::numeric_reading(v);
  return Value(std::isfinite(d) ? d : 0.0);
}

Motion converter_motion(const Value& overrides_patch, const Value& pack) {
  // Defaults that are not an object configure nothing: their members read
  // as null either way.
  const Value& defaults = pack.get("motion_defaults");
  // The merge writes into its first argument, so it works on a copy of the pack's defaults.
  Value config = defaults.is_object() ? defaults : Value::object();
  json::deep_merge(config, overrides_patch);
  Motion m;
  // There is no cover prefix here, so the property is the bare suffix, the same name that
  // converter_motion_names claims.
  m.prop = std::string(motion_property_suffix);
  m.mode = "inferred";
  m.command = text_or_none(config.get("command"));
  m.target_code = text_or_none(config.get("set_position"));
  m.position = text_or_none(config.get("position"));
  m.words = object_or_none(config.get("words"));
  m.invert = json::truthiness(config.get("invert"));
  m.settle = settle_of(config.get("settle"));
  return m;
}

Motion cover_motion(const Cover& cover, std::string name, std::string_view mode, const Value& pack) {
  Motion m;
  m.prop = std::move(name);
  m.group = cover.group;
  if (cover.ins) m.command = cover.ins->code;
  // With one code for both roles a position report would also be a target change: inferred_step
  // would compare the value with itself and conclude "stopped" in the middle of a movement.
  if (cover.setp && (!cover.cur || codes_differ(cover))) m.target_code = cover.setp->code;
  if (cover.cur) m.position = cover.cur->code;
  if (cover.ins) {
    m.words = object_or_none(data::cover_word_map(*cover.ins, cover.words, pack));
  } else {
    // Without an instruction point the words come from the first map name
    // of a "words" list; any other "words" names the empty name.
    const Value& words = cover.words;
    std::string_view first;
    if (words.is_array() && !words.empty() && words[0].is_string()) first = words[0].as_string();
    m.words = object_or_none(pack.get("maps").get(first));
  }
  m.settle = settle_of(cover.settings.get("settle"));
  m.mode = std::string(mode);
  // Positions of a cover motion are taken as reported. invert_report is a separate matter:
  // direct_step reads it to swap the two movement words.
  m.invert = false;
  m.invert_report = json::truthiness(cover.settings.get("invert_reported_motion"));
  return m;
}

// --- steps ------------------------------------------------------------------------

bool moving(const std::optional<std::string>& state) noexcept {
  return state && (*state == opening || *state == closing);
}

// Values beyond the ends count as the ends: -3 gives "closed", 104 gives "open", 40 gives
// "stopped".
std::string_view position_word(double x) noexcept {
  if (x <= 0) return "closed";
  if (x >= 100) return "open";
  return stopped;
}

// A code is in the changed list when it is set and one of its texts.
bool in_changed(const std::optional<std::string>& code, std::span<const std::string> changed) {
  return code && std::find(changed.begin(), changed.end(), *code) != changed.end();
}

// The position of this report, mirrored for an inverted motion. Reading it
// makes it the motion's "last"; `prev` gets the "last" from before.
struct Position {
  std::optional<double> x;
  std::optional<double> prev;
};

// A report without a numeric position leaves "last" as it was and x empty. For an inverted motion
// with last 60.0, a reported 30 gives x = 70, prev = 60 and last = 70.0.
Position read_position(Motion& m, const Value& codes) {
  Position p;
  // Has to be read before "last" is overwritten below; otherwise prev would equal x and a turn
  // could not be seen.
  if (m.last) p.prev = m.last->number_as_double();
  if (!m.position) return p;
  const Value& raw = codes.get(*m.position);
  if (!raw.is_number()) return p;
  double x = raw.number_as_double();
  if (m.invert) x = 100 - x;
  p.x = x;
  // Stored after mirroring, so the next step's prev is on the same scale as its x.
  m.last = Value(x);
  return p;
}

// The member of the motion's words for a word name; null when missing or
// when the words are not an object.
const Value& word(const Motion& m, std::string_view name) noexcept {
  return m.words ? m.words->get(name) : Value::null_value();
}

bool matches(const Motion& m, const Value& v, std::string_view name) noexcept {
  return json::strict_equality(v, word(m, name));
}

MotionStep single(const Motion& m, Value v) {
  MotionStep step;
  step.values.append_new(m.prop, std::move(v));
  return step;
}

// Applies a new state to an "inferred" motion and reports it.
MotionStep conclude(Motion& m, std::string_view next, const std::optional<double>& x) {
  // The state holds the plain word "stopped" even when the property reports an end: a stop at x =
  // 100 stores "stopped" and reports "open".
  m.state = std::string(next);
  if (next != stopped) return single(m, Value(next));
  // A movement has returned above with target and by_word kept for the position reports that
  // follow; a stop forgets both.
  m.target.reset();
  m.by_word = false;
  return single(m, Value(x ? position_word(*x) : stopped));
}

// Looks at the instruction first, then the target, then the position, and takes the first of them
// that changed. While `next` stays empty no value is reported, but the settle timer may still be
// set or cancelled.
MotionStep inferred_step(Motion& m, const Value& codes, std::span<const std::string> changed, bool active,
                         const Position& p) {
  std::optional<std::string_view> next;
  const std::optional<double>& x = p.x;
  if (active) {
    // A changed instruction code takes this branch even when its value matches no word; target and
    // position changes in the same report are then passed over, apart from the check of the ends
    // below.
    if (in_changed(m.command, changed)) {
      const Value& v = codes.get(*m.command);
      if (matches(m, v, "stop")) {
        next = stopped;
      } else if (matches(m, v, "open")) {
        next = opening;
        // The end position becomes the target, so a movement by word stops through the same
        // comparison as one towards a set position.
        m.target = Value(100.0);
        m.by_word = true;
      } else if (matches(m, v, "close")) {
        next = closing;
        m.target = Value(0.0);
        m.by_word = true;
      }
    } else if (in_changed(m.target_code, changed) && x) {
      const Value& raw = codes.get(*m.target_code);
      if (raw.is_number()) {
        double t = json::numeric_reading(raw);
        // Mirrored like the position, so both are on one scale: a target of 30 becomes 70, and
        // with x = 50 that is "opening".
        if (m.invert) t = 100 - t;
        m.target = Value(t);
        m.by_word = false;
        next = t > *x ? opening : t < *x ? closing : stopped;
      }
    } else if (in_changed(m.position, changed) && x) {
      if (moving(m.state)) {
        // A turn is accepted for a movement by word, as its target is just the end it heads for.
        // Opening with prev 60 and x 55 becomes "closing" with target 0. A movement to a set
        // target keeps its direction, and an unchanged position has none to offer.
        if (p.prev && m.by_word && *p.prev != *x) {
          const std::string_view direction = *x > *p.prev ? opening : closing;
          if (direction != *m.state) {
            next = direction;
            m.target = Value(direction == opening ? 100.0 : 0.0);
          }
        }
        // Uses a direction found just above, so a turn is checked against its new target and not
        // the old one.
        const std::string_view s = next ? *next : std::string_view(*m.state);
        if (m.target) {
          const double target = m.target->number_as_double();
          // Passing the target counts as reaching it: opening towards 50 stops at 52, closing
          // towards 50 stops at 49.
          if ((s == opening && *x >= target) || (s != opening && *x <= target)) next = stopped;
        }
      } else {
        // With no movement under way, a new position is reported as its position word.
        next = stopped;
      }
    }
    // The ends stop a movement whatever moved it.
    if (x) {
      // This also sees a movement that began in this very report: the "open" word at x = 100 gives
      // "opening" above, becomes "stopped" here and is reported as "open". Without a state the
      // text is empty and matches neither end.
      const std::string_view s = next ? *next : m.state ? std::string_view(*m.state) : std::string_view();
      if ((*x <= 0 && s == closing) || (*x >= 100 && s == opening)) next = stopped;
    }
  } else if (x && (in_changed(m.command, changed) || in_changed(m.position, changed) ||
                   in_changed(m.target_code, changed))) {
    // A passive report starts no movement: a changed instruction that reads "open" with x = 40
    // still reports "stopped".
    next = stopped;
  }

  MotionStep step = next ? conclude(m, *next, x) : MotionStep{};
  // Must follow conclude, which updates the state tested here. A report that changes nothing still
  // sets the timer of a moving state again, so the delay runs from the latest report.
  if (m.settle.number_as_double() > 0) step.timer = moving(m.state) ? SettleTimer::set : SettleTimer::cancel;
  return step;
}

// Steps "control", "none" and unknown stored modes. It sets no target and does not look at the
// target code; a report that changed neither instruction nor position returns with the state
// untouched, though read_position has already updated "last".
MotionStep direct_step(Motion& m, const Value& codes, std::span<const std::string> changed, bool active,
                       const Position& p) {
  const bool command_changed = in_changed(m.command, changed);
  if (!command_changed && !in_changed(m.position, changed)) return {};
  const bool control = m.mode == "control";
  if (active && control && command_changed) {
    const Value& v = codes.get(*m.command);
    std::optional<std::string_view> next;
    // The swap concerns the reported movement and not the word looked up: with invert_report the
    // "open" word gives "closing".
    if (matches(m, v, "stop"))
      next = stopped;
    else if (matches(m, v, "open"))
      next = m.invert_report ? closing : opening;
    else if (matches(m, v, "close"))
      next = m.invert_report ? opening : closing;
    // A value that matches no word falls through to the rules below, which may still report the
    // position.
    if (next) {
      m.state = std::string(*next);
      return single(m, Value(*next));
    }
  }
  // A movement that the device announced lasts until a passive report or
  // an instruction that ends it.
  if (active && control && moving(m.state)) return {};
  // This also clears the "last" that read_position has just stored; p keeps its own x for the
  // report below.
  clear_motion(m);
  return single(m, p.x ? Value(position_word(*p.x)) : Value());
}

}  // namespace

std::vector<std::string> converter_motion_names(const Value& overrides) {
  std::vector<std::string> names;
  if (overrides.get("converters").find("cover_motion") != nullptr) names.emplace_back(motion_property_suffix);
  return names;
}

std::optional<std::string_view> motion_mode(const Cover& cover) {
  const Value& source = cover.settings.get("state_source");
  if (json::truthiness(source)) {
    // A truthy value that is not a string, such as true, becomes an empty text that matches none
    // of the words, so the cover gets no motion.
    const std::string_view text = source.is_string() ? source.as_string() : std::string_view();
    if (text == "inferred" && setting_applies(cover, "infer_motion")) return "inferred";
    if (text == "control" && cover.ins) return "control";
    if (text == "none" && cover.cur) return "none";
    // A "state_source" that is set decides alone: when its condition is not met, "infer_motion" is
    // not tried instead.
    return std::nullopt;
  }
  if (json::truthiness(cover.settings.get("infer_motion")) && setting_applies(cover, "infer_motion"))
    return "inferred";
  return std::nullopt;
}

std::vector<Motion> make_motions(std::span<const Cover> covers, const Value& overrides, const Value& pack,
                                 Value& descriptor, Bindings& bindings) {
  std::vector<Motion> motions;
  const std::vector<std::string> claimed = converter_motion_names(overrides);
  // The same test as in converter_motion_names, so the claimed name and the motion that uses it
  // appear together.
  if (const Value* patch = overrides.get("converters").find("cover_motion"))
    motions.push_back(converter_motion(*patch, pack));
  for (const Cover& cover : covers) {
    std::string name = cover.prefix + std::string(motion_property_suffix);
    if (std::find(claimed.begin(), claimed.end(), name) != claimed.end()) continue;
    // The name is moved into the motion here, so the check against the claimed names has to come
    // first.
    if (auto mode = motion_mode(cover)) motions.push_back(cover_motion(cover, std::move(name), *mode, pack));
  }

  // A descriptor or "props" of another type is replaced by an empty object, so that the writes
  // below have a place to go; properties already in an object stay.
  if (!descriptor.is_object()) descriptor = Value::object();
  Value* props = descriptor.find("props");
  if (props == nullptr) props = &descriptor.append_new("props", Value::object());
  if (!props->is_object()) *props = Value::object();
  const Value& property = pack.get("motion_property");
  for (const Motion& m : motions) {
    // A fresh copy for each motion keeps the group of one cover out of the description of the
    // next.
    Value desc = property.is_object() ? property : Value::object();
    if (m.group) desc.set("group", Value(*m.group));
    props->set(m.prop, std::move(desc));
    bindings.put(m.prop, Binding{Source{MotionSource{}}, false, Value(0), Value()});
  }
  return motions;
}

MotionStep report_step(Motion& motion, const Value& codes, std::span<const std::string> changed,
                       bool active) {
  // Read before the mode is looked at, so "last" follows the position even through reports that
  // the chosen rules then ignore.
  const Position p = read_position(motion, codes);
  if (motion.mode == "inferred") return inferred_step(motion, codes, changed, active, p);
  return direct_step(motion, codes, changed, active, p);
}

MotionStep settle_step(Motion& motion, const Value& codes) {
  const Position p = read_position(motion, codes);
  // A timer that fires when the state is no longer moving reports nothing, but the position read
  // above is kept in "last".
  if (motion.mode != "inferred" || !moving(motion.state)) return {};
  return conclude(motion, stopped, p.x);
}

Value settle_timers(const Motion& motion, SettleTimer timer) {
  Value out = Value::object(1);
  if (timer == SettleTimer::set)
    out.append_new("settle", Value(motion.settle.number_as_double()));
  else if (timer == SettleTimer::cancel)
    out.append_new("settle", Value());
  return out;
}

// Dropping "last" leaves the next step without a prev, so its position cannot be taken for a turn.
// Codes, words and mode stay.
void clear_motion(Motion& motion) noexcept {
  motion.state.reset();
  motion.target.reset();
  motion.by_word = false;
  motion.last.reset();
}

}  // namespace orvo::driver
