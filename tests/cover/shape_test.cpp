/*
 * Tests the shape input code. parse_hex_color reads colours. shape_from_json and shapes_from_json
 * read records, either as a keyed object or as a positional array of seven or eight values, and
 * report errors as strings matched here by substring. is_valid_shape checks size, points and
 * colour. shape_reach classifies a shape against a PageBox as on the page, off it, or too far out.
 */
#include "cover/shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cover/page_box.h"
#include "cover/redaction.h"

namespace tarvix::cover {
namespace {

// Only '#' followed by exactly six hex digits of either case is accepted. Each pair is divided by
// 255, so d0 gives 208/255.
TEST(CoverParseHexColor, AcceptsSixDigitsInEitherCase) {
  struct Case {
    const char* name;
    const char* input;
    std::optional<Rgb> expected;
  } cases[] = {
      {"white lower", "#ffffff", Rgb{1, 1, 1}},
      {"white upper", "#FFFFFF", Rgb{1, 1, 1}},
      {"black", "#000000", Rgb{0, 0, 0}},
      {"mixed", "#d02236", Rgb{208 / 255.0, 34 / 255.0, 54 / 255.0}},
      {"short form", "#fff", std::nullopt},
      {"no hash", "ffffff0", std::nullopt},
      {"not hex", "#gggggg", std::nullopt},
      {"too long", "#1234567", std::nullopt},
      {"non ascii", "#\xC3\xA9\xC3\xA9\xC3\xA9", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The non-ASCII case has six bytes after '#', but none is a hex digit.
    const auto color = parse_hex_color(c.input);
    ASSERT_EQ(color.has_value(), c.expected.has_value());
    if (!color) continue;
    EXPECT_DOUBLE_EQ(color->r, c.expected->r);
    EXPECT_DOUBLE_EQ(color->g, c.expected->g);
    EXPECT_DOUBLE_EQ(color->b, c.expected->b);
  }
}

// Object records ignore unknown keys, and null points count as no points. kind may be a string or
// a one-key object with a null value. Arrays follow page, left, bottom, right, top, kind, color
// and optional points.
TEST(CoverShapeFromJson, ReadsObjectsAndArrays) {
  struct Case {
    const char* name;
    const char* json;
    ShapeKind kind;
    bool has_points;
  } cases[] = {
      {"object", R"({"page":1,"left":10,"bottom":20.5,"right":40,"top":60,"kind":"ellipse",
                   "color":"#d02236","extra":true})",
       ShapeKind::Ellipse, false},
      {"object with null points", R"({"page":1,"left":10,"bottom":20.5,"right":40,"top":60,
                   "kind":"rounded","color":"#d02236","points":null})",
       ShapeKind::Rounded, false},
      {"kind as object", R"({"page":1,"left":10,"bottom":20.5,"right":40,"top":60,
                   "kind":{"freehand":null},"color":"#d02236","points":[10,20.5,40,20.5,25,60]})",
       ShapeKind::Freehand, true},
      {"array of eight", R"([1,10,20.5,40,60,"rectangle","#d02236",[1,2]])", ShapeKind::Rectangle,
       true},
      {"array of seven", R"([1,10,20.5,40,60,"rectangle","#d02236"])", ShapeKind::Rectangle,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto shape = shape_from_json(Json::parse(c.json));
    ASSERT_TRUE(shape.ok()) << shape.error();
    // The page is taken as given, with no shift from one-based numbering.
    EXPECT_EQ(shape->page, 1u);
    EXPECT_EQ(shape->left, 10);
    EXPECT_EQ(shape->bottom, 20.5);
    EXPECT_EQ(shape->right, 40);
    EXPECT_EQ(shape->top, 60);
    EXPECT_EQ(shape->kind, c.kind);
    EXPECT_EQ(shape->color, "#d02236");
    EXPECT_EQ(shape->points.has_value(), c.has_points);
  }
}

