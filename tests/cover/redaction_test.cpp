/*
 * Tests the cover redaction code, which paints filled shapes over PDF pages in an incremental
 * update and keeps the original bytes as an exact prefix. shapes_content turns shapes into
 * content-stream text. graphics_state_balance counts q and Q that are real operators, and
 * content_derailment refuses page content that readers would parse differently.
 * draw_redaction_shapes joins them per page: it puts a stream of opening q lines before the old
 * content and, after it, a stream that restores the counted states and then draws. Copies are
 * checked by reloading with pdf::Document, by qpdf and pdfinfo, and by sampling rendered pixels.
 */
#include "cover/redaction.h"

#include <gtest/gtest.h>

#include <string>

#include "pdf/document.h"
#include "pdf/incremental_writer.h"
#include "pdf/packed_pdf.h"
#include "pdf/pdf_fixtures.h"

namespace tarvix::cover {

using content::StateBalance;
using content::content_derailment;
namespace {

using testing::Bytes;
using testing::TempDir;
using testing::near_color;
using testing::pdf_fixture;
using testing::qpdf_variant;
using testing::quoted;
using testing::run_command;

// Builds a Shape with arguments in struct order. The page index is zero-based: rect(1, ...) lands
// on the second rendered page below.
Shape rect(std::uint32_t page, double left, double bottom, double right, double top,
           const char* color, ShapeKind kind = ShapeKind::Rectangle,
           std::optional<std::vector<double>> points = std::nullopt) {
  return Shape{page, left, bottom, right, top, kind, color, std::move(points)};
}

TEST(CoverShapesContent, WritesEachKindExactly) {
  // Each expected text opens with one Q, then q, the colour as rg, the path, f and a closing Q.
  struct Case {
    const char* name;
    Shape shape;
    // Worked rectangle: rect(0, 10, 20, 40, 60) gives width 40-10=30 and height 60-20=40, so "10
    // 20 30 40 re". Colour #d02236 gives 208/255=0.816, 34/255=0.133 and 54/255=0.212, printed as
    // 0.82 0.13 0.21.
    const char* expected;
  } cases[] = {
      {"rectangle", rect(0, 10, 20, 40, 60, "#d02236"),
       "Q\nq\n0.82 0.13 0.21 rg\n10 20 30 40 re\nf\nQ\n"},
      {"rounded", rect(0, 0, 0, 100, 50, "#FFFFFF", ShapeKind::Rounded),
       "Q\nq\n1 1 1 rg\n10 0 m\n90 0 l\n95.52 0 100 4.48 100 10 c\n100 40 l\n"
       "100 45.52 95.52 50 90 50 c\n10 50 l\n4.48 50 0 45.52 0 40 c\n0 10 l\n"
       "0 4.48 4.48 0 10 0 c\nh\nf\nQ\n"},
      {"ellipse", rect(0, 0, 0, 100, 50, "#000000", ShapeKind::Ellipse),
       "Q\nq\n0 0 0 rg\n100 25 m\n100 38.81 77.61 50 50 50 c\n22.39 50 0 38.81 0 25 c\n"
       "0 11.19 22.39 0 50 0 c\n77.61 0 100 11.19 100 25 c\nh\nf\nQ\n"},
      {"freehand triangle", rect(0, 10, 10, 50, 40, "#000000", ShapeKind::Freehand,
                                 std::vector<double>{10, 10, 50, 10, 30, 40}),
       "Q\nq\n0 0 0 rg\n10 10 m\n50 10 l\n30 40 l\nh\nf\nQ\n"},
      {"rounding edges", rect(0, -0.004, 0.125, 1.001, 100.0, "#000000"),
       "Q\nq\n0 0 0 rg\n0 0.13 1 99.88 re\nf\nQ\n"},
  };
  // In the rounded case the corner radius is 10, and its curve handles sit 5.52 in from the corner
  // (95.52 = 90+5.52, 4.48 = 10-5.52), the usual 0.5523 circle factor. The ellipse uses half-axes
  // 50 and 25, so its handles are 27.61 and 13.81 (77.61, 38.81).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For "rounding edges", -0.004 prints as 0 and 0.125 as 0.13. The width comes to about 1.005
    // and prints as 1, and the height 99.875 prints as 99.88, so numbers keep at most two decimals
    // and drop trailing zeros.
    EXPECT_EQ(shapes_content(std::span<const Shape>(&c.shape, 1)), c.expected);
  }
  // Shapes given together share one q ... Q pair and each gets its own rg and fill.
  const Shape two[] = {rect(0, 0, 0, 10, 10, "#ff0000"), rect(0, 5, 5, 15, 15, "#00ff00")};
  // The count argument sets how many Q lines come before the q: 3 here, while the calls above with
  // no count get one.
  EXPECT_EQ(shapes_content(two, 3),
            "Q\nQ\nQ\nq\n1 0 0 rg\n0 0 10 10 re\nf\n0 1 0 rg\n5 5 10 10 re\nf\nQ\n");
  // write_number_2dp(1.005) prints 1 because the double nearest 1.005 lies just below it. Negative
  // zero prints as 0. Each number is followed by a space.
  std::string number;
  write_number_2dp(number, 1.005);
  write_point_2dp(number, -0.0, 0.125);
  EXPECT_EQ(number, "1 0 0.13 ");
}

// graphics_state_balance walks the content with q adding one and Q taking one away.
TEST(CoverGraphicsStateBalance, CountsOnlyOperators) {
  struct Case {
    const char* name;
    std::string content;
    // lowest is the smallest running count reached and final is the count at the end. For example,
    // "Q q" dips to -1 and ends at 0.
    int lowest;
    int final;
  } cases[] = {
      {"balanced", "q 1 0 0 1 5 5 cm Q", 0, 0},
      {"left open", "q q 2 0 0 2 0 0 cm", 0, 2},
      {"restores too much", "Q q", -1, 0},
      {"inside strings", "(q (nested Q) \\) q) Tj <71> Tj", 0, 0},
      {"inside comments", "% q q q\nq", 0, 1},
      {"names are not operators", "/q /Q gs", 0, 0},
      {"dictionary delimiters", "/P <</MCID 0>> BDC q EMC", 0, 1},
      {"inline image data", "BI /W 2 /H 1 /BPC 8 /CS /G ID \x71\x20Q EI q", 0, 1},
      {"operators glued to delimiters", "q[(a)]TJ Q", 0, 0},
  };
  // The cases show that q or Q inside literal strings (escaped parentheses included), comments,
  // names, dictionaries and inline image data is not counted, while q glued to a bracket still is.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StateBalance balance = graphics_state_balance(c.content);
    EXPECT_EQ(balance.lowest, c.lowest);
    EXPECT_EQ(balance.final, c.final);
  }
  // A starting balance carries over from earlier content: from final 1, "Q Q" goes to 0 and then
  // -1, so lowest drops to -1 even though the start's lowest was 0.
  const StateBalance carried = graphics_state_balance("Q Q", StateBalance{0, 1});
  EXPECT_EQ(carried.lowest, -1);
  EXPECT_EQ(carried.final, -1);
}

