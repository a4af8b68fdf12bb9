// The edited document: one appended revision with a new content stream per edited page, the
// text-layer font shared by every page drawn with outlines, inherited resources copied, undo.
#include "text_edit/edited_document.h"

#include <gtest/gtest.h>

#include <string>

#include "content/page_text_fixture.h"
#include "fonts/pinned_fonts.h"
#include "pdf/incremental_writer.h"
#include "pdf/pdf_fixtures.h"
#include "text_edit/line_rewrite.h"
#include "support/french_locale.h"

namespace tarvix::text_edit {
namespace {

using pdf::Value;

// Three pages; the first two inherit their fonts from the page tree, the third has its own.
std::string three_pages() {
  std::string text = "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  text += "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] "
          "/Resources << /Font << /F1 8 0 R >> >> >>\nendobj\n";
  text += "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>\nendobj\n";
  text += "4 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>\nendobj\n";
  // Object 5, which is page 3, lists a /ProcSet beside its font, so the test can check that a
  // page's own resource entries other than fonts survive the edit.
  text += "5 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 9 0 R "
          "/Resources << /Font << /F1 8 0 R >> /ProcSet [/PDF /Text] >> >>\nendobj\n";
  text += "6 0 obj\n" + content::test::stream_object("BT /F1 12 Tf 72 700 Td (Page one line) Tj ET") + "\nendobj\n";
  text += "7 0 obj\n" + content::test::stream_object("BT /F1 12 Tf 72 700 Td (Page two line) Tj ET") + "\nendobj\n";
  // Object 8 is the single WinAnsi Helvetica drawn as F1 on every page; after the edit each page's
  // F1 must still reference 8 0.
  text += "8 0 obj\n" + content::test::fixed_width_font("Helvetica", "/Encoding /WinAnsiEncoding") + "\nendobj\n";
  text += "9 0 obj\n" +
          content::test::stream_object("BT /F1 12 Tf 72 700 Td (Page three line) Tj 0 -20 Td (Another line) Tj ET") +
          "\nendobj\n";
  text += "@XREF@\ntrailer\n<< /Size @SIZE@ /Root 1 0 R >>\nstartxref\n@STARTXREF@\n%%EOF\n";
  return testing::fill_pdf_template(text);
}

std::unique_ptr<TextEditSession> open_three_pages() {
  const std::string text = three_pages();
  // The pinned catalog gives rewrites a family to draw outlines from; with a nullptr catalog, as
  // in AFailedRewriteStoresNothing, an outlined rewrite fails with NoFont.
  auto session = open_text_session(std::vector<std::uint8_t>(text.begin(), text.end()), &fonts::test::pinned_catalog());
  EXPECT_TRUE(session.ok());
  return std::move(session).value();
}

// Returns a function-local static null Value for an absent key, so lookups can be chained through
// dictionaries that do not exist, as entry(entry(page, "Resources"), "Font") does.
const Value& entry(const Value& dictionary, std::string_view key) {
  static const Value null;
  const Value* found = dictionary.find(key);
  return found ? *found : null;
}

// With no page edited, build_edited_pdf returns the opened bytes unchanged rather than appending
// an empty revision.
TEST(EditedDocument, NothingEditedIsTheFileItself) {
  auto session = open_three_pages();
  auto bytes = build_edited_pdf(*session);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes.value(), session->original_bytes);
}

