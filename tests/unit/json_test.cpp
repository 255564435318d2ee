// The JSON value, reader and writer where the boundary is the wrong place to
// look: number formatting, number kinds, object order and the object index.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace orvo::json {
namespace {

std::string float_text(double d) {
  std::string out;
  write_double(d, out);
  return out;
}

TEST(WriteDouble, ShortestDigitsPositionalBetweenExponentsMinusFiveAndFifteen) {
  const std::pair<double, const char*> table[] = {
      {25.0, "25.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e16, "1e+16"},
      {12345678901234567.0, "1.2345678901234568e+16"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {1.5e-6, "1.5e-6"},
      {9.999e-6, "9.999e-6"},
      {1e-7, "1e-7"},
      {123456.789, "123456.789"},
      {0.30000000000000004, "0.30000000000000004"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {-2.5e20, "-2.5e+20"},
  };
  for (const auto& [d, text] : table) EXPECT_EQ(float_text(d), text) << d;
}

TEST(WriteDouble, EveryTextReadsBackAsTheSameDouble) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = random();
    double d;
    static_assert(sizeof d == sizeof bits);
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    std::string text = float_text(d);
    auto back = read(text);
    ASSERT_TRUE(back.ok()) << text;
    ASSERT_TRUE(back->is_float()) << text;
    ASSERT_EQ(back->as_float(), d) << text;
    ASSERT_EQ(std::signbit(back->as_float()), std::signbit(d)) << text;
  }
}

TEST(Write, EscapesOnlyWhatMustBeEscaped) {
  std::string text = "q\" b\\ /\b\f\n\r\t\x01\x1f\x7f é €";
  EXPECT_EQ(write(Value(text)), "\"q\\\" b\\\\ /\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é €\"");
  std::string with_nul("a\0b", 3);
  EXPECT_EQ(write(Value(with_nul)), "\"a\\u0000b\"");
}

TEST(Read, NumbersKeepTheirKind) {
  struct Case {
    const char* text;
    Value::Tag tag;
    const char* written;
  };
  const Case table[] = {
      {"5", Value::Tag::uint_, "5"},
      {"5.0", Value::Tag::float_, "5.0"},
      {"5e0", Value::Tag::float_, "5.0"},
      {"-5", Value::Tag::int_, "-5"},
      {"-0", Value::Tag::uint_, "0"},
      {"-0.0", Value::Tag::float_, "-0.0"},
      {"18446744073709551615", Value::Tag::uint_, "18446744073709551615"},
      {"18446744073709551616", Value::Tag::float_, "1.8446744073709552e+19"},
      {"-9223372036854775808", Value::Tag::int_, "-9223372036854775808"},
      {"-9223372036854775809", Value::Tag::float_, "-9.223372036854776e+18"},
      {"1.50", Value::Tag::float_, "1.5"},
      {"1E400", Value::Tag::null, nullptr},
      {"1e-400", Value::Tag::float_, "0.0"},
      {"-1e-400", Value::Tag::float_, "-0.0"},
      {"0.000000000000000000000000000000000000000000000000001e-300", Value::Tag::float_, "0.0"},
  };
  for (const Case& c : table) {
    auto v = read(c.text);
    if (c.written == nullptr) {
      ASSERT_FALSE(v.ok()) << c.text;
      EXPECT_EQ(v.message().rfind("number out of range", 0), 0u) << v.message();
      continue;
    }
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.message();
    EXPECT_EQ(v->tag(), c.tag) << c.text;
    EXPECT_EQ(write(*v), c.written) << c.text;
  }
}

TEST(Read, StringsDecodeEscapesAndSurrogatePairs) {
  auto v = read(R"(["\u00e9\u20ac\ud83d\ude00", "\"\\\/\b\f\n\r\t", "plain", "\u0000"])");
  ASSERT_TRUE(v.ok()) << v.message();
  EXPECT_EQ((*v)[0].as_string(), "é€😀");
  EXPECT_EQ((*v)[1].as_string(), "\"\\/\b\f\n\r\t");
  EXPECT_EQ((*v)[2].as_string(), "plain");
  EXPECT_EQ((*v)[3].as_string(), std::string_view("\0", 1));
}

TEST(Read, DuplicateNameKeepsFirstPositionAndLastValue) {
  auto v = read(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(write(*v), R"({"a":3,"b":2})");

  // The same in an object large enough to be indexed.
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k3\":\"last\"}";
  auto big = read(text);
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->size(), 40u);
  EXPECT_EQ(big->members()[3].key(), "k3");
  EXPECT_EQ(big->get("k3").as_string(), "last");
}

TEST(Read, NestingLimitIs128) {
  EXPECT_TRUE(read(std::string(128, '[') + std::string(128, ']')).ok());
  auto deep = read(std::string(129, '[') + std::string(129, ']'));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.message(), "recursion limit exceeded at line 1 column 129");
}

