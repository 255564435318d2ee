// The C++ wrapper (include/orvo_rule_engine.hpp), built as C++17 against
// the C interface: responses freed once whatever path a call takes (the
// sanitizer stage finds a leak or a double free), refusals as orvo::Error
// with the engine's exact message, and a Driver that keeps its stored
// driver across a refused input.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "orvo_rule_engine.hpp"

namespace {

std::string example(const std::string& name) {
  std::ifstream file(std::string(ORVO_EXAMPLES_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file.good()) << name;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(Response, FreesItsTextOnceWhateverHappensToIt) {
  orvo::Response first = orvo::eval(R"({"version":1,"value":215,"ops":[{"op":"scale","scale":1}]})");
  EXPECT_TRUE(first.ok());
  EXPECT_EQ(first.text(), R"({"ok":true,"value":21.5})");
  EXPECT_EQ(first.value(), "21.5");
  EXPECT_EQ(first.error(), "");

  // Moved: the text travels, the source is empty and frees nothing.
  orvo::Response second = std::move(first);
  EXPECT_EQ(first.text(), "");
  EXPECT_FALSE(first.ok());
  EXPECT_EQ(second.value(), "21.5");
  // Assigned over: the text it held is freed, the new one kept.
  second = orvo::eval("{");
  EXPECT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "EOF while parsing an object at line 1 column 1");
  EXPECT_EQ(second.value(), "");
  orvo::Response& same = second;  // assigned to itself: still holds its text
  second = std::move(same);
  EXPECT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "EOF while parsing an object at line 1 column 1");

  std::vector<orvo::Response> many;
  for (int i = 0; i < 100; ++i) many.push_back(orvo::eval(R"({"version":1,"value":)" + std::to_string(i) + R"(,"ops":[]})"));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(many[static_cast<std::size_t>(i)].value(), std::to_string(i));
}

TEST(Engine, RefusalsAreTypedWithTheEnginesMessage) {
  orvo::Engine engine;
  try {
    engine.request(R"({"op":"frobnicate"})");
    FAIL() << "no refusal";
  } catch (const orvo::Error& refused) {
    EXPECT_STREQ(refused.what(), "unknown engine operation");
  }
  EXPECT_THROW(engine.request(R"({"version":1,"value":101,"ops":[["validate_range",0,100]]})"), orvo::Error);
  // An orvo::Error is a std::runtime_error for hosts that catch those.
  EXPECT_THROW(engine.install_rules("x", "{}"), std::runtime_error);
  EXPECT_EQ(engine.request(R"({"version":1,"value":[1,{"a":"}"}],"ops":[]})"), R"([1,{"a":"}"}])");
}

