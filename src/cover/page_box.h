// How far from its page a redaction shape may reach: the part of the page a reader shows, and
// where a shape lies against it.
#pragma once

#include <cstddef>

#include "cover/shape.h"
#include "pdf/document.h"

namespace tarvix::cover {

// A rectangle of the page's default user space, left < right and bottom < top.
struct PageBox {
  double left = 0.0;
  double bottom = 0.0;
  double right = 0.0;
  double top = 0.0;
};

// What readers show of page `index`: its crop box within its media box (the media box alone when
// the crop box is missing, unreadable or outside it), and US Letter, as readers take it, when
// the page has no usable media box.
PageBox shown_page_box(const pdf::Document& document, std::size_t index);

// No coordinate is written past this, whatever the page box: poppler and PDF.js draw nothing of
// a path that reaches a billion points, and qpdf refuses integers past 64 bits.
inline constexpr double kFarthestCoordinate = 1e7;

enum class ShapeReach {
  OnPage,   // touches the shown box, and no coordinate lies more than the box's own width or
            // height away from it
  OffPage,  // covers nothing a reader shows
  TooFar,   // a coordinate lies farther out
};

// Every coordinate of the shape (its edges and its outline) against the box grown by its own
// width on the left and right and its own height below and above, and the area the shape
// covers (for freehand, the outline's extent) against the box itself.
ShapeReach shape_reach(const Shape& shape, const PageBox& box);

}  // namespace tarvix::cover