TEST(Value, ObjectOrderSetKeepsPlaceRemoveMovesLast) {
  Value o = Value::object();
  o.set("a", 1);
  o.set("b", 2);
  o.set("c", 3);
  o.set("d", 4);
  o.set("b", "two");
  EXPECT_EQ(write(o), R"({"a":1,"b":"two","c":3,"d":4})");
  EXPECT_TRUE(o.remove("a"));
  EXPECT_EQ(write(o), R"({"d":4,"b":"two","c":3})");
  EXPECT_FALSE(o.remove("a"));
  EXPECT_TRUE(o.remove("c"));
  EXPECT_EQ(write(o), R"({"d":4,"b":"two"})");
}

// The indexed object behaves exactly like a plain list of members under a
// long random sequence of sets, removals and lookups.
TEST(Value, LargeObjectMatchesAReferenceModel) {
  std::mt19937 random(11);
  Value o = Value::object();
  std::vector<std::pair<std::string, int>> model;
  for (int step = 0; step < 20000; ++step) {
    std::string name = "m" + std::to_string(random() % 300);
    auto it = std::find_if(model.begin(), model.end(), [&](const auto& m) { return m.first == name; });
    if (random() % 3 == 0) {
      bool removed = o.remove(name);
      ASSERT_EQ(removed, it != model.end());
      if (it != model.end()) {
        *it = model.back();
        model.pop_back();
      }
    } else {
      o.set(name, step);
      if (it != model.end()) it->second = step;
      else model.emplace_back(name, step);
    }
    ASSERT_EQ(o.size(), model.size());
  }
  auto members = o.members();
  for (std::size_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(members[i].key(), model[i].first);
    ASSERT_EQ(members[i].value.as_uint(), static_cast<std::uint64_t>(model[i].second));
    const Value* found = o.find(model[i].first);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->as_uint(), static_cast<std::uint64_t>(model[i].second));
  }
  for (int i = 0; i < 300; ++i) {
    std::string name = "m" + std::to_string(i);
    bool in_model = std::any_of(model.begin(), model.end(), [&](const auto& m) { return m.first == name; });
    EXPECT_EQ(o.contains(name), in_model) << name;
  }
  // A copy keeps order and index.
  Value copy = o;
  EXPECT_EQ(write(copy), write(o));
  if (!model.empty()) {
    EXPECT_NE(copy.find(model.front().first), nullptr);
  }
}

TEST(Value, CopiesAreDeepAndMovesLeaveNull) {
  Value a = *read(R"({"list":[1,"a long string that is not short",{"x":null}],"s":"short"})");
  Value b = a;
  b.find("list")->push_back(4);
  b.set("s", false);
  EXPECT_EQ(write(a), R"({"list":[1,"a long string that is not short",{"x":null}],"s":"short"})");
  EXPECT_EQ(write(b), R"({"list":[1,"a long string that is not short",{"x":null},4],"s":false})");
  Value c = std::move(b);
  EXPECT_TRUE(b.is_null());
  // Assigning an element of a value to the value itself.
  c = std::move(*c.find("list"));
  EXPECT_EQ(write(c), R"([1,"a long string that is not short",{"x":null},4])");
  c.erase(1);
  EXPECT_EQ(write(c), R"([1,{"x":null},4])");
}

