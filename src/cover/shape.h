// The redaction shapes a page draws: their record, how they are read from a command's JSON,
// and the fill colour they carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace tarvix::cover {

enum class ShapeKind { Rectangle = 0, Rounded = 1, Ellipse = 2, Freehand = 3 };

struct Shape {
  std::uint32_t page = 0;  // 0-based page index
  double left = 0.0;
  double bottom = 0.0;
  double right = 0.0;
  double top = 0.0;
  ShapeKind kind = ShapeKind::Rectangle;
  std::string color;                          // "#rrggbb"
  std::optional<std::vector<double>> points;  // freehand outline x0, y0, x1, y1, ...
};

struct Rgb {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
};

// "#" and exactly six hexadecimal digits (either case); components in 0..1.
std::optional<Rgb> parse_hex_color(std::string_view text);

std::string_view kind_name(ShapeKind kind);

// One shape from a JSON object with named keys or an array of the values in record order
// (the last, `points`, may be left off). The error is a readable text for the page.
Result<Shape, std::string> shape_from_json(const Json& json);
Result<std::vector<Shape>, std::string> shapes_from_json(const Json& json);

}  // namespace tarvix::cover
