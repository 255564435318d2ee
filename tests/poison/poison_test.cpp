// A fault while the registry lock is held poisons the registry for the rest
// of the process: installations and lookups by id fail, while inline packs,
// pack-free operations and value-pipeline requests keep working. This runs in
// a process of its own, since the poisoning cannot be undone.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "lib/engine.h"
#include "rules/registry.h"

namespace orvo {
namespace {

const std::string pack =
    R"({"version":1,"platforms":{},"entities":{},"unused":{"role":"x","variants":[]},"templates":{},)"
    R"("functions":{},"quirks":{},"units":{},"host_units":{},"maps":{},"features":{},"constants":{},)"
    R"("cover_defaults":{},"cover_switches":{},"motion_defaults":{},"motion_property":{},"strategies":[]})";

constexpr char poisoned[] = R"({"ok":false,"error":"rule registry poisoned"})";

TEST(RegistryPoisoning, AFaultUnderTheLockPoisonsLookupsAndInstallsOnly) {
  ASSERT_EQ(lib::evaluate(R"({"op":"install_rules","rules_id":"before","rules":)" + pack + "}"),
            R"({"ok":true,"value":true})");
  // Resolved: the operation itself then reads its members.
  ASSERT_EQ(lib::evaluate(R"({"op":"read","rules_id":"before"})"),
            R"({"ok":false,"error":"plan: invalid type: null, expected struct Plan"})");

  EXPECT_THROW(rules::Registry::global().fault_while_locked_for_testing(), std::logic_error);

  // Everything that needs the registry fails, the same pack included.
  EXPECT_EQ(lib::evaluate(R"({"op":"install_rules","rules_id":"before","rules":)" + pack + "}"), poisoned);
  EXPECT_EQ(lib::evaluate(R"({"op":"install_rules","rules_id":"after","rules":)" + pack + "}"), poisoned);
  EXPECT_EQ(lib::evaluate(R"({"op":"read","rules_id":"before"})"), poisoned);
  EXPECT_EQ(lib::evaluate(R"({"op":"classify"})"), poisoned);
  // The version and id of an installation are still checked first.
  EXPECT_EQ(lib::evaluate(R"({"op":"install_rules","rules_id":"x"})"),
            R"({"ok":false,"error":"unsupported rule version"})");

  // Inline packs resolve without the registry.
  EXPECT_EQ(lib::evaluate(R"({"op":"read","rules_id":"before","rules":)" + pack + "}"),
            R"({"ok":false,"error":"plan: invalid type: null, expected struct Plan"})");
  EXPECT_EQ(lib::evaluate(R"({"op":"read","rules":{"version":1}})"),
            R"({"ok":false,"error":"rules : missing \"platforms\""})");
  // Layering never touches the registry.
  EXPECT_EQ(lib::evaluate(R"({"op":"merge_rules","base":)" + pack + "}"),
            R"({"ok":true,"value":{"rules":)" + pack + R"(,"sources":[],"warnings":[]}})");
  // Nor does the value pipeline.
  EXPECT_EQ(lib::evaluate(R"({"version":1,"value":250,"ops":[["scale",1]]})"), R"({"ok":true,"value":25.0})");
}

}  // namespace
}  // namespace orvo
