// Requests of a chosen size, for the scale benchmarks and the peak-memory
// check: each shape grows one dimension of a request (entities of a pack,
// quirks, quirk edits, object members, text bytes) while the rest stays
// small, so that the time and memory a request takes can be set against
// that dimension.
#pragma once

#include <cstddef>
#include <string>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace orvo::bench {

// A pack that passes the schema with every member empty but those given.
inline json::Value empty_pack() {
  json::Value pack = json::Value::object();
  pack.set("version", 1);
  for (const char* name : {"platforms", "entities"}) pack.set(name, json::Value::object());
  json::Value unused = json::Value::object();
  unused.set("role", "value");
  unused.set("variants", json::Value::array());
  pack.set("unused", std::move(unused));
  for (const char* name :
       {"templates", "functions", "quirks", "units", "host_units", "maps", "features", "constants",
        "cover_defaults", "cover_switches", "motion_defaults", "motion_property"})
    pack.set(name, json::Value::object());
  pack.set("strategies", json::Value::array());
  return pack;
}

// The value of a JSON text written in this file.
inline json::Value parse_literal(const std::string& text) { return std::move(json::read(text).value()); }

// A relay entity: one Boolean switch role taken from the entry's key, its
// state and the actions and layout row that turn it on and off.
inline json::Value relay_entity() {
  return parse_literal(
      R"({"variants":[{"steps":[{"role":"switch","codes":{"op":"get","path":"key"},"types":["Boolean"],)"
      R"("prefer":"function","required":true}]}],"state":{"fields":{"on":{"op":"get","path":"values.switch"}}},)"
      R"("actions":{"turn_on":[{"command":{"role":"switch","value":true}}],)"
      R"("turn_off":[{"command":{"role":"switch","value":false}}]},)"
      R"("layout":[{"name":"Power","definition":{"type":"binary","rw":true},"read":{"op":"get","path":"state.on"},)"
      R"("write":{"op":"record","fields":{"action":{"op":"if","condition":{"op":"get","path":"value"},)"
      R"("then":"turn_on","else":"turn_off"}}}}]})");
}

// A pack of n relay platforms (p0, p1, ...), each with its own entity
// definition and one entry for the device category "xx" whose key is
// switch_<i>.
inline json::Value entity_pack(std::size_t n) {
  json::Value pack = empty_pack();
  json::Value& platforms = *pack.find("platforms");
  json::Value& entities = *pack.find("entities");
  const json::Value entity = relay_entity();
  for (std::size_t i = 0; i < n; ++i) {
    std::string name = "p" + std::to_string(i);
    json::Value entry = json::Value::object();
    entry.set("key", "switch_" + std::to_string(i));
    entry.set("name", "Relay " + std::to_string(i));
    json::Value entries = json::Value::array();
    entries.push_back(std::move(entry));
    json::Value categories = json::Value::object();
    categories.set("xx", std::move(entries));
    json::Value platform = json::Value::object();
    platform.set("table", "switch");
    platform.set("categories", std::move(categories));
    platforms.set(name, std::move(platform));
    entities.set(name, entity);
  }
  return pack;
}

// A device of category "xx" with n Boolean data points switch_0 ... (dp ids
// 1 ... n).
inline json::Value relay_device(std::size_t n) {
  json::Value device =
      parse_literal(R"({"id":"big","category":"xx","product_id":"prod","name":"Many relays"})");
  json::Value dpmap = json::Value::object();
  json::Value strategy = json::Value::object();
  json::Value range = json::Value::object();
  for (std::size_t i = 0; i < n; ++i) {
    std::string code = "switch_" + std::to_string(i);
    std::string dpid = std::to_string(i + 1);
    dpmap.set(dpid, code);
    json::Value convert = json::Value::object();
    convert.set("value_convert", "default");
    convert.set("status_code", code);
    strategy.set(dpid, std::move(convert));
    json::Value spec = json::Value::object();
    spec.set("type", "Boolean");
    spec.set("values", "{}");
    range.set(code, std::move(spec));
  }
  device.set("dpmap", std::move(dpmap));
  device.set("local_strategy", std::move(strategy));
  device.set("status", json::Value::object());
  device.set("status_range", range);
  device.set("function", std::move(range));
  return device;
}

inline std::string classify_request(std::size_t entities) {
  json::Value r = json::Value::object();
  r.set("op", "classify");
  r.set("rules", entity_pack(entities));
  r.set("device", relay_device(entities));
  return json::write(r);
}

inline std::string create_request(std::size_t entities) {
  json::Value r = json::Value::object();
  r.set("op", "create");
  r.set("rules", entity_pack(entities));
  r.set("device", relay_device(entities));
  r.set("options", json::Value::object());
  return json::write(r);
}

// create with one relay entity whose layout has n rows, all named Power: the
// properties power, power_2, power_3 ...
inline std::string layout_rows_request(std::size_t rows) {
  json::Value pack = entity_pack(1);
  json::Value& layout = *pack.find("entities")->find("p0")->find("layout");
  json::Value row = layout[0];
  layout = json::Value::array(rows);
  for (std::size_t i = 0; i < rows; ++i) layout.push_back(row);
  json::Value r = json::Value::object();
  r.set("op", "create");
  r.set("rules", std::move(pack));
  r.set("device", relay_device(1));
  r.set("options", json::Value::object());
  return json::write(r);
}

