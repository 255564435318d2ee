// orvo init: a pack to start from, and with --full a device, its options
// and a test, all of which orvo check, lint and test accept as they are.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands.h"

namespace orvo::cli {

namespace {

namespace fs = std::filesystem;

// A wall switch pack: one platform, one entity with one variant, its state,
// two actions and one layout row; every other member empty.
constexpr const char pack_text[] = R"pack({
  "version": 1,
  "platforms": {
    "switch": {"table": "switch", "categories": {"kg": [{"key": "switch_1", "name": "Switch"}]}}
  },
  "entities": {
    "switch": {
      "variants": [
        {"steps": [
          {"role": "switch", "codes": {"op": "get", "path": "key"}, "types": ["Boolean"], "prefer": "function", "required": true},
          {"set": "identity.name", "value": {"op": "coalesce", "args": [{"op": "get", "path": "device.name"}, {"op": "get", "path": "identity.name"}]}}
        ]}
      ],
      "state": {"fields": {"on": {"op": "get", "path": "values.switch"}}},
      "actions": {
        "turn_on": [{"command": {"role": "switch", "value": true}}],
        "turn_off": [{"command": {"role": "switch", "value": false}}]
      },
      "layout": [
        {
          "name": "power",
          "definition": {"type": "binary", "rw": true, "label": {"op": "get", "path": "identity.name"}},
          "read": {"op": "get", "path": "state.on"},
          "write": {"op": "record", "fields": {"action": {"op": "if", "condition": {"op": "get", "path": "value"}, "then": "turn_on", "else": "turn_off"}}}
        }
      ]
    }
  },
  "unused": {"role": "value", "variants": []},
  "templates": {}, "functions": {}, "quirks": {}, "units": {}, "host_units": {}, "maps": {}, "features": {},
  "constants": {}, "cover_defaults": {}, "cover_switches": {}, "motion_defaults": {}, "motion_property": {},
  "strategies": ["default"]
}
)pack";

// Tied to the pack above: the category "kg", the code "switch_1" and the type "Boolean" are the
// ones its platform and its variant's step name. Change one of them and the other text must
// follow.
constexpr const char device_text[] = R"device({
  "id": "switch1", "category": "kg", "name": "Hall light",
  "function": {"switch_1": {"type": "Boolean", "values": "{}"}},
  "status_range": {"switch_1": {"type": "Boolean", "values": "{}"}},
  "status": {"switch_1": false}
}
)device";

// Maps id "1" to the code "switch_1"; the test below uses that id both in the report it feeds in
// and in the command it expects to be sent. The map belongs here because creation does not read a
// "dpmap" in the device document.
constexpr const char options_text[] = R"options({"dpmap": {"1": "switch_1"}}
)options";

// The expectations are the engine's answers; `orvo test --update` renews
// them after the pack changes on purpose.
constexpr const char test_text[] =
    R"test({"test": "orvo", "rules": "pack.json", "device": "device.json", "options": "options.json"}
# The host connects (a step without expectations checks nothing); the
# switch reports that it is on; the host turns it off.
{"now": 1, "input": {"type": "connected"}}
{"now": 2, "input": {"type": "message", "channel": "active", "json": {"1": true}}, "values": {"available": true, "power": true}}
{"now": 3, "input": {"type": "command", "prop": "power", "value": false}, "sent": [{"dps": {"1": false}}]}
)test";

// Looks for the file again although init_command has done so, which catches one that appeared
// since. Returns false after printing the reason.
bool write_new(const fs::path& path, const char* text) {
  std::error_code ec;
  if (fs::exists(path, ec)) {
    std::fprintf(stderr, "orvo: %s exists: init writes only new files\n", path.string().c_str());
    return false;
  }
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closed before the test, because buffered text may reach the disk only now; a failure to write
  // it then shows in the stream's state.
  out.close();
  if (!out) {
    std::fprintf(stderr, "orvo: cannot write %s\n", path.string().c_str());
    return false;
  }
  std::printf("wrote %s\n", path.string().c_str());
  return true;
}

}  // namespace

// Works in two passes, first checking that none of the files exists and then writing them, so that
// a name already taken stops the command before it leaves half a set behind.
int init_command(std::vector<const char*> args) {
  const bool full = take_option(args, "--full");
  if (args.size() > 1) return -1;
  // The one flag has been taken out already, so an argument that still starts with a dash is an
  // unknown option and not a folder name.
  for (const char* a : args)
    if (a[0] == '-') return -1;
  fs::path folder = args.empty() ? fs::path(".") : fs::path(args[0]);
  std::error_code ec;
  // Makes missing parent folders too. A folder that already exists is no error, though the call
  // then returns false, so ec is tested and not the return value.
  fs::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "orvo: cannot make %s: %s\n", folder.string().c_str(), ec.message().c_str());
    return 1;
  }
  // The names must match those in the first line of the test text, which refers to "pack.json",
  // "device.json" and "options.json". The pairs point at constants, so nothing needs to be freed.
  std::vector<std::pair<const char*, const char*>> files = {{"pack.json", pack_text}};
  if (full) {
    files.push_back({"device.json", device_text});
    files.push_back({"options.json", options_text});
    files.push_back({"pack.test.jsonl", test_text});
  }
  for (const auto& [name, text] : files) {
    // The form of exists that takes ec reports trouble there instead of throwing; a path that
    // cannot be examined counts as absent, and the write then shows the problem.
    if (fs::exists(folder / name, ec)) {
      std::fprintf(stderr, "orvo: %s exists: init writes only new files\n", (folder / name).string().c_str());
      return 1;
    }
  }
  // Stops at the first file that cannot be written; those written before it stay on disk, so a
  // second run would refuse them as existing.
  for (const auto& [name, text] : files)
    if (!write_new(folder / name, text)) return 1;
  return 0;
}

}  // namespace orvo::cli
