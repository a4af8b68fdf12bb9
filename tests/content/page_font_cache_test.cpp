// The document-wide font cache and the one-pass page reading must give exactly what analysing each
// page's fonts against the whole document's used codes, then building lines from a parsed list, gives.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "content/content_operation.h"
#include "content/page_content.h"
#include "content/page_text_fixture.h"
#include "content/text_lines.h"
#include "pdf/pdf_fixtures.h"

namespace tarvix::content {
namespace {

// Three pages sharing one subset Type0 font object (F1, object 9) and a direct simple font (F2).
// Codes 0x0003 and 0x0020 both stand for a space: which one the whole fonts take depends on the
// codes every page shows, and the space only the last page shows.
const std::vector<std::string> kPageContents{
    "BT /F1 12 Tf 72 700 Td <0041> Tj ET",
    "BT /F1 12 Tf 72 700 Td [<0042> -250 <0041>] TJ /F2 10 Tf 0 -20 Td (Hi) Tj ET",
    "q 1 0 0 1 10 10 cm BT /F1 12 Tf 72 700 Td <004100200042> Tj ET Q BT /F2 9 Tf (Low) Tj ET",
};

// Shows codes no page of the document shows.
constexpr std::string_view kEditedSecondPage = "BT /F1 12 Tf 72 600 Td <00430003> Tj ET";

// Builds the fixture as PDF text: catalog 1, page tree 2, pages 3 to 5 with content streams 6 to
// 8, then the Type0 font 9, its descendant 10, descriptor 11, font file 12 and ToUnicode map 13.
// Every page gets the same resources text, so F1 names the one indirect object 9, while F2 is a
// separate direct dictionary on each page. fill_pdf_template fills the @XREF@, @SIZE@ and
// @STARTXREF@ placeholders.
pdf::Document three_page_document() {
  const std::string resources =
      "<< /Font << /F1 9 0 R /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  std::string text = "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  text += "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>\nendobj\n";
  for (int page = 0; page < 3; ++page) {
    text += std::to_string(3 + page) + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
            std::to_string(6 + page) + " 0 R /Resources " + resources + " >>\nendobj\n";
  }
  for (int page = 0; page < 3; ++page) {
    text += std::to_string(6 + page) + " 0 obj\n" + test::stream_object(kPageContents[page]) + "\nendobj\n";
  }
  text +=
      "9 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Cid /Encoding /Identity-H "
      "/DescendantFonts [10 0 R] /ToUnicode 13 0 R >>\nendobj\n";
  text +=
      "10 0 obj\n<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Cid /FontDescriptor 11 0 R "
      "/W [3 [333] 32 [250] 65 [600 610 620]] >>\nendobj\n";
  text += "11 0 obj\n<< /Type /FontDescriptor /FontName /X /Flags 32 /FontFile2 12 0 R >>\nendobj\n";
  text += "12 0 obj\n" + test::stream_object("x") + "\nendobj\n";
  // Codes 0003 and 0020 both map to U+0020, and 0041 to 0043 map to themselves, so 0043 has text
  // although no page shows it.
  text += "13 0 obj\n" +
          test::stream_object(
              "5 beginbfchar <0003> <0020> <0020> <0020> <0041> <0041> <0042> <0042> <0043> <0043> endbfchar") +
          "\nendobj\n";
  text += "@XREF@\ntrailer\n<< /Size @SIZE@ /Root 1 0 R >>\nstartxref\n@STARTXREF@\n%%EOF\n";
  const auto bytes = testing::to_bytes(testing::fill_pdf_template(text));
  auto document = pdf::Document::load(bytes);
  // The helper must return a Document, so a fixture that fails to load reports the parse error and
  // aborts the run.
  if (!document) {
    ADD_FAILURE() << "fixture does not load: " << pdf::error_text(document.error());
    std::abort();
  }
  return std::move(document).value();
}

// Compares field by field so that a failure names the field that differs.
void expect_same_font(const PageFont& actual, const PageFont& expected) {
  EXPECT_EQ(actual.label, expected.label);
  EXPECT_EQ(actual.code_map, expected.code_map);
  EXPECT_EQ(actual.widths, expected.widths);
  EXPECT_EQ(actual.missing_width, expected.missing_width);
  EXPECT_EQ(actual.used_codes, expected.used_codes);
  EXPECT_EQ(actual.space_advance, expected.space_advance);
  EXPECT_EQ(actual.ascent, expected.ascent);
  EXPECT_EQ(actual.descent, expected.descent);
  EXPECT_EQ(actual.two_byte, expected.two_byte);
  EXPECT_EQ(actual.guessed_high_codes, expected.guessed_high_codes);
  EXPECT_EQ(actual.to_unicode_codes, expected.to_unicode_codes);
  EXPECT_EQ(actual.declared_widths, expected.declared_widths);
  EXPECT_EQ(actual.rewritable, expected.rewritable);
  EXPECT_EQ(actual.bold, expected.bold);
  EXPECT_EQ(actual.italic, expected.italic);
}

// Equal counts are asserted first so the loop can index both vectors. Each pair is then compared
// by its record dump, and by its prefix, font resource, text states, first and last operation, and
// block flags.
void expect_same_lines(const std::vector<TextLine>& actual, const std::vector<TextLine>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    EXPECT_EQ(text_line_record(actual[i]).dump(), text_line_record(expected[i]).dump());
    EXPECT_EQ(actual[i].text_prefix, expected[i].text_prefix);
    EXPECT_EQ(actual[i].font_resource, expected[i].font_resource);
    EXPECT_EQ(actual[i].start_state, expected[i].start_state);
    EXPECT_EQ(actual[i].end_state, expected[i].end_state);
    EXPECT_EQ(actual[i].first_op, expected[i].first_op);
    EXPECT_EQ(actual[i].last_op, expected[i].last_op);
    EXPECT_EQ(actual[i].in_block, expected[i].in_block);
    EXPECT_EQ(actual[i].closed_by_et, expected[i].closed_by_et);
  }
}

TEST(PageFontCacheTest, WholeFontsMatchTheDocumentWideAnalysisWhateverWasReadBefore) {
  const pdf::Document document = three_page_document();
  const FontEnvironment environment = make_font_environment(document, &test::catalog());
  std::vector<PageFonts> expected;
  for (std::size_t page = 0; page < 3; ++page) {
    // The reference: each page's fonts analysed against one environment built from the whole
    // document, without any cache.
    expected.push_back(analyse_page_fonts(document, *document.page_ref(page), environment));
  }
  // The fixture must make the used codes matter: every page's codes, none of the edit's.
  ASSERT_EQ(expected[0].at("F1").used_codes, (std::set<std::uint32_t>{0x41, 0x42, 0x20}));
  // Worked case: page 2 shows <004100200042>, so 0x20 is a used code and 0x0003 is not. The space
  // advance is therefore code 32's width of 250, not code 3's 333.
  ASSERT_EQ(expected[0].at("F1").space_advance, 250);

  const std::string edited(kEditedSecondPage);
  // Each case runs some reads on the cache before the whole fonts are requested. The results must
  // not depend on which pages were read first or how often.
  struct Case {
    const char* name;
    std::function<void(PageFontCache&)> before;
  };
  const Case cases[] = {
      {"nothing read", [](PageFontCache&) {}},
      {"every page's lines",
       [&](PageFontCache& cache) {
         for (std::size_t page = 0; page < 3; ++page) page_text_lines(document, cache, page);
       }},
      {"the last page's lines only", [&](PageFontCache& cache) { page_text_lines(document, cache, 2); }},
      {"an edited page, then the first",
       [&](PageFontCache& cache) {
         // The edit shows 0x43 and 0x0003, which no page shows. The used codes asserted above
         // exclude both, so reading an edit must not widen the document's used codes.
         page_text_lines(document, cache, 1, &edited);
         page_text_lines(document, cache, 0);
       }},
      {"a page read twice", [&](PageFontCache& cache) {
         page_text_lines(document, cache, 0);
         page_text_lines(document, cache, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new cache for each case keeps one case's reads from reaching the next.
    PageFontCache cache(&test::catalog());
    c.before(cache);
    for (std::size_t page = 0; page < 3; ++page) {
      SCOPED_TRACE("page " + std::to_string(page));
      const PageFonts* fonts = cache.page_fonts(document, page);
      ASSERT_NE(fonts, nullptr);
      ASSERT_EQ(fonts->size(), expected[page].size());
      for (const auto& [name, font] : expected[page]) {
        SCOPED_TRACE(name);
        ASSERT_EQ(fonts->count(name), 1u);
        expect_same_font(fonts->at(name), font);
      }
    }
    ASSERT_NE(cache.environment(), nullptr);
    // The cache's environment must hold the same used-code map as the one built directly from the
    // document.
    EXPECT_EQ(cache.environment()->used_code_map, environment.used_code_map);
    // Lines read after the whole fonts are built stay the same.
    expect_same_lines(page_text_lines(document, cache, 2),
                      build_text_lines(kPageContents[2] + "\n", parse_content_operations(kPageContents[2] + "\n"),
                                       expected[2]));
  }
}

TEST(PageFontCacheTest, PageLinesMatchLinesBuiltFromTheParsedList) {
  const pdf::Document document = three_page_document();
  const FontEnvironment environment = make_font_environment(document, &test::catalog());
  PageFontCache cache(&test::catalog());
  const std::string edited(kEditedSecondPage);
  for (std::size_t page = 0; page < 3; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    // Reference fonts for this page, taken from the whole-document environment.
    const PageFonts fonts = analyse_page_fonts(document, *document.page_ref(page), environment);
    const std::string content = kPageContents[page] + "\n";
    const std::vector<TextLine> lines = page_text_lines(document, cache, page);
    EXPECT_FALSE(lines.empty());
    expect_same_lines(lines, build_text_lines(content, parse_content_operations(content), fonts));
    // An edited text is read with the page's unchanged fonts. Its lines must equal those built
    // from the edit against those fonts.
    expect_same_lines(page_text_lines(document, cache, page, &edited),
                      build_text_lines(edited, parse_content_operations(edited), fonts));
  }
  // One analysis of the shared font object serves every page.
  const PageFontRefs* first = cache.line_fonts(document, 0);
  const PageFontRefs* last = cache.line_fonts(document, 2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  // Both pages' F1 entries point at one PageFont, so object 9 was analysed once for every page.
  EXPECT_EQ(first->at("F1"), last->at("F1"));
  // The document has only pages 0 to 2, so page 3 gives no fonts.
  EXPECT_EQ(cache.line_fonts(document, 3), nullptr);
}

TEST(PageFontCacheTest, ReadingInOnePassGivesTheLinesOfTheParsedList) {
  const pdf::Document document = three_page_document();
  const PageFonts fonts = test::fonts_of(document);
  PageFontRefs refs;
  // The refs point into fonts, which must stay alive and unchanged while read_text_lines uses
  // them.
  for (const auto& [name, font] : fonts) refs.emplace(name, &font);
  struct Case {
    const char* name;
    const char* content;
  };
  const Case cases[] = {
      {"shows and moves", "BT /F2 10 Tf 72 700 Td (Hello) Tj ( World) Tj 0 -12 Td [(Next) -300 (line)] TJ ET"},
      {"a transform inside a line's span", "BT /F2 10 Tf (A) Tj q 1 0 0 1 5 0 cm (B) Tj Q ET"},
      {"unbalanced restore", "q BT /F2 10 Tf (A) Tj Q (B) Tj ET"},
      {"colour and quotes", "BT /F2 10 Tf 12 TL (A) Tj 1 0 0 rg (B) ' 2 1 (C) \" ET"},
      {"an edit block",
       "BT /F2 10 Tf 72 700 Td %Tarvix-texte 20 414243\n[<414243>] TJ\n%Tarvix-fin\n(after) Tj ET"},
      {"a forged edit block read again as content",
       "BT /F2 10 Tf 72 700 Td (before) Tj %Tarvix-texte 20 414243\n(xyz) Tj 2 Tc\n%Tarvix-fin\n(after) Tj ET"},
      {"a start marker without its end",
       "BT /F2 10 Tf 72 700 Td %Tarvix-texte 20 414243\n(xyz) Tj\n%Tarvix-texte 5 41\n(A) Tj ET"},
      {"unknown font and inline image", "BT /F9 10 Tf (A) Tj ET BI /W 1 /H 1 ID x EI BT /F1 8 Tf <0041> Tj ET"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> seen;
    const std::vector<TextLine> lines =
        read_text_lines(c.content, refs, [&seen](const ContentOperation& operation) {
          seen.push_back(operation.operator_name);
        });
    const std::vector<ContentOperation> operations = parse_content_operations(c.content);
    expect_same_lines(lines, build_text_lines(c.content, operations, fonts));
    std::vector<std::string> names;
    for (const ContentOperation& operation : operations) names.push_back(operation.operator_name);
    EXPECT_EQ(seen, names);
  }
}

}  // namespace
}  // namespace tarvix::content
