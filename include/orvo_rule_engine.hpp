// orvo_rule_engine.hpp: the rule engine from C++, over the C interface of
// orvo_rule_engine.h. Header-only, C++17, the standard library only (with
// std::to_chars for doubles: GCC 11, MSVC 2019 16.4 and later).
//
//   orvo::Engine engine;
//   engine.install_rules("home", pack_text);            // a refusal throws orvo::Error
//   orvo::Driver curtain = engine.create_driver("home", device_text, options_text);
//   std::string outputs = curtain.handle(R"({"type":"connected"})", 1);
//
// What it promises:
// - Every response goes back to orvo_engine_free exactly once: a Response
//   frees its text when it goes out of scope (it can be moved, not copied),
//   and every other call copies what it needs from a Response before it ends.
// - Refusals are typed: a response with "ok": false becomes an orvo::Error
//   (a std::runtime_error) whose what() is the engine's message, exactly.
//   Only calls that return a Response itself (orvo::eval, Engine::eval) leave
//   the check to the caller. std::bad_alloc is the only other exception.
// - A Driver keeps the stored driver between calls, as a host stores it: a
//   handled input replaces it with the driver of the response; a refused
//   input throws and leaves it exactly as it was.
// - JSON goes in and out as text: requests are built from the texts given
//   (a device document, options, an input record: each one JSON value, as
//   the host's own JSON library wrote it), and results are the compact JSON
//   texts of the response's members, for the host's JSON library to read.
//   Names given as plain strings (rule ids) are quoted here.
//
// Threads: as the C interface; an Engine may be shared, a Driver belongs to
// the one device whose calls the host orders anyway.
#ifndef ORVO_RULE_ENGINE_HPP
#define ORVO_RULE_ENGINE_HPP

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "orvo_rule_engine.h"

namespace orvo {

// A request the engine refused: what() is the engine's message.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

namespace detail {

// The end of the JSON value that starts at `at` in a compact, well-formed
// text (the engine writes nothing else): the index just past it. Counts
// nesting instead of recursing, and never reads past the text.
inline std::size_t skip_value(std::string_view text, std::size_t at) {
  std::size_t depth = 0;
  do {
    if (at >= text.size()) return text.size();
    const char c = text[at];
    if (c == '"') {
      for (++at; at < text.size() && text[at] != '"'; ++at)
        if (text[at] == '\\') ++at;
      ++at;
    } else if (c == '{' || c == '[') {
      ++depth, ++at;
    } else if (c == '}' || c == ']') {
      if (depth > 0) --depth;
      ++at;
    } else if (c == ',' || c == ':') {
      ++at;
    } else {  // a number, true, false or null
      while (at < text.size() && text[at] != ',' && text[at] != ':' && text[at] != '}' && text[at] != ']') ++at;
    }
  } while (depth > 0);
  return at < text.size() ? at : text.size();
}

inline void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

inline std::uint32_t hex4(std::string_view text, std::size_t at) {
  std::uint32_t code = 0;
  for (std::size_t i = at; i < at + 4 && i < text.size(); ++i) {
    const char c = text[i];
    code <<= 4;
    if (c >= '0' && c <= '9') code |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') code |= static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') code |= static_cast<std::uint32_t>(c - 'A' + 10);
  }
  return code;
}

}  // namespace detail

// The text of member `name` of the JSON object `object` (compact, as the
// engine writes it), or an empty view when the object has no such member.
// Only members of that object are looked at, not those of nested values.
inline std::string_view member(std::string_view object, std::string_view name) {
  if (object.empty() || object[0] != '{') return {};
  std::size_t at = 1;
  while (at < object.size() && object[at] == '"') {
    const std::size_t key_end = detail::skip_value(object, at);
    const std::size_t value_at = key_end + 1;  // past the ':'
    const std::size_t value_end = detail::skip_value(object, value_at);
    if (key_end - at >= 2 && object.substr(at + 1, key_end - at - 2) == name)
      return object.substr(value_at, value_end - value_at);
    at = value_end < object.size() && object[value_end] == ',' ? value_end + 1 : object.size();
  }
  return {};
}

// The string a JSON string literal stands for ("a\nb" gives a, newline, b).
inline std::string unquote(std::string_view literal) {
  std::string out;
  if (literal.size() < 2 || literal.front() != '"') return out;
  literal = literal.substr(1, literal.size() - 2);
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] != '\\' || i + 1 >= literal.size()) {
      out += literal[i];
      continue;
    }
    const char c = literal[++i];
    switch (c) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t code = detail::hex4(literal, i + 1);
        i += 4;
        if (code >= 0xD800 && code < 0xDC00 && i + 6 < literal.size() && literal[i + 1] == '\\' &&
            literal[i + 2] == 'u') {
          const std::uint32_t low = detail::hex4(literal, i + 3);
          if (low >= 0xDC00 && low < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          }
        }
        detail::append_utf8(out, code);
        break;
      }
      default: out += c;  // '"', '\\', '/'
    }
  }
  return out;
}

