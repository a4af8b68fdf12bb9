/*
 * Tests redraw_free_texts end to end on fixture PDFs. Each call takes a font catalog, the document
 * bytes, a list of FreeText (page, rectangle, value, optional family) and a locale. It returns an
 * error, an empty optional when no annotation changed, or the new bytes. Helpers reload the copy
 * to read annotation keys and appearance streams. Outside tools (pdftotext, qpdf, cmp, mutool, a
 * page renderer and a PDF.js script under node) check the copy. They confirm it extends the
 * original byte for byte, passes qpdf's check, and shows and extracts the text inside its box.
 * Cases cover matching, the shared invisible font, the recorded family key, errors, length bounds,
 * file layouts, missing fonts, locale and right-to-left text.
 */
#include "freetext/free_text_redraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>

#include "base/json.h"
#include "fonts/invisible_text_font.h"
#include "fonts/outline_writer.h"
#include "fonts/pinned_fonts.h"
#include "freetext/free_text_appearance.h"
#include "pdf/document.h"
#include "pdf/incremental_writer.h"
#include "pdf/pdf_fixtures.h"
#include "support/french_locale.h"
#include "support/numbers.h"

namespace tarvix::freetext {
namespace {

using fonts::test::pinned_catalog;
using pdf::ObjectRef;
using pdf::Value;
using testing::Bytes;
using testing::TempDir;
using testing::pdf_fixture;
using testing::quoted;
using testing::run_command;

// Fields go in the order page, rectangle, value, font; a font of nullopt asks for the default
// family.
FreeText text(std::uint32_t page, std::array<double, 4> rect, std::string value,
              std::optional<std::string> font = std::nullopt) {
  return FreeText{page, rect, std::move(value), std::move(font)};
}

// ---- The whole redraw on real documents ------------------------------------------------------

Result<std::optional<Bytes>, FreeTextError> redraw(const Bytes& bytes, const std::vector<FreeText>& texts) {
  // Every redraw here uses the pinned catalog and the en-US locale unless a test calls
  // redraw_free_texts itself.
  return redraw_free_texts(pinned_catalog(), bytes, texts, "en-US");
}

// Failures are reported through non-fatal expectations and give a null Value, so the calling test
// carries on to its own checks.
Value object_of(const Bytes& bytes, ObjectRef ref) {
  auto document = pdf::Document::load(bytes);
  EXPECT_TRUE(document.ok());
  auto object = document->object(ref);
  EXPECT_TRUE(object.ok());
  return object.ok() ? *object : Value();
}

// Returns an empty string when there is no /AP, no /N, /N is not a reference, or the stream cannot
// be read. Callers search the result, so empty reads as not drawn. The load itself is not checked
// here.
std::string appearance_of(const Bytes& bytes, ObjectRef annotation) {
  auto document = pdf::Document::load(bytes);
  const Value object = document->object(annotation).value();
  const Value* ap = object.find("AP");
  if (!ap || !ap->find("N") || !ap->find("N")->is(Value::Kind::Reference)) return {};
  return document->stream_data(ap->find("N")->as_reference()).value_or("");
}

struct Word {
  std::string text;
  double x_min, y_min, x_max, y_max;  // PDF points, y up
};

// Words that poppler's text extraction finds on page 1, placed in PDF space.
std::vector<Word> words_on_page(const std::filesystem::path& pdf, double page_height) {
  // pdftotext -bbox writes one <word> element per word, its box measured from the top-left with y
  // going down.
  const auto result = run_command("pdftotext -bbox -f 1 -l 1 " + quoted(pdf) + " -");
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<Word> words;
  const std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(result.output.begin(), result.output.end(), word); it != std::sregex_iterator();
       ++it) {
    const auto& m = *it;
    // Flipping y by the page height swaps the ends, so yMax gives y_min and yMin gives y_max.
    words.push_back(Word{m[5], testing::leading_number(m[1].str()), page_height - testing::leading_number(m[4].str()),
                         testing::leading_number(m[3].str()), page_height - testing::leading_number(m[2].str())});
  }
  return words;
}

// Allows one point of slack on each side by default.
bool inside(const Word& w, std::array<double, 4> box, double slack = 1) {
  return w.x_min >= box[0] - slack && w.y_min >= box[1] - slack && w.x_max <= box[2] + slack &&
         w.y_max <= box[3] + slack;
}

// Samples one pixel per point at half-point offsets inside the box, given in PDF points, and
// counts those is_ink accepts.
int ink_pixels(const testing::Raster& raster, std::array<double, 4> box, auto is_ink) {
  int count = 0;
  for (double y = box[1] + 0.5; y < box[3]; y += 1) {
    for (double x = box[0] + 0.5; x < box[2]; x += 1) {
      if (is_ink(raster.at_point(x, y))) ++count;
    }
  }
  return count;
}

// The file with every annotation's normal appearance made part of its page.
std::filesystem::path flattened(const TempDir& dir, const std::string& name) {
  const auto flat = dir / ("flat-" + name);
  // qpdf exits with 3 when it succeeds with warnings, so that status is accepted as well as 0.
  const auto result = run_command("qpdf --flatten-annotations=all " + quoted(dir / name) + " " + quoted(flat));
  EXPECT_TRUE(result.status == 0 || result.status == 3) << result.output;
  return flat;
}

void expect_sound_copy(const Bytes& original, const Bytes& copy, const TempDir& dir) {
  // An incremental save must start with every original byte. cmp -n checks that prefix again on
  // disk, and qpdf then checks the whole copy.
  ASSERT_TRUE(pdf::has_original_prefix(original, copy));
  testing::write_file(dir / "original.pdf", original);
  testing::write_file(dir / "copy.pdf", copy);
  EXPECT_EQ(run_command("cmp -n " + std::to_string(original.size()) + " " + quoted(dir / "original.pdf") + " " +
                        quoted(dir / "copy.pdf"))
                .status,
            0);
  std::string report;
  EXPECT_TRUE(testing::qpdf_check_clean(dir / "copy.pdf", &report)) << report;
}

TEST(FreeTextRedraw, LiberationSerifIsDrawnInsideItsBoxAndStaysText) {
  const Bytes original = pdf_fixture("free_texts");
  const std::array<double, 4> box{100, 300, 300, 340};
  auto result = redraw(original, {text(0, box, "Serif words", "Liberation Serif")});
  ASSERT_TRUE(result.ok()) << error_text(result.error());
  ASSERT_TRUE(result->has_value());
  const Bytes& copy = **result;
  TempDir dir;
  expect_sound_copy(original, copy, dir);

  const Value annotation = object_of(copy, {5, 0});
  // A text that names a family has it recorded on the annotation.
  ASSERT_NE(annotation.find("TarvixPolice"), nullptr);
  EXPECT_EQ(annotation.find("TarvixPolice")->text(), "Liberation Serif");
  const std::string content = appearance_of(copy, {5, 0});
  // The request gives neither colour nor size, so the blue fill and 14 points come from the
  // document's annotation.
  EXPECT_NE(content.find("0 0 1 rg\nBT\n3 Tr\n/TarvixTexte 14 Tf\n"), std::string::npos) << content;

  // Flattened by qpdf, only appearance streams remain: the original's annotation has none (a
  // reader would make one up from /DA), the copy's is ours.
  const auto flat_copy = flattened(dir, "copy.pdf");
  const auto flat_original = flattened(dir, "original.pdf");
  // Both words must be found, and each must lie inside the box.
  int found = 0;
  for (const Word& w : words_on_page(flat_copy, 400)) {
    if (w.text != "Serif" && w.text != "words") continue;
    ++found;
    EXPECT_TRUE(inside(w, box)) << w.text << " at " << w.x_min << "," << w.y_min << "-" << w.x_max << "," << w.y_max;
  }
  EXPECT_EQ(found, 2);
  for (const Word& w : words_on_page(flat_original, 400)) EXPECT_NE(w.text, "Serif");

  auto page = testing::render_page(flat_copy, 1);
  ASSERT_TRUE(page.has_value());
  // Blue here means strong blue with little red or green. No blue may appear anywhere below y 290,
  // ten points under the box.
  const auto blue = [](testing::Pixel p) { return p.b > 150 && p.r < 100 && p.g < 100; };
  EXPECT_GT(ink_pixels(*page, box, blue), 40);
  EXPECT_EQ(ink_pixels(*page, {0, 0, 400, 290}, blue), 0);
  auto before = testing::render_page(flat_original, 1);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(ink_pixels(*before, box, blue), 0);
  // Unflattened, poppler shows our appearance too.
  auto shown = testing::render_page(dir / "copy.pdf", 1);
  ASSERT_TRUE(shown.has_value());
  EXPECT_GT(ink_pixels(*shown, box, blue), 40);
}

TEST(FreeTextRedraw, DefaultFontMultipleLinesAndRotation) {
  const Bytes original = pdf_fixture("free_texts");
  const std::array<double, 4> lines_box{140, 100, 240, 180};
  const std::array<double, 4> turned_box{340, 60, 380, 340};
  auto result = redraw(original, {text(0, lines_box, "one\ntwo\nthree"), text(0, turned_box, "Turned")});
  ASSERT_TRUE(result.ok()) << error_text(result.error());
  ASSERT_TRUE(result->has_value());
  TempDir dir;
  expect_sound_copy(original, **result, dir);
  // Drawn in Arial's stand-in, nothing recorded.
  EXPECT_EQ(object_of(**result, {14, 0}).find("TarvixPolice"), nullptr);
  EXPECT_NE(appearance_of(**result, {11, 0}).find("0 1 -1 0 0 0 cm"), std::string::npos);

  std::vector<std::string> in_box;
  for (const Word& w : words_on_page(flattened(dir, "copy.pdf"), 400)) {
    // pdftotext lists the words top to bottom, so the three lines must come back in typed order.
    if (inside(w, lines_box)) in_box.push_back(w.text);
  }
  EXPECT_EQ(in_box, (std::vector<std::string>{"one", "two", "three"}));

  auto page = testing::render_page(flattened(dir, "copy.pdf"), 1);
  ASSERT_TRUE(page.has_value());
  const auto dark = [](testing::Pixel p) { return p.r < 100 && p.g < 100 && p.b < 100; };
  EXPECT_GT(ink_pixels(*page, lines_box, dark), 30);
  EXPECT_GT(ink_pixels(*page, turned_box, dark), 30);
}

TEST(FreeTextRedraw, MatchingRules) {
  const Bytes original = pdf_fixture("free_texts");
  struct Case {
    const char* name;
    std::vector<FreeText> texts;
    std::vector<ObjectRef> drawn;  // annotations that get a new appearance
  };
  // A text matches an annotation by page, subtype, value and rectangle. Corners are taken in
  // either order, and each coordinate may be off by 0.04 but not by 0.05. Identical texts take
  // identical annotations one each, in order. A UTF-16 /Contents still matches the UTF-8 value. A
  // default-font text whose annotation already has an appearance and no recorded family is left
  // alone.
  const Case cases[] = {
      {"twins match two annotations in order",
       {text(0, {20, 100, 120, 130}, "twin", "Liberation Sans"), text(0, {20, 100, 120, 130}, "twin", "Liberation Mono")},
       {{7, 0}, {8, 0}}},
      {"one text matches the first twin only", {text(0, {20, 100, 120, 130}, "twin", "Liberation Sans")}, {{7, 0}}},
      {"0.04 off still matches", {text(0, {20.04, 99.96, 120, 130}, "twin", "Liberation Sans")}, {{7, 0}}},
      {"0.05 off does not", {text(0, {20.05, 100, 120, 130}, "twin", "Liberation Sans")}, {}},
      {"corners in any order", {text(0, {300, 340, 100, 300}, "Serif words", "Liberation Sans")}, {{5, 0}}},
      {"utf-16 contents", {text(0, {20, 20, 120, 60}, "\xC3\xA9t\xC3\xA9", "Liberation Sans")}, {{9, 0}}},
      {"other value", {text(0, {20, 20, 120, 60}, "ete", "Liberation Sans")}, {}},
      {"not a free text", {text(0, {250, 20, 350, 60}, "square", "Liberation Sans")}, {}},
      {"no such page", {text(3, {20, 100, 120, 130}, "twin", "Liberation Sans")}, {}},
      {"infinite rectangle", {text(0, {INFINITY, 100, 120, 130}, "twin", "Liberation Sans")}, {}},
      {"default font on an appearance without the key", {text(0, {300, 300, 390, 340}, "untouched")}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = redraw(original, c.texts);
    ASSERT_TRUE(result.ok()) << error_text(result.error());
    // When nothing is drawn the call succeeds without bytes, so no copy is made.
    if (c.drawn.empty()) {
      EXPECT_FALSE(result->has_value());
      continue;
    }
    ASSERT_TRUE(result->has_value());
    // Only these four annotations are checked; /TarvixTexte in an appearance marks one drawn by
    // this redraw.
    for (ObjectRef ref : {ObjectRef{5, 0}, ObjectRef{7, 0}, ObjectRef{8, 0}, ObjectRef{9, 0}}) {
      const bool expected = std::find(c.drawn.begin(), c.drawn.end(), ref) != c.drawn.end();
      EXPECT_EQ(appearance_of(**result, ref).find("/TarvixTexte") != std::string::npos, expected) << ref.number;
    }
  }
}

TEST(FreeTextRedraw, OneInvisibleFontForAllAppearances) {
  const Bytes original = pdf_fixture("free_texts");
  auto result = redraw(original, {text(0, {20, 100, 120, 130}, "twin", "Liberation Sans"),
                                  text(0, {20, 100, 120, 130}, "twin", "Liberation Serif")});
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->has_value());
  auto document = pdf::Document::load(**result);
  ASSERT_TRUE(document.ok());
  std::set<ObjectRef> fonts;
  for (std::uint32_t number : {7u, 8u}) {
    const Value annotation = document->object({number, 0}).value();
    const Value form = document->object(annotation.find("AP")->find("N")->as_reference()).value();
    const Value* font = form.find("Resources")->find("Font")->find("TarvixTexte");
    ASSERT_NE(font, nullptr);
    fonts.insert(font->as_reference());
    // The BBox keeps page coordinates, with its right edge 120 equal to the rectangle's. The
    // Matrix's x translation of -20 brings the left edge 20 to the origin.
    EXPECT_EQ(form.find("Matrix")->items().at(4).as_number(), -20);
    EXPECT_EQ(form.find("BBox")->items().at(2).as_number(), 120);
  }
  // Both appearances must point at one Type0 font object.
  ASSERT_EQ(fonts.size(), 1u);
  const Value type0 = document->object(*fonts.begin()).value();
  EXPECT_TRUE(type0.find("BaseFont")->is_name("TarvixTexte"));
  // tail holds only the appended bytes, and exactly one /Type0 must appear in it.
  const std::string tail(reinterpret_cast<const char*>(result->value().data()) + original.size(),
                         result->value().size() - original.size());
  std::size_t type0_count = 0;
  for (std::size_t at = tail.find("/Type0"); at != std::string::npos; at = tail.find("/Type0", at + 1)) ++type0_count;
  EXPECT_EQ(type0_count, 1u);
}

TEST(FreeTextRedraw, RecordedFontKeyIsRemovedOrWritten) {
  const Bytes original = pdf_fixture("free_texts");
  auto removed = redraw(original, {text(0, {100, 200, 300, 240}, "kept as drawn")});
  ASSERT_TRUE(removed.ok());
  ASSERT_TRUE(removed->has_value());
  // Redrawn with the default font, annotation 6 loses its family key, and its normal appearance is
  // object 13.
  const Value kept = object_of(**removed, {6, 0});
  EXPECT_EQ(kept.find("TarvixPolice"), nullptr);
  EXPECT_EQ(kept.find("AP")->find("N")->as_reference(), (ObjectRef{13, 0}));

  auto localized = redraw(original, {text(0, {100, 200, 300, 240}, "kept as drawn", "Fixture Localis\xC3\xA9" "e")});
  ASSERT_TRUE(localized.ok()) << error_text(localized.error());
  ASSERT_TRUE(localized->has_value());
  const Value recorded = object_of(**localized, {6, 0});
  ASSERT_NE(recorded.find("TarvixPolice"), nullptr);
  // The length is passed because the literal holds NUL bytes. The literal is split so that a hex
  // escape cannot swallow a following letter such as F, e, c or a. That gives 2 bytes of
  // byte-order mark plus 2 for each of the family's 17 characters.
  const std::string expected_units("\xFE\xFF\x00" "F\x00i\x00x\x00t\x00u\x00r\x00" "e\x00 \x00L\x00o\x00" "c\x00" "a\x00l\x00i\x00s\x00\xE9\x00" "e",
                                   2 + 2 * 17);
  EXPECT_EQ(recorded.find("TarvixPolice")->text(), expected_units);
  const std::string tail(reinterpret_cast<const char*>(localized->value().data()) + original.size(),
                         localized->value().size() - original.size());
  // A family outside ASCII is written as a UTF-16 hex string that starts with its mark.
  EXPECT_NE(tail.find("/TarvixPolice <FEFF"), std::string::npos);
  EXPECT_NE(appearance_of(**localized, {6, 0}).find("/TarvixTexte"), std::string::npos);
}

TEST(FreeTextRedraw, FailuresAndEarlyExits) {
  const Bytes original = pdf_fixture("free_texts");
  // qpdf_variant rewrites the fixture with 256-bit encryption, once with an empty user password
  // and once with "secret".
  const auto with_empty_password = testing::qpdf_variant(original, "--encrypt '' owner 256 --");
  const auto with_user_password = testing::qpdf_variant(original, "--encrypt secret owner 256 --");
  ASSERT_TRUE(with_empty_password && with_user_password);
  const Bytes junk = testing::to_bytes("%PDF-1.7\nnothing here\n");
  const Bytes junk_mentioning_encrypt = testing::to_bytes("%PDF-1.7\n/Encrypt\n");
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<FreeText> texts;
    std::optional<FreeTextErrorKind> error;  // none: unchanged
    std::string detail;
  };
  // An empty list returns before parsing, so even junk comes back unchanged. Under an empty
  // password, default-font text that WinAnsi can hold returns unchanged without error. An arrow
  // outside WinAnsi, a chosen family or a user password gives Encrypted. Junk that merely contains
  // /Encrypt is reported as Encrypted rather than Other.
  const Case cases[] = {
      {"empty list is not even parsed", junk, {}, std::nullopt, ""},
      {"missing family", original, {text(0, {100, 300, 300, 340}, "Serif words", "No Such Family")},
       FreeTextErrorKind::FontNotFound, "No Such Family"},
      {"encrypted, default font and WinAnsi text", *with_empty_password,
       {text(0, {100, 300, 300, 340}, "Serif words \xE2\x80\x94 \xC3\xA9\xE2\x82\xAC\n")}, std::nullopt, ""},
      {"encrypted, an arrow", *with_empty_password, {text(0, {100, 300, 300, 340}, "a \xE2\x86\x92 b")},
       FreeTextErrorKind::Encrypted, ""},
      {"encrypted, a chosen font", *with_empty_password,
       {text(0, {100, 300, 300, 340}, "Serif words", "Liberation Serif")}, FreeTextErrorKind::Encrypted, ""},
      {"needs a password", *with_user_password, {text(0, {100, 300, 300, 340}, "Serif words")},
       FreeTextErrorKind::Encrypted, ""},
      {"unreadable", junk, {text(0, {0, 0, 1, 1}, "x")}, FreeTextErrorKind::Other, ""},
      {"unreadable but names an encryption", junk_mentioning_encrypt, {text(0, {0, 0, 1, 1}, "x")},
       FreeTextErrorKind::Encrypted, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = redraw(c.bytes, c.texts);
    if (!c.error) {
      ASSERT_TRUE(result.ok()) << error_text(result.error());
      EXPECT_FALSE(result->has_value());
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, *c.error);
    // detail is compared only where a case gives one.
    if (!c.detail.empty()) {
      EXPECT_EQ(result.error().detail, c.detail);
    }
  }
}

TEST(FreeTextRedraw, ErrorTexts) {
  // Encrypted gives a fixed message, FontNotFound appends the family after " : ", and Other
  // returns its detail as it is.
  EXPECT_EQ(error_text({FreeTextErrorKind::Encrypted, ""}), "document chiffré");
  EXPECT_EQ(error_text({FreeTextErrorKind::FontNotFound, "Gill Sans"}), "police introuvable : Gill Sans");
  EXPECT_EQ(error_text({FreeTextErrorKind::Other, "xref"}), "xref");
}

// One page with a free-text annotation per value (UTF-8 with its mark), one above the other; those
// marked with an appearance already have one, as PDF.js saves its default-font texts.
struct Note {
  std::string value;
  bool has_appearance = false;
};

// Notes stack 30 points apart, each 20 high and 380 wide; for example index 2 spans y 70 to 90.
std::array<double, 4> note_rect(std::size_t index) {
  const double bottom = 10 + 30 * static_cast<double>(index);
  return {10, bottom, 390, bottom + 20};
}

Bytes document_with_notes(const std::vector<Note>& notes) {
  std::string annots;
  std::string objects;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // Annotations are numbered from 5, after the catalog, pages, page and the shared form XObject
    // 4.
    const std::string number = std::to_string(5 + i);
    const auto [x1, y1, x2, y2] = note_rect(i);
    annots += number + " 0 R ";
    // Contents starts with the UTF-8 byte-order mark and holds the value unescaped, so a case's
    // "\\n" reaches the PDF as a string escape. note_rect gives whole numbers, so the int casts
    // lose nothing.
    objects += number + " 0 obj\n<< /Type /Annot /Subtype /FreeText /Rect [" + std::to_string(int(x1)) + " " +
               std::to_string(int(y1)) + " " + std::to_string(int(x2)) + " " + std::to_string(int(y2)) +
               "] /Contents (\xEF\xBB\xBF" + notes[i].value + ") /DA (/Helv 10 Tf 0 g)" +
               (notes[i].has_appearance ? " /AP << /N 4 0 R >>" : "") + " >>\nendobj\n";
  }
  return testing::to_bytes(testing::fill_pdf_template(
      "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << >> /Annots [" + annots +
      "] >>\nendobj\n"
      "4 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length @LENGTH@ >>\nstream\n"
      "0 g 0 0 10 10 re f\nendstream\nendobj\n" + objects +
      "@XREF@\ntrailer\n<< /Size @SIZE@ /Root 1 0 R >>\nstartxref\n@STARTXREF@\n%%EOF\n"));
}

