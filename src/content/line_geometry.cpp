/*
 * Six-number affine matrix arithmetic that keeps non-finite values from escaping, for joining text
 * shows into lines and boxing them. multiply_matrices zeroes non-finite inputs and saturates
 * overflow. invert_matrix refuses singular or unrepresentable inverses, and local_point builds on
 * it. continues_line uses local_point to place a show in the line's start space, and
 * text_line_bounds maps font extents through the multiplied matrices, skipping non-finite corners.
 */
#include "content/line_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tarvix::content {

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

// An overflowed component is recomputed in extended precision and held at the largest double,
// so that a product of finite matrices is always finite.
double saturate(long double value) {
  // Opposite infinities can still meet where long double is no wider than double; their NaN sum
  // becomes 0.
  if (std::isnan(value)) return 0.0;
  return static_cast<double>(std::clamp<long double>(value, -kLargest, kLargest));
}

// x·p + y·q (+ r), in double as written; only when that overflows is the wider sum used.
double sum_of_products(double x, double p, double y, double q, double r = 0.0) {
  const double plain = x * p + y * q + r;
  if (std::isfinite(plain)) return plain;
  // Only an overflowing sum is recomputed, so every ordinary result is exactly the plain double
  // one.
  return saturate(static_cast<long double>(x) * p + static_cast<long double>(y) * q + r);
}

}  // namespace

bool Matrix::is_finite() const {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
         std::isfinite(f);
}

Matrix multiply_matrices(const Matrix& m_in, const Matrix& n_in) {
  const Matrix m{finite_or_zero(m_in.a), finite_or_zero(m_in.b), finite_or_zero(m_in.c),
                 finite_or_zero(m_in.d), finite_or_zero(m_in.e), finite_or_zero(m_in.f)};
  const Matrix n{finite_or_zero(n_in.a), finite_or_zero(n_in.b), finite_or_zero(n_in.c),
                 finite_or_zero(n_in.d), finite_or_zero(n_in.e), finite_or_zero(n_in.f)};
  // Row-vector convention: the translation is M's translation mapped by N's linear part plus N's
  // own. So translation(1, 0) times a scale by 2 gives e = 2.
  return {
      sum_of_products(m.a, n.a, m.b, n.c),
      sum_of_products(m.a, n.b, m.b, n.d),
      sum_of_products(m.c, n.a, m.d, n.c),
      sum_of_products(m.c, n.b, m.d, n.d),
      sum_of_products(m.e, n.a, m.f, n.c, n.e),
      sum_of_products(m.e, n.b, m.f, n.d, n.f),
  };
}

std::optional<Matrix> invert_matrix(const Matrix& m) {
  if (!m.is_finite()) return std::nullopt;
  const double det = m.a * m.d - m.b * m.c;
  // An overflowed determinant would make a zero "inverse"; such a matrix counts as singular too.
  if (!std::isfinite(det) || std::fabs(det) < kSingularDeterminant) return std::nullopt;
  // The inverse translation is the negated translation times the inverse linear part:
  // translation(3, 4) inverts to e = -3, f = -4.
  const Matrix inverse{
      m.d / det,
      -m.b / det,
      -m.c / det,
      m.a / det,
      -(m.e * m.d / det + m.f * (-m.c / det)),
      -(m.e * (-m.b / det) + m.f * m.a / det),
  };
  // Dividing by a determinant just above the threshold can still overflow.
  if (!inverse.is_finite()) return std::nullopt;
  return inverse;
}

std::optional<Point> local_point(const Matrix& m, double x, double y) {
  const std::optional<Matrix> inverse = invert_matrix(m);
  if (!inverse) return std::nullopt;
  const Point local{inverse->a * x + inverse->c * y + inverse->e, inverse->b * x + inverse->d * y + inverse->f};
  if (!std::isfinite(local.x) || !std::isfinite(local.y)) return std::nullopt;
  return local;
}

double local_x_of_point(const Matrix& m, double x, double y) {
  const std::optional<Point> local = local_point(m, x, y);
  return local ? local->x : 0.0;
}

