#include "pdf/serializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tarvix::pdf {
namespace {

struct NumberCase {
  const char* name;
  double input;
  const char* expected;
};

TEST(PdfFormatNumber, ShortestFixedFormWithoutNegativeZero) {
  const NumberCase cases[] = {
      {"zero", 0.0, "0"},
      {"negative zero", -0.0, "0"},
      {"integer", 100.0, "100"},
      {"half", 12.5, "12.5"},
      {"two decimals", 0.33, "0.33"},
      {"negative", -3.25, "-3.25"},
      {"tenth stays short", 0.1, "0.1"},
      {"large has no exponent", 1e20, "100000000000000000000"},
      {"small has no exponent", 1e-7, "0.0000001"},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), "0"},
      {"infinity", std::numeric_limits<double>::infinity(), "0"},
      {"minus infinity", -std::numeric_limits<double>::infinity(), "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_number(c.input), c.expected);
  }
}

TEST(PdfFormatRounded, HalfAwayFromZeroAtTwoDecimals) {
  const NumberCase cases[] = {
      {"tiny negative becomes zero", -0.004, "0"},
      {"half rounds up", 0.125, "0.13"},
      {"negative half rounds away", -0.125, "-0.13"},
      {"double just below the half", 1.005, "1"},
      {"whole number", 100.0, "100"},
      {"colour component", 208.0 / 255.0, "0.82"},
      {"keeps one decimal", 12.5, "12.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_rounded(c.input, 2), c.expected);
  }
  EXPECT_EQ(format_rounded(1e300, 2), format_number(1e300));
  EXPECT_EQ(format_rounded(1.23456, 3), "1.235");
  EXPECT_EQ(format_rounded(-1.00004, 4), "-1");
}

struct TextCase {
  const char* name;
  std::string input;
  const char* expected;
};

TEST(PdfAppendName, EscapesDelimitersAndNonPrintableBytes) {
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
  EXPECT_EQ(serialize(page),
            "<< /Flag true /MediaBox [0 0 595.276 0] /Nothing null /Parent 2 0 R /Type /Page >>");
  EXPECT_EQ(serialize(Value::array()), "[]");
  EXPECT_EQ(serialize(Value::dictionary()), "<< >>");
}

}  // namespace
}  // namespace tarvix::pdf
