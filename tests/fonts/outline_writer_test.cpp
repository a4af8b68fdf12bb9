/*
 * Checks the number and path writers against literal expected text. Numbers get three decimals,
 * rounded half away from zero, in their shortest form, and matrices get four decimals. Outline
 * segments become m, l, c, h and fill operators, with points scaled, then offset, and appended to
 * the caller's string.
 */
#include "fonts/outline_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvix::fonts {
namespace {

TEST(NumberFormat, ThreeDecimalsHalfAwayFromZeroShortestForm) {
  struct Case {
    const char* name;
    double input;
    const char* expected;
  };
  // Negative values that round to zero print as "0", never "-0", and NaN and infinity are written
  // as 0.
  const Case cases[] = {
      {"integer has no decimal point", 100, "100"},
      {"zero", 0, "0"},
      {"negative zero", -0.0, "0"},
      {"tiny positive rounds to zero", 0.0004, "0"},
      {"tiny negative rounds to zero, not -0", -0.0004, "0"},
      {"half rounds up", 2.0625, "2.063"},
      {"negative half rounds away from zero", -2.0625, "-2.063"},
      {"half of the last place", 0.0005, "0.001"},
      {"trailing zeros dropped", 12.5, "12.5"},
      {"smallest step", 0.001, "0.001"},
      {"negative", -3.25, "-3.25"},
      {"rounding carries", 9.9996, "10"},
      {"large value without exponent", 12345678.25, "12345678.25"},
      {"very large value without exponent", 1e20, "100000000000000000000"},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), "0"},
      {"infinity", std::numeric_limits<double>::infinity(), "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_number_3dp(c.input), c.expected);
  }
}

TEST(MatrixFormat, SixNumbersEachFollowedByASpace) {
  std::string out = "q ";
  // 0.99995 sits at a half in the fourth decimal and rounds to 1; -12.34567 becomes -12.3457.
  write_matrix_4dp({1, -0.0, 0.00004, 0.99995, -12.34567, 700}, out);
  EXPECT_EQ(out, "q 1 0 0 1 -12.3457 700 ");
}

TEST(OutlinePath, EachSegmentKindWritesItsOperator) {
  const std::vector<OutlineSegment> segments = {
      {SegmentKind::Move, FillRule::Winding, 1, 2},
      {SegmentKind::Line, FillRule::Winding, 3.0004, -0.0004},
      {SegmentKind::Cubic, FillRule::Winding, 1, 1, 2, 2, 2.0625, -2.0625},
      {SegmentKind::Close},
      {SegmentKind::Fill, FillRule::Winding},
      {SegmentKind::Move, FillRule::Winding, 0, 0},
      {SegmentKind::Line, FillRule::Winding, 1, 0},
      {SegmentKind::Fill, FillRule::Alternate},
  };
  std::string out;
  write_outline_path(segments, out, 0, 0, 1);
  // The second figure was left open: no "h" before its fill.
  EXPECT_EQ(out,
            "1 2 m\n3 0 l\n1 1 2 2 2.063 -2.063 c\nh\nf\n"
            "0 0 m\n1 0 l\nf*\n");
}

TEST(OutlinePath, PointsAreScaledThenOffset) {
  const std::vector<OutlineSegment> segments = {{SegmentKind::Move, FillRule::Winding, 1.5, -2},
                                                {SegmentKind::Line, FillRule::Winding, 0, 0}};
  std::string out = "BT ";
  write_outline_path(segments, out, 10, 20.25, 2);
  // Each point is multiplied by the scale and then offset: 1.5 × 2 + 10 = 13 and -2 × 2 + 20.25 =
  // 16.25. The existing "BT " stays in front.
  EXPECT_EQ(out, "BT 13 16.25 m\n10 20.25 l\n");
}

TEST(OutlinePath, NothingWrittenForNoSegments) {
  std::string out;
  write_outline_path({}, out, 1, 1, 1);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace tarvix::fonts