bool same_linear_part(const Matrix& m, const Matrix& n) {
  constexpr double kTolerance = 1e-6;
  return std::fabs(m.a - n.a) < kTolerance && std::fabs(m.b - n.b) < kTolerance &&
         std::fabs(m.c - n.c) < kTolerance && std::fabs(m.d - n.d) < kTolerance;
}

double line_size(double font_size, const Matrix& text_matrix, const Matrix& ctm) {
  const Matrix p = multiply_matrices(text_matrix, ctm);
  // The length of the mapped vertical unit (c, d) scales the font size. With an identity text
  // matrix and a CTM scaling by 2, size 12 gives 24.
  double scale = std::sqrt(p.c * p.c + p.d * p.d);
  // Squaring large components can overflow even when their length is finite; hypot avoids that.
  if (!std::isfinite(scale)) scale = std::hypot(p.c, p.d);
  const double size = scale * font_size;
  return std::isfinite(size) ? size : 0.0;
}

std::optional<double> continues_line(const LineStart& line, const ShowContext& run, const Matrix& run_matrix) {
  const ShowContext& start = line.context;
  if (run.font_resource != start.font_resource) return std::nullopt;
  // Written as a negated <= so that a NaN size on either side refuses the join.
  if (!(std::fabs(start.size - run.size) <= 1e-6)) return std::nullopt;
  if (run.horizontal_scale != start.horizontal_scale || run.rise != start.rise ||
      run.render_mode != start.render_mode) {
    return std::nullopt;
  }
  if (run.colour_space_text != start.colour_space_text || run.colour_text != start.colour_text) return std::nullopt;
  if (!(run.ctm == start.ctm)) return std::nullopt;
  if (line.in_block) return std::nullopt;
  if (!same_linear_part(line.start_matrix, run_matrix)) return std::nullopt;
  const std::optional<Point> local = local_point(line.start_matrix, run_matrix.e, run_matrix.f);
  if (!local) return std::nullopt;  // a singular start never joins anything
  // The floor of 0.1 keeps a tolerance for a zero-size show.
  const double s = std::max(std::fabs(run.size), 0.1);
  const double dx = local->x - line.width;
  if (!std::isfinite(dx) || !std::isfinite(s)) return std::nullopt;
  // Gaps below one size join, and overlaps of up to 0.3 of it. At size 10, width 50 and a local
  // point (53, 0.5), dx is 3, |y| is 0.5 (under 1), and dx is above -3, so the show joins with dx
  // 3.
  if (dx < s && std::fabs(local->y) < 0.1 * s && dx > -0.3 * s) return dx;
  return std::nullopt;
}

bool needs_seam_space(double dx, double size, std::string_view line_text, std::string_view run_text) {
  // At size 10 a gap of 3 exceeds 2, so a space goes in unless either side already has one at the
  // seam.
  return dx > 0.2 * size && !line_text.ends_with(' ') && !run_text.starts_with(' ');
}

LineBox text_line_bounds(const Matrix& start_matrix, const Matrix& ctm, double width, double size, double rise,
                         const FontExtent& extent) {
  // Extents are in thousandths of an em: the defaults at size 10 and rise 0 give y0 = -2 and y1 =
  // 8.
  const double y0 = extent.descent / 1000.0 * size + rise;
  const double y1 = extent.ascent / 1000.0 * size + rise;
  const Matrix m = multiply_matrices(start_matrix, ctm);
  const std::array<Point, 4> corners{{{0, y0}, {width, y0}, {0, y1}, {width, y1}}};

  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  double left = kInfinity, bottom = kInfinity, right = -kInfinity, top = -kInfinity;
  for (const Point& corner : corners) {
    const double x = m.a * corner.x + m.c * corner.y + m.e;
    const double y = m.b * corner.x + m.d * corner.y + m.f;
    if (std::isfinite(x)) {
      left = std::min(left, x);
      right = std::max(right, x);
    }
    if (std::isfinite(y)) {
      bottom = std::min(bottom, y);
      top = std::max(top, y);
    }
  }
  LineBox box;
  // The x and y spans are settled separately: a span stays 0 only when no corner gave it a finite
  // coordinate.
  if (left <= right) {
    box.left = left;
    box.right = right;
  }
  if (bottom <= top) {
    box.bottom = bottom;
    box.top = top;
  }
  return box;
}

}  // namespace tarvix::content
