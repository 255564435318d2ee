// The mutators of json::Value refuse a receiver of the wrong type: the call
// throws before anything is written, the fault boundary answers
// "engine panic", the receiver is left as it was, and the next request is
// answered as usual.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "lib/engine.h"

namespace orvo {
namespace {

using json::Value;

constexpr const char* panic = R"({"ok":false,"error":"engine panic"})";

Value parsed(const char* text) {
  auto v = json::read(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(*v) : Value();
}

std::string text_of(const Value& v) {
  std::string out;
  json::write(v, out);
  return out;
}

// Runs `wrong` on a receiver read from `receiver_text` inside the
// fault boundary and checks that the call is contained.
void expect_contained(const char* receiver_text, const std::function<void(Value&)>& wrong) {
  Value receiver = parsed(receiver_text);
  const std::string before = text_of(receiver);
  std::string response = lib::answer([&]() -> Result<Value> {
    wrong(receiver);
    return Value("reached");
  });
  EXPECT_EQ(response, panic) << receiver_text;
  EXPECT_EQ(text_of(receiver), before) << receiver_text;
  // The engine goes on as before.
  EXPECT_EQ(lib::evaluate(R"({"op":"merge","mappings":[{"a":1},{"b":[2]}]})"),
            R"({"ok":true,"value":{"a":1,"b":[2]}})");
}

const char* const not_arrays[] = {R"("a long enough text to be stored on the heap")",
                                  R"("short")",
                                  R"({"a":1,"b":2})",
                                  "{}",
                                  "true",
                                  "5",
                                  "-2.5"};
const char* const not_objects[] = {R"("a long enough text to be stored on the heap")", "[1,2,3]", "[]",
                                   "false", "18446744073709551615"};

TEST(ValueReceiver, PushBackWantsAnArray) {
  for (const char* r : not_arrays) expect_contained(r, [](Value& v) { v.push_back(Value(1)); });
}

TEST(ValueReceiver, ReserveWantsAnArray) {
  for (const char* r : not_arrays) expect_contained(r, [](Value& v) { v.reserve(64); });
}

TEST(ValueReceiver, SetWantsAnObject) {
  for (const char* r : not_objects) expect_contained(r, [](Value& v) { v.set("k", Value(1)); });
}

TEST(ValueReceiver, AppendNewWantsAnObject) {
  for (const char* r : not_objects) expect_contained(r, [](Value& v) { v.append_new("k", Value(1)); });
}

TEST(ValueReceiver, NullBecomesTheContainerAndTheRightTypeIsServed) {
  Value list;
  list.reserve(2);
  list.push_back(Value(1));
  list.push_back(Value("x"));
  Value record;
  record.set("a", Value(1));
  record.append_new("b", Value(2));
  record.set("a", Value(3));
  EXPECT_EQ(text_of(list), R"([1,"x"])");
  EXPECT_EQ(text_of(record), R"({"a":3,"b":2})");
}

}  // namespace
}  // namespace orvo
