// Lines of documents written by other producers, edited and saved: poppler reads the new text, the
// rest of the page draws exactly as before, qpdf finds the file sound, undo gives the bytes back,
// and a line is written with the font's own codes wherever they can serve, as outlines elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "content/page_content.h"
#include "content/page_text_fixture.h"
#include "content/pdf_producers.h"
#include "fonts/pinned_fonts.h"
#include "base/utf8.h"
#include "pdf/incremental_writer.h"
#include "pdf/pdf_fixtures.h"
#include "text_edit/edited_document.h"
#include "text_edit/line_rewrite.h"
#include "text_edit/text_edit_session.h"

namespace tarvix::text_edit {
namespace {

namespace fs = std::filesystem;
using testing::have;
using testing::Producer;
using testing::ProducerCase;
using testing::write_text;
using content::TextLine;

// Builds sample PDFs, some printed from HTML or PostScript through test helpers and two written
// directly from hand-made content streams, and runs one edit scenario on each. The parameterised
// test opens a session on the first page, rewrites two editable lines, and checks the session's
// line list. It then builds the edited file and checks it with qpdf, pdftotext, page rasters and
// block_forms, which reads the new content stream back to see how each edit block was written.
// Both edits are then undone, and the rebuilt file must equal the original bytes. A second test
// edits, checks and undoes the lines of a mixed-script page one at a time.
std::optional<fs::path> chromium_pdf(const testing::TempDir& dir, std::string* why) {
  return testing::chromium_print(
      dir,
      "<!doctype html><html><body style=\"font-family:'Liberation Serif';font-size:16px\">"
      "<p style=\"margin:40px 0\">Chromium prints this first paragraph</p>"
      "<p style=\"margin:40px 0;font-family:'Liberation Sans';font-weight:bold\">A bold sans heading</p>"
      "<p style=\"margin:40px 0;color:#a33\">Coloured words after it</p>"
      "<p style=\"page-break-before:always\">Second page of the print</p>"
      "</body></html>",
      why);
}

// Four paragraphs, each inside a 40px margin: two marked right-to-left, one marked Chinese, and a
// Latin line last.
std::optional<fs::path> scripts_pdf(const testing::TempDir& dir, std::string* why) {
  return testing::chromium_print(
      dir,
      "<!doctype html><html><body style=\"font-size:18px\">"
      "<p dir=\"rtl\" lang=\"ar\" style=\"margin:40px\">\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 "
      "\xd8\xa8\xd8\xa7\xd9\x84\xd8\xb9\xd8\xa7\xd9\x84\xd9\x85</p>"
      "<p dir=\"rtl\" lang=\"he\" style=\"margin:40px\">\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d "
      "\xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d</p>"
      "<p lang=\"zh\" style=\"margin:40px\">\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c "
      "\xe4\xb8\xad\xe6\x96\x87</p>"
      "<p style=\"margin:40px\">Latin line under them</p>"
      "</body></html>",
      why);
}

// One page with three lines in three standard fonts and sizes, the third starting at x 300 rather
// than 72, then a second page with one line; that second page makes the producer test check that
// an unedited page stays the same.
std::optional<fs::path> ghostscript_pdf(const testing::TempDir& dir, std::string* why) {
  return testing::ghostscript_print(
      dir,
      "%!PS\n"
      "/Times-Roman findfont 14 scalefont setfont 72 700 moveto (Ghostscript sets this serif line) show\n"
      "/Helvetica-Bold findfont 18 scalefont setfont 72 650 moveto (A bold Helvetica heading) show\n"
      "/Courier findfont 10 scalefont setfont 300 600 moveto (courier text 123) show\n"
      "showpage\n"
      "/Helvetica findfont 16 scalefont setfont 72 500 moveto (The second page says hello) show\n"
      "showpage\n",
      why);
}

// The cm matrix flips the page's y axis, so each text matrix flips again (the -1 in Tm) to keep
// glyphs upright. The second text object shows two lines with the ' operator, which moves to the
// next line using the 14 leading set by TL before each string. The filled rectangle after the text
// is part of what the raster check compares outside the edit boxes. Nothing here can fail, so the
// reason pointer is unused.
std::optional<fs::path> flipped_pdf(const testing::TempDir& dir, std::string*) {
  const std::string content =
      "q 1 0 0 -1 0 792 cm\n0 0 0.6 rg\n"
      "BT /F1 14 Tf 1 0 0 -1 72 100 Tm (A flipped page heading) Tj ET\n"
      "BT /F2 12 Tf 1 0 0 -1 72 140 Tm 14 TL (First quoted line)' (Second quoted line)' ET\n"
      "0 0 0 rg 72 200 200 2 re f\nQ\n";
  const fs::path pdf = dir / "flipped.pdf";
  testing::write_file(pdf, testing::to_bytes(testing::fill_pdf_template(content::test::page_pdf_text(
                               content, "<< /Font << /F1 5 0 R /F2 6 0 R >> >>",
                               {content::test::fixed_width_font("Helvetica"),
                                content::test::fixed_width_font("Times-Roman")}))));
  return pdf;
}

// A Word document printed through Distiller: TrueType Times New Roman, not embedded, WinAnsi,
// whose /Widths stop at the last code the document uses (/LastChar 89, "Y"): lower case and
// accented codes have no width. Distiller's habits: size 1 scaled by the text matrix, "TD".
std::optional<fs::path> word_like_pdf(const testing::TempDir& dir, std::string* why) {
  // One character per code from /FirstChar 32 to /LastChar 89, 58 in all, so the /Widths array
  // below gets exactly one entry per code the font dictionary declares.
  std::u32string characters;
  for (char32_t c = 32; c <= 89; ++c) characters.push_back(c);
  // Widths are measured in the pinned Liberation Serif, one advance per character in order;
  // without them the page cannot be built, so the case fails with a reason.
  const auto advances = content::installed_font_glyph_metrics(&fonts::test::pinned_catalog(), "Liberation Serif", false,
                                                              false, characters);
  if (!advances) {
    *why = "the pinned Liberation Serif cannot be measured";
    return std::nullopt;
  }
  std::string widths;
  // Each advance is rounded to a whole number and followed by a space, e.g. advances 250.0 and
  // 333.4 give "250 333 ".
  for (const double advance : *advances) widths += std::to_string(static_cast<int>(std::lround(advance))) + " ";
  // Every character of the three strings is an upper-case letter, a digit, a space or punctuation
  // within codes 32 to 89, so each code has a width. The font size is 1 and the text matrix scales
  // by 12, so "0 -2 TD" moves down 24 points: the lines sit at y 708, 684 and 660. The 10 in the
  // TJ array splits "NORTH" into two strings with a small shift between them.
  const std::string content =
      "BT\n/TT0 1 Tf\n0 Tc 0 Tw\n12 0 0 12 72 708 Tm\n(ANNUAL REPORT 2024: SALES BY REGION)Tj\n"
      "0 -2 TD\n[(NOR)10(TH AND SOUTH OFFICES, 2023-2024)]TJ\n"
      "0 -2 TD\n(TOTAL: 1 205 400 EUROS)Tj\nET\n";
  const std::string font = "<< /Type /Font /Subtype /TrueType /BaseFont /TimesNewRomanPSMT /FirstChar 32 /LastChar 89 "
                           "/Widths [" + widths + "] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>";
  const std::string descriptor =
      "<< /Type /FontDescriptor /FontName /TimesNewRomanPSMT /Flags 34 /FontBBox [-568 -216 2046 693] "
      "/ItalicAngle 0 /Ascent 891 /Descent -216 /CapHeight 662 /StemV 94 /XHeight 447 >>";
  const fs::path pdf = dir / "word.pdf";
  testing::write_file(pdf, testing::to_bytes(testing::fill_pdf_template(
                               content::test::page_pdf_text(content, "<< /Font << /TT0 5 0 R >> >>", {font, descriptor}))));
  return pdf;
}

// Collapses each run of spaces, tabs, newlines, form feeds and carriage returns into one space and
// drops blanks at both ends, so "  Two\n\tlines \f" becomes "Two lines"; session text and
// pdftotext output are compared through it.
std::string normalized(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Reverses by code point after decoding, so multi-byte UTF-8 sequences stay whole: "ab c" becomes
// "c ba".
std::string reversed_characters(std::string_view text) {
  std::u32string characters = decode_utf8(text);
  std::reverse(characters.begin(), characters.end());
  std::string out;
  for (char32_t c : characters) append_utf8(out, c);
  return out;
}

// Pages are counted from 1 here, as pdftotext's -f and -l take them, while the session and
// block_forms count from 0; "-" sends the text to standard output.
std::string page_text(const fs::path& pdf, int page) {
  const std::string n = std::to_string(page);
  return normalized(testing::run_command("pdftotext -f " + n + " -l " + n + " " + testing::quoted(pdf) + " -").output);
}

// The new text of a line made of its own characters: its words in the other order, so that the
// font can show it with its own codes.
std::string words_swapped(std::string_view text) {
  // Only the first space splits: "A bold sans heading" becomes "bold sans heading A". A one-word
  // line has its characters reversed instead, "hello" becoming "olleh", and an empty line stays
  // empty.
  const std::string line = normalized(text);
  const std::size_t space = line.find(' ');
  if (space == std::string::npos) return reversed_characters(line);
  return line.substr(space + 1) + " " + line.substr(0, space);
}

// A rectangle in PDF points with y going up, in the same space as a TextLine's edges.
struct Box {
  double left, bottom, right, top;
};

// Grows the line's edges by margin on every side, e.g. a line from x 72 to 200 with margin 8 gives
// 64 to 208.
Box box_of(const TextLine& line, double margin) {
  return {line.left - margin, line.bottom - margin, line.right + margin, line.top + margin};
}

// Every pixel that differs lies inside one of the boxes (PDF points, y up).
std::string differences_outside(const testing::Raster& before, const testing::Raster& after,
                                const std::vector<Box>& boxes) {
  // Rasters of different sizes cannot be compared pixel by pixel, so the check stops with its own
  // message.
  if (before.width != after.width || before.height != after.height) return "the page size changed";
  std::size_t outside = 0;
  std::string first;
  for (int y = 0; y < before.height; ++y) {
    for (int x = 0; x < before.width; ++x) {
      // Three bytes per pixel, rows from the top: in a 612-pixel-wide raster, pixel (10, 2) starts
      // at (2 × 612 + 10) × 3 = 3702.
      const std::size_t at = (static_cast<std::size_t>(y) * before.width + x) * 3;
      if (std::equal(before.rgb.begin() + at, before.rgb.begin() + at + 3, after.rgb.begin() + at)) continue;
      // The pixel's centre in y-up coordinates, e.g. row 0 of a 792-row raster gives 791.5; it is
      // compared with boxes in points as it is, so the check holds only when the raster has one
      // pixel per point.
      const double px = x + 0.5;
      const double py = before.height - (y + 0.5);
      const bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) {
        return px >= b.left && px <= b.right && py >= b.bottom && py <= b.top;
      });
      // The post-increment counts every outside pixel but records only the first one's position.
      if (!inside && outside++ == 0) first = "first at " + std::to_string(px) + ", " + std::to_string(py);
    }
  }
  // An empty string means no pixel changed outside the boxes, so callers compare with "" and see
  // the message otherwise.
  return outside == 0 ? "" : std::to_string(outside) + " pixels changed outside the edited lines, " + first;
}

// Returns the first line whose text matches once both sides are normalized, or nullptr when none
// does.
const TextLine* find_line(const std::vector<TextLine>& lines, std::string_view text) {
  for (const TextLine& line : lines) {
    if (normalized(line.text) == normalized(text)) return &line;
  }
  return nullptr;
}

// The text a line had and the text it is given; old_text must be gone from the edited file.
struct Edit {
  std::string old_text;
  std::string new_text;
};

// How the copy wrote each edit block, by the block's text: "codes" when its body is the font's own
// codes, "outlines" when it draws outlines under the invisible text layer.
std::map<std::string, std::string> block_forms(const fs::path& pdf, std::size_t page) {
  std::map<std::string, std::string> forms;
  const testing::Bytes bytes = testing::read_file(pdf);
  // Any failure to read the file, find the page or get its content yields an empty map, which the
  // test then reports as a missing edit block.
  auto document = pdf::Document::load(bytes);
  if (!document) return forms;
  const auto ref = document->page_ref(page);
  if (!ref) return forms;
  const std::optional<std::string> content = content::page_content_from_document(*document, *ref);
  if (!content) return forms;
  std::optional<std::string> text;
  std::string form;
  for (const content::ContentOperation& operation : content::parse_content_operations(*content)) {
    const std::string_view op = operation.operator_name;
    // A content comment starting with the marker opens a block; its last space-separated word is
    // the block's text in hex, two digits per byte, so "4869" gives "Hi"; a trailing odd digit is
    // ignored.
    if (op == "%" && !operation.operands.empty()) {
      const std::string_view comment = operation.operands[0].bytes();
      if (comment.starts_with("Tarvix-texte ")) {
        const std::string_view hex = comment.substr(comment.rfind(' ') + 1);
        text.emplace();
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
          unsigned byte = 0;
          std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
          text->push_back(static_cast<char>(byte));
        }
        // A block counts as codes until a Tf selecting the outline text font appears before its
        // end marker.
        form = "codes";
      } else if (comment == "Tarvix-fin" && text) {
        forms[*text] = form;
        text.reset();
      }
    } else if (text && op == "Tf" && !operation.operands.empty() && operation.operands[0].bytes() == "TarvixTexte") {
      form = "outlines";
    }
  }
  return forms;
}

