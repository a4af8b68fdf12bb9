/*
 * Checks that `read_decimal` accepts only plain decimal text: a sign, digits and one point, with
 * no exponent, hex, comma, spaces or words. Out-of-range values are not refused. The second test
 * checks that `fixed_decimals` and `read_decimal` give the same text when run under a French
 * locale as under C.
 */
#include "base/decimal_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "support/french_locale.h"

namespace tarvix {
namespace {

// Range is not checked: "1" with 400 zeros reads as infinity, and a 1 after 400 zeros past the
// point underflows to 0.
TEST(ReadDecimal, PdfNumberSyntaxOnly) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::string text;
    std::optional<double> expected;
  } cases[] = {
      {"integer", "12", 12},
      {"real", "595.28", 595.28},
      {"leading point", "-.5", -0.5},
      {"trailing point", "+4.", 4},
      {"negative zero", "-0.0", 0},
      {"many digits", "0.333333333333333333333", 0.333333333333333333333},
      {"past a double's range", "1" + std::string(400, '0'), kInfinity},
      {"below a double's range", "0." + std::string(400, '0') + "1", 0},
      {"empty", "", std::nullopt},
      {"sign alone", "-", std::nullopt},
      {"point alone", ".", std::nullopt},
      {"two points", "1.2.3", std::nullopt},
      {"comma", "595,28", std::nullopt},
      {"exponent", "1e5", std::nullopt},
      {"hex float", "0x1p3", std::nullopt},
      {"words", "nan", std::nullopt},
      {"space", " 1", std::nullopt},
      {"two signs", "--1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_decimal(c.text), c.expected);
  }
}

TEST(DecimalText, TheSameDigitsUnderAFrenchLocale) {
  // The same lambda's result under the C locale and under a French one, compared below.
  const auto [in_c, in_french] = testing::made_in_c_and_french([] {
    const std::optional<double> read = read_decimal("841.89");
    // 179.2 with two decimals is "179.20", and -0.125 with one is "-0.1". A locale's comma
    // separator would show as "179,20".
    return fixed_decimals(179.2, 2) + " " + fixed_decimals(-0.125, 1) + " " + (read ? fixed_decimals(*read, 2) : "none");
  });
  EXPECT_EQ(in_c, "179.20 -0.1 841.89");
  EXPECT_EQ(in_french, in_c);
}

}  // namespace
}  // namespace tarvix
