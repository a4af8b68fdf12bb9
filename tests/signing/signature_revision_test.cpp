/*
 * Exercises prepare_signature_revision, which appends a signature field, widget, form entries and
 * placeholders after an unchanged PDF, along with the helpers that parse the byte-range
 * placeholder and find the contents placeholder. Each test prepares a revision through prepare,
 * then reloads the result with pdf::Document through reread to inspect the widget, its /V
 * signature dictionary, its normal appearance stream and the catalog's /AcroForm. qpdf and a page
 * rasterizer confirm that the file stays well formed and that the stamp shows ink. Refusals are
 * checked by their SignErrorKind.
 */
#include "signing/signature_revision.h"

#include <gtest/gtest.h>

#include "fonts/font_catalog.h"
#include "pdf/document.h"
#include "pdf/pdf_fixtures.h"

namespace tarvix::signing {
namespace {

using pdf::Value;
using testing::Bytes;

// The default three stamp lines; prepare also passes the middle one as the signer's name, so it
// lands in /Name and in the drawn text.
const std::array<std::string, 3> kLines = {"Digitally signed by", "Jean Dupont", "on 2026-03-05 at 09:07"};
// Shared signing time; the /M check below expects it written as D:20260305090700+01'00'.
const SigningTime kTime{60, 2026, 3, 5, 9, 7, 0};

// Prepares a revision with the fixed time and the middle line as name, reporting the error text
// through gtest on failure.
PreparedSignature prepare(const Bytes& input, const Placement& frame, const std::array<std::string, 3>& lines = kLines,
                          const StampFonts& fonts = {}) {
  auto prepared = prepare_signature_revision(input, frame, lines, kTime, lines[1], fonts);
  EXPECT_TRUE(prepared) << (prepared ? "" : display_text(prepared.error()));
  // On failure an empty PreparedSignature comes back, so callers that assert non-empty bytes stop
  // there instead of reloading nothing.
  return prepared ? std::move(prepared).value() : PreparedSignature{};
}

// The newest object of the signed copy that holds `key` with the value `name`.
struct Reread {
  // The reloaded signed copy; the other members are values resolved from it.
  pdf::Document document;
  // The last entry of the page's /Annots, taken to be the widget just added.
  Value widget;
  Value signature;
  // The dictionary of the widget's /AP /N stream; appearance_content holds that stream's decoded
  // data.
  Value appearance;
  std::string appearance_content;
  Value page;
  Value form;
};

// Resolves page, /Annots, widget, /V, /AP /N, catalog and /AcroForm in turn, dereferencing each
// find result directly, so every one of them must be present in the signed copy.
Reread reread(const PreparedSignature& prepared, std::size_t page_index) {
  auto loaded = pdf::Document::load(prepared.bytes);
  EXPECT_TRUE(loaded);
  // page_index is zero-based, like the first member of Placement.
  Reread r{std::move(loaded).value(), {}, {}, {}, {}, {}, {}};
  auto page = r.document.page(page_index);
  EXPECT_TRUE(page);
  r.page = page.value();
  auto annots = r.document.resolve(*r.page.find("Annots"));
  // Uses back(), relying on the new widget being appended after any existing annotations.
  r.widget = r.document.resolve(annots.value().items().back()).value();
  r.signature = r.document.resolve(*r.widget.find("V")).value();
  const Value* ap = r.widget.find("AP");
  const pdf::ObjectRef stream = ap->find("N")->as_reference();
  r.appearance = r.document.object(stream).value();
  r.appearance_content = r.document.stream_data(stream).value();
  auto catalog = r.document.resolve(*r.document.trailer().find("Root")).value();
  r.form = r.document.resolve(*catalog.find("AcroForm")).value();
  return r;
}

TEST(SigningRevision, SimpleDocumentGetsFieldWidgetFormAndPlaceholders) {
  const Bytes input = testing::pdf_fixture("simple");
  // Frame on page index 1 from (20, 30) to (220, 90): a box 200 wide and 60 high, which the BBox
  // check below expects.
  const PreparedSignature prepared = prepare(input, {1, 20, 30, 220, 90});
  ASSERT_FALSE(prepared.bytes.empty());
  // Incremental update: the input bytes must survive unchanged at the start of the copy.
  EXPECT_TRUE(std::equal(input.begin(), input.end(), prepared.bytes.begin())) << "the original must stay a prefix";

  // The contents placeholder: "<", 32768 zeros, ">".
  ASSERT_EQ(prepared.contents_end - prepared.contents_start, kContentsPlaceholderLength);
  EXPECT_EQ(prepared.bytes[prepared.contents_start], '<');
  EXPECT_EQ(prepared.bytes[prepared.contents_end - 1], '>');
  // Every byte between the delimiters is the ASCII digit zero, not a zero byte.
  EXPECT_TRUE(std::all_of(prepared.bytes.begin() + prepared.contents_start + 1,
                          prepared.bytes.begin() + prepared.contents_end - 1, [](std::uint8_t b) { return b == '0'; }));

  // The byte range was filled in place, padded with spaces to the placeholder's width.
  const std::string text(testing::as_text(prepared.bytes));
  // The byte range skips only the contents placeholder: offset 0 up to contents_start, then from
  // contents_end to the end of the file.
  const std::string expected_range = "[0 " + std::to_string(prepared.contents_start) + " " +
                                     std::to_string(prepared.contents_end) + " " +
                                     std::to_string(prepared.bytes.size() - prepared.contents_end);
  const auto at = text.find(expected_range);
  ASSERT_NE(at, std::string::npos);
  // Takes the characters after "[" spanning the placeholder's width plus one, which must be the
  // closing "]".
  const std::string padded = text.substr(at + 1, kByteRangePlaceholder.size() + 1);
  EXPECT_EQ(padded.back(), ']');
  // Everything before that bracket is digits or spaces, so the filled range kept exactly the
  // placeholder's width and no later offset moved.
  EXPECT_EQ(padded.find_first_not_of("0123456789 "), kByteRangePlaceholder.size());
  EXPECT_EQ(text.find(kByteRangePlaceholder), std::string::npos);

  const Reread r = reread(prepared, 1);
  EXPECT_TRUE(r.widget.find("FT")->is_name("Sig"));
  EXPECT_EQ(r.widget.find("T")->text(), "Signature1");
  EXPECT_EQ(r.widget.find("F")->as_integer(), 132);
  EXPECT_EQ(r.page.find("Annots")->items().size(), 1u) << "a page without /Annots gets [widget]";
  EXPECT_EQ(r.signature.find("SubFilter")->text(), "ETSI.CAdES.detached");
  EXPECT_EQ(r.signature.find("Filter")->text(), "Adobe.PPKLite");
  EXPECT_EQ(r.signature.find("M")->text(), "D:20260305090700+01'00'");
  EXPECT_EQ(r.signature.find("Name")->text(), "Jean Dupont");
  EXPECT_EQ(r.form.find("SigFlags")->as_integer(), 3);
  EXPECT_EQ(r.form.find("Fields")->items().size(), 1u);
  const auto& bbox = r.appearance.find("BBox")->items();
  EXPECT_DOUBLE_EQ(bbox[2].as_number(), 200);
  EXPECT_DOUBLE_EQ(bbox[3].as_number(), 60);
  // The border is inset by half the 0.8 line width: 200 - 0.8 = 199.20 and 60 - 0.8 = 59.20, drawn
  // from (0.4, 0.4).
  EXPECT_EQ(r.appearance_content.rfind("q\n0.184 0.388 0.839 RG 0.8 w\n0.4 0.4 199.20 59.20 re S\nBT\n", 0), 0u);
  EXPECT_NE(r.appearance_content.find("(Jean Dupont) Tj"), std::string::npos);

  testing::TempDir dir;
  testing::write_file(dir / "signed.pdf", prepared.bytes);
  std::string report;
  EXPECT_TRUE(testing::qpdf_check_clean(dir / "signed.pdf", &report)) << report;
}

TEST(SigningRevision, ExistingFormRotationAndReferencedAnnots) {
  const Bytes input = testing::pdf_fixture("signing_form");
  // Frame 60 wide and 200 high on index 0; with the page turned, the BBox becomes 200 by 60.
  const PreparedSignature prepared = prepare(input, {0, 10, 20, 70, 220});
  const Reread r = reread(prepared, 0);
  EXPECT_EQ(r.widget.find("T")->text(), "Signature2") << "the first free number";
  // /Rotate -90 inherited from the page tree: the box turns, W and H swap.
  const auto& matrix = r.appearance.find("Matrix")->items();
  ASSERT_EQ(matrix.size(), 6u);
  // The quarter-turn matrix [0 -1 1 0] maps the 200-by-60 box onto the 60-by-200 frame.
  EXPECT_EQ((std::vector<double>{matrix[0].as_number(), matrix[1].as_number(), matrix[2].as_number(),
                                 matrix[3].as_number()}),
            (std::vector<double>{0, -1, 1, 0}));
  EXPECT_DOUBLE_EQ(r.appearance.find("BBox")->items()[2].as_number(), 200);
  EXPECT_DOUBLE_EQ(r.appearance.find("BBox")->items()[3].as_number(), 60);
  // /Annots stays a reference; the referenced array grew.
  ASSERT_TRUE(r.page.find("Annots")->is(Value::Kind::Reference));
  // The shared array held two entries before; the widget makes three.
  EXPECT_EQ(r.document.resolve(*r.page.find("Annots")).value().items().size(), 3u);
  EXPECT_EQ(r.form.find("SigFlags")->as_integer(), 3) << "SigFlags 1 becomes 3";
  EXPECT_EQ(r.document.resolve(*r.form.find("Fields")).value().items().size(), 3u);
}

// Both cases must fail before any bytes come out; frame index 2 is one past the simple fixture's
// second page.
TEST(SigningRevision, RefusesFramesOffThePagesAndUnreadableInput) {
  struct Case {
    const char* name;
    Bytes input;
    Placement frame;
    SignErrorKind kind;
  } cases[] = {
      {"page beyond the last", testing::pdf_fixture("simple"), {2, 0, 0, 100, 100}, SignErrorKind::FrameOutside},
      {"not a document", testing::to_bytes("%PDF-1.7\nnothing here\n"), {0, 0, 0, 100, 100}, SignErrorKind::Unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto prepared = prepare_signature_revision(c.input, c.frame, kLines, kTime, "x", {});
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().kind, c.kind);
  }
}

TEST(SigningRevision, NamesOutsideWinAnsiAreDrawnAsOutlines) {
  // Loads test fonts; StampFonts receives the catalog pointer and a language tag.
  auto catalog = fonts::FontCatalog::from_folder(TARVIX_SOURCE_DIR "/tests/fixtures/fonts");
  ASSERT_TRUE(catalog);
  const std::array<std::string, 3> lines = {"Digitally signed by", "Иван Петров", "on 2026-03-05"};
  const PreparedSignature prepared =
      prepare(testing::pdf_fixture("simple"), {0, 20, 30, 220, 90}, lines, {&catalog.value(), "ru"});
  const Reread r = reread(prepared, 0);
  // No text object at all: every line, the Latin ones too, is drawn as paths.
  EXPECT_EQ(r.appearance_content.find("BT"), std::string::npos) << "no text object: outlines only";
  // A '?' would mean a character was replaced instead of drawn.
  EXPECT_EQ(r.appearance_content.find('?'), std::string::npos);
  EXPECT_NE(r.appearance_content.find(" c\n"), std::string::npos) << "curves of glyph outlines";
  EXPECT_NE(r.appearance_content.find("0.1 0.1 0.12 rg\n"), std::string::npos);
  // The /Name entry keeps the whole name.
  EXPECT_EQ(r.signature.find("Name")->text().substr(0, 2), "\xFE\xFF");

  // Rendered, the name shows ink inside the frame.
  testing::TempDir dir;
  testing::write_file(dir / "signed.pdf", prepared.bytes);
  auto raster = testing::render_page(dir / "signed.pdf", 1);
  ASSERT_TRUE(raster);
  // Samples the frame 5 points in from each side at one-point steps; more than 20 dark pixels
  // counts as visible ink.
  int dark = 0;
  for (double x = 25; x < 215; x += 1) {
    for (double y = 35; y < 85; y += 1) {
      const auto p = raster->at_point(x, y);
      if (p.r < 100 && p.g < 100 && p.b < 100) ++dark;
    }
  }
  EXPECT_GT(dark, 20);
}

TEST(SigningRevision, PlaceholderSearches) {
  // The unfilled placeholder itself parses to four numbers.
  EXPECT_EQ(parse_byte_range_placeholder(kByteRangePlaceholder),
            (std::array<std::int64_t, 4>{0, 1111111111, 2222222222, 3333333333}));
  // Trailing padding spaces are accepted; fewer or more than four numbers, or a non-digit, are
  // not.
  EXPECT_EQ(parse_byte_range_placeholder("0 10 20 30   "), (std::array<std::int64_t, 4>{0, 10, 20, 30}));
  EXPECT_FALSE(parse_byte_range_placeholder("0 10 20"));
  EXPECT_FALSE(parse_byte_range_placeholder("0 10 20 30 40"));
  EXPECT_FALSE(parse_byte_range_placeholder("0 1x 20 30"));

  // Two candidates: the first hex string is one zero short, the second is exact and starts at
  // offset 1 + (2N - 1) + 1 + 1 = 2N + 2 for N = kContentsBytes.
  std::string text = "<" + std::string(2 * kContentsBytes - 1, '0') + "> <" + std::string(2 * kContentsBytes, '0') + ">";
  const auto bytes = testing::to_bytes(text);
  EXPECT_EQ(find_contents_placeholder(bytes, 0), 2 * kContentsBytes + 2) << "one zero short is no placeholder";
  // Starting at 2N + 3, one past the second "<", finds nothing.
  EXPECT_FALSE(find_contents_placeholder(bytes, 2 * kContentsBytes + 3)) << "the search starts where it is told";
}

}  // namespace
}  // namespace tarvix::signing