// Encrypted maps to the key redact_password and every other kind shown maps to redact_failed. The
// display text appends the detail after " : " when it is non-empty, while Other shows the detail
// alone.
TEST(CoverRedactError, CatalogueKeysAndTexts) {
  struct Case {
    RedactFailure failure;
    const char* key;
    const char* text;
  } cases[] = {
      {{RedactError::Encrypted, ""}, "redact_password", "document chiffré"},
      {{RedactError::InvalidShape, ""}, "redact_failed", "forme invalide"},
      {{RedactError::InvalidShape, "la forme 2 ne touche pas la page 1"}, "redact_failed",
       "forme invalide : la forme 2 ne touche pas la page 1"},
      {{RedactError::UnsafeContent, "page 1 : imbrication trop profonde"}, "redact_failed",
       "contenu de page illisible sans risque : page 1 : imbrication trop profonde"},
      {{RedactError::Other, "xref not found"}, "redact_failed", "xref not found"},
      {{RedactError::UnsafeAnnotation, "page 2 : annotation FreeText [1 2 3 4] en partie recouverte"},
       "redact_failed",
       "annotation impossible à recouvrir sans risque : page 2 : annotation FreeText [1 2 3 4] en partie recouverte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(catalogue_key(c.failure.kind), c.key);
    EXPECT_EQ(display_text(c.failure), c.text);
  }
  EXPECT_EQ(kOriginalRewritten.size(), 39u);
}

// The copy keeps the original as an exact prefix and satisfies independent readers.
void expect_sound_copy(const Bytes& original, const Bytes& copy, const TempDir& dir,
                       int pages) {
  // Stops before any file is written if the copy does not begin with the original bytes.
  ASSERT_TRUE(pdf::has_original_prefix(original, copy));
  testing::write_file(dir / "original.pdf", original);
  testing::write_file(dir / "copy.pdf", copy);
  // cmp -n compares only the first original.size() bytes of the two files. Exit status 0 confirms
  // the prefix outside the library's own check.
  EXPECT_EQ(run_command("cmp -n " + std::to_string(original.size()) + " " +
                        quoted(dir / "original.pdf") + " " + quoted(dir / "copy.pdf")).status,
            0);
  std::string report;
  // report is filled with qpdf's findings and printed on failure.
  EXPECT_TRUE(testing::qpdf_check_clean(dir / "copy.pdf", &report)) << report;
  const auto info = run_command("pdfinfo " + quoted(dir / "copy.pdf"));
  EXPECT_EQ(info.status, 0) << info.output;
  // pdfinfo pads the "Pages:" label with spaces, so the searched text must match that padding
  // exactly.
  EXPECT_NE(info.output.find("Pages:           " + std::to_string(pages)), std::string::npos)
      << info.output;
}

// name labels the instantiated test, prefix is bytes put before the fixture's header, and
// qpdf_arguments, when not null, has qpdf rewrite the fixture.
struct PaintedSource {
  const char* name;
  const char* prefix;
  const char* qpdf_arguments;
};

// gtest calls this to print a parameter, so failures show the case name instead of raw field
// values.
void PrintTo(const PaintedSource& c, std::ostream* out) { *out << c.name; }

class CoverRedactionPainting : public ::testing::TestWithParam<PaintedSource> {};

TEST_P(CoverRedactionPainting, EveryKindCoversItsAreaAndNothingElse) {
  // pdf_fixture takes the prefix as a second argument.
  Bytes original = pdf_fixture("simple", GetParam().prefix);
  if (GetParam().qpdf_arguments != nullptr) {
    // If qpdf cannot produce the variant, the test stops here.
    auto variant = qpdf_variant(original, GetParam().qpdf_arguments);
    ASSERT_TRUE(variant.has_value());
    original = *variant;
  }
  // Four shapes of different kinds sit side by side on page index 0, within x 10..290 and y
  // 10..70. One white rectangle goes on page index 1.
  const Shape shapes[] = {
      rect(0, 10, 10, 60, 60, "#d02236"),
      rect(0, 80, 10, 140, 60, "#0000ff", ShapeKind::Rounded),
      rect(0, 160, 10, 220, 60, "#FFFF00", ShapeKind::Ellipse),
      rect(0, 230, 10, 290, 70, "#ff00ff", ShapeKind::Freehand,
           std::vector<double>{230, 10, 290, 10, 260, 70}),
      rect(1, 100, 50, 200, 150, "#ffffff"),
  };
  auto copy = draw_redaction_shapes(original, shapes);
  ASSERT_TRUE(copy.ok()) << display_text(copy.error());
  TempDir dir;
  expect_sound_copy(original, *copy, dir, 2);

  // render_page counts pages from one, unlike the shapes' page index.
  auto first = testing::render_page(dir / "copy.pdf", 1);
  ASSERT_TRUE(first.has_value());
  // Probes are in page coordinates, with expected channels from 0 to 255 and a tolerance of 10.
  // The corner and side probes lie inside a shape's box but outside its outline, so they must
  // still show the page's own colour 0,128,0. For example, at y 60 the freehand triangle (230,10),
  // (290,10), (260,70) spans x 255..265, so x 235 is uncovered.
  struct Probe {
    const char* name;
    double x, y;
    int r, g, b;
  } probes[] = {
      {"rectangle centre", 35, 35, 208, 34, 54},
      {"rounded centre", 110, 35, 0, 0, 255},
      {"rounded corner left open", 80.5, 10.5, 0, 128, 0},
      {"ellipse centre", 190, 35, 255, 255, 0},
      {"ellipse corner left open", 161, 11, 0, 128, 0},
      {"freehand centroid", 260, 30, 255, 0, 255},
      {"freehand side left open", 235, 60, 0, 128, 0},
      {"page content outside", 150, 120, 0, 128, 0},
  };
  for (const auto& p : probes) {
    SCOPED_TRACE(p.name);
    const auto pixel = first->at_point(p.x, p.y);
    EXPECT_TRUE(near_color(pixel, p.r, p.g, p.b, 10))
        << pixel.r << "," << pixel.g << "," << pixel.b;
  }
  auto second = testing::render_page(dir / "copy.pdf", 2);
  ASSERT_TRUE(second.has_value());
  // The white rectangle covers 150,100, and 20,20 lies outside it and keeps the page's colour.
  EXPECT_TRUE(near_color(second->at_point(150, 100), 255, 255, 255));
  EXPECT_TRUE(near_color(second->at_point(20, 20), 0, 0, 153));

  // The original's own rendering stays what it was: the covered area is still there beneath.
  auto before = testing::render_page(dir / "original.pdf", 1);
  ASSERT_TRUE(before.has_value());
  // The original file rendered alone still shows the page colour at the first rectangle's centre.
  EXPECT_TRUE(near_color(before->at_point(35, 35), 0, 128, 0));
}

// Runs the painting test on the fixture as written, with a junk line before its header, with
// generated object streams, and linearized by qpdf. Each is named by its name field.
INSTANTIATE_TEST_SUITE_P(
    Sources, CoverRedactionPainting,
    ::testing::Values(PaintedSource{"as_written", "", nullptr},
                      PaintedSource{"bytes_before_header", "%junk line\n", nullptr},
                      PaintedSource{"object_streams", "", "--object-streams=generate"},
                      PaintedSource{"linearized", "", "--linearize"}),
    [](const auto& info) { return std::string(info.param.name); });

// Returns the items of the Contents array of the page at zero-based index page.
std::vector<pdf::Value> contents_of(const pdf::Document& document, std::size_t page) {
  return document.page(page)->find("Contents")->items();
}

// Shapes are listed out of page order to show that streams are grouped per page and new objects
// are numbered page by page.
TEST(CoverRedaction, ContentListsAndStreamsPerPage) {
  const Bytes original = pdf_fixture("simple");
  // List order: page 2, page 1, page 2.
  const Shape shapes[] = {rect(1, 10, 10, 20, 20, "#ff0000"), rect(0, 30, 30, 40, 40, "#00ff00"),
                          rect(1, 50, 50, 60, 60, "#0000ff")};
  auto copy = draw_redaction_shapes(original, shapes);
  ASSERT_TRUE(copy.ok()) << display_text(copy.error());
  auto document = pdf::Document::load(*copy);
  ASSERT_TRUE(document.ok());

  // Page one's Contents becomes prefix, original stream (object 4) and shapes stream. Page two
  // keeps both of its streams (6 and 8) between its own pair.
  const auto first = contents_of(*document, 0);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[1], pdf::Value::reference({4, 0}));
  const auto second = contents_of(*document, 1);
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(second[1], pdf::Value::reference({6, 0}));
  EXPECT_EQ(second[2], pdf::Value::reference({8, 0}));
  // New objects come after the old ones, the first page's pair first.
  EXPECT_EQ(first[0], pdf::Value::reference({10, 0}));
  EXPECT_EQ(first[2], pdf::Value::reference({11, 0}));
  EXPECT_EQ(second[0], pdf::Value::reference({12, 0}));
  EXPECT_EQ(second[3], pdf::Value::reference({13, 0}));

  // The prefix for the first page is a single q line.
  EXPECT_EQ(document->stream_data(first[0].as_reference()).value(), "q\n");
  // The suffix equals shapes_content for that page's own shape alone, with its default single Q.
  EXPECT_EQ(document->stream_data(first[2].as_reference()).value(),
            shapes_content(std::span<const Shape>(&shapes[1], 1)));
  const Shape page_two[] = {shapes[0], shapes[2]};
  // Shapes on the same page keep their relative list order in one stream.
  EXPECT_EQ(document->stream_data(second[3].as_reference()).value(), shapes_content(page_two));
  // The shapes stream is stored compressed, but stream_data returns its decoded text.
  EXPECT_TRUE(document->object(first[2].as_reference())->find("Filter")->is_name("FlateDecode"));
  // Nothing else of the page changed.
  auto old_document = pdf::Document::load(original);
  pdf::Value old_page = old_document->page(0).value();
  pdf::Value new_page = document->page(0).value();
  old_page.erase("Contents");
  new_page.erase("Contents");
  // Comparing the page dictionaries with Contents removed checks that only the content list
  // changed.
  EXPECT_EQ(old_page, new_page);
}

