/*
 * Tests that read_free_text turns a parsed JSON value into a FreeText record, accepting either an
 * object with named keys or a four-element array of page, rect, value and font. A table pairs each
 * JSON text with the record it should give, or with none when it must be refused. The loop parses
 * each case, reads it and compares every field. Finally read_free_texts is checked on a bare
 * object and an empty array.
 */
#include "freetext/free_text.h"

#include <gtest/gtest.h>

namespace tarvix::freetext {
namespace {

TEST(FreeTextRecord, ObjectAndArrayForms) {
  struct Case {
    const char* name;
    const char* json;
    std::optional<FreeText> expected;  // none: refused
  };
  const Case cases[] = {
      {"object", R"({"page": 2, "rect": [1, 2, 3.5, 4], "value": "a\nb", "font": "Liberation Serif"})",
       FreeText{2, {1, 2, 3.5, 4}, "a\nb", "Liberation Serif"}},
      {"object, null font and unknown keys", R"({"page": 0, "rect": [0, 0, 1, 1], "value": "", "font": null, "id": "x"})",
       FreeText{0, {0, 0, 1, 1}, "", std::nullopt}},
      {"object without font", R"({"page": 0, "rect": [0, 0, 1, 1], "value": "v"})",
       FreeText{0, {0, 0, 1, 1}, "v", std::nullopt}},
      {"array", R"([1, [4, 3, 2, 1], "v", "Liberation Sans"])", FreeText{1, {4, 3, 2, 1}, "v", "Liberation Sans"}},
      {"array with null font", R"([0, [0, 0, 1, 1], "v", null])", FreeText{0, {0, 0, 1, 1}, "v", std::nullopt}},
      {"array too short", R"([0, [0, 0, 1, 1], "v"])", std::nullopt},
      {"array with a bad rect", R"([0, [0, 0, 1], "v", null])", std::nullopt},
      {"array with a negative page", R"([-1, [0, 0, 1, 1], "v", null])", std::nullopt},
      {"three numbers", R"({"page": 0, "rect": [0, 0, 1], "value": "v"})", std::nullopt},
      {"text in the rect", R"({"page": 0, "rect": [0, 0, 1, "2"], "value": "v"})", std::nullopt},
      {"page beyond 32 bits", R"({"page": 4294967296, "rect": [0, 0, 1, 1], "value": "v"})", std::nullopt},
      {"font not text", R"({"page": 0, "rect": [0, 0, 1, 1], "value": "v", "font": 3})", std::nullopt},
      {"not a record", R"("text")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case string is valid JSON, so dereferencing parse_json is sound and any refusal comes
    // from read_free_text.
    auto read = read_free_text(*parse_json(c.json));
    // ASSERT ends the whole test on a mismatch, printing the reader's error, so the field checks
    // never touch a failed read.
    ASSERT_EQ(read.ok(), c.expected.has_value()) << (read.ok() ? "" : read.error());
    if (!c.expected) continue;
    EXPECT_EQ(read->page, c.expected->page);
    EXPECT_EQ(read->rect, c.expected->rect);
    EXPECT_EQ(read->value, c.expected->value);
    EXPECT_EQ(read->font, c.expected->font);
  }
  // A bare object is refused where a list is expected, while an empty array gives zero records.
  EXPECT_FALSE(read_free_texts(*parse_json(R"({"page": 0})")).ok());
  EXPECT_EQ(read_free_texts(*parse_json("[]"))->size(), 0u);
}

}  // namespace
}  // namespace tarvix::freetext