// A lookup by a prepared name with a hint finds the same member as a plain
// one, whatever the hint says, and leaves the hint at the member's position;
// short and long names, small and indexed objects.
TEST(Value, HintedLookupAgreesWithPlainLookup) {
  Value small = *read(R"({"id":1,"code":"x","v":2,"a name longer than fourteen":3})");
  Value large = Value::object();
  for (int i = 0; i < 40; ++i) large.set("member_" + std::to_string(i), i);
  for (const Value* o : {&small, &large}) {
    for (const Member& m : o->members()) {
      for (std::uint32_t start : {0u, 2u, 39u, 1000u}) {
        std::uint32_t hint = start;
        ASSERT_EQ(o->find(NameKey(m.key()), hint), o->find(m.key())) << m.key();
        EXPECT_EQ(o->members()[hint].key(), m.key());
      }
    }
    std::uint32_t hint = 1;
    EXPECT_EQ(o->find(NameKey("absent"), hint), nullptr);
    EXPECT_EQ(o->find(NameKey(""), hint), nullptr);
    EXPECT_EQ(hint, 1u);
  }
  std::uint32_t hint = 0;
  EXPECT_EQ(Value(5).find(NameKey("id"), hint), nullptr);
}

// A name prepared at run time is the one prepared at compile time, and it
// matches its own string value and no other, for every short length.
TEST(Value, PreparedNamesOfEveryLength) {
  constexpr std::string_view text = "abcdefghijklmnopq";
  for (std::size_t n = 0; n <= text.size(); ++n) {
    std::string name(text.substr(0, n));
    const NameKey key(name);  // at run time
    EXPECT_TRUE(key.matches(Value(name))) << n;
    std::string other = name.empty() ? "z" : name;
    other.back() = 'Z';
    EXPECT_FALSE(key.matches(Value(other))) << n;
    EXPECT_FALSE(key.matches(Value(name + "r"))) << n;
  }
  static constexpr NameKey at_compile_time("abcdefghijklmn");
  EXPECT_TRUE(at_compile_time.matches(Value(std::string("abcdefghijklmn"))));
  EXPECT_FALSE(at_compile_time.matches(Value(std::string("abcdefghijklmN"))));
}

// Keys for the first 0, 1, ... bytes of `text`, made one byte at a time as
// the compiler makes them.
template <std::size_t... n>
constexpr std::array<NameKey, sizeof...(n)> prefix_keys(std::string_view text, std::index_sequence<n...>) {
  return {NameKey(text.substr(0, n))...};
}

// A short string is made from word loads of its text: at every length it
// holds exactly its bytes (a zero byte and high bytes included, unused bytes
// zero), as a name built byte by byte sees it.
TEST(Value, ShortStringsOfEveryLength) {
  static constexpr std::string_view text = "abcdefghijklmn";
  static constexpr auto keys = prefix_keys(text, std::make_index_sequence<text.size() + 1>{});
  const std::string bytes("a\0\xff\x80" "b\x7f\0" "cdefghij", 14);
  for (std::size_t n = 0; n <= text.size(); ++n) {
    EXPECT_TRUE(keys[n].matches(Value(text.substr(0, n)))) << n;
    const Value v(std::string_view(bytes).substr(0, n));
    EXPECT_TRUE(v.is_string()) << n;
    EXPECT_EQ(v.as_string(), bytes.substr(0, n)) << n;
    EXPECT_EQ(Value(v).as_string(), bytes.substr(0, n)) << n;
  }
}

