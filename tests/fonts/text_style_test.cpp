/*
 * Checks text shaping and outlines from TextStyle against FreeType opened directly by the test.
 * FreeTypeOracle rebuilds each glyph's contours and advances, and the tests compare them with the
 * segments, widths, glyph ids and clusters that text_outline, text_advance and shape_line return.
 * Every face comes from the pinned fixture catalog. Further cases cover blank and damaged input,
 * bidirectional order, fallback faces, simulated bold and italic, regular-face metrics and
 * advances in thousandths of an em.
 */
#include "fonts/text_style.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/outline_writer.h"
#include "fonts/pinned_fonts.h"

namespace tarvix::fonts {
namespace {

using test::fixture_font;
using test::pinned_catalog;

// FreeType opened by the test itself: the oracle the services are checked against.
class FreeTypeOracle {
 public:
  explicit FreeTypeOracle(const std::string& file) {
    EXPECT_EQ(FT_Init_FreeType(&library_), 0);
    EXPECT_EQ(FT_New_Face(library_, fixture_font(file).c_str(), 0, &face_), 0);
  }
  ~FreeTypeOracle() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  // Copying is deleted because the destructor frees the face and library, and two copies would
  // free them twice.
  FreeTypeOracle(const FreeTypeOracle&) = delete;
  FreeTypeOracle& operator=(const FreeTypeOracle&) = delete;

  FT_Face face() const { return face_; }
  FT_UInt glyph(char32_t cp) const { return FT_Get_Char_Index(face_, cp); }
  // FT_LOAD_NO_SCALE returns the advance in font units, so callers scale by size / upem
  // themselves.
  double advance_units(FT_UInt glyph) const {
    FT_Fixed advance = 0;
    EXPECT_EQ(FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &advance), 0);
    return static_cast<double>(advance);
  }
  double upem() const { return face_->units_per_EM; }

  // The glyph's contours as segments, placed at (x, 0) and scaled to `size`.
  void append_outline(FT_UInt glyph, double x, double size, std::vector<OutlineSegment>& out) const {
    // FT_Outline_Decompose walks the loaded glyph and passes State to each callback through the
    // user pointer. Points are scaled by size / upem and shifted right by x, with y left on the
    // baseline.
    ASSERT_EQ(FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE), 0);
    struct State {
      std::vector<OutlineSegment>* out;
      double x, s;
      FT_Vector last;
      bool started;
    } state{&out, x, size / upem(), {}, false};
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* u) {
      auto& st = *static_cast<State*>(u);
      // A new contour first closes the previous one, and the last contour is closed after
      // decomposition. No Fill is added here, so the caller appends one for the whole string.
      if (st.started) st.out->push_back({SegmentKind::Close});
      st.started = true;
      st.out->push_back({SegmentKind::Move, FillRule::Winding, st.x + to->x * st.s, to->y * st.s});
      st.last = *to;
      return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* u) {
      auto& st = *static_cast<State*>(u);
      st.out->push_back({SegmentKind::Line, FillRule::Winding, st.x + to->x * st.s, to->y * st.s});
      st.last = *to;
      return 0;
    };
    funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* u) {
      auto& st = *static_cast<State*>(u);
      // Degree elevation: P0 + 2/3 (C - P0) and P2 + 2/3 (C - P2).
      const double c1x = (st.last.x + 2.0 * c->x) / 3.0, c1y = (st.last.y + 2.0 * c->y) / 3.0;
      const double c2x = (to->x + 2.0 * c->x) / 3.0, c2y = (to->y + 2.0 * c->y) / 3.0;
      st.out->push_back({SegmentKind::Cubic, FillRule::Winding, st.x + c1x * st.s, c1y * st.s,
                         st.x + c2x * st.s, c2y * st.s, st.x + to->x * st.s, to->y * st.s});
      st.last = *to;
      return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
      auto& st = *static_cast<State*>(u);
      st.out->push_back({SegmentKind::Cubic, FillRule::Winding, st.x + c1->x * st.s, c1->y * st.s,
                         st.x + c2->x * st.s, c2->y * st.s, st.x + to->x * st.s, to->y * st.s});
      st.last = *to;
      return 0;
    };
    ASSERT_EQ(FT_Outline_Decompose(&face_->glyph->outline, &funcs, &state), 0);
    if (state.started) out.push_back({SegmentKind::Close});
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

