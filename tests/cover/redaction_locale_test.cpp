// A redacted copy made on a French desktop (decimal comma in the C library's locale) is the copy
// made anywhere else: page boxes, rectangles and widths keep their decimals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cover/redaction.h"
#include "pdf/pdf_fixtures.h"
#include "support/french_locale.h"

namespace tarvix::cover {
namespace {

using testing::Bytes;
using testing::TempDir;

TEST(CoverRedactionLocale, TheCopyIsTheSameUnderAFrenchLocale) {
  const Bytes original = testing::pdf_fixture("decimals");
  const std::vector<Shape> shapes = {
      Shape{0, 100.25, 200.5, 250.75, 260.125, ShapeKind::Rectangle, "#d02236", std::nullopt},
      Shape{0, 300.5, 100.25, 420.75, 180.5, ShapeKind::Rounded, "#0000ff", std::nullopt},
      Shape{0, 100.5, 400.25, 220.75, 480.5, ShapeKind::Ellipse, "#ffff00", std::nullopt},
      Shape{0, 400.5, 300.5, 500.5, 400.5, ShapeKind::Freehand, "#ff00ff",
            std::vector<double>{400.5, 300.5, 500.5, 300.5, 450.25, 400.5}},
  };
  // The lambda's result is a string either way, so a failed redaction becomes text starting with
  // "failed" that the assertion below prints instead of crashing on an empty copy.
  const auto [in_c, in_french] = testing::made_in_c_and_french([&] {
    auto copy = draw_redaction_shapes(original, shapes);
    return copy.ok() ? std::string(testing::as_text(*copy)) : "failed: " + display_text(copy.error());
  });
  ASSERT_FALSE(in_c.starts_with("failed")) << in_c;
  // The two copies are compared only after without_identifiers, so whatever it strips may differ
  // between runs while every other byte must match.
  EXPECT_EQ(testing::without_identifiers(in_french), testing::without_identifiers(in_c));

  TempDir dir;
  testing::write_file(dir / "original.pdf", original);
  // Only the French copy is written, so the box, qpdf and pixel checks below judge the copy made
  // under the comma locale.
  testing::write_file(dir / "copy.pdf", testing::to_bytes(in_french));
  EXPECT_EQ(testing::page_boxes(dir / "copy.pdf"), testing::page_boxes(dir / "original.pdf"));
  // This checks that the fixture's boxes really carry decimals, so a locale that dropped them
  // could not pass unnoticed.
  EXPECT_NE(testing::page_boxes(dir / "original.pdf").find("595.28   841.89"), std::string::npos)
      << testing::page_boxes(dir / "original.pdf");
  std::string report;
  EXPECT_TRUE(testing::qpdf_check_clean(dir / "copy.pdf", &report)) << report;

  // pdftoppm renders the crop box: points are measured from its lower-left corner.
  const auto page = testing::render_page(dir / "copy.pdf", 1);
  ASSERT_TRUE(page.has_value());
  struct Probe {
    const char* name;
    double x, y;
    int r, g, b;
  } probes[] = {
      {"rectangle", 175.5, 230.3, 208, 34, 54},  {"rounded", 360.6, 140.4, 0, 0, 255},
      {"ellipse", 160.6, 440.4, 255, 255, 0},    {"freehand", 450.5, 335.0, 255, 0, 255},
      {"page content", 540.0, 60.0, 0, 128, 0},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.name);
    // Subtracting 10.5 and 20.25 turns the page point into the rendered crop box's coordinates, so
    // the rectangle probe reads pixel (165, 210.05).
    const auto pixel = page->at_point(p.x - 10.5, p.y - 20.25);
    EXPECT_TRUE(testing::near_color(pixel, p.r, p.g, p.b, 10)) << pixel.r << "," << pixel.g << "," << pixel.b;
  }
}

}  // namespace
}  // namespace tarvix::cover