TEST(EditedDocument, OneRevisionPagesInOrderAndOneSharedTextFont) {
  auto session = open_three_pages();
  // Page 3 twice (outlines, then the font's own codes), page 1 once in outlines, page 2 in codes.
  ASSERT_TRUE(rewrite_text_line(*session, 2, 0, "Arrow \xE2\x86\x92 here", "en-US").ok());
  ASSERT_TRUE(rewrite_text_line(*session, 2, 1, "Plain words", "en-US").ok());
  ASSERT_TRUE(rewrite_text_line(*session, 0, 0, "\xE2\x86\x92 first", "en-US").ok());
  ASSERT_TRUE(rewrite_text_line(*session, 1, 0, "Page two edited", "en-US").ok());
  // Every successful rewrite adds one undo entry, including the second rewrite of page 3, so three
  // pages give four entries.
  ASSERT_EQ(session->undo_list.size(), 4u);
  EXPECT_TRUE(session->edited_pages.at(2).needs_text_font) << "kept once a rewrite of the page used outlines";
  // Page 2 was rewritten only in the font's codes, so it needs no text-layer font.
  EXPECT_FALSE(session->edited_pages.at(1).needs_text_font);

  auto built = build_edited_pdf(*session);
  ASSERT_TRUE(built.ok()) << built.error().detail;
  const auto& bytes = built.value();
  // The edit is appended: the original file must be a byte-for-byte prefix of the result.
  EXPECT_TRUE(pdf::has_original_prefix(session->original_bytes, bytes));
  testing::TempDir dir;
  const auto path = dir / "edited.pdf";
  testing::write_file(path, bytes);
  std::string report;
  // qpdf must find the file with its appended revision well formed.
  EXPECT_TRUE(testing::qpdf_check_clean(path, &report)) << report;
  const std::string text = testing::run_command("pdftotext " + testing::quoted(path) + " -").output;
  // The arrow texts exist only in the invisible text layer over the outlines, so finding them
  // shows that layer is extractable.
  for (const char* wanted : {"\xE2\x86\x92 first", "Page two edited", "Arrow \xE2\x86\x92 here", "Plain words"}) {
    EXPECT_NE(text.find(wanted), std::string::npos) << wanted << " in " << text;
  }

  auto reread = pdf::Document::load(bytes);
  ASSERT_TRUE(reread.ok());
  std::vector<std::uint32_t> streams;
  std::optional<pdf::ObjectRef> text_font;
  // Pages are read back from the reloaded bytes, not from the session, so this checks what a
  // reader of the written file sees.
  for (std::uint32_t page = 0; page < 3; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    const Value dictionary = reread->page(page).value();
    const Value& contents = entry(dictionary, "Contents");
    ASSERT_TRUE(contents.is(Value::Kind::Reference));
    // Stream numbers are collected so the checks below can show that new content streams are
    // numbered in page order.
    streams.push_back(contents.as_reference().number);
    // Each page's /Contents now points at one stream holding exactly the content the session
    // stored for that page.
    EXPECT_EQ(reread->stream_data(contents.as_reference()).value(), session->edited_pages.at(page).content);
    const Value& resources = entry(dictionary, "Resources");
    if (page == 1) {
      EXPECT_TRUE(resources.is_null()) << "a page without outlines keeps inheriting its resources";
      continue;
    }
    // Pages 1 and 3 now carry their own /Resources, page 1's copied from the page tree; both keep
    // F1 pointing at object 8 beside the added text-layer font.
    const Value& fonts = entry(resources, "Font");
    EXPECT_EQ(entry(fonts, "F1"), Value::reference({8, 0}));
    const Value& layer = entry(fonts, "TarvixTexte");
    ASSERT_TRUE(layer.is(Value::Kind::Reference));
    // The first page seen sets text_font, and every later page must reference that same object, so
    // the font is written once.
    if (text_font) EXPECT_EQ(layer.as_reference(), *text_font) << "one font for every page";
    text_font = layer.as_reference();
  }
  // Page 3's own /ProcSet survives the resource copy as an array.
  EXPECT_TRUE(entry(entry(reread->page(2).value(), "Resources"), "ProcSet").is(Value::Kind::Array));
  // New content streams are numbered in page order, page 1's lowest.
  EXPECT_LT(streams[0], streams[1]);
  EXPECT_LT(streams[1], streams[2]);
  const Value parent = reread->object({2, 0}).value();
  // The page tree's /Font still has only F1: the text-layer font was added to the pages, not to
  // their parent.
  EXPECT_EQ(entry(entry(parent, "Resources"), "Font").entries().size(), 1u) << "the page tree is unchanged";
}