TextStyle open_style(std::string_view family, double size, bool bold = false, bool italic = false) {
  auto style = open_text_style(pinned_catalog(), family, size, bold, italic, "");
  if (!style) ADD_FAILURE() << "cannot open " << family;
  return std::move(style).value();
}

// Kinds and fill rules must match exactly. All six coordinates, including those a segment kind
// leaves unused, must agree within 1e-9.
void expect_same_segments(const std::vector<OutlineSegment>& actual,
                          const std::vector<OutlineSegment>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE("segment " + std::to_string(i));
    EXPECT_EQ(actual[i].kind, expected[i].kind);
    EXPECT_EQ(actual[i].rule, expected[i].rule);
    for (auto [a, e] : {std::pair{actual[i].x1, expected[i].x1}, {actual[i].y1, expected[i].y1},
                        {actual[i].x2, expected[i].x2}, {actual[i].y2, expected[i].y2},
                        {actual[i].x3, expected[i].x3}, {actual[i].y3, expected[i].y3}}) {
      EXPECT_NEAR(a, e, 1e-9);
    }
  }
}

// Strings chosen without kerning pairs, so that glyph positions are the sums of advances.
TEST(TextOutline, OutlinesAndWidthMatchFreeTypeGlyphData) {
  struct Case {
    const char* name;
    const char* family;
    const char* file;
    std::u32string text;
    double size;
  };
  const Case cases[] = {
      {"DejaVu Sans word", "DejaVu Sans", "DejaVuSans.ttf", U"minimum", 12},
      {"DejaVu Sans with digits and accents", "DejaVu Sans", "DejaVuSans.ttf", U"été 2024", 9.5},
      {"Liberation Serif word", "Liberation Serif", "LiberationSerif-Regular.ttf", U"Queen", 14},
      {"Liberation Serif punctuation", "Liberation Serif", "LiberationSerif-Regular.ttf",
       U"(§ 3.5)", 10},
      {"CFF outlines", "Fixture Cff", "FixtureCff.otf", U"ABba", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreeTypeOracle oracle(c.file);
    std::vector<OutlineSegment> expected;
    double pen = 0;
    // pen accumulates each advance scaled to the size; it is where the next glyph is placed and,
    // at the end, the expected width.
    for (char32_t cp : c.text) {
      const FT_UInt glyph = oracle.glyph(cp);
      ASSERT_NE(glyph, 0u);
      oracle.append_outline(glyph, pen, c.size, expected);
      pen += oracle.advance_units(glyph) * c.size / oracle.upem();
    }
    // The whole string is one filled path, so a single Fill follows all of its glyphs.
    expected.push_back({SegmentKind::Fill, FillRule::Winding});

    std::string utf8;
    for (char32_t cp : c.text) {
      // Encodes to UTF-8 only for code points below 0x800, the range these cases use. For example,
      // é (0xE9) becomes 0xC3 0xA9.
      if (cp < 0x80) {
        utf8 += static_cast<char>(cp);
      } else {
        utf8 += static_cast<char>(0xC0 | (cp >> 6));
        utf8 += static_cast<char>(0x80 | (cp & 0x3F));
      }
    }
    TextStyle style = open_style(c.family, c.size);
    auto outline = text_outline(style, utf8);
    ASSERT_TRUE(outline.ok());
    expect_same_segments(outline->segments, expected);
    EXPECT_NEAR(outline->width, pen, 1e-9);
    auto advance = text_advance(style, utf8);
    ASSERT_TRUE(advance.ok());
    EXPECT_NEAR(*advance, pen, 1e-9);
  }
}

TEST(TextOutline, OutlineWrittenAsPathOperators) {
  TextStyle style = open_style("Fixture Cff", 10);
  auto outline = text_outline(style, "A");
  ASSERT_TRUE(outline.ok());
  std::string path;
  write_outline_path(outline->segments, path, 0, 0, 1);
  // Glyph "A" of the fixture is two boxes drawn in font units of 1/1000 em: (40,0)-(460,700) and
  // (120,80)-(380,620), so at size 10 its corners fall on hundredths of a point.
  EXPECT_EQ(path,
            "0.4 0 m\n0.4 7 l\n4.6 7 l\n4.6 0 l\n0.4 0 l\nh\n"
            "1.2 0.8 m\n1.2 6.2 l\n3.8 6.2 l\n3.8 0.8 l\n1.2 0.8 l\nh\nf\n");
}

TEST(TextOutline, EmptyAndBlankTexts) {
  struct Case {
    const char* name;
    const char* text;
    bool has_advance;
  };
  // Blank text draws no segments and has outline width 0, yet shape_line still gives the blanks a
  // positive advance. Empty text has no advance at all.
  const Case cases[] = {
      {"empty", "", false},
      {"spaces only", "   ", true},
      {"tab and no-break space", "\t\u3000", true},
  };
  TextStyle style = open_style("DejaVu Sans", 12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto outline = text_outline(style, c.text);
    ASSERT_TRUE(outline.ok());
    EXPECT_TRUE(outline->segments.empty());  // nothing drawn, so no fill either
    EXPECT_EQ(outline->width, 0);
    auto shaped = shape_line(style, c.text);
    ASSERT_TRUE(shaped.ok());
    EXPECT_EQ(shaped->advance > 0, c.has_advance);
  }
}

TEST(TextOutline, TrailingWhiteSpaceIsNotPartOfTheWidth) {
  TextStyle style = open_style("Liberation Serif", 12);
  // Trailing spaces add no width, while leading spaces do.
  auto bare = text_advance(style, "word");
  auto trailing = text_advance(style, "word  ");
  auto leading = text_advance(style, "  word");
  ASSERT_TRUE(bare.ok() && trailing.ok() && leading.ok());
  EXPECT_DOUBLE_EQ(*trailing, *bare);
  EXPECT_GT(*leading, *bare);
}

TEST(Shaping, LigatureReplacesItsLetters) {
  FreeTypeOracle oracle("DejaVuSans.ttf");
  const FT_UInt ffi = oracle.glyph(U'\uFB03');
  ASSERT_NE(ffi, 0u);
  TextStyle style = open_style("DejaVu Sans", 12);
  struct Case {
    const char* name;
    const char* text;
    std::vector<FT_UInt> glyphs;
    std::vector<std::uint32_t> clusters;
  };
  // Clusters index the input's code points. In "office" the ligature sits at 1 and c at 4, because
  // ffi covers three letters.
  const Case cases[] = {
      {"alone", "ffi", {ffi}, {0}},
      {"inside a word", "office",
       {oracle.glyph('o'), ffi, oracle.glyph('c'), oracle.glyph('e')},
       {0, 1, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shaped = shape_line(style, c.text);
    ASSERT_TRUE(shaped.ok());
    std::vector<FT_UInt> glyphs;
    std::vector<std::uint32_t> clusters;
    for (const ShapedGlyph& g : shaped->glyphs) {
      glyphs.push_back(g.glyph);
      clusters.push_back(g.cluster);
    }
    EXPECT_EQ(glyphs, c.glyphs);
    EXPECT_EQ(clusters, c.clusters);
  }
  // The ligature advances by its own width, not by the three letters'.
  auto width = text_advance(style, "ffi");
  ASSERT_TRUE(width.ok());
  EXPECT_NEAR(*width, oracle.advance_units(ffi) * 12 / oracle.upem(), 1e-9);
}

TEST(Shaping, RightToLeftRunsComeOutInVisualOrder) {
  FreeTypeOracle oracle("DejaVuSans.ttf");
  auto g = [&](char32_t cp) { return oracle.glyph(cp); };
  struct Case {
    const char* name;
    const char* text;
    std::vector<FT_UInt> glyphs;         // left to right on the page
    std::vector<std::uint32_t> clusters;
  };
  // Hebrew letters take two bytes in UTF-8, yet the clusters run from 0 to 3, so they count code
  // points. Because glyphs are listed left to right, the clusters run backwards inside a
  // right-to-left run.
  const Case cases[] = {
      {"Hebrew word", "שלום", {g(U'ם'), g(U'ו'), g(U'ל'), g(U'ש')}, {3, 2, 1, 0}},
      // Beh, yeh, teh joined: initial, medial and final forms, the first letter at the right.
      {"Arabic word", "بيت", {g(U'\uFE96'), g(U'\uFEF4'), g(U'\uFE91')}, {2, 1, 0}},
      {"Hebrew inside Latin", "ab שלום cd",
       {g('a'), g('b'), g(' '), g(U'ם'), g(U'ו'), g(U'ל'), g(U'ש'), g(' '), g('c'), g('d')},
       {0, 1, 2, 6, 5, 4, 3, 7, 8, 9}},
      {"digits keep their order inside Hebrew", "שם 12",
       {g('1'), g('2'), g(' '), g(U'ם'), g(U'ש')}, {3, 4, 2, 1, 0}},
  };
  TextStyle style = open_style("DejaVu Sans", 12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shaped = shape_line(style, c.text);
    ASSERT_TRUE(shaped.ok());
    std::vector<FT_UInt> glyphs;
    std::vector<std::uint32_t> clusters;
    double last_x = -1;
    for (const ShapedGlyph& glyph : shaped->glyphs) {
      glyphs.push_back(glyph.glyph);
      clusters.push_back(glyph.cluster);
      EXPECT_GT(glyph.x, last_x);  // placed left to right
      last_x = glyph.x;
    }
    EXPECT_EQ(glyphs, c.glyphs);
    EXPECT_EQ(clusters, c.clusters);
  }
}

TEST(Shaping, MissingCharactersComeFromAFallbackFace) {
  TextStyle style = open_style("Liberation Serif", 12);
  auto shaped = shape_line(style, "Ab \u0628\u064A\u062A");
  ASSERT_TRUE(shaped.ok());
  // The Arabic letters form a separate right-to-left run in another face, while the Latin run
  // stays in the requested family.
  ASSERT_GE(shaped->runs.size(), 2u);
  const GlyphRun& arabic = shaped->runs.back();
  EXPECT_TRUE(arabic.right_to_left);
  EXPECT_EQ(style.face_at(arabic.face).family, "DejaVu Sans");
  EXPECT_EQ(style.face_at(shaped->runs.front().face).family, "Liberation Serif");
  for (const ShapedGlyph& glyph : shaped->glyphs) EXPECT_NE(glyph.glyph, 0u);  // no missing box

  auto outline = text_outline(style, "Ab \u0628\u064A\u062A");
  ASSERT_TRUE(outline.ok());
  const auto fills = std::count_if(outline->segments.begin(), outline->segments.end(),
                                   [](const OutlineSegment& s) { return s.kind == SegmentKind::Fill; });
  EXPECT_EQ(fills, 2);  // one filled path per glyph run
}

TEST(Shaping, DamagedAndOversizedInput) {
  TextStyle style = open_style("DejaVu Sans", 12);
  FreeTypeOracle oracle("DejaVuSans.ttf");
  // \xFF and \xC0 each become U+FFFD: \xC0 starts a two-byte sequence, but 'z' is not a
  // continuation byte, so z survives as the fourth glyph.
  auto shaped = shape_line(style, "a\xFF\xC0z");
  ASSERT_TRUE(shaped.ok());
  ASSERT_EQ(shaped->glyphs.size(), 4u);
  EXPECT_EQ(shaped->glyphs[1].glyph, oracle.glyph(U'\uFFFD'));
  EXPECT_EQ(shaped->glyphs[2].glyph, oracle.glyph(U'\uFFFD'));

  auto control = text_outline(style, "a\x01\x7F");
  auto plain = text_outline(style, "a");
  ASSERT_TRUE(control.ok() && plain.ok());
  EXPECT_EQ(control->segments, plain->segments);  // control characters draw nothing

  // One code point over kMaxTextCodePoints is refused with TextTooLong instead of being shaped.
  const std::string huge(kMaxTextCodePoints + 1, 'a');
  auto refused = text_outline(style, huge);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), FontError::TextTooLong);
}

TEST(TextStyle, UnknownFamilyIsNotInstalled) {
  auto style = open_text_style(pinned_catalog(), "Comic Neue", 12, false, false, "fr");
  ASSERT_FALSE(style.ok());
  EXPECT_EQ(style.error(), FontError::FamilyNotInstalled);
}

TEST(TextStyle, AscentAndDescentComeFromTheRegularFace) {
  struct Case {
    const char* name;
    const char* family;
    const char* regular_file;
    bool bold;
    bool italic;
  };
  const Case cases[] = {
      {"regular", "DejaVu Sans", "DejaVuSans.ttf", false, false},
      {"bold style keeps regular metrics", "Liberation Sans", "LiberationSans-Regular.ttf", true,
       false},
      {"through an alias", "Times New Roman", "LiberationSerif-Regular.ttf", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreeTypeOracle oracle(c.regular_file);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(oracle.face(), FT_SFNT_OS2));
    ASSERT_NE(os2, nullptr);
    TextStyle style = open_style(c.family, 20, c.bold, c.italic);
    EXPECT_DOUBLE_EQ(style.size(), 20);
    // Metrics are the OS/2 Windows ascent and descent of the regular file scaled to size, whatever
    // style was asked for. The bold and italic cases still compare with regular files.
    EXPECT_DOUBLE_EQ(style.ascent(), os2->usWinAscent / oracle.upem() * 20);
    EXPECT_DOUBLE_EQ(style.descent(), os2->usWinDescent / oracle.upem() * 20);
  }
}

TEST(TextStyle, MissingStylesAreSimulated) {
  TextStyle regular = open_style("Fixture Editable", 10);
  TextStyle bold = open_style("Fixture Editable", 10, true);
  auto regular_width = text_advance(regular, "AB");
  auto bold_width = text_advance(bold, "AB");
  ASSERT_TRUE(regular_width.ok() && bold_width.ok());
  // The family is asked for bold here, and the style must come out wider than the regular one.
  EXPECT_GT(*bold_width, *regular_width);

  TextStyle upright = open_style("Liberation Serif", 10);
  TextStyle slanted = open_style("Liberation Serif", 10, false, true);
  auto a = text_outline(upright, "l");
  auto b = text_outline(slanted, "l");
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_EQ(a->segments.size(), b->segments.size());
  // Only move and line points are compared. Slanting keeps every y and moves points above the
  // baseline to the right, like a shear.
  for (std::size_t i = 0; i < a->segments.size(); ++i) {
    if (a->segments[i].kind != SegmentKind::Move && a->segments[i].kind != SegmentKind::Line) continue;
    EXPECT_DOUBLE_EQ(b->segments[i].y1, a->segments[i].y1);
    if (a->segments[i].y1 > 0) EXPECT_GT(b->segments[i].x1, a->segments[i].x1);
  }
  // A real bold face is used as it is.
  TextStyle real_bold = open_style("Liberation Sans", 10, true);
  EXPECT_EQ(real_bold.face().location.file.filename(), "LiberationSans-Bold.ttf");
}

TEST(GlyphMetrics, AdvancesInThousandthsOfAnEmMatchFreeType) {
  FreeTypeOracle oracle("LiberationSans-Bold.ttf");
  const std::u32string text = U"Wé\uFFFF";
  // Arial with bold resolves to LiberationSans-Bold in the pinned catalog, and advances are font
  // units × 1000 / upem. U+FFFF has no glyph and gives 0, and an unknown family gives no value.
  auto advances = installed_font_glyph_metrics(pinned_catalog(), "Arial", true, false, text);
  ASSERT_TRUE(advances.has_value());
  ASSERT_EQ(advances->size(), 3u);
  EXPECT_DOUBLE_EQ((*advances)[0], oracle.advance_units(oracle.glyph(U'W')) * 1000 / oracle.upem());
  EXPECT_DOUBLE_EQ((*advances)[1], oracle.advance_units(oracle.glyph(U'é')) * 1000 / oracle.upem());
  EXPECT_EQ((*advances)[2], 0);  // no glyph
  EXPECT_FALSE(installed_font_glyph_metrics(pinned_catalog(), "Nope", false, false, text));
}

}  // namespace
}  // namespace tarvix::fonts
