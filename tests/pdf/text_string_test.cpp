/*
 * Checks the PDF text-string codec. ASCII is kept as it is, and other text becomes UTF-16BE behind
 * the FE FF mark, flagged for hex output. Decoding reads UTF-16BE, UTF-8 behind its mark, and one
 * byte per character, and a round trip must return the input.
 */
#include "pdf/text_string.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvix::pdf {
namespace {

TEST(PdfTextString, EncodesAsciiAsItIsAndTheRestAsUtf16) {
  struct Case {
    const char* name;
    const char* text;
    std::string bytes;
    bool hex;
  } cases[] = {
      {"ascii", "Signature2", "Signature2", false},
      {"accent", "é", std::string("\xFE\xFF\x00\xE9", 4), true},
      {"astral", "\U0001F600", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), true},
      {"control", "a\tb", std::string("\xFE\xFF\x00" "a\x00\t\x00" "b", 8), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TextString s = encode_text_string(c.text);
    EXPECT_EQ(s.bytes, c.bytes);
    EXPECT_EQ(s.hex, c.hex);
  }
}


TEST(PdfTextString, DecodesThreeEncodings) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  // Each malformed unit becomes U+FFFD (EF BF BD): an odd trailing byte, an unpaired high
  // surrogate, or a bad byte after the UTF-8 mark. Without a mark, E9 is read as é and returned as
  // C3 A9.
  const Case cases[] = {
      {"utf-16be", std::string("\xFE\xFF\x00\xE9\x00t\x00\xE9", 8), "\xC3\xA9t\xC3\xA9"},
      {"utf-16be surrogate pair", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80"},
      {"utf-16be odd last byte", std::string("\xFE\xFF\x00" "a\x00", 5), "a\xEF\xBF\xBD"},
      {"utf-16be lone surrogate", std::string("\xFE\xFF\xD8\x3D\x00" "a", 6), "\xEF\xBF\xBD" "a"},
      {"utf-8 mark", "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"utf-8 mark with a bad byte", "\xEF\xBB\xBF" "a\xFF", "a\xEF\xBF\xBD"},
      {"one byte per character", "caf\xE9", "caf\xC3\xA9"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_text_string(c.bytes), c.expected);
  }
}


TEST(PdfTextString, WhatIsEncodedDecodesBack) {
  // Covers the plain path, the UTF-16 path forced by é, by the tab and by a character outside the
  // BMP, and the empty string.
  for (const char* text : {"Signature1", "Champ é", "\xF0\x9F\x98\x80 x", "a\tb", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decode_text_string(encode_text_string(text).bytes), text);
  }
}

}  // namespace
}  // namespace tarvix::pdf
