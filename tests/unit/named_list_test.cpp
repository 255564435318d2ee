// NamedList edits must leave items in the order a JSON object would have
// after the same edits, since hosts see that order in stored drivers and
// plans: put() keeps a name's place, remove() lets the last item take the
// removed one's place. Each row applies edits to a list and to an object and
// compares the two orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/named_list.h"
#include "json/value.h"
#include "json/writer.h"

namespace orvo {
namespace {

using json::Value;

struct Edit {
  char op;  // 'p' put, 'r' remove
  const char* name;
  int value;
};

std::string order_of(const NamedList<int>& list) {
  std::string out;
  for (const auto& [name, value] : list) out += name + "=" + std::to_string(value) + " ";
  return out;
}

std::string order_of(const Value& object) {
  std::string out;
  for (const json::Member& m : object.members())
    out += std::string(m.key()) + "=" + json::write(m.value) + " ";
  return out;
}

TEST(NamedList, EditsKeepTheOrderOfAnObject) {
  const std::vector<std::vector<Edit>> rows = {
      {{'p', "a", 1}, {'p', "b", 2}, {'p', "c", 3}},
      {{'p', "a", 1}, {'p', "b", 2}, {'p', "a", 9}},
      {{'p', "a", 1}, {'p', "b", 2}, {'p', "c", 3}, {'r', "a", 0}},
      {{'p', "a", 1}, {'p', "b", 2}, {'p', "c", 3}, {'r', "c", 0}, {'p', "d", 4}},
      {{'p', "a", 1}, {'r', "a", 0}, {'r', "a", 0}, {'p', "a", 2}},
      {{'p', "a", 1}, {'p', "b", 2}, {'p', "c", 3}, {'p', "d", 4}, {'r', "b", 0}, {'p', "b", 5}, {'r', "a", 0}},
  };
  for (const auto& edits : rows) {
    NamedList<int> list;
    Value object = Value::object();
    std::string trace;
    for (const Edit& e : edits) {
      trace += std::string(1, e.op) + e.name + " ";
      if (e.op == 'p') {
        list.put(e.name, e.value);
        object.set(e.name, Value(e.value));
      } else {
        EXPECT_EQ(list.remove(e.name), object.contains(e.name)) << trace;
        object.remove(e.name);
      }
    }
    EXPECT_EQ(order_of(list), order_of(object)) << trace;
    for (const json::Member& m : object.members()) {
      const int* found = list.find(m.key());
      ASSERT_NE(found, nullptr) << trace << m.key();
      EXPECT_EQ(*found, m.value.as_int()) << trace;
    }
  }
}

TEST(NamedList, TakeAndEraseIfKeepTheRestInOrder) {
  NamedList<int> list{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}};
  EXPECT_EQ(list.take("b"), 2);
  EXPECT_EQ(list.take("b"), std::nullopt);
  EXPECT_EQ(order_of(list), "a=1 c=3 d=4 ");
  EXPECT_EQ(list.erase_if([](const auto& item) { return item.second == 1 || item.second == 3; }), 2u);
  EXPECT_EQ(order_of(list), "d=4 ");
  EXPECT_EQ(list.find("a"), nullptr);
  EXPECT_EQ(list.index_of("d"), 0u);
  EXPECT_EQ(list.index_of("zz"), list.size());
}

}  // namespace
}  // namespace orvo
