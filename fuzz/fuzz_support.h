// What the request fuzz targets share: sending a request through the C
// interface and checking what every response promises, and checking after
// each input that the engine still answers known requests as before.
//
// Findings (the run stops with the request and the response on standard
// error): a response that breaks the envelope (not UTF-8, not compact JSON,
// not exactly "ok" then "value" or "error"), an internal fault ("engine
// panic": no request may raise one while memory lasts), and a known request
// answered differently after an input (the registry poisoned or damaged).
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "orvo_rule_engine.h"
#include "support/case_table.h"

namespace orvo::fuzz {

[[noreturn]] inline void finding(std::string_view what, std::string_view request, std::string_view response) {
  std::fprintf(stderr, "finding: %.*s\nrequest: %.*s\nresponse: %.*s\n", static_cast<int>(what.size()),
               what.data(), static_cast<int>(std::min<std::size_t>(request.size(), 4000)), request.data(),
               static_cast<int>(std::min<std::size_t>(response.size(), 4000)), response.data());
  std::abort();
}

// Where a request goes: the linked-in C interface, unless a replay of the
// corpus (fuzz/corpus_replay.cpp) sends it through a loaded engine library
// and records the exchange. A null response is the empty text.
inline std::string (*exchange)(const std::string& request) = nullptr;

// Told each result a target computes without a request (the rule language
// target's values and messages), so that a replay records them too.
inline void (*observe)(const std::string& result) = nullptr;

// The response text to one request, checked: among what every response
// promises, it reads back within the reader's nesting limit, envelope
// included.
inline std::string ask_text(const std::string& request) {
  std::string text;
  if (exchange != nullptr) {
    text = exchange(request);
    if (text.empty()) finding("null response", request, "");
  } else {
    char* response = orvo_engine_eval(request.c_str());
    if (response == nullptr) finding("null response", request, "");
    text = response;
    orvo_engine_free(response);
  }
  if (std::string broken = cases::check_envelope(text); !broken.empty()) finding(broken, request, text);
  if (text == R"({"ok":false,"error":"engine panic"})") finding("internal fault", request, text);
  return text;
}

// The response to one request, checked and parsed.
inline json::Value ask(const json::Value& request) {
  std::string text = json::write(request);
  return std::move(cases::read_response(ask_text(text)).value());
}

// The answer's "value" when it succeeded, null otherwise.
inline const json::Value* value_of(const json::Value& response) {
  return response.get("ok").as_bool() ? response.find("value") : nullptr;
}

// A pack that passes the schema, installed as "fuzz-known".
inline const std::string known_pack =
    R"({"version":1,"platforms":{},"entities":{},"unused":{"role":"x","variants":[]},"templates":{},)"
    R"("functions":{},"quirks":{},"units":{},"host_units":{},"maps":{},"features":{},"constants":{},)"
    R"("cover_defaults":{},"cover_switches":{},"motion_defaults":{},"motion_property":{},"strategies":[]})";

struct Known {
  std::string request;
  std::string response;
};

inline const Known known[] = {
    {R"({"version":1,"value":250,"ops":[["scale",1]]})", R"({"ok":true,"value":25.0})"},
    {R"({"op":"install_rules","rules_id":"fuzz-known","rules":)" + known_pack + "}",
     R"({"ok":true,"value":true})"},
    {R"({"op":"read","rules_id":"fuzz-known"})",
     R"({"ok":false,"error":"plan: invalid type: null, expected struct Plan"})"},
    {R"({"op":"merge","mappings":[{"a":{"x":1}},{"a":{"y":2},"b":3},7]})",
     R"({"ok":true,"value":{"a":{"x":1,"y":2},"b":3}})"},
};

// Aborts unless every known request gets its known answer (the first call
// installs the known pack).
inline void check_known(std::string_view after) {
  for (const Known& k : known) {
    std::string response = ask_text(k.request);
    if (response != k.response)
      finding("a known request is answered differently after the input", after,
              k.request + " -> " + response);
  }
}

// Keeps the request's "op" when it is one of `ops`, otherwise puts one of
// them in its place (chosen by the input, so that a mutation of "op" moves
// the request to another operation of the family).
inline void keep_op_in(json::Value& request, std::span<const std::string_view> ops) {
  const json::Value& op = request.get("op");
  if (op.is_string())
    for (std::string_view name : ops)
      if (op.as_string() == name) return;
  std::size_t h = json::write(op).size() + request.size();
  request.set("op", json::Value(ops[h % ops.size()]));
}

// The input as a request object; false when it is not one.
inline bool request_of(const std::uint8_t* data, std::size_t size, json::Value& request) {
  auto parsed = json::read(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed || !parsed->is_object()) return false;
  request = std::move(parsed).value();
  return true;
}

}  // namespace orvo::fuzz
