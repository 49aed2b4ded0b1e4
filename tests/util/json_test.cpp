/*
 * Pins down how JSON text is parsed under a limit on nesting. Parsing gives a fault and a value:
 * the whole value when there is no fault, a discarded one when the text is malformed, and the
 * parts within the limit when it is too deep. The depth function measures such values, and the
 * tests use it to confirm where the cut falls.
 */
#include "util/json.hpp"

#include <gtest/gtest.h>

#include "support/nested.hpp"

using testsupport::nested_arrays;
using util::JsonFault;

TEST(BoundedJson, FaultsByDepthAndForm) {
  const std::size_t max = util::json_max_depth;
  struct Case {
    std::string what;
    std::string text;
    JsonFault fault;
  } cases[] = {
      {"scalar", " 5\n", JsonFault::none},
      {"at the bound", nested_arrays(max), JsonFault::none},
      {"objects at the bound", std::string(max - 1, '[') + "{\"k\":1}" + std::string(max - 1, ']'), JsonFault::none},
      {"one past the bound", nested_arrays(max + 1), JsonFault::too_deep},
      {"object one past the bound", std::string(max, '[') + "{}" + std::string(max, ']'), JsonFault::too_deep},
      {"a bomb of 300,000 levels", nested_arrays(300000), JsonFault::too_deep},
      {"deep and then cut short", std::string(300000, '['), JsonFault::malformed},
      {"text after the value", "{} x", JsonFault::malformed},
      {"empty", "", JsonFault::malformed},
      {"not UTF-8", "\"\xff\"", JsonFault::malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = util::parse_json(c.text);
    // Malformed wins over too deep: 300,000 opening brackets with no end count as malformed, so
    // passing the bound does not settle the fault before the text ends.
    EXPECT_EQ(r.fault, c.fault);
    if (c.fault == JsonFault::none) EXPECT_EQ(r.value, util::json::parse(c.text));
    if (c.fault == JsonFault::malformed) EXPECT_TRUE(r.value.is_discarded());
  }
}

// A value too deep keeps what lies within the bound, so its sender can still be answered.
TEST(BoundedJson, TooDeepKeepsTheShallowMembers) {
  auto r = util::parse_json(R"({"t":"invoke","args":{"data":)" + nested_arrays(300000) + R"(,"k":2},"list":[1,)" +
                            nested_arrays(300000) + R"(,3],"id":7})");
  ASSERT_EQ(r.fault, JsonFault::too_deep);
  EXPECT_EQ(util::depth(r.value), util::json_max_depth);  // kept down to the bound
  EXPECT_EQ(r.value["t"], "invoke");
  EXPECT_EQ(r.value["id"], 7);
  EXPECT_EQ(r.value["args"]["k"], 2);
  EXPECT_EQ(r.value["list"].front(), 1);
  EXPECT_EQ(r.value["list"].back(), 3);
}

TEST(BoundedJson, DepthOfAValue) {
  EXPECT_EQ(util::depth(util::json(1)), 0u);
  // The outer object is level 1, the array under "a" 2, the object in it 3 and the empty array
  // under "b" 4, so empty containers count as a level while scalars add none.
  EXPECT_EQ(util::depth(util::json::parse(R"({"a":[1,{"b":[]}],"c":{}})")), 4u);
  EXPECT_EQ(util::depth(util::parse_json(nested_arrays(util::json_max_depth)).value), util::json_max_depth);
}
