/*
 * Tests split_lines and appearance_content. appearance_content turns an AppearanceLayout into
 * content-stream text; the layout holds the rectangle, rotation, size, ascent, descent, lines and
 * one outline per line. Each line is written twice: as invisible text in render mode 3, stretched
 * with Tz to its outline's width, and as the outline path, filled at the end. Synthetic layouts
 * use an outline that is a single point at its right end. The coordinate written for that point
 * then shows how far the writer scaled the line.
 */
#include "freetext/free_text_appearance.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "fonts/outline_writer.h"
#include "fonts/pinned_fonts.h"
#include "fonts/text_style.h"

namespace tarvix::freetext {
namespace {

using fonts::test::pinned_catalog;

TEST(FreeTextLines, SplitAtLineFeedsOnly) {
  // Only a line feed splits. A carriage return stays on its line, a trailing line feed gives an
  // empty last line, and empty input is one empty line.
  EXPECT_EQ(split_lines(""), std::vector<std::string>{""});
  EXPECT_EQ(split_lines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(split_lines("a\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(split_lines("a\r\nb"), (std::vector<std::string>{"a\r", "b"}));
}

// ---- Appearance content ------------------------------------------------------------------

// A line whose outline is a single point at its right end, so the writer's scaling shows.
fonts::TextOutline marker_outline(double width) {
  // Only the width and one Move segment at (width, 0) are set; no glyph shape is needed to read
  // the scaling.
  fonts::TextOutline outline;
  outline.width = width;
  outline.segments.push_back({fonts::SegmentKind::Move, fonts::FillRule::Winding, width, 0});
  return outline;
}

AppearanceLayout synthetic_layout(std::array<double, 4> rect, std::vector<std::string> lines,
                                  std::vector<double> widths, int rotation = 0) {
  // Size 10 with ascent 8 and descent 2. The expected 13.5 pitch below is 1.35 times the size, as
  // 16.2 is at 12 points.
  AppearanceLayout layout;
  layout.rect = rect;
  layout.rotation = rotation;
  layout.size = 10;
  layout.ascent = 8;
  layout.descent = 2;
  layout.lines = std::move(lines);
  for (double w : widths) layout.outlines.push_back(marker_outline(w));
  return layout;
}

TEST(FreeTextAppearance, WorkedExampleInLiberationSans) {
  // The style comes from the pinned catalog, so its ascent, descent and outline are the same on
  // every run.
  auto style = fonts::open_text_style(pinned_catalog(), "Arial", 12, false, false, "en-US");
  ASSERT_TRUE(style.ok());
  AppearanceLayout layout;
  layout.rect = {100, 500, 300, 540};
  layout.size = 12;
  layout.ascent = style->ascent();
  layout.descent = style->descent();
  layout.lines = {"Hi"};
  layout.outlines.push_back(fonts::text_outline(*style, "Hi").value());
  const std::string content = appearance_content(layout);
  // The baseline centres ascent plus descent within the 16.2 pitch, measured down from the top at
  // 540: b0 = 540 - ((16.2 - (a + d)) / 2 + a).
  const double b0 = 540 - ((16.2 - (layout.ascent + layout.descent)) * 0.5 + layout.ascent);
  // The rectangle 100 500 300 540 is written as the clip 100 500 200 40. Unrotated, the identity
  // cm is still written, and the first line starts at the left edge, x 100.
  const std::string expected_start = "q\n1 0 0 1 0 0 cm\n100 500 200 40 re W n\n0 g\nBT\n3 Tr\n/TarvixTexte 12 Tf\n100 " +
                                     fonts::write_number_3dp(b0) + " Td\n";
  EXPECT_EQ(content.substr(0, expected_start.size()), expected_start);
  // Tz stretches the invisible text's advance to the outline's width. That advance is two glyphs
  // of half an em at 12 points, which is 12, so Tz = width × 100 / 12.
  const double tz = layout.outlines[0].width * 100 / (2 * 0.5 * 12);
  EXPECT_NE(content.find(fonts::write_number_3dp(tz) + " Tz <00480069> Tj\nET\n"), std::string::npos) << content;
  // The content must end by closing and filling the outline path and restoring the graphics state.
  EXPECT_TRUE(content.ends_with("\nh\nf\nQ\n")) << content;
}

TEST(FreeTextAppearance, ScalingRotationAndEmptyLines) {
  // A layout and the substrings its content must contain, searched in order.
  struct Case {
    const char* name;
    AppearanceLayout layout;
    std::vector<std::string> expected_lines;  // substrings, in order
  };
  // A marker at 103 in a 100-wide box comes out at 100, while one at 101 keeps 101. Both write Tz
  // 1000. Two lines need 27 points in a 13.5-high box, so the glyphs are halved (Tz 50, marker at
  // 2.5) and the 13.5 pitch is kept. The 40 by 200 rectangle under a quarter turn is clipped as 20
  // -50 200 40 in turned coordinates.
  const Case cases[] = {
      {"wider by 3 % is scaled to the box",
       synthetic_layout({0, 0, 100, 20}, {"w"}, {103}),
       {"0 0 100 20 re W n", "1000 Tz <0077> Tj", "100 "}},
      {"wider by 1 % is not scaled",
       synthetic_layout({0, 0, 100, 20}, {"w"}, {101}),
       {"1000 Tz <0077> Tj", "101 "}},
      {"middle empty line is one space at the smallest scale",
       synthetic_layout({0, 0, 100, 60}, {"a", "", "b"}, {5, 0, 5}),
       {"100 Tz <0061> Tj", "0 -13.5 Td\n1 Tz <0020> Tj", "0 -13.5 Td\n100 Tz <0062> Tj"}},
      {"too many lines shrink the glyphs, not the pitch",
       synthetic_layout({0, 0, 100, 13.5}, {"a", "b"}, {5, 5}),
       {"50 Tz <0061> Tj", "0 -13.5 Td", "2.5 "}},
      {"quarter turn", synthetic_layout({10, 20, 50, 220}, {"x"}, {5}, 90),
       {"q\n0 1 -1 0 0 0 cm\n20 -50 200 40 re W n", "20 "}},
      {"half turn", synthetic_layout({10, 20, 50, 220}, {"x"}, {5}, 180),
       {"q\n-1 0 0 -1 0 0 cm\n-50 -220 40 200 re W n"}},
      {"three quarters", synthetic_layout({10, 20, 50, 220}, {"x"}, {5}, 270),
       {"q\n0 -1 1 0 0 0 cm\n-220 10 200 40 re W n"}},
      {"other angles stand upright in swapped box", synthetic_layout({10, 20, 50, 220}, {"x"}, {5}, 45),
       {"q\n1 0 0 1 0 0 cm\n10 20 200 40 re W n"}},
  };
  // Unlike the field tests, a missing piece stops the case at once, since at could not advance.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = appearance_content(c.layout);
    std::size_t at = 0;
    for (const std::string& piece : c.expected_lines) {
      const std::size_t found = content.find(piece, at);
      ASSERT_NE(found, std::string::npos) << "missing «" << piece << "» in\n" << content;
      at = found + piece.size();
    }
  }
}

TEST(FreeTextAppearance, HostileSizesWriteOnlyFiniteNumbers) {
  // A tiny and a huge size, a zero rectangle and a 1e30-wide line push the divisions toward zero
  // and infinity. The regex treats any exponent notation as a failure, as well as nan and inf.
  for (double size : {1e-300, 3.4e38}) {
    SCOPED_TRACE(size);
    AppearanceLayout layout = synthetic_layout({0, 0, 0, 0}, {"a", "b"}, {0, 1e30});
    layout.size = size;
    layout.ascent = size * 0.8;
    layout.descent = size * 0.2;
    const std::string content = appearance_content(layout);
    EXPECT_EQ(content.find("nan"), std::string::npos) << content;
    EXPECT_EQ(content.find("inf"), std::string::npos) << content;
    EXPECT_FALSE(std::regex_search(content, std::regex("[0-9.][eE]"))) << content;
  }
}

}  // namespace
}  // namespace tarvix::freetext
