// The registry under threads: installations of one id with the same and with
// different content, many ids, and lookups running at the same time. Run it
// under ThreadSanitizer too (the sanitizer stages of the test command do).
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/dispatch.h"
#include "json/reader.h"
#include "json/writer.h"
#include "lib/engine.h"
#include "rules/fingerprint.h"
#include "rules/registry.h"

namespace orvo {
namespace {

std::string pack_text(const std::string& units) {
  return R"({"version":1,"platforms":{},"entities":{},"unused":{"role":"x","variants":[]},"templates":{},)"
         R"("functions":{},"quirks":{},"units":)" +
         units +
         R"(,"host_units":{},"maps":{},"features":{},"constants":{},"cover_defaults":{},"cover_switches":{},)"
         R"("motion_defaults":{},"motion_property":{},"strategies":[]})";
}

std::string install(const std::string& id, const std::string& pack) {
  return lib::evaluate(R"({"op":"install_rules","rules_id":")" + id + R"(","rules":)" + pack + "}");
}

constexpr char accepted[] = R"({"ok":true,"value":true})";
constexpr char taken[] = R"({"ok":false,"error":"rule id already registered with different content"})";

TEST(RegistryStress, OneContentWinsEachIdAndLookupsSeeWholeEntries) {
  constexpr int threads = 8;
  constexpr int rounds = 60;
  const std::string same = pack_text("{}");
  std::vector<std::string> own(threads);
  for (int t = 0; t < threads; ++t) own[t] = pack_text(R"({"thread":)" + std::to_string(t) + "}");

  std::vector<std::string> contended_answer(threads);
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        if (install("stress-same", same) != accepted) ++failures;
        std::string answer = install("stress-contended", own[t]);
        if (i == 0) contended_answer[t] = answer;
        else if (answer != contended_answer[t]) ++failures;  // the winner never changes
        if (install("stress-" + std::to_string(t) + "-" + std::to_string(i), own[t]) != accepted) ++failures;
        // A lookup finds nothing or a whole entry whose fingerprint is its pack's.
        json::Value request = *json::read(R"({"op":"read","rules_id":"stress-)" +
                                          std::to_string((t + 1) % threads) + "-" + std::to_string(i) + "\"}");
        auto resolved = api::resolve_pack(request);
        if (!resolved) {
          if (resolved.message() != "rules are required or rules_id is not registered") ++failures;
        } else if (resolved->fingerprint() != rules::fingerprint(*resolved->pack) ||
                   json::write(*resolved->pack) != own[(t + 1) % threads]) {
          ++failures;
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures.load(), 0);

  int winners = 0;
  std::string winning_pack;
  for (int t = 0; t < threads; ++t) {
    if (contended_answer[t] == accepted) {
      ++winners;
      winning_pack = own[t];
    } else {
      EXPECT_EQ(contended_answer[t], taken);
    }
  }
  EXPECT_EQ(winners, 1);
  json::Value request = *json::read(R"({"op":"read","rules_id":"stress-contended"})");
  auto resolved = api::resolve_pack(request);
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(json::write(*resolved->pack), winning_pack);
  EXPECT_TRUE(resolved->registered);
}

// The empty id is what a lookup of a missing or non-string "rules_id" asks
// for, so it must never be installed: the operation refuses it with its
// message, and the registry itself treats it as a fault, raised before the
// lock is taken, so the registry stays usable.
TEST(Registry, NeverInstallsTheEmptyId) {
  rules::Registry registry;
  EXPECT_THROW((void)registry.install("", *json::read(pack_text("{}"))), std::logic_error);
  auto found = registry.lookup("");
  ASSERT_TRUE(found.ok()) << found.message();
  EXPECT_EQ(*found, nullptr);
  auto installed = registry.install("some-id", *json::read(pack_text("{}")));
  ASSERT_TRUE(installed.ok()) << installed.message();
  EXPECT_EQ(json::write(*installed), "true");
  EXPECT_EQ(install("", pack_text("{}")), R"({"ok":false,"error":"rules_id must be a nonempty string"})");
}

}  // namespace
}  // namespace orvo