// A handle of a report that turns every relay of `driver` on, with the pack
// the driver was made from.
inline std::string handle_request(std::size_t entities, const json::Value& driver) {
  json::Value report = json::Value::object();
  for (std::size_t i = 0; i < entities; ++i) report.set(std::to_string(i + 1), true);
  json::Value input = json::Value::object();
  input.set("type", "message");
  input.set("json", std::move(report));
  input.set("channel", "passive");
  json::Value r = json::Value::object();
  r.set("op", "handle");
  r.set("rules", entity_pack(entities));
  r.set("driver", driver);
  r.set("now", 100);
  r.set("input", std::move(input));
  return json::write(r);
}

// A quirk that defines data point <i> (code c<i>) and sets its category.
inline json::Value quirk(std::size_t i) {
  std::string n = std::to_string(i);
  return parse_literal((
      R"({"meta":{"manufacturer":"Maker )" + n + R"(","model":"Model )" + n + R"(","model_id":"m-)" + n +
      R"("},"ops":[{"op":"DefineDp","code":"c)" + n + R"(","dpid":")" + n +
      R"(","mode":"rw","type":"Integer","values":{"min":0,"max":100}},{"op":"SetCategory","category":"kg"}]})"));
}

// quirk_schema with an inline pack of n quirks; the device's product is the
// last of them.
inline std::string pack_quirks_request(std::size_t quirks) {
  json::Value pack = empty_pack();
  json::Value& table = *pack.find("quirks");
  for (std::size_t i = 0; i < quirks; ++i) table.set("prod-" + std::to_string(i), quirk(i));
  json::Value r = json::Value::object();
  r.set("op", "quirk_schema");
  r.set("rules", std::move(pack));
  r.set("device", parse_literal(("{\"product_id\":\"prod-" + std::to_string(quirks - 1) + "\"}")));
  return json::write(r);
}

// quirk_schema with one quirk of n edits: each defines a data point in both
// spec sections and the dp map, and every third one removes an earlier one.
inline std::string quirk_edits_request(std::size_t edits) {
  json::Value ops = json::Value::array();
  for (std::size_t i = 0; i < edits; ++i) {
    std::string n = std::to_string(i);
    ops.push_back(parse_literal((R"({"op":"DefineDp","code":"c)" + n + R"(","dpid":)" + n +
                                 R"(,"mode":"RW","type":"Integer","values":{"min":0,"max":100}})")));
    if (i % 3 == 2) {
      std::string gone = std::to_string(i / 2);
      ops.push_back(parse_literal((R"({"op":"RemoveDp","code":"c)" + gone + R"(","dpid":)" + gone + "}")));
    }
  }
  json::Value q = json::Value::object();
  q.set("ops", std::move(ops));
  json::Value r = json::Value::object();
  r.set("op", "quirk_schema");
  r.set("rules", empty_pack());
  r.set("device", parse_literal(R"({"product_id":"p","status":{}})"));
  r.set("quirk", std::move(q));
  return json::write(r);
}

// An object of n members k0, k1, ... holding small values of every kind.
inline json::Value members_object(std::size_t n, std::size_t offset = 0) {
  json::Value o = json::Value::object(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string name = "k" + std::to_string(i + offset);
    switch (i % 4) {
      case 0:
        o.append_new(name, json::Value(i));
        break;
      case 1:
        o.append_new(name, json::Value(static_cast<double>(i) / 8));
        break;
      case 2:
        o.append_new(name, json::Value("v" + std::to_string(i)));
        break;
      default:
        o.append_new(name, json::Value(i % 2 == 0));
        break;
    }
  }
  return o;
}

// A value-pipeline request whose value is an object of n members, answered
// unchanged.
inline std::string object_echo_request(std::size_t members) {
  json::Value r = json::Value::object();
  r.set("version", 1);
  r.set("value", members_object(members));
  r.set("ops", json::Value::array());
  return json::write(r);
}

// "merge" of two objects of n members, half of the second's names new.
inline std::string object_merge_request(std::size_t members) {
  json::Value mappings = json::Value::array();
  mappings.push_back(members_object(members));
  mappings.push_back(members_object(members, members / 2));
  json::Value r = json::Value::object();
  r.set("op", "merge");
  r.set("mappings", std::move(mappings));
  return json::write(r);
}

// A value-pipeline request whose value is a text of about `bytes` bytes:
// words, escapes and characters of two, three and four bytes.
inline std::string text_echo_request(std::size_t bytes) {
  static const std::string piece =
      "plain words \"quoted\" tab\t new\nline caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \\ / ";
  std::string text;
  text.reserve(bytes + piece.size());
  while (text.size() < bytes) text += piece;
  json::Value r = json::Value::object();
  r.set("version", 1);
  r.set("value", json::Value(text));
  r.set("ops", json::Value::array());
  return json::write(r);
}

}  // namespace orvo::bench