class ProducerEditTest : public ::testing::TestWithParam<ProducerCase> {};

// Edits two lines of the first page: one with its own words, one with characters it may not have.
TEST_P(ProducerEditTest, EditedLinesReadBackAndNothingElseMoves) {
  const ProducerCase& producer = GetParam();
  testing::TempDir dir;
  std::string why;
  const std::optional<fs::path> original_path = producer.make(dir, &why);
  ASSERT_TRUE(original_path.has_value()) << producer.name << ": " << why;
  const testing::Bytes original = testing::read_file(*original_path);

  auto opened = open_text_session(original, &fonts::test::pinned_catalog());
  ASSERT_TRUE(opened.ok());
  TextEditSession& session = *opened.value();
  const std::vector<TextLine> before = session_text_lines(session, 0);
  std::vector<const TextLine*> editable;
  // Only editable lines of at least 8 bytes once normalized are kept, in the session's order; the
  // first two become the edit targets.
  for (const TextLine& line : before) {
    if (line.editable && normalized(line.text).size() >= 8) editable.push_back(&line);
  }
  ASSERT_GE(editable.size(), 2u) << "the producer's page has too few editable lines";

  // The first new text reuses the line's own characters, and the second brings characters the line
  // does not contain; this order is what expected_forms relies on below.
  std::vector<Edit> edits = {{editable[0]->text, words_swapped(editable[0]->text)},
                             {editable[1]->text, "D\xc3\xa9j\xc3\xa0 vu, gar\xc3\xa7on; cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e 42"}};
  // Pixels may change only inside these boxes, widened by half the font size plus 2 points (8 for
  // a 12-point line); they hold the old lines here and the new lines once rewritten.
  const double margin0 = 0.5 * editable[0]->size + 2;
  const double margin1 = 0.5 * editable[1]->size + 2;
  std::vector<Box> boxes = {box_of(*editable[0], margin0), box_of(*editable[1], margin1)};
  // The indexes are kept because the rewritten lines are looked up by position in the refreshed
  // list, which relies on a line's index being its place in that list.
  const std::size_t index0 = editable[0]->index;
  const std::size_t index1 = editable[1]->index;
  ASSERT_TRUE(rewrite_text_line(session, 0, index0, edits[0].new_text, "en-US").ok());
  const std::vector<TextLine> middle = session_text_lines(session, 0);
  // The count is checked between the two rewrites because index1 was taken before the first one.
  ASSERT_EQ(middle.size(), before.size()) << "one line stays one line";
  ASSERT_TRUE(rewrite_text_line(session, 0, index1, edits[1].new_text, "en-US").ok());

  const std::vector<TextLine> after = session_text_lines(session, 0);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t k = 0; k < 2; ++k) {
    const TextLine& line = after[k == 0 ? index0 : index1];
    EXPECT_EQ(line.text, edits[k].new_text);
    EXPECT_TRUE(line.edited && line.editable);
    boxes.push_back(box_of(line, k == 0 ? margin0 : margin1));
  }
  // Every other line keeps its text and its left and bottom edges within 1e-6 points.
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i == index0 || i == index1) continue;
    EXPECT_EQ(after[i].text, before[i].text) << "line " << i;
    EXPECT_NEAR(after[i].left, before[i].left, 1e-6) << "line " << i;
    EXPECT_NEAR(after[i].bottom, before[i].bottom, 1e-6) << "line " << i;
  }

  auto built = build_edited_pdf(session);
  ASSERT_TRUE(built.ok()) << built.error().detail;
  const testing::Bytes& edited = built.value();
  // The edited bytes must start with the original file's bytes, so the edits are appended after
  // them.
  EXPECT_TRUE(pdf::has_original_prefix(original, edited));
  const fs::path edited_path = dir / "edited.pdf";
  testing::write_file(edited_path, edited);
  std::string report;
  EXPECT_TRUE(testing::qpdf_check_clean(edited_path, &report)) << report;

  const std::string text = page_text(edited_path, 1);
  for (const Edit& edit : edits) {
    EXPECT_NE(text.find(normalized(edit.new_text)), std::string::npos) << "«" << edit.new_text << "» in «" << text << "»";
    EXPECT_EQ(text.find(normalized(edit.old_text)), std::string::npos) << "«" << edit.old_text << "» in «" << text << "»";
  }

  // The line made of its own characters keeps the font; the other has characters no code of the
  // font may show (unused, unnamed, or without a width) and becomes outlines.
  const std::map<std::string, std::string> forms = block_forms(edited_path, 0);
  // Indexed like edits: the swapped line must be written with the font's codes, and the other as
  // outlines.
  const std::string expected_forms[] = {"codes", "outlines"};
  for (std::size_t k = 0; k < 2; ++k) {
    const auto found = forms.find(edits[k].new_text);
    ASSERT_NE(found, forms.end()) << "no edit block «" << edits[k].new_text << "» in the copy";
    std::printf("[ producer ] %s: «%s» written as %s\n", producer.name, edits[k].new_text.c_str(),
                found->second.c_str());
    EXPECT_EQ(found->second, expected_forms[k]) << "«" << edits[k].new_text << "»";
  }

  // render_page counts pages from 1, like page_text.
  const auto raster_before = testing::render_page(*original_path, 1);
  const auto raster_after = testing::render_page(edited_path, 1);
  ASSERT_TRUE(raster_before && raster_after);
  // No pixel may change outside the old and new line boxes, yet the page as a whole must change.
  EXPECT_EQ(differences_outside(*raster_before, *raster_after, boxes), "");
  EXPECT_NE(raster_before->rgb, raster_after->rgb) << "the edits are drawn";
  // A second page, when there is one, must keep both its text and its pixels.
  if (session.document->page_count() > 1) {
    EXPECT_EQ(page_text(edited_path, 2), page_text(*original_path, 2));
    EXPECT_EQ(testing::render_page(edited_path, 2)->rgb, testing::render_page(*original_path, 2)->rgb);
  }

  // Two edits give exactly two undo steps, and a third undo finds none; with every edit undone,
  // the built file is the original byte for byte.
  EXPECT_TRUE(undo_last_edit(session));
  EXPECT_TRUE(undo_last_edit(session));
  EXPECT_FALSE(undo_last_edit(session));
  auto undone = build_edited_pdf(session);
  ASSERT_TRUE(undone.ok());
  EXPECT_EQ(undone.value(), original);
}

