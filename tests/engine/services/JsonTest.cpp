// The engine's JSON reader: documents read, bad ones refused with the reason and never a throw,
// and the same verdict and values as a well-fuzzed reference reader on a stream of mangled
// documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "engine/services/Json.h"
#include "support/Require.h"

namespace {

TEST(JsonTest, ReadsDocumentsAndRefusesBadOnesWithoutThrowing) {
  std::string error;
  auto doc = lk::ParseJson(R"({"slots":[{"slotid":"x1a","n":2.5,"b":true,"z":null}],"s":"\u00e9\ud83d\ude00"})", error);
  ASSERT_TRUE(doc) << error;
  const lk::JsonValue* slots = doc->Find("slots");
  ASSERT_TRUE(slots && slots->IsArray());
  ASSERT_EQ(slots->items.size(), 1u);
  EXPECT_EQ(lk::test::Deref(slots->items[0].FindString("slotid"), "slotid"), "x1a");
  EXPECT_EQ(lk::test::Deref(slots->items[0].Find("n"), "n").number, 2.5);
  EXPECT_TRUE(lk::test::Deref(slots->items[0].Find("b"), "b").boolean);
  // The member n is there but holds a number: FindString gives null for a member of another kind
  // instead of turning 2.5 into text.
  EXPECT_EQ(slots->items[0].FindString("n"), nullptr);
  // The first escape, U+00E9, becomes the two bytes c3 a9. The surrogate pair joins into one code
  // point, 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and so into four bytes; encoding each half by
  // itself would give six.
  EXPECT_EQ(lk::test::Deref(doc->FindString("s"), "s"), "\xc3\xa9\xf0\x9f\x98\x80");

  // Members in document order; a repeated key keeps its first place and its last value.
  doc = lk::ParseJson("\xEF\xBB\xBF{\"b\":1,\"a\":2,\"b\":3}", error);
  // The text opens with the UTF-8 byte order mark EF BB BF, which has to be skipped for the
  // document to be read.
  ASSERT_TRUE(doc) << error;
  ASSERT_EQ(doc->members.size(), 2u);
  EXPECT_EQ(doc->members[0].key, "b");
  EXPECT_EQ(doc->members[0].value.number, 3.0);

  struct Case {
    std::string text;
    std::string error;
  };
  // A reader that recursed through all 100000 levels could run out of stack, so the depth limit
  // has to stop it on the way down, not after the document is read.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The messages are compared whole. Only a text of no bytes counts as empty; a single space gets
  // the general message.
  const Case bad[] = {
      {"", "empty document"},
      {" ", "not valid JSON (or not UTF-8)"},
      {"{\"a\":", "not valid JSON (or not UTF-8)"},
      {"{\"a\":\"\xff\"}", "not valid JSON (or not UTF-8)"},
      {"{\"a\":\"\xc3\"}", "not valid JSON (or not UTF-8)"},
      {"\"\xc0\xaf\"", "not valid JSON (or not UTF-8)"},   // overlong
      {"\"\xed\xa0\x80\"", "not valid JSON (or not UTF-8)"},  // a surrogate in UTF-8
      {"\"\\ud800\"", "not valid JSON (or not UTF-8)"},      // half a pair
      {"[01]", "not valid JSON (or not UTF-8)"},
      {"[1.]", "not valid JSON (or not UTF-8)"},
      {"{\"a\":1,}", "not valid JSON (or not UTF-8)"},
      {"\"tab\there\"", "not valid JSON (or not UTF-8)"},
      {deep, "nested deeper than 32 levels"},
      {std::string(33, '[') + std::string(33, ']'), "nested deeper than 32 levels"},
      {"{\"a\":1} trailing", "not valid JSON (or not UTF-8)"},
  };
  for (const Case& c : bad) {
    EXPECT_FALSE(lk::ParseJson(c.text, error)) << c.text.substr(0, 40);
    // The same string serves every call, so a refusal has to replace the text left by the one
    // before it. The cut to 40 characters keeps the 200000 brackets of the deep case out of the
    // test log.
    EXPECT_EQ(error, c.error) << c.text.substr(0, 40);
  }
  // The limit itself is allowed: 32 nested arrays are read, while the 33 in the list above are
  // refused.
  EXPECT_TRUE(lk::ParseJson(std::string(32, '[') + std::string(32, ']'), error)) << error;
  // Huge numbers, a 10 MB string and an object of many keys are fine data, not failures.
  doc = lk::ParseJson("[1e400, -1e400, 1e-400, 123456789012345678901234567890]", error);
  // Out of a double's range is not an error: 1e400 becomes infinity and 1e-400 becomes zero. The
  // 30-digit integer is read too, though a double can't hold all its digits.
  ASSERT_TRUE(doc) << error;
  EXPECT_TRUE(std::isinf(doc->items[0].number) && doc->items[0].number > 0);
  EXPECT_EQ(doc->items[2].number, 0.0);
  EXPECT_TRUE(lk::ParseJson("\"" + std::string(10 << 20, 'a') + "\"", error));
  std::string many = "{";
  // The keys repeat after 50000, so each one comes twice: k7 is written with 7 and again with
  // 50007. That leaves 50000 members, and the later value counts.
  for (int i = 0; i < 100000; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(i % 50000) + "\":" + std::to_string(i);
  doc = lk::ParseJson(many + "}", error);
  ASSERT_TRUE(doc) << error;
  EXPECT_EQ(doc->members.size(), 50000u);
  EXPECT_EQ(lk::test::Deref(doc->Find("k7"), "k7").number, 50007.0);
}

// The reference reader's document as the engine's values, members sorted by key for comparing.
lk::JsonValue FromReference(const nlohmann::json& j) {
  lk::JsonValue v;
  // Null has no branch: the value stays as constructed, and Same then expects the engine's reader
  // to leave a null in that same state.
  if (j.is_boolean()) {
    v.kind = lk::JsonValue::Kind::Bool;
    v.boolean = j.get<bool>();
  } else if (j.is_number()) {
    v.kind = lk::JsonValue::Kind::Number;
    v.number = j.get<double>();
  } else if (j.is_string()) {
    v.kind = lk::JsonValue::Kind::String;
    v.string = j.get<std::string>();
  } else if (j.is_array()) {
    v.kind = lk::JsonValue::Kind::Array;
    for (const auto& e : j) v.items.push_back(FromReference(e));
  } else if (j.is_object()) {
    v.kind = lk::JsonValue::Kind::Object;
    // The reference keeps a repeated key once with its last value, the rule the engine follows, so
    // {"a":1,"a":2} gives one member, 2, on both sides.
    for (auto it = j.begin(); it != j.end(); ++it) v.members.push_back({it.key(), FromReference(it.value())});
  }
  return v;
}

// Compares the fields of every kind, whatever the kind is, so a leftover string in a number counts
// as a difference. Array items must match in order; object members are matched by key.
bool Same(const lk::JsonValue& a, const lk::JsonValue& b) {
  if (a.kind != b.kind || a.boolean != b.boolean || a.string != b.string) return false;
  if (a.number != b.number && !(std::isnan(a.number) && std::isnan(b.number))) return false;
  // The loops below index b by the sizes of a, so unequal sizes have to be ruled out first.
  if (a.items.size() != b.items.size() || a.members.size() != b.members.size()) return false;
  for (std::size_t i = 0; i < a.items.size(); ++i)
    if (!Same(a.items[i], b.items[i])) return false;
  // Sorting pointers leaves both documents as they are and copies no member.
  std::vector<const lk::JsonMember*> am, bm;
  for (const auto& m : a.members) am.push_back(&m);
  for (const auto& m : b.members) bm.push_back(&m);
  auto byKey = [](const lk::JsonMember* x, const lk::JsonMember* y) { return x->key < y->key; };
  std::sort(am.begin(), am.end(), byKey);
  std::sort(bm.begin(), bm.end(), byKey);
  for (std::size_t i = 0; i < am.size(); ++i)
    if (am[i]->key != bm[i]->key || !Same(am[i]->value, bm[i]->value)) return false;
  return true;
}

TEST(JsonTest, AgreesWithTheReferenceReaderOnMangledDocuments) {
  const std::string seeds[] = {
      R"({"slots":[{"slotid":"x1a","adurl":"https://a.test/x?y=1","imgurl":"i/1.png"}],"n":-0.5e+3})",
      R"([true,false,null,0,-0,1.25E-2,"\u0041\n\"\\\/","é€😀",{"a":{"b":[[]]}}])",
      R"({"bikes":[{"name":"Bike","power":120.5,"gears":[-10,9,6]},{"a":1,"a":2}]})",
  };
  // A fixed seed gives the same documents on every run, so a failure can be repeated.
  std::mt19937 random(20270102);
  const char kBytes[] = "{}[],:\"\\ -+.eE0123456789tfnu\xc3\xa9\xff\x80\xed\xf0";
  int accepted = 0;
  for (int round = 0; round < 30000; ++round) {
    std::string text = seeds[static_cast<std::size_t>(round) % std::size(seeds)];
    const int edits = 1 + static_cast<int>(random() % 4);
    // The emptiness check keeps the remainder by text.size() from dividing by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      // sizeof counts the terminating zero of the literal; the - 1 keeps it from being drawn.
      const char byte = kBytes[random() % (sizeof kBytes - 1)];
      switch (random() % 3) {
        case 0: text[at] = byte; break;
        case 1: text.insert(at, 1, byte); break;
        default: text.erase(at, 1); break;
      }
    }
    std::string error;
    const std::optional<lk::JsonValue> ours = lk::ParseJson(text, error);
    // No callback, and no exceptions: a bad text comes back as a discarded value.
    const nlohmann::json theirs = nlohmann::json::parse(text, nullptr, false);
    // The engine's depth limit can't cause a disagreement here: a seed has at most 5 opening
    // brackets and 4 edits add at most 4, far below 32. As this is an ASSERT, a discarded value
    // never reaches FromReference.
    ASSERT_EQ(ours.has_value(), !theirs.is_discarded()) << text;
    if (ours) {
      ++accepted;
      ASSERT_TRUE(Same(*ours, FromReference(theirs))) << text;
    }
  }
  EXPECT_GT(accepted, 500);  // the stream is not all garbage
}

}  // namespace
