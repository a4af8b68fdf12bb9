// The drawn form of a line of text: filled outline segments in a y-up, baseline-relative space.
// Plain records shared by the outline builder, the path writer and their callers.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvix::fonts {

enum class SegmentKind : std::uint8_t { Move, Line, Cubic, Close, Fill };
enum class FillRule : std::uint8_t { Winding, Alternate };

// Move and Line use the first point, Cubic all three, Close and Fill none. Coordinates are in the
// unit of the style's size, y up, the line's left end at x = 0 and its baseline at y = 0. Doubles,
// not floats: long lines would otherwise lose the third decimal the writer prints.
struct OutlineSegment {
  SegmentKind kind = SegmentKind::Move;
  FillRule rule = FillRule::Winding;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;

  bool operator==(const OutlineSegment&) const = default;
};

struct TextOutline {
  std::vector<OutlineSegment> segments;
  double width = 0;  // advance width of the line without its trailing white space
};

}  // namespace tarvix::fonts