// What one save may draw is bounded per text and for all the texts together, counted in characters
// of the texts that are drawn; a text past a bound stops the save before anything is shaped.
TEST(FreeTextRedraw, BoundsOnWhatOneSaveDraws) {
  // At most 10 characters per text and 25 for all the drawn texts of one save.
  const FreeTextBounds small{10, 25};
  const std::string ten(10, 'a');
  const std::string accented_ten = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  struct Case {
    const char* name;
    std::vector<Note> notes;
    std::vector<std::optional<std::string>> fonts;  // one per note
    std::optional<std::string> too_long;             // the count in the refusal; none: drawn
  };
  const std::optional<std::string> serif = "Liberation Serif";
  // 10 + 10 + 5 = 25 is drawn, while 10 + 10 + 6 = 26 is refused with "26". The accented ten is 20
  // bytes but 10 characters. The 40-character note with an appearance and the default font is over
  // the per-text bound, yet passes because it is not drawn.
  const Case cases[] = {
      {"a text at the bound is drawn", {{ten}}, {serif}, std::nullopt},
      {"characters, not bytes, are counted", {{accented_ten}}, {serif}, std::nullopt},
      {"one character more is refused", {{ten + "b"}}, {serif}, "11"},
      {"a line feed counts as a character", {{"aaaaa\\nbbbbb"}}, {serif}, "11"},
      {"the texts of a save together at the bound", {{ten}, {ten}, {"aaaaa"}}, {serif, serif, serif}, std::nullopt},
      {"one character past the bound of the save", {{ten}, {ten}, {"aaaaaa"}}, {serif, serif, serif}, "26"},
      {"a default-font text is drawn and counted", {{ten}, {ten}, {"aaaaaa"}}, {serif, std::nullopt, serif}, "26"},
      {"a text kept as PDF.js drew it is not counted", {{ten}, {std::string(40, 'k'), true}, {ten}},
       {serif, std::nullopt, serif}, std::nullopt},
      {"a text that matches no annotation is not counted", {{ten}}, {serif}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes original = document_with_notes(c.notes);
    std::vector<FreeText> texts;
    for (std::size_t i = 0; i < c.notes.size(); ++i) {
      std::string value = c.notes[i].value;
      // The PDF string holds "\n" as an escape; the page sends the line feed itself.
      if (const auto at = value.find("\\n"); at != std::string::npos) value.replace(at, 2, "\n");
      texts.push_back(text(0, note_rect(i), value, c.fonts[i]));
    }
    // Picks the case by name to add a 1000-character text where no annotation lies. Counted, it
    // would break both bounds.
    if (std::string_view(c.name).find("matches no annotation") != std::string_view::npos) {
      texts.push_back(text(0, {200, 200, 300, 300}, std::string(1000, 'z'), serif));
    }
    auto result = redraw_free_texts(pinned_catalog(), original, texts, "en-US", small);
    if (c.too_long) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind, FreeTextErrorKind::TooLong);
      EXPECT_EQ(result.error().detail, *c.too_long);
      // The refusal message is French and carries the count as its detail.
      EXPECT_EQ(error_text(result.error()), "texte libre trop long : " + *c.too_long + " caractères");
    } else {
      ASSERT_TRUE(result.ok()) << error_text(result.error());
      ASSERT_TRUE(result->has_value());
      TempDir dir;
      expect_sound_copy(original, **result, dir);
    }
  }
}

