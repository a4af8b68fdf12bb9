/*
 * Checks conversions between code points, UTF-16 units, UTF-8 and big-endian bytes, including how
 * each conversion repairs what it cannot represent. It also checks the hex digit helpers used to
 * write bytes and units as text. Each table pairs an input with its exact expected output, and
 * SCOPED_TRACE makes a failure name its case.
 */
#include "base/utf16.h"

#include <gtest/gtest.h>

#include <string>

#include "base/hex_digits.h"

namespace tarvix {
namespace {

TEST(Utf16, CodePointsToUnitsAndBack) {
  struct Case {
    const char* name;
    std::u32string characters;
    std::u16string units;
  };
  const Case cases[] = {
      {"ascii", U"Ab", u"Ab"},
      {"last unit of the basic plane", U"\uFFFD\uFFFF", u"\uFFFD\uFFFF"},
      {"first supplementary", U"\U00010000", std::u16string{0xD800, 0xDC00}},
      {"emoji", U"a\U0001F600", std::u16string{u'a', 0xD83D, 0xDE00}},
      {"last code point", U"\U0010FFFF", std::u16string{0xDBFF, 0xDFFF}},
      {"a surrogate code point is no character", std::u32string{0xD800}, u"\uFFFD"},
      {"past the last code point", std::u32string{0x110000}, u"\uFFFD"},
      {"empty", U"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Code points above U+FFFF become a high and low surrogate pair. A surrogate code point, or a
    // value past U+10FFFF, becomes a single U+FFFD unit rather than an error.
    EXPECT_EQ(utf16_of(c.characters), c.units);
  }
}

TEST(Utf16, Utf8RoundTripAndRepairs) {
  struct Case {
    const char* name;
    std::u16string units;
    std::string utf8;
  };
  const Case cases[] = {
      {"accents", u"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9"},
      {"pair", std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {"lone high surrogate", std::u16string{0xD83D, u'a'}, "\xEF\xBF\xBD" "a"},
      {"lone low surrogate", std::u16string{0xDE00}, "\xEF\xBF\xBD"},
      {"high surrogate last", std::u16string{u'a', 0xD83D}, "a\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A surrogate without its partner becomes the three-byte U+FFFD sequence, and the units after
    // it are still converted.
    EXPECT_EQ(utf8_of_utf16(c.units), c.utf8);
  }
  EXPECT_EQ(utf16_of_utf8("\xC3\xA9\xF0\x9F\x98\x80"), (std::u16string{0x00E9, 0xD83D, 0xDE00}));
  // The byte 0xFF cannot appear in UTF-8, so it becomes one U+FFFD unit between the two letters.
  EXPECT_EQ(utf16_of_utf8("a\xFF" "b"), u"a\uFFFDb");
}

TEST(Utf16, BigEndianBytes) {
  // Each pair of bytes is one unit with the high byte first, so 0x00 0x41 gives 0x0041.
  EXPECT_EQ(utf16_of_big_endian(std::string("\x00\x41\xD8\x3D\xDE\x00", 6)), (std::u16string{0x0041, 0xD83D, 0xDE00}));
  // An odd last byte is the high half of a last unit.
  EXPECT_EQ(utf16_of_big_endian(std::string("\x00\x41\x30", 3)), (std::u16string{0x0041, 0x3000}));
  EXPECT_EQ(utf16_of_big_endian(""), u"");
}

TEST(HexDigits, ValuesAndWriting) {
  struct Case {
    char c;
    int value;
  };
  const Case cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {'G', -1}, {' ', -1}, {'\0', -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.c));
    EXPECT_EQ(hex_value(c.c), c.value);
    // is_hex_digit must agree with hex_value, which returns -1 for anything outside 0-9, a-f and
    // A-F, the NUL character included.
    EXPECT_EQ(is_hex_digit(c.c), c.value >= 0);
  }
  std::string out;
  append_hex_byte(out, 0x0F);
  // Digits are upper case by default. Passing kLowerHexDigits switches to lower case, as the
  // expected "a0" shows.
  append_hex_byte(out, 0xA0, kLowerHexDigits);
  append_hex_unit(out, 0xD83D);
  // append_hex_unit writes four digits for a 16-bit unit, so the three calls give 2 + 2 + 4
  // characters.
  EXPECT_EQ(out, "0Fa0D83D");
}

}  // namespace
}  // namespace tarvix