// A string as a JSON string literal, for building requests: quotes,
// backslashes and control characters escaped, everything else (UTF-8) as it
// stands.
inline std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// A host clock reading as a JSON number, in the shortest form that reads
// back as the same double (whole numbers below 2^53 as integers: 12, not
// 12.0), whatever the C locale. Infinities and NaN, which JSON cannot write,
// become null, which the engine refuses as it refuses any clock that is not
// a finite number.
inline std::string number_text(double value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

// One response text, freed with orvo_engine_free when the Response goes.
class Response {
 public:
  explicit Response(char* text) noexcept : text_(text) {}
  Response(Response&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  Response& operator=(Response&& other) noexcept {
    if (this != &other) {
      orvo_engine_free(text_);
      text_ = std::exchange(other.text_, nullptr);
    }
    return *this;
  }
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;
  ~Response() { orvo_engine_free(text_); }

  // The whole response text; empty once moved from.
  std::string_view text() const noexcept { return text_ == nullptr ? std::string_view() : std::string_view(text_); }
  // Whether the engine answered {"ok":true,...}.
  bool ok() const noexcept { return text().substr(0, 10) == "{\"ok\":true"; }
  // The text of "value" (empty for a refusal).
  std::string_view value() const noexcept { return member(text(), "value"); }
  // The engine's message (empty for a success).
  std::string error() const { return unquote(member(text(), "error")); }
  // The text of "value", or Error with the engine's message.
  std::string value_or_throw() const {
    if (!ok()) throw Error(error());
    return std::string(value());
  }

 private:
  char* text_;
};

// Sends one request text; the response, which the caller checks.
inline Response eval(const std::string& request) { return Response(orvo_engine_eval(request.c_str())); }

class Driver;

// The engine: the loaded library. It holds no state of its own (the C
// interface has none but the registry of rule packs), so Engines are cheap
// and interchangeable.
class Engine {
 public:
  // Sends one request text; the response, which the caller checks.
  Response eval(const std::string& request) const { return orvo::eval(request); }

  // Sends one request text; the text of its "value", or Error.
  std::string request(const std::string& request) const { return eval(request).value_or_throw(); }

  // Registers a rule pack (its JSON text) under an id; requests then name it.
  // Installing the identical pack again under the same id succeeds.
  void install_rules(std::string_view rules_id, std::string_view pack) const {
    std::string text = "{\"op\":\"install_rules\",\"rules_id\":";
    text += quote(rules_id);
    text += ",\"rules\":";
    text += pack;
    text += '}';
    request(text);
  }

  // A new driver for a device document (JSON text) with the registered
  // pack `rules_id` and the host's options (JSON text, an object).
  inline Driver create_driver(std::string_view rules_id, std::string_view device,
                              std::string_view options = "{}") const;
};

// One device's driver, kept between calls as a host keeps it.
class Driver {
 public:
  // A driver the host stored earlier (its JSON text), with the id of the
  // registered pack it was made from.
  Driver(std::string rules_id, std::string stored, std::string warnings = "[]")
      : rules_id_(std::move(rules_id)), stored_(std::move(stored)), warnings_(std::move(warnings)) {}

  // The driver's JSON text: what the host stores for the device.
  const std::string& stored() const noexcept { return stored_; }
  // The warnings of its creation (a JSON array text).
  const std::string& warnings() const noexcept { return warnings_; }
  const std::string& rules_id() const noexcept { return rules_id_; }

  // Hands the driver one input record (JSON text) at the host's time `now`
  // (in the unit of the pack's delays); the output records (a JSON array
  // text), to carry out in order. The stored driver becomes the response's.
  // A refused input throws Error and leaves the stored driver as it was.
  std::string handle(std::string_view input, double now) { return handle_at(input, number_text(now)); }

  // The same with the clock as a JSON number text, for a host that keeps
  // its own number form.
  std::string handle_at(std::string_view input, std::string_view now) {
    std::string text = "{\"op\":\"handle\",\"rules_id\":";
    text += quote(rules_id_);
    text += ",\"driver\":";
    text += stored_;
    text += ",\"now\":";
    text += now;
    text += ",\"input\":";
    text += input;
    text += '}';
    Response response = orvo::eval(text);
    if (!response.ok()) throw Error(response.error());
    const std::string_view value = response.value();
    std::string outputs(member(value, "outputs"));
    stored_ = std::string(member(value, "driver"));
    return outputs;
  }

  // The settings block: the settings that differ from their defaults.
  std::string settings() const {
    return orvo::eval("{\"op\":\"settings\",\"driver\":" + stored_ + "}").value_or_throw();
  }

 private:
  std::string rules_id_;
  std::string stored_;
  std::string warnings_;
};

inline Driver Engine::create_driver(std::string_view rules_id, std::string_view device,
                                    std::string_view options) const {
  std::string text = "{\"op\":\"create\",\"rules_id\":";
  text += quote(rules_id);
  text += ",\"device\":";
  text += device;
  text += ",\"options\":";
  text += options;
  text += '}';
  Response response = eval(text);
  if (!response.ok()) throw Error(response.error());
  const std::string_view value = response.value();
  return Driver(std::string(rules_id), std::string(member(value, "driver")), std::string(member(value, "warnings")));
}

}  // namespace orvo

#endif  // ORVO_RULE_ENGINE_HPP
