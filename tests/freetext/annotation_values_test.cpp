/*
 * Table-driven tests of three value readers for free-text and form annotations: read_pdf_number,
 * parse_default_appearance and normalized_rotation. Each test walks a case array and compares each
 * result with its expected value. SCOPED_TRACE tags every check, so a failure names its case. The
 * cases fix which token shapes count as numbers, which defaults survive a bad appearance string,
 * and how any angle folds into one turn.
 */
#include "freetext/annotation_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace tarvix::freetext {
namespace {

// ---- Numbers and default appearances -------------------------------------------------------

TEST(FreeTextPdfNumber, OnlyPdfSyntaxAndFiniteValues) {
  // One token and the number it must read as, or nullopt where the token must be refused.
  struct Case {
    const char* name;
    std::string token;
    std::optional<double> expected;
  };
  // The last three cases bracket the range. Four hundred nines overflow a double. A 39-digit token
  // starting with 4 passes the PDF real limit and is refused. One starting with 34 reads as
  // exactly 3.4e38 and is kept. Exponent and hex-float forms are refused whatever their value.
  const Case cases[] = {
      {"integer", "12", 12},
      {"negative real", "-3.5", -3.5},
      {"leading point with sign", "+.5", 0.5},
      {"trailing point", "4.", 4},
      {"small negative", "-.002", -0.002},
      {"zero", "0", 0},
      {"leading zeros", "007.50", 7.5},
      {"nan", "nan", std::nullopt},
      {"NaN", "NaN", std::nullopt},
      {"inf", "inf", std::nullopt},
      {"negative infinity", "-Infinity", std::nullopt},
      {"exponent", "1e5", std::nullopt},
      {"hex float", "0x1p3", std::nullopt},
      {"empty", "", std::nullopt},
      {"sign only", "+", std::nullopt},
      {"point only", ".", std::nullopt},
      {"two points", "1.2.3", std::nullopt},
      {"two signs", "--1", std::nullopt},
      {"comma", "1,5", std::nullopt},
      {"overflows a double", std::string(400, '9'), std::nullopt},
      {"beyond the PDF real range", "400000000000000000000000000000000000000", std::nullopt},
      {"at the PDF real range", "340000000000000000000000000000000000000", 3.4e38},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_pdf_number(c.token), c.expected);
  }
}

TEST(FreeTextDefaultAppearance, SizeAndColourFromTheLastOperators) {
  // The expected size and colour are compared exactly, the colour as the operand text joined to
  // its operator.
  struct Case {
    const char* name;
    std::string da;
    double size;
    const char* color;
  };
  // Size 10 and colour "0 g" are what the empty string gives, so they act as defaults. A Tf whose
  // operand is zero, negative, non-finite or not in PDF syntax leaves the size at 10. A bare Tf
  // resets an earlier size. In "0 0 1 x rg 1 g" the unreadable x clears the pending operands, so
  // the later "1 g" stands alone and is kept.
  const Case cases[] = {
      {"zero size keeps the default", "/Helv 0 Tf 0 0 1 rg", 10, "0 0 1 rg"},
      {"gray", "/Helv 14 Tf 0.5 g", 14, "0.5 g"},
      {"too few operands", "1 0 rg", 10, "0 g"},
      {"cmyk", "/Helv 9 Tf 0 0 0 1 k", 9, "0 0 0 1 k"},
      {"operands as written", "/Helv 9 Tf +.50 1. 0 rg", 9, "+.50 1. 0 rg"},
      {"last size wins", "/Helv 12 Tf /F 9 Tf", 9, "0 g"},
      {"operator without operand unsets", "/Helv 12 Tf Tf", 10, "0 g"},
      {"every white space", "\t/Helv\r\n8\fTf", 8, "0 g"},
      {"negative size", "/Helv -5 Tf", 10, "0 g"},
      {"nan size", "/Helv nan Tf", 10, "0 g"},
      {"infinite size", "/Helv inf Tf", 10, "0 g"},
      {"exponent size", "/Helv 1e3 Tf", 10, "0 g"},
      {"hex float size", "/Helv 0x10 Tf", 10, "0 g"},
      {"huge size", "/Helv 99999999999999999999999999999999999999999 Tf", 10, "0 g"},
      {"nan colour", "/Helv 12 Tf nan 0 0 rg", 12, "0 g"},
      {"infinite gray", "/Helv 12 Tf inf g", 12, "0 g"},
      {"colour operands cleared by a failed colour", "0 0 1 x rg 1 g", 10, "1 g"},
      {"empty", "", 10, "0 g"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DefaultAppearance appearance = parse_default_appearance(c.da);
    EXPECT_EQ(appearance.size, c.size);
    EXPECT_EQ(appearance.color, c.color);
  }
}

TEST(FreeTextRotation, TruncatedAndWrappedIntoOneTurn) {
  struct Case {
    double value;
    int expected;
  };
  // Angles are truncated toward zero, then wrapped into 0 to 359. For example, 90.9 gives 90, -0.5
  // gives 0 rather than 359, -90 gives 270 and 450 gives 90. NaN and infinity give 0. The 1e300
  // case is expected to equal the int of fmod(1e300, 360).
  const Case cases[] = {{90, 90}, {90.9, 90}, {-90, 270}, {450, 90}, {-0.5, 0},
                        {359.99, 359}, {NAN, 0}, {INFINITY, 0}, {1e300, static_cast<int>(std::fmod(1e300, 360.0))}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(normalized_rotation(c.value), c.expected);
  }
}

}  // namespace
}  // namespace tarvix::freetext