// Values made, changed and dropped while a recycler is open keep their
// content whether they outlive it or not, and the blocks the recycler kept
// serve later values. Under the address sanitizer a block waiting on a list
// is poisoned, so a use after release is still caught.
TEST(BlockRecycler, ValuesOutliveItAndBlocksAreReused) {
  Value made_before = *read(R"({"list":[1,2,3],"text":"a string longer than fourteen bytes"})");
  Value kept;
  {
    BlockRecycler recycler;
    {
      BlockRecycler nested;  // the outer one stays the open one
      Value scratch = *read(R"({"a":[1,{"b":"another string of some length"}],"c":{}})");
      kept = scratch;
    }
    for (int round = 0; round < 200; ++round) {
      Value v = Value::object();
      for (int i = 0; i < 20; ++i) v.set("name " + std::to_string(i) + " that is long", Value::array(i));
      v.find("name 3 that is long")->push_back("a text long enough for its own block");
      if (round == 199) kept.set("last", std::move(v));
    }
    made_before = Value();  // released into the open recycler
    Value after = *read(R"(["a string longer than fourteen bytes",[1,2,3]])");
    EXPECT_EQ(write(after), R"(["a string longer than fourteen bytes",[1,2,3]])");
    kept.set("after", std::move(after));
  }
  EXPECT_EQ(write(kept.get("a")), R"([1,{"b":"another string of some length"}])");
  EXPECT_EQ(kept.get("last").size(), 20u);
  EXPECT_EQ(write(kept.get("last").get("name 3 that is long")), R"(["a text long enough for its own block"])");
  EXPECT_EQ(write(kept.get("after")), R"(["a string longer than fourteen bytes",[1,2,3]])");
}

// A thread keeps the blocks its requests released up to its bound, hands
// them out again in the next request, and neither keeps nor hands out any
// outside a request.
TEST(BlockRecycler, KeepsAtMostItsBoundBetweenRequests) {
  std::thread([] {
    EXPECT_EQ(BlockRecycler::kept_bytes(), 0u);
    {
      BlockRecycler recycler;
      Value many = Value::array();
      for (int i = 0; i < 20000; ++i) many.push_back(Value::object(2));  // small blocks, 2 MB in all
      many = Value();
    }
    const std::size_t kept = BlockRecycler::kept_bytes();
    EXPECT_LE(kept, BlockRecycler::kept_bytes_limit);
    EXPECT_GT(kept, BlockRecycler::kept_bytes_limit - 256);
    {
      BlockRecycler recycler;
      Value again = Value::array(128);
      for (int i = 0; i < 100; ++i) again.push_back(Value::object(2));
      EXPECT_LT(BlockRecycler::kept_bytes(), kept);
    }
    const std::size_t before = BlockRecycler::kept_bytes();
    Value outside = Value::object(2);
    outside = Value();
    EXPECT_EQ(BlockRecycler::kept_bytes(), before);
  }).join();
}

// A value made under one thread's recycler may be released on another
// thread, under its recycler or under none.
TEST(BlockRecycler, BlocksCrossThreads) {
  std::vector<Value> made(8);
  {
    BlockRecycler recycler;
    for (std::size_t i = 0; i < made.size(); ++i)
      made[i] = *read(R"({"k":"a string longer than fourteen bytes","n":[)" + std::to_string(i) + "]}");
  }
  std::thread with([&] {
    BlockRecycler recycler;
    for (std::size_t i = 0; i < 4; ++i) made[i] = Value();
    Value fresh = *read(R"({"k":"a string longer than fourteen bytes"})");
    EXPECT_EQ(fresh.get("k").as_string(), "a string longer than fourteen bytes");
  });
  with.join();
  std::thread without([&] {
    for (std::size_t i = 4; i < made.size(); ++i) made[i] = Value();
  });
  without.join();
  for (const Value& v : made) EXPECT_TRUE(v.is_null());
}

TEST(Value, NonFiniteDoubleIsNull) {
  EXPECT_TRUE(Value(std::numeric_limits<double>::infinity()).is_null());
  EXPECT_TRUE(Value(std::nan("")).is_null());
  EXPECT_TRUE(Value(2.0).is_float());
}

}  // namespace
}  // namespace orvo::json