// Each case's name becomes the test's suffix, so a name must use only characters valid in a test
// name.
INSTANTIATE_TEST_SUITE_P(Producers, ProducerEditTest,
                         ::testing::Values(ProducerCase{"chromium", chromium_pdf}, ProducerCase{"cairo", testing::cairo_pdf},
                                           ProducerCase{"ghostscript", ghostscript_pdf},
                                           ProducerCase{"libreoffice", testing::libreoffice_pdf},
                                           ProducerCase{"word", word_like_pdf},
                                           ProducerCase{"flipped", flipped_pdf}),
                         [](const ::testing::TestParamInfo<ProducerCase>& info) { return info.param.name; });

// Right-to-left and CJK lines: each is either locked or edited so that poppler reads the new text
// and nothing outside the line changes; never written in a broken order.
TEST(ScriptEditTest, RightToLeftAndCjkLinesEditCorrectlyOrStayLocked) {
  testing::TempDir dir;
  std::string why;
  const std::optional<fs::path> original_path = scripts_pdf(dir, &why);
  ASSERT_TRUE(original_path.has_value()) << why;
  const testing::Bytes original = testing::read_file(*original_path);
  auto opened = open_text_session(original, &fonts::test::pinned_catalog());
  ASSERT_TRUE(opened.ok());
  TextEditSession& session = *opened.value();
  const std::vector<TextLine> lines = session_text_lines(session, 0);
  ASSERT_GE(lines.size(), 4u);
  // The page is rendered once before any edit; each edit is undone at the end of its pass, so
  // every comparison is against the untouched page.
  const auto raster_before = testing::render_page(*original_path, 1);
  ASSERT_TRUE(raster_before);

  std::size_t edited_count = 0;
  for (const TextLine& line : lines) {
    SCOPED_TRACE("line «" + line.text + "»");
    // A line whose characters need shaping must be locked.
    if (needs_shaping(decode_utf8(line.text))) {
      EXPECT_FALSE(line.editable) << "a right-to-left line in drawing order is locked";
    }
    if (!line.editable) {
      std::printf("[ scripts ] locked: %s\n", line.text.c_str());
      continue;
    }
    const std::string new_text = words_swapped(line.text);
    auto rewritten = rewrite_text_line(session, 0, line.index, new_text, "en-US");
    if (!rewritten.ok()) {
      // No pinned font can draw it: refused, and nothing was stored.
      EXPECT_EQ(rewritten.error().kind, TextEditErrorKind::NoFont);
      continue;
    }
    ++edited_count;
    // Each accepted edit is built and written to its own numbered file, so earlier files are not
    // overwritten.
    auto built = build_edited_pdf(session);
    ASSERT_TRUE(built.ok());
    EXPECT_TRUE(pdf::has_original_prefix(original, built.value()));
    const fs::path edited_path = dir / ("edited" + std::to_string(edited_count) + ".pdf");
    testing::write_file(edited_path, built.value());
    EXPECT_TRUE(testing::qpdf_check_clean(edited_path));
    const std::string text = page_text(edited_path, 1);
    const std::string wanted = normalized(new_text);
    // Either character order of the new text is accepted.
    const bool found = text.find(wanted) != std::string::npos ||
                       text.find(normalized(reversed_characters(wanted))) != std::string::npos;
    EXPECT_TRUE(found) << "«" << wanted << "» in «" << text << "»";
    std::printf("[ scripts ] edited: %s -> %s\n", line.text.c_str(), new_text.c_str());

    const auto raster_after = testing::render_page(edited_path, 1);
    ASSERT_TRUE(raster_after);
    // The rewritten line is found by its new text to get its new box; the old line's size sets the
    // margin of both boxes.
    const TextLine* now = find_line(session_text_lines(session, 0), new_text);
    ASSERT_NE(now, nullptr);
    const double margin = 0.5 * line.size + 2;
    EXPECT_EQ(differences_outside(*raster_before, *raster_after, {box_of(line, margin), box_of(*now, margin)}), "");
    ASSERT_TRUE(undo_last_edit(session));
  }
  std::printf("[ scripts ] %zu of %zu lines edited\n", edited_count, lines.size());
  // At least one line of the page must be edited.
  EXPECT_GE(edited_count, 1u);
}

}  // namespace
}  // namespace tarvix::text_edit
