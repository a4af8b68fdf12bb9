/*
 * Tests the UTF-8 helpers: validity checking, repair, and decoding and encoding of code points.
 */
#include "lib/utf8.h"

#include <gtest/gtest.h>

namespace tarvix {
namespace {

TEST(Utf8, ValidityAndRepair) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::string repaired;
  };
  // The UTF-8 encoding of U+FFFD, the replacement character used in repair.
  const std::string fffd = "\xEF\xBF\xBD";
  // Repair replaces each byte that cannot start or continue a valid sequence with one U+FFFD, as
  // the overlong, surrogate and out-of-range cases show. A valid prefix that is cut short, by the
  // end or by ASCII, becomes a single U+FFFD.
  const Case cases[] = {
      {"ascii", "abc", true, "abc"},
      {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"stray continuation", "a\x80z", false, "a" + fffd + "z"},
      {"overlong slash", "\xC0\xAF", false, fffd + fffd},
      {"overlong three", "\xE0\x80\xAF", false, fffd + fffd + fffd},
      {"surrogate", "\xED\xA0\x80", false, fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
      {"truncated at end is one subpart", "x\xE2\x82", false, "x" + fffd},
      {"cut by ascii", "\xF0\x9F" "a", false, fffd + "a"},
      {"NUL is valid", std::string("a\0b", 3), true, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(valid_utf8(c.bytes), c.repaired);
    // Whatever the input, the repaired text must itself be valid.
    EXPECT_TRUE(is_valid_utf8(valid_utf8(c.bytes)));
  }
}

TEST(Utf8, DecodeAndAppendRoundTrip) {
  const std::u32string codes{U'a', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'};
  std::string text;
  for (char32_t code : codes) append_utf8(text, code);
  EXPECT_EQ(decode_utf8(text), codes);
  std::string bad;
  // A surrogate and a value past U+10FFFF are appended, and each must decode to one replacement
  // character.
  append_utf8(bad, 0xD800);
  append_utf8(bad, 0x110000);
  EXPECT_EQ(decode_utf8(bad), (std::u32string{kReplacementCharacter, kReplacementCharacter}));
}

}  // namespace
}  // namespace tarvix
