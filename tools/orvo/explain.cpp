// The session tools' warnings and rule-error places, on standard error:
// standard output stays exactly what the engine answered.
#include <cstdio>

#include "authoring/runtime.h"
#include "commands.h"

namespace orvo::cli {

// Prints one line per warning and nothing when there are none; the name in front tells which
// device is meant.
void warn_device(const std::string& name, const json::Value& device) {
  for (const std::string& w : authoring::device_warnings(device))
    std::fprintf(stderr, "warning: %s: %s\n", name.c_str(), w.c_str());
}

void warn_input(const std::string& where, const json::Value& input, const json::Value& driver) {
  for (const std::string& w : authoring::input_warnings(input, driver))
    std::fprintf(stderr, "warning: %s: %s\n", where.c_str(), w.c_str());
}

void explain_rule_error(const json::Value& pack, const json::Value& driver, const std::string& message,
                        const std::string& where) {
  auto place = authoring::locate_rule_error(pack, driver, message);
  // Silent when no place is found, as the message alone has nothing to add here.
  if (!place) return;
  // The wording follows place->exact, so a place guessed by lint is not presented as certain. An
  // empty pointer, meaning the whole document, is printed as "the pack".
  std::fprintf(stderr, "orvo: %s: \"%s\" %s %s (%s)\n", where.c_str(), message.c_str(),
               place->exact ? "comes from" : "likely comes from",
               place->pointer.empty() ? "the pack" : place->pointer.c_str(), place->description.c_str());
}

}  // namespace orvo::cli
