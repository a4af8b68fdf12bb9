/*
 * Tests that form fields in a document asking for appearances get content streams drawn from their
 * values. form_with builds a one-page PDF whose AcroForm lists a single widget, object 4, carrying
 * the caller's keys. Each case loads that file, reads the AcroForm dictionary through the catalog
 * and passes it to needs_appearances, field_appearances or draw_fields. The first test matches
 * expected pieces of content in order and checks the BBox. The second checks whether the widget is
 * drawn, refused with an UndrawnField reason, and what its drawing shows.
 */
#include "freetext/field_appearances.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pdf/pdf_fixtures.h"

namespace tarvix::freetext {
namespace {

using pdf::Value;

// A one-page form under /NeedAppearances whose only field (object 4) is written as given.
testing::Bytes form_with(const std::string& field) {
  // The field text is pasted straight into object 4's dictionary. The @-marked places are left for
  // fill_pdf_template. The form-wide /DA has size 0, which the case without a field /DA falls back
  // to.
  return testing::to_bytes(testing::fill_pdf_template(
      "%PDF-1.7\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /NeedAppearances true "
      "/DA (/Helv 0 Tf 0 g) >> >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 200] >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>\nendobj\n"
      "4 0 obj\n<< /Type /Annot /Subtype /Widget /P 3 0 R /F 4 " + field +
      " >>\nendobj\n@XREF@\ntrailer\n<< /Size @SIZE@ /Root 1 0 R >>\nstartxref\n@STARTXREF@\n%%EOF\n"));
}

TEST(FieldAppearances, FieldsAreDrawnFromTheirValuesAsReadersDrawThem) {
  // Worked numbers for the cases. Rect [20 140 200 165] gives the 180 by 25 clip and BBox.
  // Right-aligned "ab" is 11.12 wide, so it starts at 100 - 2 - 11.12 = 86.88. The comb's 80
  // points over /MaxLen 4 make 20-point cells. "1" is 5.56 wide, so it is centred at (20 - 5.56) /
  // 2 = 7.22 and the next character at 27.22.
  struct Case {
    const char* name;
    std::string field;
    std::vector<std::string> expected;  // pieces of the content, in this order
    // With /BS /W 2 the border is stroked on a rectangle inset by 1 (1,1,98,18), the clip is inset
    // by 2, and text starts at 4 instead of 2. A /Border width of 3 insets the stroke by 1.5.
    // Under /MK /R 90 the 20 by 100 rectangle gives a swapped 100 by 20 BBox.
    std::vector<double> bbox;
  } cases[] = {
      {"size and colour of the field's own default appearance",
       "/FT /Tx /T (a) /V (Lyon) /DA (/Helv 12 Tf 0 0 0.8 rg) /Rect [20 140 200 165]",
       {"/Tx BMC\nq\n", "0.00 0.00 180.00 25.00 re W n\n", "BT\n0 0 0.8 rg\n/F1 12.00 Tf\n",
        "1 0 0 1 2.00 9.14 Tm (Lyon) Tj\n", "ET\nQ\nEMC\n"},
       {0, 0, 180, 25}},
      {"the form's default appearance, size 0 fills the height",
       "/FT /Tx /T (a) /V (Lyon) /Rect [20 140 200 165]", {"0 g\n/F1 18.26 Tf\n"}, {0, 0, 180, 25}},
      {"right aligned", "/FT /Tx /T (a) /V (ab) /Q 2 /DA (/Helv 10 Tf 0 g) /Rect [0 0 100 20]",
       // "ab": 556 + 556 thousandths at 10 points.
       {"1 0 0 1 86.88 7.20 Tm (ab) Tj\n"}, {0, 0, 100, 20}},
      {"background and border of /MK, border width of /BS",
       "/FT /Tx /T (a) /V (x) /DA (/Helv 10 Tf 0 g) /Rect [0 0 100 20] /MK << /BG [1 1 0] /BC [1 0 0] >> "
       "/BS << /W 2 >>",
       {"1.00 1.00 0.00 rg\n0 0 100.00 20.00 re f\n", "1.00 0.00 0.00 RG 2.00 w\n1.00 1.00 98.00 18.00 re S\n",
        "2.00 2.00 96.00 16.00 re W n\n", "1 0 0 1 4.00 7.20 Tm (x) Tj\n"},
       {0, 0, 100, 20}},
      {"border width of /Border when there is no /BS",
       "/FT /Tx /T (a) /V (x) /DA (/Helv 10 Tf 0 g) /Rect [0 0 100 20] /MK << /BC [1 0 0] >> /Border [0 0 3]",
       {"1.00 0.00 0.00 RG 3.00 w\n1.50 1.50 97.00 17.00 re S\n"}, {0, 0, 100, 20}},
      {"a password shows stars", "/FT /Tx /T (a) /Ff 8192 /V (secret) /DA (/Helv 10 Tf 0 g) /Rect [0 0 100 20]",
       {"(******) Tj"}, {0, 0, 100, 20}},
      {"comb: one character a cell", "/FT /Tx /T (a) /Ff 16777216 /MaxLen 4 /V (12) /DA (/Helv 10 Tf 0 g) "
       "/Rect [0 0 80 20]",
       {"1 0 0 1 7.22 7.20 Tm (1) Tj\n", "1 0 0 1 27.22 7.20 Tm (2) Tj\n"}, {0, 0, 80, 20}},
      {"multi-line: wrapped at spaces, from the top",
       "/FT /Tx /T (a) /Ff 4096 /V (aaa bbb ccc) /DA (/Helv 10 Tf 0 g) /Rect [0 0 30 60]",
       {"1 0 0 1 2.00 48.50 Tm (aaa) Tj", "1 0 0 1 2.00 37.00 Tm (bbb) Tj", "1 0 0 1 2.00 25.50 Tm (ccc) Tj"},
       {0, 0, 30, 60}},
      {"combo box: its value", "/FT /Ch /Ff 131072 /T (a) /Opt [(Lyon) (Paris)] /V (Paris) "
       "/DA (/Helv 10 Tf 0 g) /Rect [0 0 100 20]",
       {"(Paris) Tj"}, {0, 0, 100, 20}},
      {"a field turned by /MK /R", "/FT /Tx /T (a) /V (x) /DA (/Helv 10 Tf 0 g) /Rect [0 0 20 100] /MK << /R 90 >>",
       {"(x) Tj"}, {0, 0, 100, 20}},
      {"WinAnsi text with an accent", "/FT /Tx /T (a) /V <FEFF00E9> /DA (/Helv 10 Tf 0 g) /Rect [0 0 100 20]",
       {"(\xE9) Tj"}, {0, 0, 100, 20}},
  };
  // Multi-line text at 10 points steps down 11.5 per line: 48.50, 37.00, 25.50. The password
  // value's six letters become six stars.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = pdf::Document::load(form_with(c.field));
    ASSERT_TRUE(loaded);
    const auto& document = loaded.value();
    auto catalog = document.resolve(*document.trailer().find("Root")).value();
    // The ternary keeps a missing /AcroForm from being dereferenced; such a catalog would hand
    // needs_appearances a null Value.
    const Value form = catalog.find("AcroForm") ? *catalog.find("AcroForm") : Value();
    ASSERT_TRUE(needs_appearances(document, form));
    auto drawn = field_appearances(document, form, {9, 0});
    ASSERT_TRUE(drawn);
    ASSERT_EQ(drawn->size(), 1u);
    const FieldAppearance& appearance = drawn->front();
    EXPECT_EQ(appearance.widget, (pdf::ObjectRef{4, 0}));
    // at moves past each piece found, so the pieces must appear in order without overlapping. A
    // missing piece leaves at where it was, so the later pieces are still searched for.
    std::size_t at = 0;
    for (const std::string& piece : c.expected) {
      const auto found = appearance.content.find(piece, at);
      EXPECT_NE(found, std::string::npos) << piece << "\nin:\n" << appearance.content;
      if (found != std::string::npos) at = found + piece.size();
    }
    std::vector<double> bbox;
    // The BBox entries are read as numbers and compared exactly with the rectangle's width and
    // height at the origin.
    for (const Value& n : appearance.stream_dictionary.find("BBox")->items()) bbox.push_back(n.as_number());
    EXPECT_EQ(bbox, c.bbox);
  }
}

// Each widget by itself: what it shows, or why it cannot be drawn; one that cannot keeps the
// signed revision from drawing any.
TEST(FieldAppearances, EachWidgetIsDrawnOrSaysWhyNot) {
  // An empty undrawn means the widget must be drawn. The three flags then say whether its drawing
  // shows text, background and border.
  struct Case {
    const char* name;
    std::string field;
    std::optional<UndrawnField> undrawn;
    bool text = false;
    bool background = false;
    bool border = false;
  } cases[] = {
      {"an empty field", "/FT /Tx /T (a) /Rect [0 0 100 20]", std::nullopt},
      {"a filled field", "/FT /Tx /T (a) /V (x) /Rect [0 0 100 20]", std::nullopt, true},
      {"an empty field with a background", "/FT /Tx /T (a) /Rect [0 0 100 20] /MK << /BG [1 1 0] >>", std::nullopt,
       false, true},
      {"an empty field with a border colour", "/FT /Tx /T (a) /Rect [0 0 100 20] /MK << /BC [1 0 0] >>", std::nullopt,
       false, false, true},
      {"a border of width 0", "/FT /Tx /T (a) /Rect [0 0 100 20] /MK << /BC [1 0 0] >> /BS << /W 0 >>",
       std::nullopt},
      {"a list box", "/FT /Ch /T (a) /Opt [(x)] /V (x) /Rect [0 0 100 20]", UndrawnField::ListBox},
      {"a value the standard font lacks", "/FT /Tx /T (a) /V <FEFF4E2D> /Rect [0 0 100 20]", UndrawnField::Characters},
      {"a check box without appearances", "/FT /Btn /T (a) /V /Yes /Rect [0 0 20 20]",
       UndrawnField::ButtonWithoutAppearance},
      {"a rectangle that is no rectangle", "/FT /Tx /T (a) /V (x) /Rect [0 0 100]", UndrawnField::Unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = pdf::Document::load(form_with(c.field));
    ASSERT_TRUE(loaded);
    const auto& document = loaded.value();
    auto catalog = document.resolve(*document.trailer().find("Root")).value();
    const Value form = *catalog.find("AcroForm");
    // whole is expected true in every case here, whether the single widget is drawn or refused.
    const FieldDrawings drawings = draw_fields(document, form, {9, 0});
    EXPECT_TRUE(drawings.whole);
    // field_appearances must give a value exactly when the widget is drawable, so one refused
    // widget makes the whole call empty.
    EXPECT_EQ(field_appearances(document, form, {9, 0}).has_value(), !c.undrawn.has_value());
    if (c.undrawn) {
      EXPECT_TRUE(drawings.drawn.empty());
      ASSERT_EQ(drawings.undrawn.size(), 1u);
      EXPECT_EQ(drawings.undrawn.begin()->first, (pdf::ObjectRef{4, 0}));
      EXPECT_EQ(drawings.undrawn.begin()->second, *c.undrawn);
      // A refused widget has no drawing, so the flags are not checked for it.
      continue;
    }
    ASSERT_EQ(drawings.drawn.size(), 1u);
    EXPECT_TRUE(drawings.undrawn.empty());
    // A width-0 border expects shows_border false even though /MK gives /BC. An empty field
    // expects shows_text false even with a background.
    EXPECT_EQ(drawings.drawn.front().shows_text, c.text);
    EXPECT_EQ(drawings.drawn.front().shows_background, c.background);
    EXPECT_EQ(drawings.drawn.front().shows_border, c.border);
  }
}

}  // namespace
}  // namespace tarvix::freetext
