/*
 * Tests for matching a font's base name to an installed family name, and for the helpers around
 * it. These cover name normalising, labels, catalog lookups and code splitting. They also cover
 * build_used_code_map, which collects the character codes each font object is shown with across a
 * document's pages.
 */
#include "content/family_mapping.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "content/page_content.h"
#include "content/page_text_fixture.h"

namespace tarvix::content {
namespace {

using test::load_page_pdf;
using test::stream_object;

// The name is cut at a hyphen or comma and stripped of suffixes such as MT, PSMT and Bold. It is
// then compared with installed names ignoring case and spaces. Standard names map to common
// families even when serif is set. Unknown names fall back to Times New Roman when serif is set
// and to Arial otherwise. "PSBold" stays whole and does not match the installed "PS".
TEST(FamilyMappingTest, ChooseFamily) {
  const std::vector<std::string> installed{"Arial", "Calibri", "Times New Roman", "Segoe UI", "PS"};
  struct Case {
    const char* name;
    const char* base_font;
    bool serif;
    const char* expected;
  };
  const Case cases[] = {
      {"psmt suffix", "TimesNewRomanPSMT", false, "Times New Roman"},
      {"hyphen cut", "Arial-BoldMT", false, "Arial"},
      {"comma cut", "Arial,Bold", false, "Arial"},
      {"times roman", "Times-Roman", false, "Times New Roman"},
      {"helvetica oblique", "Helvetica-Oblique", true, "Arial"},
      {"courier bold", "Courier-Bold", false, "Courier New"},
      {"bold suffix", "CalibriBold", false, "Calibri"},
      {"installed with spaces", "SegoeUI", false, "Segoe UI"},
      {"short key keeps its suffix", "PSBold", false, "Arial"},
      {"unknown serif", "Garamondish", true, "Times New Roman"},
      {"unknown sans", "Garamondish", false, "Arial"},
      {"empty name", "", false, "Arial"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_family(c.base_font, c.serif, installed), c.expected);
  }
}

// Only one suffix of each kind is removed, so "FooMTMT" does not become "Foo". family_key keeps
// only lowercased ASCII letters and digits, so "É-1_x" becomes "1x".
TEST(FamilyMappingTest, FamilyKeyAndSuffixes) {
  struct Case {
    const char* name;
    const char* base_font;
    const char* installed;
    bool matches;
  };
  const Case cases[] = {
      {"regular removed", "ABCRegular", "ABC", true},
      {"regular alone stays", "Regular", "Regular", true},
      {"psbold keeps bold", "psbold", "psbold", true},
      {"psbold loses nothing else", "psbold", "ps", false},
      {"punctuation dropped", "Foo_Bar", "foo bar", true},
      {"only one suffix of each", "FooMTMT", "Foo", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> installed{c.installed};
    EXPECT_EQ(choose_family(c.base_font, false, installed) == c.installed, c.matches);
  }
  EXPECT_EQ(family_key("Times New Roman"), "timesnewroman");
  EXPECT_EQ(family_key("É-1_x"), "1x");
}

// With a bar, the family is the text between the first bar and the next one, so "Foo|" gives an
// empty family. Without a bar, the family is chosen from the name, so "Foo" gives Arial.
TEST(FamilyMappingTest, FamilyOfLabel) {
  struct Case {
    const char* label;
    const char* family;
  };
  const Case cases[] = {{"Foo", "Arial"}, {"Foo|", ""}, {"Foo|Bar|Baz", "Bar"}, {"Arial-BoldMT|Arial", "Arial"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(family_of_font_label(c.label), c.family);
  }
}

// A null catalog gives no names and no metrics. An unknown family also gives no metrics. Otherwise
// there is one advance per code point, and 0 where the font has no glyph.
TEST(FamilyMappingTest, InstalledFamiliesComeFromTheCatalog) {
  const std::vector<std::string> families = collect_family_names(&test::catalog());
  EXPECT_NE(std::find(families.begin(), families.end(), "Liberation Sans"), families.end());
  EXPECT_NE(std::find(families.begin(), families.end(), "DejaVu Sans"), families.end());
  EXPECT_TRUE(collect_family_names(nullptr).empty());

  EXPECT_FALSE(installed_font_glyph_metrics(&test::catalog(), "No Such Family", false, false, U"A").has_value());
  EXPECT_FALSE(installed_font_glyph_metrics(nullptr, "Liberation Sans", false, false, U"A").has_value());
  const auto advances = installed_font_glyph_metrics(&test::catalog(), "Liberation Sans", false, false, U"A\U0001F600");
  ASSERT_TRUE(advances.has_value());
  ASSERT_EQ(advances->size(), 2u);
  EXPECT_GT((*advances)[0], 0);
  EXPECT_EQ((*advances)[1], 0);  // no glyph
}

// Two-byte codes are read big-endian in pairs. A lone trailing byte becomes the high byte, so 0x42
// gives 0x4200.
TEST(FamilyMappingTest, StringCodes) {
  EXPECT_EQ(string_codes(std::string("\x00\x41\x00\x42", 4), true), (std::vector<std::uint32_t>{0x41, 0x42}));
  EXPECT_EQ(string_codes(std::string("\x00\x41\x42", 3), true), (std::vector<std::uint32_t>{0x41, 0x4200}));
  EXPECT_EQ(string_codes("AB", false), (std::vector<std::uint32_t>{0x41, 0x42}));
}

// Object 5 is the two-byte Type0 font and object 6 the one-byte Type1 font, while D is a direct
// dictionary. Codes are noted for Tj, TJ, ' and ". Q restores the font that q saved. After an
// unknown font name, nothing is noted until the next known Tf. A Tf outside BT still counts. The
// form XObject's own content, which shows (Z), is not scanned.
TEST(FamilyMappingTest, UsedCodesAcrossTheDocument) {
  const std::string two_byte = "<< /Type /Font /Subtype /Type0 /BaseFont /C /Encoding /Identity-H >>";
  const std::string one_byte = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  struct Case {
    const char* name;
    const char* content;
    std::set<std::uint32_t> two_byte_codes;
    std::set<std::uint32_t> one_byte_codes;
  };
  const Case cases[] = {
      {"pairs", "BT /T 12 Tf <00410042> Tj ET", {0x41, 0x42}, {}},
      {"odd last byte", "BT /T 12 Tf <004142> Tj ET", {0x41, 0x4200}, {}},
      {"array and quotes", "BT /O 12 Tf [(A) 5 (B)] TJ (C) ' 1 2 (D) \" ET", {}, {'A', 'B', 'C', 'D'}},
      {"q restores the font", "BT /T 12 Tf q /O 9 Tf (A) Tj Q <0043> Tj ET", {0x43}, {'A'}},
      {"unknown font stops noting", "BT /O 12 Tf /Z 9 Tf (A) Tj ET", {}, {}},
      {"direct font not noted", "BT /D 12 Tf (A) Tj ET", {}, {}},
      {"font outside BT still counts", "/O 12 Tf (E) Tj", {}, {'E'}},
      {"form xobject not entered", "/X0 Do", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pdf::Document document = load_page_pdf(
        c.content, "<< /Font << /T 5 0 R /O 6 0 R /D << /Subtype /Type1 >> >> /XObject << /X0 7 0 R >> >>",
        {two_byte, one_byte,
         "<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /Font << /O 6 0 R >> >> /Length @LENGTH@ >>\n"
         "stream\nBT /O 9 Tf (Z) Tj ET\nendstream"});
    const auto pages = document_pages(document);
    const UsedCodeMap used = build_used_code_map(document, pages);
    // A font with no entry yields an empty set, so "never used" and "used with no codes" compare
    // the same way.
    auto codes_of = [&](std::uint32_t number) {
      auto found = used.find(pdf::ObjectRef{number, 0});
      return found == used.end() ? std::set<std::uint32_t>{} : found->second;
    };
    EXPECT_EQ(codes_of(5), c.two_byte_codes);
    EXPECT_EQ(codes_of(6), c.one_byte_codes);
  }
}

}  // namespace
}  // namespace tarvix::content
