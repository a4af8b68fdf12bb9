// Geometry of text lines: six-number matrices, the test that joins a text show to the line before
// it, the space put at a visible seam, and a line's box and size. Nothing non-finite comes out.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvix::content {

// [a b c d e f]: a point (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Matrix identity() { return {}; }
  static Matrix translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  bool is_finite() const;
  friend bool operator==(const Matrix&, const Matrix&) = default;
};

struct Point {
  double x = 0;
  double y = 0;
};

// Below this |a·d − b·c| a matrix counts as singular.
inline constexpr double kSingularDeterminant = 1e-12;

// M × N: applies M first, then N. Finite inputs always give a finite product (a component that
// would overflow is held at the largest double); a non-finite component of an input reads as 0.
Matrix multiply_matrices(const Matrix& m, const Matrix& n);

// None when the matrix is singular, not finite, or its inverse is not representable.
std::optional<Matrix> invert_matrix(const Matrix& m);

// The point expressed in M's space (through M's inverse); none when M is not invertible or the
// result is not finite.
std::optional<Point> local_point(const Matrix& m, double x, double y);

// The x of the point in M's space; 0 when M is not invertible or the result is not finite.
double local_x_of_point(const Matrix& m, double x, double y);

// a, b, c, d agree within 1e-6 (the translation is not compared).
bool same_linear_part(const Matrix& m, const Matrix& n);

// The user-space size of text shown at Tf size `font_size` under the text matrix and CTM; 0 when
// that is not a finite number.
double line_size(double font_size, const Matrix& text_matrix, const Matrix& ctm);

// What decides whether two text shows may sit in one line: their text state and graphics context.
// Texts are borrowed from the caller.
struct ShowContext {
  std::string_view font_resource;
  double size = 0;
  double horizontal_scale = 1;
  double rise = 0;
  std::int64_t render_mode = 0;
  std::string_view colour_space_text;
  std::string_view colour_text;
  Matrix ctm;
};

// The line in progress, as the joining test sees it.
struct LineStart {
  ShowContext context;   // at the line's first show
  Matrix start_matrix;   // the text matrix when the first show began
  double width = 0;      // pen x after the last show, in start_matrix's space, unscaled text units
  bool in_block = false; // an edit block is never joined
};

// The gap dx between the line's end and a show starting with text matrix `run_matrix`, when the
// show continues the line; none when it starts a new one.
std::optional<double> continues_line(const LineStart& line, const ShowContext& run, const Matrix& run_matrix);

// Whether one space goes between the line's text and the run's text at a gap of dx.
bool needs_seam_space(double dx, double size, std::string_view line_text, std::string_view run_text);

// Vertical extent of a font in thousandths of an em; the defaults stand in for an unknown font.
struct FontExtent {
  double ascent = 800;
  double descent = -200;
};

struct LineBox {
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
  friend bool operator==(const LineBox&, const LineBox&) = default;
};

// The user-space bounding box of a line of `width` text units drawn from `start_matrix` under
// `ctm`, at Tf size `size` raised by `rise`. Corners that map to no finite point are passed
// over; when none does, the box is all 0.
LineBox text_line_bounds(const Matrix& start_matrix, const Matrix& ctm, double width, double size, double rise,
                         const FontExtent& extent);

}  // namespace tarvix::content
