// Width tables of hostile fonts: what one font can make the analysis read stays bounded, whatever
// its arrays repeat or refer to, while the widths it does declare come out as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/page_content.h"
#include "content/page_fonts.h"
#include "content/page_text_fixture.h"
#include "pdf/packed_pdf.h"

namespace tarvix::content {
namespace {

using test::fonts_of;
using test::load_page_pdf;
using testing::repeated;

const std::string kType0 =
    "<< /Type /Font /Subtype /Type0 /BaseFont /C /Encoding /Identity-H /DescendantFonts [6 0 R] >>";

PageFont analyse_type0(const std::string& w, const std::vector<std::string>& more = {}) {
  std::vector<std::string> objects{kType0, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /C /DW 900 /W " + w + " >>"};
  objects.insert(objects.end(), more.begin(), more.end());
  const pdf::Document document =
      load_page_pdf("BT /F1 12 Tf <0001> Tj ET", "<< /Font << /F1 5 0 R >> >>", objects);
  PageFonts fonts = fonts_of(document);
  EXPECT_EQ(fonts.count("F1"), 1u);
  return fonts["F1"];
}

TEST(FontBounds, RangesOverTheWholeCodeSpaceRepeated) {
  // A hundred thousand ranges each naming every two-byte code: the table never grows past the
  // code space, and the first ranges decide the widths.
  const PageFont font = analyse_type0("[" + repeated("0 65535 500 ", 100'000) + "]");
  EXPECT_EQ(font.widths.size(), 65536u);
  EXPECT_EQ(glyph_width(font, 0), 500);
  EXPECT_EQ(glyph_width(font, 65535), 500);
}

TEST(FontBounds, ElementsReferringToALargeArrayAreReadOnceAtMost) {
  // Every pair of /W names the same large array (object 7) of names: following each reference in
  // full would read it a hundred thousand times over.
  const std::string large = "[" + repeated("/a ", 400'000) + "]";
  const PageFont font = analyse_type0("[" + repeated("0 7 0 R ", 100'000) + "]", {large});
  EXPECT_TRUE(font.widths.empty());
  EXPECT_EQ(font.missing_width, 900);

  // The same with an array of real widths: they are read, and only once.
  const std::string real = "[" + repeated("250 ", 200'000) + "]";
  const PageFont widths = analyse_type0("[" + repeated("0 7 0 R ", 100'000) + "]", {real});
  EXPECT_EQ(widths.widths.size(), 65536u);
  EXPECT_EQ(glyph_width(widths, 1), 250);
}

TEST(FontBounds, SimpleWidthsThatReferToLargeObjectsAreSkipped) {
  const std::string large = "[" + repeated("1 ", 400'000) + "]";
  const pdf::Document document = load_page_pdf(
      "BT /F1 12 Tf (A) Tj ET", "<< /Font << /F1 5 0 R >> >>",
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Plain /FirstChar 0 /Widths [" + repeated("6 0 R ", 255) +
           " 7 0 R] >>",
       large, "640"});
  PageFonts fonts = fonts_of(document);
  ASSERT_EQ(fonts.count("F1"), 1u);
  const PageFont& font = fonts["F1"];
  EXPECT_EQ(font.widths.count(0), 0u);
  EXPECT_EQ(font.widths.count(254), 0u);
  EXPECT_EQ(glyph_width(font, 255), 640);  // a reference to a number is still followed
}

}  // namespace
}  // namespace tarvix::content