// With the program's own bounds: the million-character text that took the program past 2 GB is
// refused at once, and a line too long to shape is called too long, not a missing font.
TEST(FreeTextRedraw, HugeTextsAreRefusedForTheirLength) {
  // The default bounds.
  const FreeTextBounds bounds;
  EXPECT_EQ(bounds.per_text, 20'000u);
  EXPECT_EQ(bounds.per_save, 50'000u);
  const std::string million(1u << 20, 'a');
  const Bytes one_huge = document_with_notes({{million}});
  auto refused = redraw(one_huge, {text(0, note_rect(0), million)});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, FreeTextErrorKind::TooLong);
  EXPECT_EQ(refused.error().detail, "1048576");

  // Both length bounds are raised to 2^21, so the 2^20 + 1 characters pass them. The refusal comes
  // from shaping, yet it is still TooLong with the count.
  const std::string past_shaping((1u << 20) + 1, 'a');
  auto unshaped = redraw_free_texts(pinned_catalog(), document_with_notes({{past_shaping}}),
                                    {text(0, note_rect(0), past_shaping)}, "en-US", FreeTextBounds{1u << 21, 1u << 21});
  ASSERT_FALSE(unshaped.ok());
  EXPECT_EQ(unshaped.error().kind, FreeTextErrorKind::TooLong);
  EXPECT_EQ(unshaped.error().detail, "1048577");

  // The long message must state both default bounds and end with error_text after a blank line,
  // with no brace anywhere.
  const std::string message = too_long_message(refused.error());
  EXPECT_NE(message.find("20000"), std::string::npos) << message;
  EXPECT_NE(message.find("50000"), std::string::npos) << message;
  EXPECT_TRUE(message.ends_with("\n\ntexte libre trop long : 1048576 caractères")) << message;
  EXPECT_EQ(message.find('{'), std::string::npos) << message;
}

TEST(FreeTextRedraw, DocumentsWithObjectStreamsAndBytesBeforeTheHeader) {
  struct Case {
    const char* name;
    const char* prefix;
    const char* qpdf_arguments;
  };
  // The prefix is written before the %PDF header. The qpdf cases rewrite the file with object
  // streams or linearization before the redraw.
  const Case cases[] = {
      {"bytes before the header", "%junk\n", nullptr},
      {"object streams", "", "--object-streams=generate"},
      {"linearized", "", "--linearize"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes original = pdf_fixture("free_texts", c.prefix);
    if (c.qpdf_arguments) {
      auto variant = testing::qpdf_variant(original, c.qpdf_arguments);
      ASSERT_TRUE(variant.has_value());
      original = *variant;
    }
    auto result = redraw(original, {text(0, {100, 300, 300, 340}, "Serif words", "Liberation Serif")});
    ASSERT_TRUE(result.ok()) << error_text(result.error());
    ASSERT_TRUE(result->has_value());
    TempDir dir;
    expect_sound_copy(original, **result, dir);
    int found = 0;
    // Exactly one "Serif" word means one drawn appearance, not a duplicate.
    for (const Word& w : words_on_page(flattened(dir, "copy.pdf"), 400)) found += w.text == "Serif" ? 1 : 0;
    EXPECT_EQ(found, 1);
  }
}

TEST(FreeTextRedraw, DefaultTextWithoutAnyArialStandIn) {
  // A machine with none of Arial's metric-compatible families still saves a default free text,
  // in the face its font configuration offers instead; with no usable font at all the save stops.
  TempDir only_dejavu;
  // One catalog holds only DejaVu Sans; the other comes from an empty folder.
  std::filesystem::copy_file(fonts::test::fixture_font("DejaVuSans.ttf"), only_dejavu / "DejaVuSans.ttf");
  auto dejavu = fonts::FontCatalog::from_folder(only_dejavu.path());
  ASSERT_TRUE(dejavu.ok());
  TempDir empty;
  auto none = fonts::FontCatalog::from_folder(empty.path());
  ASSERT_TRUE(none.ok());

  const Bytes original = pdf_fixture("free_texts");
  const std::vector<FreeText> texts{text(0, {140, 100, 240, 180}, "one\ntwo\nthree")};
  auto drawn = redraw_free_texts(*dejavu, original, texts, "en-US");
  ASSERT_TRUE(drawn.ok()) << error_text(drawn.error());
  ASSERT_TRUE(drawn->has_value());
  // The outline is filled in whatever face the catalog gave, and no family key is recorded for a
  // default text.
  EXPECT_NE(appearance_of(**drawn, {14, 0}).find("\nf\n"), std::string::npos);
  EXPECT_EQ(object_of(**drawn, {14, 0}).find("TarvixPolice"), nullptr);

  auto refused = redraw_free_texts(*none, original, texts, "en-US");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, FreeTextErrorKind::FontNotFound);
  // With no usable font, the detail names the default family requested, Arial.
  EXPECT_EQ(refused.error().detail, "Arial");
}

// On a French desktop the C library reads "300.25" as 300: the annotation would no longer match
// the page's rectangle and the chosen font would be dropped without a word.
TEST(FreeTextRedraw, TheCopyIsTheSameUnderAFrenchLocale) {
  const Bytes original = pdf_fixture("decimals");
  // made_in_c_and_french runs the lambda under the C and a French locale and returns both strings.
  // A failure becomes text that starts with "failed", so it shows up in the comparison.
  const std::array<double, 4> box{300.25, 500.5, 500.75, 540.125};
  const auto [in_c, in_french] = testing::made_in_c_and_french([&]() -> std::string {
    auto result = redraw(original, {text(0, box, "Serif words", "Liberation Serif")});
    if (!result.ok()) return "failed: " + error_text(result.error());
    if (!result->has_value()) return "failed: nothing redrawn";
    return std::string(testing::as_text(**result));
  });
  ASSERT_FALSE(in_c.starts_with("failed")) << in_c;
  // The two copies must be equal once passed through without_identifiers.
  EXPECT_EQ(testing::without_identifiers(in_french), testing::without_identifiers(in_c));

  const Bytes copy = testing::to_bytes(in_french);
  TempDir dir;
  expect_sound_copy(original, copy, dir);
  EXPECT_EQ(testing::page_boxes(dir / "copy.pdf"), testing::page_boxes(dir / "original.pdf"));
  const Value annotation = object_of(copy, {6, 0});
  ASSERT_NE(annotation.find("TarvixPolice"), nullptr);
  EXPECT_EQ(annotation.find("TarvixPolice")->text(), "Liberation Serif");
  const Value* rect = annotation.find("Rect");
  ASSERT_NE(rect, nullptr);
  ASSERT_EQ(rect->items().size(), 4u);
  // The quarter-point decimals must read back exactly as written.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(rect->items()[i].as_number(), box[i]);
  int found = 0;
  for (const Word& w : words_on_page(flattened(dir, "copy.pdf"), 841.89)) {
    if (w.text != "Serif" && w.text != "words") continue;
    ++found;
    // pdftotext measures from the crop box's top.
    const Word page_space{w.text, w.x_min + 10.5, w.y_min - (841.89 - 831.5), w.x_max + 10.5, w.y_max - (841.89 - 831.5)};
    EXPECT_TRUE(inside(page_space, box, 2)) << w.text << " at " << page_space.x_min << "," << page_space.y_min;
  }
  EXPECT_EQ(found, 2);
}


// ---- Right-to-left text read back by the three readers ---------------------------------------

// What PDF.js gives the annotation layer (and the editor, when the copy is edited again) for
// each free text of page 1 of each file, in page order.
Json pdfjs_free_text_lines(const std::vector<std::filesystem::path>& files) {
  // The pages directory, node binary and source directory come from build macros, and each file is
  // appended quoted. The script's output is parsed as a JSON object keyed by file path; unparsable
  // output gives an empty Json.
  std::string command = "TARVIX_PAGES_DIR=" + quoted(TARVIX_PAGES_DIR) + " " + std::string(TARVIX_NODE) + " " +
                        quoted(std::filesystem::path(TARVIX_SOURCE_DIR) / "tests" / "freetext" / "pdfjs_free_text.mjs");
  for (const auto& file : files) command += " " + quoted(file);
  const auto result = run_command(command);
  EXPECT_EQ(result.status, 0) << result.output;
  return parse_json(result.output).value_or(Json());
}

// Lines of a text extraction, blank lines and the bidi marks poppler puts around a
// right-to-left line (U+202A to U+202C) left out, blanks at either end trimmed.
std::vector<std::string> extracted_lines(const std::string& text) {
  std::string clean;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // U+202A to U+202C are E2 80 AA to AC in UTF-8. The size check keeps text[i + 2] in range, and
    // i += 2 plus the loop step skips all three bytes.
    if (text.compare(i, 2, "\xE2\x80") == 0 && i + 2 < text.size() &&
        static_cast<unsigned char>(text[i + 2]) >= 0xAA && static_cast<unsigned char>(text[i + 2]) <= 0xAC) {
      i += 2;
      continue;
    }
    clean += text[i];
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  // <= reads a last line that lacks a line feed. A trailing line feed leaves an empty piece, which
  // is dropped as blank.
  while (start <= clean.size()) {
    std::size_t end = clean.find('\n', start);
    if (end == std::string::npos) end = clean.size();
    std::string line = clean.substr(start, end - start);
    const auto first = line.find_first_not_of(" \f\r\t");
    // Lines made only of blanks are skipped; others are trimmed at both ends.
    if (first != std::string::npos) lines.push_back(line.substr(first, line.find_last_not_of(" \f\r\t") - first + 1));
    start = end + 1;
  }
  return lines;
}

TEST(FreeTextRedraw, RightToLeftTextReadsAsTypedInEveryReader) {
  const Bytes original = pdf_fixture("right_to_left_free_texts");
  struct Case {
    const char* name;
    std::array<double, 4> box;
    const char* value;
  };
  const Case cases[] = {
      {"Arabic", {40, 340, 360, 370}, "ملاحظة عربية"},
      {"Arabic with digits", {40, 290, 360, 320}, "ملاحظة 2024 عربية"},
      {"Hebrew", {40, 240, 360, 270}, "שלום עולם"},
      {"left to right", {40, 190, 360, 220}, "Plain words"},
      {"two Arabic lines", {40, 100, 360, 160}, "سطر أول\nسطر ثان"},
  };
  std::vector<FreeText> texts;
  std::vector<std::string> typed;
  // Each value is split into its lines, in case order. That is also the page's top-to-bottom
  // order, since the boxes descend.
  for (const Case& c : cases) {
    texts.push_back(text(0, c.box, c.value, "DejaVu Sans"));
    for (const std::string& line : split_lines(c.value)) typed.push_back(line);
  }
  auto result = redraw(original, texts);
  ASSERT_TRUE(result.ok()) << error_text(result.error());
  ASSERT_TRUE(result->has_value());
  TempDir dir;
  expect_sound_copy(original, **result, dir);
  const auto flat = flattened(dir, "copy.pdf");

  // poppler and mupdf read the page with the appearances made part of it, top to bottom. poppler
  // moves the blank beside a number in a right-to-left line (so it does in documents of any
  // producer): its lines are compared without blanks, which keeps every letter's order.
  const auto without_blanks = [](std::vector<std::string> lines) {
    // Takes the lines by value, so the caller's vector is untouched.
    for (std::string& line : lines) std::erase(line, ' ');
    return lines;
  };
  const auto poppler = run_command("pdftotext -enc UTF-8 " + quoted(flat) + " -");
  ASSERT_EQ(poppler.status, 0) << poppler.output;
  EXPECT_EQ(without_blanks(extracted_lines(poppler.output)), without_blanks(typed)) << poppler.output;
  // mupdf 1.21 gives the invisible layer of a one-line appearance no text at all, whatever its
  // direction (a Latin line too): the lines it does give are each a line as typed, the two
  // Arabic lines among them.
  const auto mupdf = run_command("mutool draw -q -F txt -o - " + quoted(flat) + " 2>/dev/null");
  ASSERT_EQ(mupdf.status, 0) << mupdf.output;
  std::vector<std::string> mupdf_lines;
  for (const std::string& line : extracted_lines(mupdf.output)) {
    // mutool's warning lines are not page text.
    if (line.rfind("warning:", 0) != 0) mupdf_lines.push_back(line);
  }
  // Every line mupdf gives must be one of the typed lines, and both lines of the two-line Arabic
  // case must be among them.
  for (const std::string& line : mupdf_lines) {
    EXPECT_NE(std::find(typed.begin(), typed.end(), line), typed.end()) << line << "\n" << mupdf.output;
  }
  for (const std::string& line : split_lines(cases[4].value)) {
    EXPECT_NE(std::find(mupdf_lines.begin(), mupdf_lines.end(), line), mupdf_lines.end()) << mupdf.output;
  }

  // PDF.js reads each annotation's own appearance.
  const Json pdfjs = pdfjs_free_text_lines({dir / "copy.pdf"});
  // The script's result is indexed by the path string exactly as it was passed.
  const Json& lines = pdfjs[(dir / "copy.pdf").string()];
  ASSERT_TRUE(lines.is_array()) << to_json_text(pdfjs);
  // One entry per free text, in page order, each the list of that value's lines.
  ASSERT_EQ(lines.size(), std::size(cases)) << to_json_text(pdfjs);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    Json expected = Json::array();
    for (const std::string& line : split_lines(cases[i].value)) expected.push_back(line);
    EXPECT_EQ(lines[i], expected);
  }
}

}  // namespace
}  // namespace tarvix::freetext
