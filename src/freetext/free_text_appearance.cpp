/*
 * Writes the content stream of a redrawn free text from a measured layout: a clip to the box, an
 * invisible text layer, then the filled glyph outlines. The invisible layer has each line
 * stretched with Tz to the width of its outline, so the searchable text lies under the visible
 * glyphs. Both layers share one rotated frame, one first baseline and one line pitch. A layout
 * wider or taller than its box by more than the tolerance is scaled down by the smaller of the two
 * factors. split_lines supplies the lines that the layout is measured from.
 */
#include "freetext/free_text_appearance.h"

#include <algorithm>
#include <initializer_list>

#include "fonts/invisible_text_font.h"
#include "fonts/outline_writer.h"

namespace tarvix::freetext {

namespace {

// The line pitch as a multiple of the font size: at size 10, lines are 13.5 apart.
constexpr double kLineHeight = 1.35;
// A line wider (or a block taller) than its box by more than this share is scaled down.
constexpr double kOverflowTolerance = 1.02;
// The bounds, in percent, that the Tz stretch of each invisible line is clamped to.
constexpr double kMinHorizontalScale = 1;
constexpr double kMaxHorizontalScale = 1000;

}  // namespace

// An empty value gives one empty line, and a trailing line feed gives a final empty line: "a\n"
// becomes {"a", ""}.
std::vector<std::string> split_lines(std::string_view value) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = value.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(value.substr(start));
      return lines;
    }
    lines.emplace_back(value.substr(start, end - start));
    start = end + 1;
  }
}

std::string appearance_content(const AppearanceLayout& layout) {
  const auto [x1, y1, x2, y2] = layout.rect;
  const double w = x2 - x1;
  const double h = y2 - y1;
  const bool sideways = layout.rotation % 180 != 0;
  // At 90 or 270 degrees the text runs along the rectangle's height, so the box's width and height
  // swap.
  const double bw = sideways ? h : w;
  const double bh = sideways ? w : h;
  const double size = layout.size;
  const double lh = size * kLineHeight;
  const double n = static_cast<double>(layout.lines.size());
  double widest = 0;
  for (const auto& outline : layout.outlines) widest = std::max(widest, outline.width);
  // With bw 100 and a widest line of 120, 102 < 120, so sx = 100/120 ≈ 0.833. A line of 101 is
  // within the tolerance and keeps sx = 1.
  const double sx = bw * kOverflowTolerance < widest ? bw / widest : 1;
  const double sy = bh * kOverflowTolerance < n * lh ? bh / (n * lh) : 1;
  const double s = std::min(sx, sy);

  struct Frame {
    double a, b, c, d, fx, fy, top;
  };
  // The rectangle expressed in the rotated frame: fx, fy is its lower-left corner and top its
  // upper edge. The clip and the lines therefore land inside the original rectangle once cm
  // applies the matrix.
  Frame frame{1, 0, 0, 1, x1, y1, y2};
  switch (layout.rotation) {
    case 90: frame = {0, 1, -1, 0, y1, -x2, -x1}; break;
    case 180: frame = {-1, 0, 0, -1, -x2, -y2, -y1}; break;
    case 270: frame = {0, -1, 1, 0, -y2, x1, x2}; break;
    default: break;
  }
  const double x0 = frame.fx;
  // The first baseline centres the glyph height within one pitch. With size 10, ascent 7 and
  // descent 2, the pitch is 13.5 and (13.5 − 9) / 2 = 2.25, so b0 = top − 9.25.
  const double b0 = frame.top - ((lh - (layout.ascent + layout.descent)) * 0.5 + layout.ascent);

  auto numbers = [](std::initializer_list<double> values) {
    std::string out;
    for (double v : values) {
      if (!out.empty()) out += ' ';
      out += fonts::write_number_3dp(v);
    }
    return out;
  };

  std::string out;
  // The rotation is set first, and then the clip is set with W n before anything is painted.
  out += "q\n" + numbers({frame.a, frame.b, frame.c, frame.d}) + " 0 0 cm\n";
  out += numbers({frame.fx, frame.fy, bw, bh}) + " re W n\n";
  out += layout.color + "\n";
  // Rendering mode 3 leaves the text unpainted but still selectable and searchable.
  out += "BT\n3 Tr\n/";
  out += fonts::kInvisibleFontName;
  out += " " + fonts::write_number_3dp(size) + " Tf\n";
  // Each line starts where its first code in reading order stands: at its left end, or further
  // right when it opens with a right-to-left run.
  double lead = 0;
  for (std::size_t i = 0; i < layout.lines.size(); ++i) {
    const fonts::InvisibleLine line = fonts::invisible_text_line(layout.lines[i]);
    const double units = static_cast<double>(fonts::invisible_text_units(layout.lines[i]));
    // This is the percentage that makes the invisible line as wide as its scaled outline, where
    // each unit is half the font size wide. An outline 60 wide with s = 1, 10 units and size 12
    // gives 6000 / 60 = 100. With zero units the division is infinite, which clamps to 1000, or
    // NaN, which clamps to 1.
    double tz = layout.outlines[i].width * 100 * s / (units * 0.5 * size);
    // NaN fails both tests and ends at the lower limit.
    if (!(tz >= kMinHorizontalScale)) tz = kMinHorizontalScale;
    if (tz > kMaxHorizontalScale) tz = kMaxHorizontalScale;
    // Tz scales horizontal positions too, so the lead is stretched like the line it precedes.
    const double line_lead = static_cast<double>(line.lead) * 0.5 * size * tz / 100;
    if (i == 0) {
      out += numbers({x0 + line_lead, b0}) + " Td\n";
    } else {
      // Td moves relative to the previous line's start, so the previous lead is taken back and the
      // position steps down one pitch.
      out += fonts::write_number_3dp(line_lead - lead) + " " + fonts::write_number_3dp(-lh) + " Td\n";
    }
    lead = line_lead;
    out += fonts::write_number_3dp(tz) + " Tz " + line.operation + "\n";
  }
  out += "ET\n";
  for (std::size_t i = 0; i < layout.outlines.size(); ++i) {
    // Outlines use the same origin, with the i-th baseline i pitches below b0, and are scaled by
    // s.
    fonts::write_outline_path(layout.outlines[i].segments, out, x0, b0 - static_cast<double>(i) * lh, s);
  }
  out += "Q\n";
  return out;
}

}  // namespace tarvix::freetext