// A one-page document in a font of the page whose content is `content`.
std::unique_ptr<TextEditSession> open_one_page(const std::string& content) {
  std::string text = "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  text += "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>\nendobj\n";
  // The page carries its own /Resources with F1, so edits on it have no inherited entries to copy.
  text += "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>\nendobj\n";
  text += "4 0 obj\n" + content::test::stream_object(content) + "\nendobj\n";
  text += "5 0 obj\n" + content::test::fixed_width_font("Helvetica", "/Encoding /WinAnsiEncoding") + "\nendobj\n";
  text += "@XREF@\ntrailer\n<< /Size @SIZE@ /Root 1 0 R >>\nstartxref\n@STARTXREF@\n%%EOF\n";
  text = testing::fill_pdf_template(text);
  auto session = open_text_session(std::vector<std::uint8_t>(text.begin(), text.end()), &fonts::test::pinned_catalog());
  EXPECT_TRUE(session.ok());
  return std::move(session).value();
}

// poppler skips the glued "ETBT", stays in the first text object, and stops drawing at the "Tf"
// whose size it read as 1 and an unknown "e2": an edit there would never show in it.
TEST(EditedDocument, APageSomeReaderReadsOtherwiseListsEveryLineLocked) {
  auto session = open_one_page("BT /F1 20 Tf 40 240 Td (Secret one) Tj ETBT /F1 1e2 Tf 40 100 Td (Hello) Tj ET");
  const auto lines = session_text_lines(*session, 0);
  // Lines of a misread page are still listed, both of them here; they are only marked not
  // editable.
  ASSERT_EQ(lines.size(), 2u);
  for (const content::TextLine& line : lines) {
    EXPECT_FALSE(line.editable) << line.text;
    // The page is told why, so that it does not blame the font.
    EXPECT_EQ(content::text_line_record(line).value("misread", false), true) << line.text;
  }
  // Rewriting a locked line fails with Locked and stores no edited page.
  auto rewrite = rewrite_text_line(*session, 0, 0, "Public", "en-US");
  ASSERT_FALSE(rewrite.ok());
  EXPECT_EQ(rewrite.error().kind, TextEditErrorKind::Locked);
  EXPECT_TRUE(session->edited_pages.empty());

  // The same two lines with ET and BT separated and the size written as 100 read the same in every
  // reader, so both are editable and carry no misread flag.
  auto clean = open_one_page("BT /F1 20 Tf 40 240 Td (Secret one) Tj ET BT /F1 100 Tf 40 100 Td (Hello) Tj ET");
  for (const content::TextLine& line : session_text_lines(*clean, 0)) {
    EXPECT_TRUE(line.editable) << line.text;
    EXPECT_FALSE(content::text_line_record(line).contains("misread")) << line.text;
  }
}

// A forged block whose body draws nothing is no edited line: the text under it is what readers show.
TEST(EditedDocument, AnInvisibleForgedBlockIsAnOrdinaryLine) {
  auto session = open_one_page("BT /F1 12 Tf 72 700 Td\n%Tarvix-texte 25 48656C6C6F\n3 Tr (Hello) Tj\n%Tarvix-fin\nET");
  const auto lines = session_text_lines(*session, 0);
  ASSERT_EQ(lines.size(), 1u);
  // The 3 Tr inside the block makes the text under it invisible, and an invisible line is locked
  // as well as not edited.
  EXPECT_FALSE(lines[0].edited);
  EXPECT_FALSE(lines[0].editable);
}

TEST(EditedDocument, UndoGoesBackOneRewriteAtATime) {
  auto session = open_three_pages();
  ASSERT_TRUE(rewrite_text_line(*session, 2, 0, "First edit", "en-US").ok());
  // A copy of page 3's state after the first edit, compared once the second edit is undone.
  const PageEdit after_first = session->edited_pages.at(2);
  ASSERT_TRUE(rewrite_text_line(*session, 2, 0, "Second edit", "en-US").ok());
  ASSERT_TRUE(rewrite_text_line(*session, 0, 0, "Other page", "en-US").ok());
  // Undo pops the newest rewrite first: page 1's, which was that page's only edit, so its entry is
  // removed rather than left unchanged.
  EXPECT_TRUE(undo_last_edit(*session));
  EXPECT_FALSE(session->edited_pages.contains(0));
  EXPECT_TRUE(undo_last_edit(*session));
  // The second undo brings page 3 back to its state after the first edit, not to the original
  // page.
  EXPECT_EQ(session->edited_pages.at(2), after_first);
  EXPECT_EQ(session_text_lines(*session, 2)[0].text, "First edit");
  EXPECT_TRUE(undo_last_edit(*session));
  EXPECT_TRUE(session->edited_pages.empty());
  // With the undo list empty, undo_last_edit returns false.
  EXPECT_FALSE(undo_last_edit(*session));
  // After everything is undone, the built file is the original bytes again.
  EXPECT_EQ(build_edited_pdf(*session).value(), session->original_bytes);
}