// A page with no Contents gets only the prefix and shapes streams and no original stream between
// them.
TEST(CoverRedaction, PageWithoutContentsGetsTwoStreams) {
  const Bytes original = pdf_fixture("no_contents");
  const Shape shapes[] = {rect(0, 50, 50, 150, 150, "#000000")};
  auto copy = draw_redaction_shapes(original, shapes);
  ASSERT_TRUE(copy.ok()) << display_text(copy.error());
  TempDir dir;
  expect_sound_copy(original, *copy, dir, 1);
  auto document = pdf::Document::load(*copy);
  ASSERT_TRUE(document.ok());
  EXPECT_EQ(contents_of(*document, 0).size(), 2u);
  auto page = testing::render_page(dir / "copy.pdf", 1);
  ASSERT_TRUE(page.has_value());
  // The shape's area is black and a point outside it keeps the page's white.
  EXPECT_TRUE(near_color(page->at_point(100, 100), 0, 0, 0));
  EXPECT_TRUE(near_color(page->at_point(10, 10), 255, 255, 255));
}

// The fixture already carries an update, so the new update must build on its latest revision.
TEST(CoverRedaction, DocumentWithAnEarlierUpdate) {
  const Bytes original = pdf_fixture("updated");
  const Shape shapes[] = {rect(0, 120, 50, 180, 150, "#000000", ShapeKind::Ellipse)};
  auto copy = draw_redaction_shapes(original, shapes);
  ASSERT_TRUE(copy.ok()) << display_text(copy.error());
  TempDir dir;
  expect_sound_copy(original, *copy, dir, 1);
  auto page = testing::render_page(dir / "copy.pdf", 1);
  ASSERT_TRUE(page.has_value());
  EXPECT_TRUE(near_color(page->at_point(150, 100), 0, 0, 0));
  // 50,100 and 190,190 lie outside the ellipse's box of x 120..180 and y 50..150, so they keep the
  // fixture's colours.
  EXPECT_TRUE(near_color(page->at_point(50, 100), 128, 0, 128));
  EXPECT_TRUE(near_color(page->at_point(190, 190), 230, 230, 0));
}

