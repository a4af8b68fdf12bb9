/*
 * Checks the lexical helpers that the PDF reader and writer share: the class of every byte value,
 * three number formatters and zero-padded integers. format_number gives the shortest fixed
 * decimal, format_rounded rounds half away from zero and then drops trailing zeros, and
 * format_fixed keeps exactly the decimals it is given. format_number and format_fixed turn NaN and
 * infinities into zero, and none of the three prints a negative zero. One test draws 200000 seeded
 * random values and compares format_rounded with std::round followed by std::to_chars.
 */
#include "pdf/lexical.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace tarvix::pdf {
namespace {

// Every byte against the lists of white space and delimiters of the file format: the scanners of
// files, of page content and the writer of names all read these classes.
TEST(PdfByteClasses, EveryByteHasTheClassTheFormatGivesIt) {
  // The length 6 is needed because the list starts with a NUL: built from the literal alone, the
  // string would be empty and byte 0 would count as regular.
  const std::string white = std::string("\0\t\n\f\r ", 6);
  const std::string delimiters = "()<>[]{}/%";
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<unsigned char>(value);
    const ByteClass expected = white.find(static_cast<char>(byte)) != std::string::npos ? ByteClass::WhiteSpace
                               : delimiters.find(static_cast<char>(byte)) != std::string::npos ? ByteClass::Delimiter
                                                                                                 : ByteClass::Regular;
    SCOPED_TRACE(value);
    EXPECT_EQ(byte_class(byte), expected);
    EXPECT_EQ(is_white_space(byte), expected == ByteClass::WhiteSpace);
    EXPECT_EQ(is_delimiter(byte), expected == ByteClass::Delimiter);
    EXPECT_EQ(is_regular(byte), expected == ByteClass::Regular);
    // The char overload must agree with the byte overload for bytes above 127, where a signed char
    // holds a negative value.
    EXPECT_EQ(is_regular(static_cast<char>(byte)), is_regular(byte)) << "a char reads as its byte";
  }
  // Vertical tab, DEL and bytes above 127 are regular: they belong to words.
  EXPECT_TRUE(is_regular('\v'));
  EXPECT_TRUE(is_regular(static_cast<unsigned char>(0x7f)));
  EXPECT_TRUE(is_regular(static_cast<char>(0xe9)));
}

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
  // At 1e300 the rounded form must equal the shortest form, so very large values still print in
  // full without an exponent.
  EXPECT_EQ(format_rounded(1e300, 2), format_number(1e300));
  EXPECT_EQ(format_rounded(1.23456, 3), "1.235");
  // -1.00004 rounds to -1.0000, and the trailing zeros and the point are dropped, which leaves -1.
  EXPECT_EQ(format_rounded(-1.00004, 4), "-1");
}

TEST(NumberFormat, OtherPrecisions) {
  struct Case {
    const char* name;
    double input;
    int decimals;
    const char* expected;
  };
  const Case cases[] = {
      {"two decimals half up", 1.005, 2, "1"},  // 1.005 is just below the half in binary
      {"two decimals exact half", 0.125, 2, "0.13"},
      {"four decimals", 0.70710678, 4, "0.7071"},
      {"four decimals negative half", -0.00005, 4, "-0.0001"},
      {"four decimals negative zero", -0.00004, 4, "0"},
      {"no decimals", 2.5, 0, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_rounded(c.input, c.decimals), c.expected);
  }
}

// Fixed-width numbers (appearance streams whose bytes keep their widths): every decimal kept,
// half away from zero, no exponent, never a negative zero.
TEST(NumberFormat, FixedKeepsEveryDecimal) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {{199.2, 2, "199.20"}, {0.125, 2, "0.13"}, {-0.001, 2, "0.00"}, {-2.5, 2, "-2.50"},
               {1e20, 2, "100000000000000000000.00"}, {NAN, 2, "0.00"}, {-INFINITY, 2, "0.00"},
               {0.70716, 4, "0.7072"}, {0.125, 1, "0.1"}, {2.5, 0, "3"}, {-0.4, 0, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_fixed(c.value, c.decimals), c.text);
  }
}

TEST(NumberFormat, AgreesWithTheShortestFormOfTheRoundedDouble) {
  // A fixed seed makes every run draw the same values, so any failure repeats.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  // Each call advances the 64-bit state with three shift-and-xor steps and returns the new state.
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 200000; ++i) {
    const int decimals = static_cast<int>(next() % 5);
    const double magnitude = std::pow(10.0, static_cast<double>(next() % 16) - 3);
    // The value is a multiple of one millionth between -1 and 1, scaled by a power of ten from
    // 10^-3 to 10^12. The number of decimals, 0 to 4, is drawn just before it.
    const double v = (static_cast<double>(next() % 2000001) / 1000000.0 - 1.0) * magnitude;
    const double scale = std::pow(10.0, decimals);
    // Worked example: v = 0.125 at 2 decimals gives 12.5, which std::round takes away from zero to
    // 13, so r = 0.13.
    const double r = std::round(v * scale) / scale;
    char buffer[400];
    std::string expected = "0";
    // Any value that rounds to zero, negative zero included, expects plain 0, so only nonzero
    // results go through to_chars.
    if (r != 0) {
      // Fixed format with no precision gives the shortest digits that read back as r, and never an
      // exponent.
      const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, r, std::chars_format::fixed);
      ASSERT_EQ(ec, std::errc{});
      expected.assign(buffer, end);
    }
    ASSERT_EQ(format_rounded(v, decimals), expected) << v << " at " << decimals << " decimals";
  }
}

TEST(PdfFormatNumber, ShortestDecimalOfLineRewrites) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{1, "1"}, {0.5, "0.5"}, {-2.25, "-2.25"}, {-0.0, "0"}, {1e21, "1000000000000000000000"},
                        {1e-7, "0.0000001"}, {0.1, "0.1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_number(c.value), c.text);
  }
}

// The fields of a cross-reference table's entries: ten digits of offset, five of generation, zeros
// in front; a wider number is written whole rather than cut into another offset.
TEST(PdfPaddedInteger, ZerosInFrontUpToTheWidthNeverCut) {
  struct Case {
    std::uint64_t value;
    int width;
    const char* text;
  };
  // A value wider than the width, such as 10000000000 at width 10, keeps all eleven digits. Width
  // 0 adds no zeros.
  const Case cases[] = {
      {0, 10, "0000000000"},
      {17, 10, "0000000017"},
      {9999999999ull, 10, "9999999999"},
      {10000000000ull, 10, "10000000000"},
      {std::numeric_limits<std::uint64_t>::max(), 10, "18446744073709551615"},
      {0, 5, "00000"},
      {65535, 5, "65535"},
      {7, 0, "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting with x checks that the digits are appended after the existing text and that nothing
    // is cleared.
    std::string out = "x";
    append_padded_integer(out, c.value, c.width);
    EXPECT_EQ(out, std::string("x") + c.text) << "appended after what the text held";
  }
}

}  // namespace
}  // namespace tarvix::pdf