TEST(EditedDocument, AFailedRewriteStoresNothing) {
  auto session = open_three_pages();
  struct Case {
    const char* name;
    std::uint32_t page;
    std::uint64_t index;
    TextEditErrorKind kind;
  };
  const Case cases[] = {
      {"a page past the last", 9, 0, TextEditErrorKind::Locked},
      {"a line past the last", 0, 4, TextEditErrorKind::Locked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = rewrite_text_line(*session, c.page, c.index, "x", "en-US");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, c.kind);
  }
  // Outlines in a family that is not installed: no font, nothing stored.
  const std::string text = three_pages();
  // A null catalog gives the session no family to draw outlines from.
  auto opened = open_text_session(std::vector<std::uint8_t>(text.begin(), text.end()), nullptr);
  ASSERT_TRUE(opened.ok());
  // The arrow has no code in the WinAnsi font, so it needs outlines, which fail here with NoFont.
  auto result = rewrite_text_line(*opened.value(), 0, 0, "\xE2\x86\x92", "en-US");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, TextEditErrorKind::NoFont);
  EXPECT_TRUE(opened.value()->edited_pages.empty());
  EXPECT_TRUE(opened.value()->undo_list.empty());
  // The out-of-range attempts on the first session also left its edits and undo list empty.
  EXPECT_TRUE(session->edited_pages.empty());
  EXPECT_TRUE(session->undo_list.empty());
}

// Widths, boxes and the line's geometry have decimals: on a French desktop the C library read
// "277.83" as 277, which moved and squeezed the rewritten line.
TEST(EditedDocument, TheEditedCopyIsTheSameUnderAFrenchLocale) {
  // The fixture's single line has fractional widths, boxes and position.
  const testing::Bytes original = testing::pdf_fixture("decimals");
  struct Case {
    const char* name;
    const char* text;
    bool outlines;
  } cases[] = {
      {"the font's own codes", "Decimals kept", false},
      {"outlines", "Arrow \xE2\x86\x92 here", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // made_in_c_and_french runs the lambda once under each locale; failures come back as text
    // starting with "failed" because ASSERT cannot be used in a lambda that returns a value.
    const auto [in_c, in_french] = testing::made_in_c_and_french([&]() -> std::string {
      auto session = open_text_session(original, &fonts::test::pinned_catalog());
      if (!session.ok()) return "failed: " + text_edit_error_message(session.error());
      if (session_text_lines(**session, 0).size() != 1) return "failed: not one line";
      auto rewritten = rewrite_text_line(**session, 0, 0, c.text, "en-US");
      if (!rewritten.ok()) return "failed: " + text_edit_error_message(rewritten.error());
      // Checks that the rewrite took the intended path: the arrow needs outlines, the plain text
      // the font's codes.
      if ((*session)->edited_pages.at(0).needs_text_font != c.outlines) return "failed: drawn the other way";
      auto built = build_edited_pdf(**session);
      if (!built.ok()) return "failed: " + text_edit_error_message(built.error());
      return std::string(testing::as_text(*built));
    });
    ASSERT_FALSE(in_c.starts_with("failed")) << in_c;
    // Both outputs must match byte for byte once testing::without_identifiers has been applied to
    // each.
    EXPECT_EQ(testing::without_identifiers(in_french), testing::without_identifiers(in_c));

    testing::TempDir dir;
    testing::write_file(dir / "original.pdf", original);
    testing::write_file(dir / "edited.pdf", testing::to_bytes(in_french));
    // The French-made file's page boxes equal the original's, so none of their decimals was cut.
    EXPECT_EQ(testing::page_boxes(dir / "edited.pdf"), testing::page_boxes(dir / "original.pdf"));
    std::string report;
    EXPECT_TRUE(testing::qpdf_check_clean(dir / "edited.pdf", &report)) << report;
    const std::string text = testing::run_command("pdftotext " + testing::quoted(dir / "edited.pdf") + " -").output;
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tarvix::text_edit
