/*
 * Checks the serializer's exact text output in three groups: escaping in names, escaping in
 * strings or the switch to hex, and whole nested values. Each table row runs under a trace that
 * carries its label.
 */
#include "pdf/serializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tarvix::pdf {
namespace {

// One row of the table tests: a label for the trace, the raw bytes given, and the exact text
// expected back.
struct TextCase {
  const char* name;
  std::string input;
  const char* expected;
};

TEST(PdfAppendName, EscapesDelimitersAndNonPrintableBytes) {
  // A space, '#', each delimiter and each byte outside printable ASCII becomes '#' plus two
  // uppercase hex digits, so UTF-8 é (C3 A9) gives /#C3#A9; an empty name is a lone slash.
  const TextCase cases[] = {
      {"plain", "Type", "/Type"},
      {"space", "A B", "/A#20B"},
      {"number sign", "a#b", "/a#23b"},
      {"delimiters", "(x)/[y]", "/#28x#29#2F#5By#5D"},
      {"utf-8 bytes", "\xC3\xA9", "/#C3#A9"},
      {"empty", "", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    append_name(out, c.input);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(PdfAppendString, EscapesOrSwitchesToHex) {
  // Parentheses and backslash get a backslash, and LF and tab become \n and \t. A lone high byte
  // 0xE9 becomes octal \351 inside the literal, while the all-binary 00 01 02 FF comes out as a
  // hex string.
  const TextCase cases[] = {
      {"plain", "Hello", "(Hello)"},
      {"parentheses and backslash", "a(b)c\\", "(a\\(b\\)c\\\\)"},
      {"line feed and tab", "a\nb\tc", "(a\\nb\\tc)"},
      {"one high byte", std::string("caf\xE9 au lait"), "(caf\\351 au lait)"},
      {"binary", std::string("\x00\x01\x02\xFF", 4), "<000102FF>"},
      {"empty", "", "()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    append_string(out, c.input);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(PdfSerialize, WritesNestedValues) {
  Value page = Value::dictionary();
  page.set("Type", Value::name("Page"));
  page.set("MediaBox", Value::array({Value::integer(0), Value::integer(0), Value::real(595.276),
                                     Value::real(-0.0)}));
  page.set("Parent", Value::reference({2, 0}));
  page.set("Flag", Value::boolean(true));
  page.set("Nothing", Value());
  // The expected text has the keys in sorted order, not the order they were set. -0.0 prints as 0,
  // and a default-built Value prints as null.
  EXPECT_EQ(serialize(page),
            "<< /Flag true /MediaBox [0 0 595.276 0] /Nothing null /Parent 2 0 R /Type /Page >>");
  EXPECT_EQ(serialize(Value::array()), "[]");
  EXPECT_EQ(serialize(Value::dictionary()), "<< >>");
}

}  // namespace
}  // namespace tarvix::pdf