// The page's content leaves saved states unbalanced. The shapes must still land at their own
// coordinates.
TEST(CoverRedaction, UnbalancedPageContentDoesNotMoveTheShapes) {
  const Bytes original = pdf_fixture("unbalanced");
  const Shape shapes[] = {rect(0, 50, 50, 150, 150, "#ff0000")};
  auto copy = draw_redaction_shapes(original, shapes);
  ASSERT_TRUE(copy.ok()) << display_text(copy.error());
  TempDir dir;
  testing::write_file(dir / "copy.pdf", *copy);
  auto page = testing::render_page(dir / "copy.pdf", 1);
  ASSERT_TRUE(page.has_value());
  // Probes near both inside corners and the centre would catch a shifted or scaled shape, and a
  // point above it must keep the page's grey.
  struct Probe {
    const char* name;
    double x, y;
    int r, g, b;
  } probes[] = {
      {"inside near the lower corner", 55, 55, 255, 0, 0},
      {"centre", 100, 100, 255, 0, 0},
      {"inside near the upper corner", 145, 145, 255, 0, 0},
      {"outside above", 170, 170, 204, 204, 204},
  };
  for (const auto& p : probes) {
    SCOPED_TRACE(p.name);
    const auto pixel = page->at_point(p.x, p.y);
    EXPECT_TRUE(near_color(pixel, p.r, p.g, p.b, 10))
        << pixel.r << "," << pixel.g << "," << pixel.b;
  }
}

