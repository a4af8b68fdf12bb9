/*
 * Tests for the geometry used to group text runs into lines. This covers the product and inverse
 * of affine matrices, which stay finite by saturating or zeroing, and mapping page points into a
 * line's local frame. It also covers a run's effective size and whether a run continues a line and
 * how far past its end. Finally it covers when a space is needed at a seam and a line's bounding
 * box. The last test feeds random extreme values to every function and requires finite results.
 */
#include "content/line_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace tarvix::content {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();

// Compares all six components within the tolerance, since products and inverses pick up rounding.
void expect_near(const Matrix& actual, const Matrix& expected, double tolerance = 1e-9) {
  EXPECT_NEAR(actual.a, expected.a, tolerance);
  EXPECT_NEAR(actual.b, expected.b, tolerance);
  EXPECT_NEAR(actual.c, expected.c, tolerance);
  EXPECT_NEAR(actual.d, expected.d, tolerance);
  EXPECT_NEAR(actual.e, expected.e, tolerance);
  EXPECT_NEAR(actual.f, expected.f, tolerance);
}

// Row-vector convention with m applied first. For the general case: a = 1·7 + 2·9 = 25, b = 1·8 +
// 2·10 = 28, e = 5·7 + 6·9 + 11 = 100, and f = 5·8 + 6·10 + 12 = 112.
TEST(LineGeometryTest, MultiplyAppliesTheLeftMatrixFirst) {
  struct Case {
    const char* name;
    Matrix m, n, expected;
  };
  const Case cases[] = {
      {"general", {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {25, 28, 57, 64, 100, 112}},
      {"identity on the left", Matrix::identity(), {2, 0, 0, 3, 4, 5}, {2, 0, 0, 3, 4, 5}},
      {"translate then scale", Matrix::translation(10, 20), {2, 0, 0, 3, 0, 0}, {2, 0, 0, 3, 20, 60}},
      {"scale then translate", {2, 0, 0, 3, 0, 0}, Matrix::translation(10, 20), {2, 0, 0, 3, 10, 20}},
      {"quarter turn twice", {0, 1, -1, 0, 0, 0}, {0, 1, -1, 0, 0, 0}, {-1, 0, 0, -1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(multiply_matrices(c.m, c.n), c.expected);
  }
}

TEST(LineGeometryTest, MultiplyNeverGivesNonFiniteNumbers) {
  // 1e300 · 1e300 overflows, so a saturates to the largest double. f = (−1e300)(1e300) + (−1e300)
  // saturates to −max.
  const Matrix huge{1e300, 0, 0, 1e300, 1e300, -1e300};
  const Matrix product = multiply_matrices(huge, huge);
  EXPECT_TRUE(product.is_finite());
  EXPECT_EQ(product.a, kMax);
  EXPECT_EQ(product.f, -kMax);

  // Overflowing terms of opposite sign would give inf − inf = NaN in plain doubles.
  const Matrix opposite = multiply_matrices({1e300, 1e300, 0, 1, 0, 0}, {1e300, 0, -1e300, 1, 0, 0});
  EXPECT_TRUE(opposite.is_finite());
  // The two overflowing terms of a cancel to 0 instead of becoming NaN.
  EXPECT_EQ(opposite.a, 0.0);

  // Non-finite entries are read as 0, so infinity and NaN drop out and only the translation 5, 6
  // survives.
  const Matrix poisoned = multiply_matrices({kInf, 0, 0, kNaN, 5, 6}, Matrix::identity());
  EXPECT_EQ(poisoned, (Matrix{0, 0, 0, 0, 5, 6}));
}

// A matrix is invertible only when every entry is finite and the determinant is finite with
// magnitude at least 1e-12; 1e-12 passes and 9e-13 fails. The inverse must also be finite. For
// {1e-12, 0, 0, 1, 1e300, 0}, the inverted translation is −1e300 / 1e-12 = −1e312, which
// overflows, so it is refused. Valid inverses must give the identity in both orders.
TEST(LineGeometryTest, InvertMatrix) {
  struct Case {
    const char* name;
    Matrix m;
    bool invertible;
  };
  const Case cases[] = {
      {"identity", Matrix::identity(), true},
      {"translation", Matrix::translation(72, 700), true},
      {"scaled and turned", {0, 2, -3, 0, 10, 20}, true},
      {"sheared", {1, 0.5, 0.25, 1, -4, 9}, true},
      {"determinant exactly at the bound", {1e-12, 0, 0, 1, 0, 0}, true},
      {"all zero linear part", {0, 0, 0, 0, 100, 200}, false},
      {"determinant below the bound", {9e-13, 0, 0, 1, 0, 0}, false},
      {"parallel rows", {1, 2, 2, 4, 0, 0}, false},
      {"infinite entry", {kInf, 0, 0, 1, 0, 0}, false},
      {"NaN entry", {1, 0, 0, 1, kNaN, 0}, false},
      {"determinant overflows", {1e200, 0, 0, 1e200, 0, 0}, false},
      {"inverse not representable", {1e-12, 0, 0, 1, 1e300, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Matrix> inverse = invert_matrix(c.m);
    ASSERT_EQ(inverse.has_value(), c.invertible);
    if (!inverse) continue;
    EXPECT_TRUE(inverse->is_finite());
    expect_near(multiply_matrices(c.m, *inverse), Matrix::identity());
    expect_near(multiply_matrices(*inverse, c.m), Matrix::identity());
  }
}

// The point is mapped through the inverse and its local x is returned, or 0 when the matrix is
// singular or the point is not finite. Under the quarter turn, page x = −y + 100 and page y = x +
// 100. So page (90, 130) is local (30, 10).
TEST(LineGeometryTest, LocalXOfPoint) {
  struct Case {
    const char* name;
    Matrix m;
    double x, y, expected;
  };
  const Case cases[] = {
      {"translation", Matrix::translation(10, 20), 15, 20, 5},
      {"scale", {2, 0, 0, 2, 0, 0}, 10, 0, 5},
      {"quarter turn: up the page is along the line", {0, 1, -1, 0, 100, 100}, 100, 130, 30},
      {"singular gives 0", {0, 0, 0, 0, 100, 200}, 150, 250, 0},
      {"non-finite point gives 0", Matrix::identity(), kInf, 0, 0},
      {"NaN point gives 0", Matrix::identity(), kNaN, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(local_x_of_point(c.m, c.x, c.y), c.expected);
  }
  const std::optional<Point> local = local_point({0, 1, -1, 0, 100, 100}, 90, 130);
  ASSERT_TRUE(local.has_value());
  EXPECT_DOUBLE_EQ(local->x, 30);
  EXPECT_DOUBLE_EQ(local->y, 10);
}

// Only a–d are compared, within a tolerance that lies between 5e-7 and 2e-6. NaN never matches,
// not even itself.
TEST(LineGeometryTest, SameLinearPartIgnoresTranslation) {
  EXPECT_TRUE(same_linear_part({1, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 50, -70}));
  EXPECT_TRUE(same_linear_part({1, 0, 0, 1, 0, 0}, {1 + 5e-7, -5e-7, 0, 1, 0, 0}));
  EXPECT_FALSE(same_linear_part({1, 0, 0, 1, 0, 0}, {1 + 2e-6, 0, 0, 1, 0, 0}));
  EXPECT_FALSE(same_linear_part({1, 0, 0, 1, 0, 0}, {1, 0, 0, 1.5, 0, 0}));
  EXPECT_FALSE(same_linear_part({kNaN, 0, 0, 1, 0, 0}, {kNaN, 0, 0, 1, 0, 0}));
}

// The size is the font size times the vertical scale of the text matrix combined with the CTM: {3,
// 0, 0, 2} gives 10 · 2 = 20, and 2 · 0.5 cancels back to 12. Rotation keeps the length. An
// overflowing product or a non-finite size gives 0.
TEST(LineGeometryTest, LineSize) {
  struct Case {
    const char* name;
    double font_size;
    Matrix text_matrix, ctm;
    double expected;
  };
  const Case cases[] = {
      {"plain", 12, Matrix::identity(), Matrix::identity(), 12},
      {"text matrix scale undone by CTM", 12, {2, 0, 0, 2, 0, 0}, {0.5, 0, 0, 0.5, 0, 0}, 12},
      {"size in the text matrix", 1, {9, 0, 0, 9, 72, 700}, Matrix::identity(), 9},
      {"rotated", 10, {0, 1, -1, 0, 0, 0}, Matrix::identity(), 10},
      {"vertical scale only counts", 10, {3, 0, 0, 2, 0, 0}, Matrix::identity(), 20},
      {"overflow gives 0", 10, {1e300, 0, 0, 1e300, 0, 0}, {1e300, 0, 0, 1e300, 0, 0}, 0},
      {"NaN size gives 0", kNaN, Matrix::identity(), Matrix::identity(), 0},
      {"infinite size gives 0", kInf, Matrix::identity(), Matrix::identity(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(line_size(c.font_size, c.text_matrix, c.ctm), c.expected);
  }
}

// A line in font F1 at size 10, begun at (100, 700), whose pen is 50 units along.
LineStart sample_line() {
  // The line starts at (100, 700) and is 50 units wide, so its end is at x = 150, and one em is 10
  // units.
  LineStart line;
  line.context.font_resource = "F1";
  line.context.size = 10;
  line.context.colour_text = "0 g";
  line.start_matrix = Matrix::translation(100, 700);
  line.width = 50;
  return line;
}

// A run continues the line when it starts between −0.3 and under 1.0 em past the line's end, and
// less than 0.1 em off the baseline. Font, size within 1e-6, rise, scale, render mode, colour,
// colour space, CTM and linear part must also match, and the line must not be in an edit block.
// The returned dx is the gap in units, so 0.25 em gives 2.5.
TEST(LineGeometryTest, ContinuesLine) {
  struct Case {
    const char* name;
    double em_right;  // where the run starts, in em after the line's end
    double em_up;
    // Alters the line, the run, or the run's matrix before the check; none alters nothing.
    void (*change)(LineStart& line, ShowContext& run, Matrix& run_matrix);
    bool continues;
  };
  const auto none = [](LineStart&, ShowContext&, Matrix&) {};
  const Case cases[] = {
      {"touching", 0, 0, none, true},
      {"0.05 em right", 0.05, 0, none, true},
      {"0.25 em right", 0.25, 0, none, true},
      {"0.99 em right", 0.99, 0, none, true},
      {"1.0 em right is a new line", 1.0, 0, none, false},
      {"0.29 em left", -0.29, 0, none, true},
      {"0.3 em left is a new line", -0.3, 0, none, false},
      {"next baseline", 0, -1.2, none, false},
      {"slightly off the baseline", 0, 0.09, none, true},
      {"0.1 em off the baseline", 0, 0.1, none, false},
      {"other font", 0, 0, [](LineStart&, ShowContext& r, Matrix&) { r.font_resource = "F2"; }, false},
      {"size within 1e-6", 0, 0, [](LineStart&, ShowContext& r, Matrix&) { r.size = 10 + 5e-7; }, true},
      {"other size", 0, 0, [](LineStart&, ShowContext& r, Matrix&) { r.size = 10.001; }, false},
      {"superscript rise", 0, 0, [](LineStart&, ShowContext& r, Matrix&) { r.rise = 3; }, false},
      {"horizontal scale", 0, 0, [](LineStart&, ShowContext& r, Matrix&) { r.horizontal_scale = 0.9; }, false},
      {"render mode", 0, 0, [](LineStart&, ShowContext& r, Matrix&) { r.render_mode = 3; }, false},
      {"colour", 0, 0, [](LineStart&, ShowContext& r, Matrix&) { r.colour_text = "1 0 0 rg"; }, false},
      {"colour space", 0, 0, [](LineStart&, ShowContext& r, Matrix&) { r.colour_space_text = "/CS0 cs"; }, false},
      {"other CTM", 0, 0, [](LineStart&, ShowContext& r, Matrix&) { r.ctm = Matrix::translation(0, 1); }, false},
      {"edit block", 0, 0, [](LineStart& l, ShowContext&, Matrix&) { l.in_block = true; }, false},
      {"other linear part", 0, 0, [](LineStart&, ShowContext&, Matrix& m) { m.a = 1.5; }, false},
      {"NaN size", 0, 0,
       [](LineStart& l, ShowContext& r, Matrix&) {
         l.context.size = kNaN;
         r.size = kNaN;
       },
       false},
      {"infinite width", 0, 0, [](LineStart& l, ShowContext&, Matrix&) { l.width = kInf; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineStart line = sample_line();
    ShowContext run = line.context;
    // Places the run em_right ems past the line's end at x = 150 and em_up ems above the baseline
    // at 700.
    Matrix run_matrix = Matrix::translation(100 + 50 + c.em_right * 10, 700 + c.em_up * 10);
    c.change(line, run, run_matrix);
    const std::optional<double> dx = continues_line(line, run, run_matrix);
    EXPECT_EQ(dx.has_value(), c.continues);
    if (dx) {
      EXPECT_NEAR(*dx, c.em_right * 10, 1e-9);
    }
  }
}

// With a zero or tiny size, the em-based tolerances no longer apply. A gap of 0.09 units still
// joins, 0.12 does not, and a 0.02 step off the baseline does not.
TEST(LineGeometryTest, TinySizesJoinOnlyWithinATenthOfAUnit) {
  for (const double size : {0.0, 0.05, -0.05}) {
    SCOPED_TRACE(size);
    LineStart line = sample_line();
    line.context.size = size;
    ShowContext run = line.context;
    EXPECT_TRUE(continues_line(line, run, Matrix::translation(150.09, 700)).has_value());
    EXPECT_FALSE(continues_line(line, run, Matrix::translation(150.12, 700)).has_value());
    EXPECT_FALSE(continues_line(line, run, Matrix::translation(150, 700.02)).has_value());
  }
}

// The start matrix turns the baseline to run up the page, so the gap is measured along y. A run 52
// units up is 2 past the 50-unit line, while 52 units to the right is off that baseline.
TEST(LineGeometryTest, RotatedTextJoinsAlongItsOwnBaseline) {
  LineStart line = sample_line();
  line.start_matrix = {0, 1, -1, 0, 300, 100};  // text running up the page
  const ShowContext run = line.context;
  // 52 units up the page from the start is 2 units past the line's end.
  const std::optional<double> dx = continues_line(line, run, {0, 1, -1, 0, 300, 152});
  ASSERT_TRUE(dx.has_value());
  EXPECT_NEAR(*dx, 2, 1e-9);
  // 52 units to the right is off the rotated baseline.
  EXPECT_FALSE(continues_line(line, run, {0, 1, -1, 0, 352, 100}).has_value());
}

// A singular start matrix has no inverse, so no run continues it, not even one at the identical
// matrix.
TEST(LineGeometryTest, SingularStartIsNeverContinued) {
  LineStart line = sample_line();
  line.start_matrix = {0, 0, 0, 0, 100, 700};
  line.width = 0;
  EXPECT_FALSE(continues_line(line, line.context, {0, 0, 0, 0, 100, 700}).has_value());
}

// A space is needed when the gap exceeds 0.2 em and neither side has a space at the seam. For size
// 10, 2.5 passes and exactly 2 does not. With size −10 the bound is −2, so a gap of 0 passes. A
// NaN gap never gets a space.
TEST(LineGeometryTest, SeamSpace) {
  struct Case {
    const char* name;
    double dx, size;
    const char* line_text;
    const char* run_text;
    bool space;
  };
  const Case cases[] = {
      {"visible gap", 2.5, 10, "Hello", "World", true},
      {"small gap", 0.5, 10, "Hello", "World", false},
      {"exactly 0.2 em", 2, 10, "Hello", "World", false},
      {"line ends with a space", 2.5, 10, "Hello ", "World", false},
      {"run begins with a space", 2.5, 10, "Hello", " World", false},
      {"empty line text gets the space", 5, 10, "", "World", true},
      {"negative size uses the signed size", 0, -10, "a", "b", true},
      {"NaN gap", kNaN, 10, "a", "b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(needs_seam_space(c.dx, c.size, c.line_text, c.run_text), c.space);
  }
}

// The default extent spans 0.2 em below the baseline to 0.8 em above it, so size 10 gives −2 to 8.
// FontExtent is in thousandths: 900 and −300 at size 20 give 18 and −6. Rise lifts the box. The
// CTM doubles the box and shifts it by 10, giving 6 to 26 and a right edge of 210. Corners at
// infinity are left out, and a box with no finite corner becomes zeros.
TEST(LineGeometryTest, TextLineBounds) {
  struct Case {
    const char* name;
    Matrix start, ctm;
    double width, size, rise;
    FontExtent extent;
    LineBox expected;
  };
  const Case cases[] = {
      {"plain", Matrix::identity(), Matrix::identity(), 100, 10, 0, {}, {0, -2, 100, 8}},
      {"placed", Matrix::translation(72, 700), Matrix::identity(), 100, 10, 0, {}, {72, 698, 172, 708}},
      {"raised", Matrix::translation(72, 700), Matrix::identity(), 100, 10, 3, {}, {72, 701, 172, 711}},
      {"font extent", Matrix::identity(), Matrix::identity(), 50, 20, 0, {900, -300}, {0, -6, 50, 18}},
      {"through the CTM", Matrix::identity(), {2, 0, 0, 2, 10, 10}, 100, 10, 0, {}, {10, 6, 210, 26}},
      {"quarter turn", {0, 1, -1, 0, 300, 100}, Matrix::identity(), 100, 10, 0, {}, {292, 100, 302, 200}},
      {"infinite width passes over its corners", Matrix::translation(5, 5), Matrix::identity(), kInf, 10, 0, {},
       {5, 3, 5, 13}},
      {"nothing finite gives zeros", Matrix::translation(5, 5), Matrix::identity(), 100, kNaN, 0, {},
       {0, 0, 0, 0}},
      {"NaN in the start matrix reads as 0", {1, 0, kNaN, 1, 0, 0}, Matrix::identity(), 100, 10, 0, {},
       {0, -2, 100, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineBox box = text_line_bounds(c.start, c.ctm, c.width, c.size, c.rise, c.extent);
    EXPECT_NEAR(box.left, c.expected.left, 1e-9);
    EXPECT_NEAR(box.bottom, c.expected.bottom, 1e-9);
    EXPECT_NEAR(box.right, c.expected.right, 1e-9);
    EXPECT_NEAR(box.top, c.expected.top, 1e-9);
  }
}

// Whatever numbers the content declares, nothing non-finite leaves these functions.
TEST(LineGeometryTest, ExtremeInputsNeverGiveNonFiniteOutputs) {
  // The pool mixes ordinary values, extremes near the double's range, 1e-12 at the inverse bound,
  // and infinities and NaN. The seed is fixed so a failure repeats.
  const double pool[] = {0, 1, -1, 0.5, 1e-300, -1e-300, 1e300, -1e300, kMax, -kMax, kInf, -kInf, kNaN, 1e-12, 72};
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pool) - 1);
  const auto any = [&] { return pool[pick(random)]; };
  const auto any_matrix = [&] { return Matrix{any(), any(), any(), any(), any(), any()}; };
  for (int round = 0; round < 20000; ++round) {
    const Matrix m = any_matrix();
    const Matrix n = any_matrix();
    ASSERT_TRUE(multiply_matrices(m, n).is_finite());
    if (const auto inverse = invert_matrix(m)) {
      ASSERT_TRUE(inverse->is_finite());
    }
    ASSERT_TRUE(std::isfinite(local_x_of_point(m, any(), any())));
    ASSERT_TRUE(std::isfinite(line_size(any(), m, n)));
    const LineBox box = text_line_bounds(m, n, any(), any(), any(), {any(), any()});
    ASSERT_TRUE(std::isfinite(box.left) && std::isfinite(box.bottom) && std::isfinite(box.right) &&
                std::isfinite(box.top));
    // The run copies the line's context, so only the random matrices, width and size decide
    // whether continues_line returns a gap, and any gap must be finite.
    LineStart line;
    line.start_matrix = m;
    line.width = any();
    line.context.size = any();
    ShowContext run = line.context;
    if (const auto dx = continues_line(line, run, n)) {
      ASSERT_TRUE(std::isfinite(*dx));
    }
  }
}

}  // namespace
}  // namespace tarvix::content
