/*
 * Checks UTF-8 validation and repair, the code point round trip through append_utf8 and
 * decode_utf8, and escaped_text. escaped_text turns arbitrary bytes into one line of valid UTF-8
 * that still tells different inputs apart. Each case is checked both for its exact output and for
 * the property that output must keep, such as being valid after repair.
 */
#include "base/utf8.h"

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
  const std::string fffd = "\xEF\xBF\xBD";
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
    // Repair writes one U+FFFD per invalid piece. Each byte of an overlong, surrogate or too-large
    // form gets its own U+FFFD, while a valid start cut short, as in "truncated at end" or "cut by
    // ascii", becomes a single U+FFFD.
    EXPECT_EQ(valid_utf8(c.bytes), c.repaired);
    // Whatever the input, the repaired text must pass validation itself.
    EXPECT_TRUE(is_valid_utf8(valid_utf8(c.bytes)));
  }
}

TEST(Utf8, DecodeAndAppendRoundTrip) {
  const std::u32string codes{U'a', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'};
  std::string text;
  for (char32_t code : codes) append_utf8(text, code);
  EXPECT_EQ(decode_utf8(text), codes);
  std::string bad;
  // Neither a surrogate nor 0x110000 survives the round trip: decoding yields one replacement
  // character for each.
  append_utf8(bad, 0xD800);
  append_utf8(bad, 0x110000);
  EXPECT_EQ(decode_utf8(bad), (std::u32string{kReplacementCharacter, kReplacementCharacter}));
}

TEST(Utf8, EscapedTextIsOneValidLineThatKeepsTheBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string escaped;
  };
  const Case cases[] = {
      {"plain French text stays", "ouvert : /tmp/été.pdf", "ouvert : /tmp/été.pdf"},
      {"line feed", "a.pdf\nfaux : ligne", "a.pdf\\nfaux : ligne"},
      {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
      {"other C0 controls, NUL and DEL", std::string("\x01\x1B[2J\0\x7F", 7), "\\x01\\x1B[2J\\x00\\x7F"},
      {"a backslash is doubled, so a typed backslash-n differs from a line feed", "a\\nb", "a\\\\nb"},
      {"Latin-1 bytes keep their values", "in\xE9t\xE9.pdf", "in\\xE9t\\xE9.pdf"},
      {"each byte of a cut sequence", "x\xE2\x82", "x\\xE2\\x82"},
      {"C1 control NEL", "a\xC2\x85" "b", "a\\u0085b"},
      {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\u2028b\\u2029"},
      {"other characters above U+0080 stay", "\xC2\xA0\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC2\xA0\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string escaped = escaped_text(c.bytes);
    EXPECT_EQ(escaped, c.escaped);
    EXPECT_TRUE(is_valid_utf8(escaped));
    // Whatever the input, the escaped text may hold no line feed, carriage return or NUL.
    EXPECT_EQ(escaped.find_first_of(std::string("\n\r\0", 3)), std::string::npos);
  }
  // Different bytes never read the same once escaped.
  EXPECT_NE(escaped_text("\xE9"), escaped_text("\xC3\xA9"));
  // Because the backslash itself is doubled, a real line feed (escaped as \n) stays apart from a
  // typed backslash-n (which becomes \\n).
  EXPECT_NE(escaped_text("a\n"), escaped_text("a\\n"));
  EXPECT_NE(escaped_text("\x85"), escaped_text("\xC2\x85"));
}

}  // namespace
}  // namespace tarvix