// content_derailment returns a message when the content is refused and nothing otherwise.
TEST(CoverContentDerailment, ContentThatReadsCleanlyAndContentThatDoesNot) {
  // 300 nested brackets are refused while 200 are accepted, so the nesting limit lies between the
  // two.
  const std::string deep = std::string(300, '[') + std::string(300, ']') + " MP\n";
  struct Case {
    const char* name;
    std::string content;
    bool derails;
  };
  // Among the cases, 33 operands before one operator are accepted and 34 are refused. Content may
  // end with an operand or an operator, but a trailing name, unknown word, comment or open string
  // is refused. A path, clip, text object or marked content left open where the shapes follow is
  // refused, and n closes a path or clip. Inside BX ... EX an unknown word is accepted only alone
  // and only when it is not one PDF.js splits.
  const Case cases[] = {
      {"a usual page", "q 1 0 0 1 10 20 cm 0 0 1 rg 0 0 200 200 re f BT /F1 12 Tf 10 10 Td (Hi) Tj ET Q", false},
      {"arrays and dictionaries", "[1 2] 0 d /Span << /ActualText (x) >> BDC [(a) -10 (b)] TJ EMC", false},
      {"an inline image with brackets in its data", "BI /W 1 /H 1 /BPC 8 /CS /G ID ]>>] EI 0 0 5 5 re f", false},
      {"nesting within the limit", std::string(200, '[') + std::string(200, ']') + " MP\n", false},
      {"nesting beyond the limit", deep, true},
      {"a name where a number goes", "0 0 /x 10 re f", true},
      {"a string where a number goes", "(0) 0 0 rg", true},
      {"too few operands", "10 20 re f", true},
      {"a stray closing bracket", "0 0 m ] 10 10 l S", true},
      {"a stray dictionary end", ">> 0 g", true},
      {"an operand at the very end", "0 0 10 10 re f 5", false},
      {"an operator at the very end", "0 0 10 10 re f", false},
      {"an unknown word at the very end", "0 0 10 10 re f pop", true},
      {"a name at the very end", "0 0 10 10 re f /P", true},
      {"a comment at the very end", "0 0 10 10 re f % end", true},
      {"a string open at the very end", "(Hi", true},
      {"a text operator without its string", "BT /F1 12 Tf Tj ET", true},
      {"34 operands in a row", testing::repeated("0 ", 34) + "g", true},
      {"33 operands in a row", testing::repeated("0 ", 33) + "g", false},
      {"33 operands over an unknown word", testing::repeated("0 ", 20) + "pop " + testing::repeated("0 ", 14) + "g", true},
      // Numbers: poppler and mupdf end one at an exponent, a second point or an inner sign, where
      // PDF.js reads on; none reads inf.
      {"plain numbers in every form", "+1 -2.5 .5 5. -.5 0 cm", false},
      {"an exponent", "BT /F1 1e2 Tf ET", true},
      {"a negative exponent", "1.5e-3 w", true},
      {"two points", ".5.5 w", true},
      {"two minus signs", "--1 w", true},
      {"a sign alone", "- w", true},
      {"inf", "inf w", true},
      {"an exponent inside an array", "BT /F1 1 Tf [(a) 1e3 (b)] TJ ET", true},
      {"an unknown word inside a dictionary", "/P << /MCID 0 /X ETBT >> BDC EMC", true},
      {"strings, names and hex inside containers",
       "BT /F1 1 Tf [<4142> -5 (c\\) 1e2 ETBT)] TJ ET /P << /N /ab12 /S <0a> /T true /D << /x null >> >> BDC EMC", false},
      // Operators glued together, unknown words.
      {"glued ET and BT", "BT /F1 20 Tf 40 240 Td (Secret one) Tj ETBT /F1 20 Tf 40 100 Td (Hello) Tj ET", true},
      {"glued f and BT", "0 0 5 5 re fBT ET", true},
      {"glued Q and q", "q Qq Q", true},
      {"an unknown word in a compatibility section", "BX xyz EX", false},
      {"an unknown word PDF.js reads as f and oo, in a compatibility section", "BX foo EX", true},
      {"an unknown word with operands in a compatibility section", "BX 1 xyz EX", true},
      // What the content leaves open where the shapes are drawn.
      {"an open text object", "BT /F1 1 Tf (a) Tj", true},
      {"a path left open", "0 0 5 5 re", true},
      {"a path ended by n", "0 0 5 5 re n", false},
      {"a clip left waiting", "0 0 5 5 re W", true},
      {"a clip ended by n", "0 0 5 5 re W n", false},
      {"marked content left open", "/P BMC", true},
      {"marked content closed", "/P << /MCID 0 >> BDC EMC", false},
      {"a stray EMC, then marked content left open", "EMC /P << >> BDC", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto derailment = content_derailment(c.content);
    // On a mismatch the message, if any, is printed.
    EXPECT_EQ(derailment.has_value(), c.derails) << derailment.value_or("");
  }
}

// Corrupts the first content stream in place and expects the copy to be refused.
TEST(CoverRedaction, APageWhoseContentDerailsAReaderIsRefused) {
  std::string text(testing::as_text(pdf_fixture("simple")));
  const std::string marker = "stream\n";
  const std::size_t at = text.find(marker);
  ASSERT_NE(at, std::string::npos);
  // Keeps the stream's /Length right: the junk replaces bytes of the same count.
  const std::size_t end = text.find("endstream", at);
  const std::string junk = "0 0 /x 10 re f";
  // Worked length: if the gap between "stream\n" and "endstream" is n bytes, body is the 14-byte
  // junk, n-15 spaces and a newline, exactly n bytes.
  std::string body = junk + std::string(end - at - marker.size() - junk.size() - 1, ' ') + "\n";
  text.replace(at + marker.size(), end - at - marker.size(), body);
  const Bytes original = testing::to_bytes(text);
  const Shape shapes[] = {rect(0, 10, 10, 20, 20, "#000000")};
  auto copy = draw_redaction_shapes(original, shapes);
  ASSERT_FALSE(copy.ok());
  EXPECT_EQ(copy.error().kind, RedactError::UnsafeContent);
  // The message names the page counted from one.
  EXPECT_NE(display_text(copy.error()).find("page 1"), std::string::npos) << display_text(copy.error());
}

// Rewrites the last startxref so it points at byte offset 12, where no cross-reference section
// starts.
Bytes with_lost_cross_reference() {
  std::string text(testing::as_text(pdf_fixture("simple")));
  text.replace(text.rfind("startxref\n"), std::string::npos, "startxref\n12\n%%EOF\n");
  return testing::to_bytes(text);
}

// The cases also fix the order of checks. Shapes are validated before loading, so not_pdf with a
// thin shape is InvalidShape. The page range needs the loaded document, so not_pdf with a page
// beyond is Other. Encryption is reported before the page range.
TEST(CoverRedaction, FailuresAreReportedAndNothingIsReturned) {
  const Bytes simple = pdf_fixture("simple");
  Bytes truncated = simple;
  // Keeps only the first third of the bytes.
  truncated.resize(simple.size() / 3);
  const Bytes not_pdf = testing::to_bytes("just some text\n");
  const Bytes lost = with_lost_cross_reference();
  // An empty user password lets the file open without one, yet it is still reported as Encrypted.
  const Bytes open_encrypted = *qpdf_variant(simple, "--encrypt '' owner 256 --");
  const Bytes locked = *qpdf_variant(simple, "--encrypt secret owner 256 --");
  const Shape good = rect(0, 10, 10, 20, 20, "#000000");
  // 0.4 points wide, under the half-point minimum.
  const Shape thin = rect(0, 10, 10, 10.4, 20, "#000000");
  // Page index 2 on the two-page fixture.
  const Shape beyond = rect(2, 10, 10, 20, 20, "#000000");

  struct Case {
    const char* name;
    const Bytes* bytes;
    std::vector<Shape> shapes;
    RedactError expected;
  } cases[] = {
      {"empty list", &simple, {}, RedactError::InvalidShape},
      {"thin shape", &simple, {good, thin}, RedactError::InvalidShape},
      {"page beyond the last", &simple, {good, beyond}, RedactError::InvalidShape},
      {"shape checked before loading", &not_pdf, {thin}, RedactError::InvalidShape},
      {"load error before page test", &not_pdf, {beyond}, RedactError::Other},
      {"truncated", &truncated, {good}, RedactError::Other},
      {"cross-reference lost", &lost, {good}, RedactError::Other},
      {"encrypted, opens without password", &open_encrypted, {beyond}, RedactError::Encrypted},
      {"encrypted with a password", &locked, {good}, RedactError::Encrypted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = draw_redaction_shapes(*c.bytes, c.shapes);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, c.expected) << display_text(result.error());
    // Every failure carries a non-empty display text.
    EXPECT_FALSE(display_text(result.error()).empty());
  }
}

}  // namespace
}  // namespace tarvix::cover

