/*
 * Works out the part of a page a reader shows and sorts a redaction shape against it.
 * shown_page_box reads the inherited MediaBox and CropBox through rectangle_of, which orders the
 * corners and refuses unreadable, non-finite or empty boxes, then intersects them, falling back to
 * the media box and then to a 612 by 792 box. shape_reach first bounds every coordinate to the
 * shown box grown by its own size on each side, capped at kFarthestCoordinate, and only then tests
 * the shape's extent for overlap with the box.
 */
#include "cover/page_box.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace tarvix::cover {
namespace {

using pdf::Value;

constexpr PageBox kLetter{0.0, 0.0, 612.0, 792.0};

// Four numbers, corners in either order, with some area between them.
std::optional<PageBox> rectangle_of(const pdf::Document& document, const Value& value) {
  auto resolved = document.resolve(value, 16);
  if (!resolved || !resolved->is(Value::Kind::Array) || resolved->items().size() != 4) return std::nullopt;
  std::array<double, 4> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    auto item = document.resolve(resolved->items()[i], 1);
    if (!item || !item->is_number() || !std::isfinite(item->as_number())) return std::nullopt;
    numbers[i] = item->as_number();
  }
  // Corners may come in either order: [612 792 0 0] gives left 0, bottom 0, right 612, top 792.
  const PageBox box{std::min(numbers[0], numbers[2]), std::min(numbers[1], numbers[3]),
                    std::max(numbers[0], numbers[2]), std::max(numbers[1], numbers[3])};
  // A box with no width or height, such as [0 0 0 792], counts as absent, so the caller's fallback
  // applies.
  if (!(box.right > box.left && box.top > box.bottom)) return std::nullopt;
  return box;
}

std::optional<PageBox> page_rectangle(const pdf::Document& document, std::size_t index, const char* key) {
  auto value = document.inherited_page_attribute(index, key);
  // An explicit null is treated like a missing entry.
  if (!value || value->is_null()) return std::nullopt;
  return rectangle_of(document, *value);
}

bool in_reach(double value, double low, double high) { return value >= low && value <= high; }

}  // namespace

PageBox shown_page_box(const pdf::Document& document, std::size_t index) {
  const PageBox media = page_rectangle(document, index, "MediaBox").value_or(kLetter);
  const std::optional<PageBox> crop = page_rectangle(document, index, "CropBox");
  if (!crop) return media;
  const PageBox shown{std::max(media.left, crop->left), std::max(media.bottom, crop->bottom),
                      std::min(media.right, crop->right), std::min(media.top, crop->top)};
  // A crop box wholly outside the media box leaves an empty intersection: media 0 0 612 792 with
  // crop 700 0 800 100 gives left 700 past right 612, so the media box is shown.
  if (!(shown.right > shown.left && shown.top > shown.bottom)) return media;
  return shown;
}

ShapeReach shape_reach(const Shape& shape, const PageBox& box) {
  const double width = box.right - box.left;
  const double height = box.top - box.bottom;
  // For a 612 by 792 box at the origin, x may run from -612 to 1224 and y from -792 to 1584; the
  // cap only bites on boxes reaching far out.
  const double low_x = std::max(box.left - width, -kFarthestCoordinate);
  const double high_x = std::min(box.right + width, kFarthestCoordinate);
  const double low_y = std::max(box.bottom - height, -kFarthestCoordinate);
  const double high_y = std::min(box.top + height, kFarthestCoordinate);
  if (!in_reach(shape.left, low_x, high_x) || !in_reach(shape.right, low_x, high_x) ||
      !in_reach(shape.bottom, low_y, high_y) || !in_reach(shape.top, low_y, high_y)) {
    return ShapeReach::TooFar;
  }
  double left = shape.left;
  double bottom = shape.bottom;
  double right = shape.right;
  double top = shape.top;
  // A freehand shape's overlap is judged on its points' extent, each point first bounded like the
  // edges; a trailing unpaired coordinate is skipped by the loop bound.
  if (shape.kind == ShapeKind::Freehand && shape.points && shape.points->size() >= 2) {
    const std::vector<double>& points = *shape.points;
    left = right = points[0];
    bottom = top = points[1];
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
      if (!in_reach(points[i], low_x, high_x) || !in_reach(points[i + 1], low_y, high_y)) return ShapeReach::TooFar;
      left = std::min(left, points[i]);
      right = std::max(right, points[i]);
      bottom = std::min(bottom, points[i + 1]);
      top = std::max(top, points[i + 1]);
    }
  }
  // Strict comparisons, so a shape that only shares an edge with the box is OffPage.
  const bool touches = std::min(right, box.right) > std::max(left, box.left) &&
                       std::min(top, box.top) > std::max(bottom, box.bottom);
  return touches ? ShapeReach::OnPage : ShapeReach::OffPage;
}

}  // namespace tarvix::cover
