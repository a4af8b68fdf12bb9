/*
 * Turns outline segments into PDF path text. Each point is scaled by s, shifted by (dx, dy) and
 * printed to three decimals with a trailing space, and then its operator follows on a line of its
 * own. Matrices are printed to four decimals. Every number goes through pdf's rounding helpers, so
 * all outline writers print alike.
 */
#include "fonts/outline_writer.h"

#include <algorithm>

#include "pdf/lexical.h"

namespace tarvix::fonts {

namespace {

// The number and the space that ends it.
void append_number_and_space(std::string& out, double v, int decimals) {
  pdf::append_rounded(out, v, decimals);
  out += ' ';
}

void append_point(std::string& out, double x, double y, double dx, double dy, double s) {
  append_number_and_space(out, x * s + dx, 3);
  append_number_and_space(out, y * s + dy, 3);
}

}  // namespace

std::string write_number_3dp(double v) { return pdf::format_rounded(v, 3); }

void write_matrix_4dp(const std::array<double, 6>& m, std::string& out) {
  for (double v : m) append_number_and_space(out, v, 4);
}

void write_outline_path(std::span<const OutlineSegment> segments, std::string& out, double dx,
                        double dy, double s) {
  // Typical outlines need about 18 bytes per segment; growing once beats growing often.
  const std::size_t needed = out.size() + segments.size() * 20;
  // Reserving at least double the capacity keeps repeated calls on one growing content string
  // amortised. For example, 100 segments on an empty string reserve 2000 bytes.
  if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
  for (const OutlineSegment& seg : segments) {
    switch (seg.kind) {
      case SegmentKind::Move:
        append_point(out, seg.x1, seg.y1, dx, dy, s);
        out += "m\n";
        break;
      case SegmentKind::Line:
        append_point(out, seg.x1, seg.y1, dx, dy, s);
        out += "l\n";
        break;
      case SegmentKind::Cubic:
        append_point(out, seg.x1, seg.y1, dx, dy, s);
        append_point(out, seg.x2, seg.y2, dx, dy, s);
        append_point(out, seg.x3, seg.y3, dx, dy, s);
        out += "c\n";
        break;
      case SegmentKind::Close:
        out += "h\n";
        break;
      case SegmentKind::Fill:
        // A Fill ends a group of contours: Winding gives f (nonzero rule) and Alternate gives f*
        // (even-odd rule).
        out += seg.rule == FillRule::Winding ? "f\n" : "f*\n";
        break;
    }
  }
}

}  // namespace tarvix::fonts