namespace tarvix::cover {
namespace {

// A one-page document whose page content is the given streams, in order.
Bytes page_with_streams(const std::vector<std::string>& streams) {
  // Object numbers follow vector order from 1. The third slot is a placeholder for the page,
  // filled once the stream numbers are known.
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", ""};
  std::string contents = "[";
  for (const std::string& data : streams) {
    // The number is taken before the push, so the first stream becomes object 4.
    contents += std::to_string(objects.size() + 1) + " 0 R ";
    // /Length counts the data alone, not the newline added before endstream.
    objects.push_back("<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + contents + "] >>";
  return testing::write_packed_pdf(testing::PackedPdf{objects, {}});
}

std::string repeated_line(const char* line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

// The expected prefix and suffix are derived from each case's balance over the streams read as
// one.
TEST(CoverRedaction, SavedStatesAreCountedOverTheJoinedStreams) {
  // Readers join a page's streams with nothing between them: a string or a comment goes on from
  // one stream into the next and hides what it covers there; a word ends where its stream ends.
  struct Case {
    const char* name;
    std::vector<std::string> streams;
    int lowest;
    int final;
  };
  const Case cases[] = {
      {"balanced in one stream", {"q 1 0 0 1 5 5 cm Q"}, 0, 0},
      {"a state opened in one stream, closed in the next", {"q", "Q q"}, 0, 1},
      {"a string from one stream into the next hides a Q", {"q (x", "Q)"}, 0, 1},
      {"a comment from one stream into the next hides a Q", {"q % x", "Q\n"}, 0, 1},
      {"an array from one stream into the next", {"q [1 2", "] Q Q"}, -1, -1},
      {"an inline image whose data holds Q", {"q BI /W 1 /H 1 /BPC 8 /CS /G ID \x01Q EI Q q"}, 0, 1},
      {"image data without its opening", {"q ID Q EI"}, 0, 0},
      {"more restored than saved", {"Q Q", "q"}, -2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Worked case "more restored than saved": lowest -2 gives 3 openings, so the content's dip
    // never passes the page's ground. final -1 leaves 3-1=2 states open, which the suffix
    // restores.
    const int openings = 1 - c.lowest;
    const int restores = openings + c.final;

    const Bytes original = page_with_streams(c.streams);
    const Shape shapes[] = {rect(0, 10, 10, 20, 20, "#000000")};
    auto copy = draw_redaction_shapes(original, shapes);
    ASSERT_TRUE(copy.ok()) << display_text(copy.error());
    auto document = pdf::Document::load(*copy);
    ASSERT_TRUE(document.ok());
    const auto contents = document->page(0)->find("Contents")->items();
    // Contents becomes prefix, every original stream in order, then the shapes stream.
    ASSERT_EQ(contents.size(), c.streams.size() + 2);
    EXPECT_EQ(document->stream_data(contents.front().as_reference()).value(), repeated_line("q\n", openings));
    EXPECT_EQ(document->stream_data(contents.back().as_reference()).value(), shapes_content(shapes, restores));
  }
}

}  // namespace
}  // namespace tarvix::cover

namespace tarvix::cover {
namespace {

TEST(CoverContentDerailment, EveryOperatorOfNumbersWantsItsCountOfNumbers) {
  struct Case {
    const char* op;
    std::size_t count;
  };
  // Each operator here takes only numbers, and exactly the given count.
  const Case cases[] = {
      {"cm", 6}, {"w", 1},  {"J", 1},  {"j", 1},  {"M", 1},  {"i", 1},  {"m", 2},  {"l", 2},
      {"c", 6},  {"v", 4},  {"y", 4},  {"re", 4}, {"Tc", 1}, {"Tw", 1}, {"Tz", 1}, {"TL", 1},
      {"Ts", 1}, {"Tr", 1}, {"Td", 2}, {"TD", 2}, {"Tm", 6}, {"g", 1},  {"G", 1},  {"rg", 3},
      {"RG", 3}, {"k", 4},  {"K", 4},  {"d0", 2}, {"d1", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    std::string numbers;
    // Builds count operands; substr(2) drops one "1 ", and for a count of 1 leaves none.
    for (std::size_t i = 0; i < c.count; ++i) numbers += "1 ";
    // "n" ends the path the path operators begin.
    EXPECT_EQ(content_derailment(numbers + c.op + " n").value_or(""), "");
    // The messages are matched by their French substrings.
    EXPECT_NE(content_derailment(numbers.substr(2) + c.op + " n").value_or("").find("sans ses opérandes"),
              std::string::npos);
    // One operand short, plus a name, makes the count right but one operand non-numeric.
    EXPECT_NE(content_derailment(numbers.substr(2) + "/N " + c.op + " n").value_or("").find("non numérique"),
              std::string::npos);
  }
  // Operators of other operands need as many, of any kind: poppler stops drawing the page at one
  // given fewer.
  struct Other {
    const char* op;
    const char* operands;
    const char* too_few;
  };
  // operands is an accepted set, and too_few drops one operand.
  const Other others[] = {
      {"Tf", "/F1 12 ", "12 "}, {"Tj", "(a) ", ""},      {"TJ", "[(a) 2] ", ""}, {"'", "(a) ", ""},
      {"\"", "1 2 (a) ", "2 (a) "}, {"d", "[3] 0 ", "0 "}, {"sh", "/S ", ""},     {"Do", "/X ", ""},
      {"gs", "/G ", ""},         {"cs", "/C ", ""},       {"CS", "/C ", ""},     {"ri", "/R ", ""},
      {"BMC", "/T ", ""},        {"BDC", "/T /P ", "/P "}, {"MP", "/T ", ""},     {"DP", "/T << >> ", "<< >> "},
  };
  for (const Other& c : others) {
    SCOPED_TRACE(c.op);
    // Marked content begun must end before the shapes.
    const std::string end = std::string_view(c.op).starts_with("B") ? "EMC\n" : "";
    EXPECT_EQ(content_derailment(std::string(c.operands) + c.op + "\n" + end).value_or(""), "");
    EXPECT_TRUE(content_derailment(std::string(c.too_few) + c.op + "\n" + end).has_value());
  }
  // Operators of none, or of as many as they find.
  for (const char* ops : {"q", "Q", "BT ET", "ET", "T*", "n", "f", "W n", "scn", "SC", "EMC", "BX", "EX"}) {
    SCOPED_TRACE(ops);
    EXPECT_EQ(content_derailment(std::string(ops) + "\n").value_or(""), "");
  }
  // Look-alikes of the ones above are unknown words: poppler and mupdf skip them, PDF.js reads some
  // as the operators they begin with. Inside a compatibility section every reader skips those
  // PDF.js reads whole.
  struct LookAlike {
    const char* op;
    bool whole_in_pdfjs;
  };
  for (const LookAlike& c : {LookAlike{"rgb", false}, LookAlike{"Tx", true}, LookAlike{"d2", false},
                             LookAlike{"C", true}, LookAlike{"x", true}, LookAlike{"ETBT", false}}) {
    SCOPED_TRACE(c.op);
    // Outside a compatibility section every look-alike is refused as an unknown operator.
    EXPECT_NE(content_derailment(std::string(c.op) + "\n").value_or("").find("opérateur inconnu"), std::string::npos);
    EXPECT_EQ(content_derailment("BX " + std::string(c.op) + " EX\n").has_value(), !c.whole_in_pdfjs);
  }
}

}  // namespace
}  // namespace tarvix::cover
