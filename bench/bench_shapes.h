// The hundred redaction shapes the benchmarks paint on the 1,000-page document.
#pragma once

#include <optional>
#include <vector>

#include "cover/shape.h"

namespace tarvix::bench {

inline constexpr int kShapes = 100;
inline constexpr int kShapePages = 1000;

// 37 is prime to 1,000, so the hundred shapes land on a hundred different pages.
inline std::vector<cover::Shape> hundred_shapes() {
  std::vector<cover::Shape> shapes;
  const cover::ShapeKind kinds[] = {cover::ShapeKind::Rectangle, cover::ShapeKind::Rounded,
                                    cover::ShapeKind::Ellipse, cover::ShapeKind::Freehand};
  for (int i = 0; i < kShapes; ++i) {
    const double x = 40 + (i % 5) * 90;
    cover::Shape shape{static_cast<std::uint32_t>((i * 37) % kShapePages), x, 300, x + 80, 340, kinds[i % 4],
                       "#202020", std::nullopt};
    if (shape.kind == cover::ShapeKind::Freehand) {
      shape.points = std::vector<double>{x, 300, x + 80, 300, x + 40, 340};
    }
    shapes.push_back(shape);
  }
  return shapes;
}

}  // namespace tarvix::bench
