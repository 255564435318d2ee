// The walkers over a value (release, copy, write, strict equality, weight)
// on values far deeper than any stack could follow level by level, and on
// values that cross from the recursive walk to the explicit one part way
// down. The engine never builds such deep values; these walkers must still
// not overflow if it ever did.
#include <gtest/gtest.h>

#include "json_support.h"

#include <cstdint>
#include <string>
#include <utility>

#include "expr/evaluator.h"
#include "json/functions.h"
#include "json/value.h"
#include "json/writer.h"

namespace orvo::json {
namespace {

using orvo::testing::parse;

// Levels of a chain that would take some 20 MB of stack walked once per
// level (about 100 bytes a level), more than any host thread has.
constexpr std::size_t deep_levels = 200000;

// A chain that alternates arrays and objects: level i is [s, {"k": next}, i]
// on even levels and {"a": i, "k": next, "z": "tail"} on odd ones, so every
// level has members before and after the deeper one. Built from the inside
// out; the text is built beside it from the outside in.
Value chain(std::size_t levels, std::string* text) {
  Value v = Value::array();
  v.push_back(Value("bottom-of-the-chain"));  // a long string at the bottom
  std::string open, close;
  for (std::size_t i = 0; i < levels; ++i) {
    std::size_t level = levels - 1 - i;  // the level this step makes
    if (level % 2 == 0) {
      Value outer = Value::array(3);
      outer.push_back(Value("s"));
      outer.push_back(std::move(v));
      outer.push_back(Value(level));
      v = std::move(outer);
    } else {
      Value outer = Value::object(3);
      outer.append_new("a", Value(level));
      outer.append_new("k", std::move(v));
      outer.append_new("z", Value("tail"));
      v = std::move(outer);
    }
  }
  if (text != nullptr) {
    for (std::size_t level = 0; level < levels; ++level) {
      if (level % 2 == 0) {
        open += "[\"s\",";
        close.insert(0, "," + std::to_string(level) + "]");
      } else {
        open += "{\"a\":" + std::to_string(level) + ",\"k\":";
        close.insert(0, ",\"z\":\"tail\"}");
      }
    }
    *text = open + "[\"bottom-of-the-chain\"]" + close;
  }
  return v;
}

// The weight of the chain, counted by hand: each even level is an array of 3
// (48) with the 1-byte "s"; each odd level is an object of 3 one-letter
// members (3 * 33) with the 4-byte "tail"; the bottom is an array of one
// (16) with a 19-byte text.
std::uint64_t chain_weight(std::size_t levels) {
  std::uint64_t w = 16 + 19;
  for (std::size_t level = 0; level < levels; ++level) w += level % 2 == 0 ? 48 + 1 : 99 + 4;
  return w;
}

// The value at `level` of a chain (0 is the chain itself).
Value* descend(Value& v, std::size_t level) {
  Value* at = &v;
  for (std::size_t i = 0; i < level; ++i) at = at->is_array() ? &(*at)[1] : at->find("k");
  return at;
}

TEST(DeepValue, EveryWalkerHandlesAChainFarDeeperThanAnyStack) {
  Value v = chain(deep_levels, nullptr);
  Value copy(v);
  EXPECT_TRUE(strict_equality(v, copy));
  EXPECT_EQ(write(v), write(copy));
  EXPECT_EQ(expr::value_weight(v), chain_weight(deep_levels));
  EXPECT_EQ(expr::value_weight(copy), chain_weight(deep_levels));

  // A difference at the bottom, and one in the last member of a level near
  // the bottom, are both found.
  Value* bottom = descend(copy, deep_levels);
  ASSERT_TRUE(bottom->is_array());
  (*bottom)[0] = Value("different");
  EXPECT_FALSE(strict_equality(v, copy));
  EXPECT_FALSE(strict_equality(copy, v));
  (*bottom)[0] = Value("bottom-of-the-chain");
  EXPECT_TRUE(strict_equality(v, copy));
  descend(copy, deep_levels - 1)->set("z", Value(1.0));
  EXPECT_FALSE(strict_equality(v, copy));

  // Assignment over a deep value releases the old one; moving a deep part
  // out of its own container works as for a shallow one.
  copy = Value(5);
  Value* middle = descend(v, deep_levels / 2);
  Value part = std::move(*middle);
  EXPECT_TRUE(middle->is_null());
  v = std::move(part);
  EXPECT_EQ(expr::value_weight(v), chain_weight(deep_levels) - chain_weight(deep_levels / 2) + 16 + 19);
}

TEST(DeepValue, TextOfADeepChainIsExact) {
  std::string expected;
  Value v = chain(5000, &expected);
  EXPECT_EQ(write(v), expected);
  Value copy(v);
  EXPECT_EQ(write(copy), expected);
}

// Values around the depth where the walkers leave recursion for an explicit
// stack, read from text the reader accepts: every walker must agree with the
// text, with a reference weight and with the other walkers, with members
// after the deep part at every level.
std::uint64_t reference_weight(const Value& v) {
  std::uint64_t w = v.is_string() ? v.as_string().size() : 0;
  for (const Value& item : v.items()) w += 16 + reference_weight(item);
  for (const Member& m : v.members()) w += 32 + m.key().size() + reference_weight(m.value);
  return w;
}

TEST(DeepValue, WalkersAgreeAcrossTheDepthWhereTheyChangeWalk) {
  for (std::size_t levels : {1u, 30u, 31u, 32u, 33u, 34u, 40u, 63u, 64u, 65u, 120u, 127u}) {
    std::string text;
    chain(levels, &text);
    Value v = parse(text);
    ASSERT_EQ(write(v), text) << levels;
    Value copy(v);
    EXPECT_EQ(write(copy), text) << levels;
    EXPECT_TRUE(strict_equality(v, copy)) << levels;
    EXPECT_EQ(expr::value_weight(v), reference_weight(v)) << levels;
    EXPECT_EQ(expr::value_weight(v), chain_weight(levels)) << levels;
    // Objects compare without regard to member order, at every depth.
    Value reordered = parse(text);
    for (std::size_t level = 1; level < levels; level += 2) {
      Value* at = descend(reordered, level);
      Value z = *at->find("z");
      at->remove("a");  // "z" takes the place of "a"
      at->set("a", Value(level));
      EXPECT_EQ(at->members()[0].key(), "z");
      EXPECT_TRUE(strict_equality(at->get("z"), z));
    }
    EXPECT_TRUE(strict_equality(v, reordered)) << levels;
    if (levels > 1) {
      EXPECT_NE(write(v), write(reordered)) << levels;
    }
    // A number of another kind is found at the deepest object level.
    if (levels > 1) {
      std::size_t deepest_object = (levels - 1) % 2 == 1 ? levels - 1 : levels - 2;
      Value* at = descend(reordered, deepest_object);
      ASSERT_TRUE(at->is_object()) << levels;
      at->set("a", Value(static_cast<double>(at->get("a").as_uint())));
      EXPECT_FALSE(strict_equality(v, reordered)) << levels;
    }
  }
}

// Objects past the size where they keep a member index are copied with it:
// lookups in a copy made by the explicit walk find every member.
TEST(DeepValue, DeepCopiesKeepTheMemberIndex) {
  Value v = chain(100, nullptr);
  Value* at = descend(v, 99);
  for (int i = 0; i < 40; ++i) at->set("m" + std::to_string(i), Value(i));
  Value copy(v);
  Value* copied = descend(copy, 99);
  for (int i = 0; i < 40; ++i) {
    const Value* m = copied->find("m" + std::to_string(i));
    ASSERT_NE(m, nullptr) << i;
    EXPECT_EQ(m->as_uint(), static_cast<std::uint64_t>(i));
  }
  EXPECT_TRUE(copied->remove("m3"));
  EXPECT_EQ(copied->find("m3"), nullptr);
  EXPECT_NE(copied->find("m39"), nullptr);
}

}  // namespace
}  // namespace orvo::json