// The page must fit an unsigned 32-bit value, so -1 and 4294967296 are both refused.
TEST(CoverShapeFromJson, RefusesMalformedRecords) {
  struct Case {
    const char* name;
    const char* json;
    const char* message_part;
  } cases[] = {
      {"short array", R"([1,10,20,40,60,"rectangle"])", "struct Shape with 8 elements"},
      {"unknown kind", R"([1,10,20,40,60,"star","#000000"])", "unknown variant `star`"},
      {"kind object with value", R"([1,10,20,40,60,{"ellipse":1},"#000000"])", "kind"},
      {"missing key", R"({"page":1,"left":10,"bottom":20,"right":40,"kind":"ellipse",
                        "color":"#000000"})", "missing field `top`"},
      {"negative page", R"([-1,10,20,40,60,"rectangle","#000000"])", "page"},
      {"page too large", R"([4294967296,10,20,40,60,"rectangle","#000000"])", "page"},
      {"text coordinate", R"([1,"10",20,40,60,"rectangle","#000000"])", "left"},
      {"points not numbers", R"([1,10,20,40,60,"freehand","#000000",["a"]])", "points"},
      {"not a record", R"("rectangle")", "struct Shape"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto shape = shape_from_json(Json::parse(c.json));
    ASSERT_FALSE(shape.ok());
    EXPECT_NE(shape.error().find(c.message_part), std::string::npos) << shape.error();
  }
  // The unknown-kind message lists all four accepted kinds.
  EXPECT_NE(shape_from_json(Json::parse(R"([1,10,20,40,60,"star","#000000"])"))
                .error()
                .find("`rectangle`, `rounded`, `ellipse`, `freehand`"),
            std::string::npos);
  // shapes_from_json needs a top-level array, and an object wrapping one is refused.
  EXPECT_FALSE(shapes_from_json(Json::parse(R"({"shapes":[]})")).ok());
  auto list = shapes_from_json(Json::parse(R"([[0,1,2,3,4,"ellipse","#000000"]])"));
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->size(), 1u);
}

// Builds a shape on page 0 whose lower-left corner is at 10,20.
Shape shape(ShapeKind kind, double width, double height,
            std::optional<std::vector<double>> points = std::nullopt,
            const char* color = "#123456") {
  return Shape{0, 10, 20, 10 + width, 20 + height, kind, color, std::move(points)};
}

// Width and height must each be at least 0.5. Freehand needs points of even count with at least
// three pairs. Points given to other kinds are allowed but must be finite, as must the edges. The
// colour must be the six-digit form.
TEST(CoverIsValidShape, ChecksExtentPointsAndColour) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Shape input;
    bool expected;
  } cases[] = {
      {"half a point", shape(ShapeKind::Rectangle, 0.5, 0.5), true},
      {"too narrow", shape(ShapeKind::Rectangle, 0.4, 10), false},
      {"too low", shape(ShapeKind::Ellipse, 10, 0.4), false},
      {"inverted", shape(ShapeKind::Rounded, -10, 10), false},
      {"triangle", shape(ShapeKind::Freehand, 10, 10, std::vector<double>{0, 0, 1, 0, 0, 1}), true},
      {"two points", shape(ShapeKind::Freehand, 10, 10, std::vector<double>{0, 0, 1, 0}), false},
      {"odd count", shape(ShapeKind::Freehand, 10, 10, std::vector<double>{0, 0, 1, 0, 0, 1, 2}),
       false},
      {"freehand without points", shape(ShapeKind::Freehand, 10, 10), false},
      {"narrow freehand", shape(ShapeKind::Freehand, 0.4, 10, std::vector<double>{0, 0, 1, 0, 0, 1}),
       false},
      {"rectangle with points", shape(ShapeKind::Rectangle, 10, 10, std::vector<double>{1, 2}), true},
      {"rectangle with a NaN point", shape(ShapeKind::Rectangle, 10, 10, std::vector<double>{nan, 2}),
       false},
      {"infinite edge", Shape{0, 0, 0, inf, 10, ShapeKind::Rectangle, "#000000", {}}, false},
      {"NaN edge", Shape{0, nan, 0, 10, 10, ShapeKind::Rectangle, "#000000", {}}, false},
      {"short colour", shape(ShapeKind::Rectangle, 10, 10, std::nullopt, "#fff"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_shape(c.input), c.expected);
  }
}

TEST(CoverShapeReach, AShapeMustTouchThePageAndStayWithinAPageOfIt) {
  // The page box runs x 100..300 and y 0..100.
  const PageBox page{100, 0, 300, 100};  // 200 wide, 100 high
  const auto box = [](double left, double bottom, double right, double top) {
    return Shape{0, left, bottom, right, top, ShapeKind::Rectangle, "#000000", std::nullopt};
  };
  const auto outline = [](std::vector<double> points) {
    return Shape{0, 150, 20, 250, 80, ShapeKind::Freehand, "#000000", std::move(points)};
  };
  struct Case {
    const char* name;
    Shape shape;
    // A shape may reach at most a page's width or height beyond the box: left to -100, right to
    // 500, down to -100, up to 200. It is on the page only if it overlaps with some area, so
    // meeting the edge at 300 counts as off. Outlines are judged by their points, not their box.
    ShapeReach expected;
  } cases[] = {
      {"inside", box(150, 20, 250, 80), ShapeReach::OnPage},
      {"over every edge, a page out", box(-100, -100, 500, 200), ShapeReach::OnPage},
      {"past a page's width on the left", box(-100.5, 20, 250, 80), ShapeReach::TooFar},
      {"past a page's width on the right", box(150, 20, 500.5, 80), ShapeReach::TooFar},
      {"past a page's height below", box(150, -100.5, 250, 80), ShapeReach::TooFar},
      {"past a page's height above", box(150, 20, 250, 200.5), ShapeReach::TooFar},
      {"beside the page", box(310, 20, 400, 80), ShapeReach::OffPage},
      {"against the page's edge", box(300, 20, 400, 80), ShapeReach::OffPage},
      {"just over the page's edge", box(299, 20, 400, 80), ShapeReach::OnPage},
      {"an outline on the page", outline({150, 20, 250, 20, 200, 80}), ShapeReach::OnPage},
      {"an outline beside the page", outline({310, 20, 400, 20, 350, 80}), ShapeReach::OffPage},
      {"an outline far beyond", outline({150, 20, 250, 20, 200, 1e9}), ShapeReach::TooFar},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shape_reach(c.shape, page), c.expected);
  }
  // However large the page, no coordinate goes past ten million points.
  const PageBox vast{0, 0, 2e7, 2e7};
  EXPECT_EQ(shape_reach(box(0, 0, 9e6, 9e6), vast), ShapeReach::OnPage);
  EXPECT_EQ(shape_reach(box(0, 0, 1.1e7, 9e6), vast), ShapeReach::TooFar);
}

}  // namespace
}  // namespace tarvix::cover