TEST(Text, MembersQuotingAndNumbers) {
  const std::string object = R"({"a":{"b":1,"c":"x\"}"},"b":[1,[2]],"c":"q","d":null})";
  EXPECT_EQ(orvo::member(object, "a"), R"({"b":1,"c":"x\"}"})");
  EXPECT_EQ(orvo::member(object, "b"), "[1,[2]]");
  EXPECT_EQ(orvo::member(object, "c"), R"("q")");
  EXPECT_EQ(orvo::member(object, "d"), "null");
  EXPECT_EQ(orvo::member(object, "e"), "");
  EXPECT_EQ(orvo::member("[1]", "a"), "");
  EXPECT_EQ(orvo::member(R"({"a":)", "a"), "");  // cut short: nothing, and no read past the end
  EXPECT_EQ(orvo::member(R"({"a":"unterminated)", "b"), "");

  // Any string survives a trip through the engine: quoted here, written
  // back by the engine, read back by unquote.
  const std::string strings[] = {"plain", "quote \" backslash \\ slash /", std::string("nul \0 byte", 10),
                                 "controls \b\f\n\r\t\x01\x1f", "K\xc3\xbc" "che \xf0\x9f\x98\x80"};
  for (const std::string& s : strings) {
    orvo::Response echoed = orvo::eval(R"({"version":1,"ops":[],"value":)" + orvo::quote(s) + "}");
    ASSERT_TRUE(echoed.ok()) << echoed.text();
    EXPECT_EQ(orvo::unquote(echoed.value()), s) << echoed.text();
  }
  EXPECT_EQ(orvo::unquote(R"("\u00fc\ud83d\ude00\u0041")"), "\xc3\xbc\xf0\x9f\x98\x80" "A");

  EXPECT_EQ(orvo::number_text(12), "12");
  EXPECT_EQ(orvo::number_text(-3), "-3");
  EXPECT_EQ(orvo::number_text(1765660800.5), "1765660800.5");
  EXPECT_EQ(orvo::number_text(0.1), "0.1");
  EXPECT_EQ(orvo::number_text(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(orvo::number_text(std::nan("")), "null");
}

TEST(Driver, KeepsTheStoredDriverAcrossARefusedInput) {
  orvo::Engine engine;
  engine.install_rules("cpp-home", example("rules/home.json"));
  engine.install_rules("cpp-home", example("rules/home.json"));  // the same pack again: accepted
  orvo::Driver curtain =
      engine.create_driver("cpp-home", example("devices/curtain_cl.json"), example("options/curtain_cl.json"));
  EXPECT_EQ(curtain.warnings(), "[]");
  EXPECT_EQ(curtain.rules_id(), "cpp-home");
  ASSERT_EQ(curtain.stored().rfind(R"({"device":)", 0), 0u);

  std::string outputs = curtain.handle(R"({"type":"connected"})", 1);
  EXPECT_EQ(outputs.rfind(R"([{"type":"describe","desc":)", 0), 0u) << outputs;
  outputs = curtain.handle(R"({"type":"message","json":{"1":"stop","2":40,"3":40},"channel":"passive"})", 2);
  EXPECT_NE(outputs.find(R"({"type":"value","prop":"position","value":40})"), std::string::npos) << outputs;

  // Refused inputs: a clock that is not a number, an input the engine
  // cannot decode. The stored driver stays byte for byte.
  const std::string kept = curtain.stored();
  try {
    curtain.handle(R"({"type":"connected"})", std::nan(""));
    FAIL() << "no refusal";
  } catch (const orvo::Error& refused) {
    EXPECT_STREQ(refused.what(), "now must be a finite number supplied by the host");
  }
  EXPECT_THROW(curtain.handle_at(R"({"type":"connected"})", R"("later")"), orvo::Error);
  EXPECT_THROW(curtain.handle("[", 3), orvo::Error);
  EXPECT_TRUE(curtain.stored() == kept);

  // The driver goes on from what it kept: the command and then a reject.
  outputs = curtain.handle(R"({"type":"command","prop":"position","value":80})", 3);
  EXPECT_EQ(outputs, R"([{"type":"send_message","channel":"set","json":{"dps":{"2":80}}}])");
  outputs = curtain.handle(R"({"type":"command","prop":"position","value":150})", 4);
  EXPECT_EQ(outputs, R"([{"type":"reject","prop":"position","code":"out_of_range","reason":"0..100"}])");
  EXPECT_TRUE(curtain.stored() == kept);  // nothing the driver keeps changed
  outputs = curtain.handle(R"({"type":"message","json":{"3":55},"channel":"active"})", 5);
  EXPECT_NE(outputs.find(R"({"type":"value","prop":"position","value":55})"), std::string::npos) << outputs;
  EXPECT_FALSE(curtain.stored() == kept);
  EXPECT_EQ(curtain.settings(), R"({"cover":{"settle":3}})");

  // A stored driver taken back, as after a host restart, answers the same.
  orvo::Driver restored("cpp-home", curtain.stored());
  EXPECT_EQ(restored.handle(R"({"type":"command","prop":"position","value":150})", 6),
            R"([{"type":"reject","prop":"position","code":"out_of_range","reason":"0..100"}])");

  // Creation refused: typed, nothing to free.
  EXPECT_THROW(engine.create_driver("cpp-home", "{}"), orvo::Error);
  EXPECT_THROW(engine.create_driver("no-such-pack", example("devices/curtain_cl.json")), orvo::Error);
}

}  // namespace
