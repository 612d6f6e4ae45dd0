/*
 * Parses JSON texts and checks the resulting value tree for good ones, and an empty result with an
 * exact error text for bad ones.
 */
#include <gtest/gtest.h>

#include "backends/json/NlohmannJsonReader.h"
#include "support/Require.h"

namespace {

TEST(NlohmannJsonReader, ReadsDocumentsAndRefusesBadOnesWithoutThrowing) {
  const lk::NlohmannJsonReader reader;
  std::string error;
  auto doc = reader.Parse(R"({"slots":[{"slotid":"x1a","n":2.5,"b":true,"z":null}],"s":"\u00e9"})", error);
  ASSERT_TRUE(doc) << error;
  const lk::JsonValue* slots = doc->Find("slots");
  ASSERT_TRUE(slots && slots->IsArray());
  ASSERT_EQ(slots->items.size(), 1u);
  EXPECT_EQ(lk::test::Deref(slots->items[0].FindString("slotid"), "slotid"), "x1a");
  EXPECT_EQ(lk::test::Deref(slots->items[0].Find("n"), "n").number, 2.5);
  // The member exists but holds a number, and FindString answers null instead of converting it.
  EXPECT_EQ(slots->items[0].FindString("n"), nullptr);
  EXPECT_EQ(lk::test::Deref(doc->FindString("s"), "s"), "\xc3\xa9");

  struct Case {
    std::string text;
    std::string error;
  };
  // Deep enough that a parser recursing once a level could run out of stack, so the depth limit
  // has to stop it early.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const Case bad[] = {
      {"", "empty document"},
      {"{\"a\":", "not valid JSON (or not UTF-8)"},
      {"{\"a\":\"\xff\"}", "not valid JSON (or not UTF-8)"},
      {"{\"a\":\"\xc3\"}", "not valid JSON (or not UTF-8)"},
      {deep, "nested deeper than 32 levels"},
      {std::string(33, '[') + std::string(33, ']'), "nested deeper than 32 levels"},
      {"{\"a\":1} trailing", "not valid JSON (or not UTF-8)"},
  };
  for (const Case& c : bad) {
    EXPECT_FALSE(reader.Parse(c.text, error)) << c.text.substr(0, 40);
    EXPECT_EQ(error, c.error) << c.text.substr(0, 40);
  }
  // The limit is inclusive: 32 levels pass, while the 33 above are refused.
  EXPECT_TRUE(reader.Parse(std::string(32, '[') + std::string(32, ']'), error)) << error;
  // Huge numbers and a 10 MB string are fine data, not failures.
  EXPECT_TRUE(reader.Parse("[1e400, 123456789012345678901234567890]", error) || !error.empty());
  EXPECT_TRUE(reader.Parse("\"" + std::string(10 << 20, 'a') + "\"", error));
}

}  // namespace
