/*
 * Tests draw_redaction_shapes on a form fixture whose page holds form fields, a free text
 * annotation with a popup, and a link. edited_fixture applies exact text replacements to the
 * template before filling it into a file, so each case damages one detail. A made copy must keep
 * the original as its prefix, pass qpdf and, rendered by Poppler and MuPDF, show the shape colour
 * inside each shape and the expected colours at probe points. Refused cases must fail with
 * UnsafeAnnotation and a detail naming the reason, and covers_whole is checked directly against
 * shapes and boxes.
 */
#include "cover/covered_annotations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cover/redaction.h"
#include "pdf/document.h"
#include "pdf/incremental_writer.h"
#include "pdf/pdf_fixtures.h"

namespace tarvix::cover {
namespace {

using pdf::ObjectRef;
using pdf::Value;
using testing::Bytes;
using testing::Raster;
using testing::Renderer;
using testing::TempDir;

constexpr const char* kColour = "#d02236";
// kColour's red, green and blue components, the colour every shape must render with.
constexpr int kRed[] = {208, 34, 54};
constexpr Renderer kRenderers[] = {Renderer::Poppler, Renderer::Mupdf};

// Shapes go on page 0 in kColour; points matter only for freehand outlines.
Shape shape(double left, double bottom, double right, double top, ShapeKind kind = ShapeKind::Rectangle,
            std::optional<std::vector<double>> points = std::nullopt) {
  return Shape{0, left, bottom, right, top, kind, kColour, std::move(points)};
}

// A freehand outline through `points`, its box theirs.
Shape freehand(std::vector<double> points) {
  // points alternate x and y; the box starts at the first point and widens with each pair, so {0,
  // 0, 100, 0, 0, 100} gives the box 0, 0 to 100, 100. A trailing odd value is ignored.
  Shape outline = shape(points[0], points[1], points[0], points[1], ShapeKind::Freehand, points);
  for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
    outline.left = std::min(outline.left, points[i]);
    outline.right = std::max(outline.right, points[i]);
    outline.bottom = std::min(outline.bottom, points[i + 1]);
    outline.top = std::max(outline.top, points[i + 1]);
  }
  return outline;
}

// Over the whole name field (and the link above it), over the left half of the free text, and
// over the top of the account field's turned widget.
const Shape kOverName = shape(30, 320, 250, 370);
const Shape kOverRemark = shape(30, 230, 140, 290);
const Shape kOverAccount = shape(30, 170, 80, 210, ShapeKind::Rounded);

std::string fixture_text() {
  const Bytes bytes = testing::read_file(std::filesystem::path(TARVIX_SOURCE_DIR) / "tests" / "fixtures" / "pdf" /
                                         "annotated_form.pdf.in");
  return std::string(testing::as_text(bytes));
}

using Edits = std::vector<std::pair<std::string, std::string>>;

// The fixture with each `from` (found exactly once) replaced, filled into a file.
Bytes edited_fixture(const Edits& edits) {
  // Edits apply in order to the text already edited, so a later edit can match what an earlier one
  // inserted. A `from` missing or found twice fails the test; a missing one is skipped, a
  // duplicated one still has its first occurrence replaced. Cases add objects by inserting them
  // just before @XREF@.
  std::string text = fixture_text();
  for (const auto& [from, to] : edits) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at == std::string::npos) continue;
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  return testing::to_bytes(testing::fill_pdf_template(text));
}

Value ref(std::uint32_t number) { return Value::reference(ObjectRef{number, 0}); }

Value refs(std::initializer_list<std::uint32_t> numbers) {
  Value::Array items;
  for (const auto n : numbers) items.push_back(ref(n));
  return Value::array(std::move(items));
}

struct Probe {
  const char* name;
  double x, y;
  int r, g, b;
};

// Every pixel whose square lies wholly inside `box` (a pixel's width in from its edges, where the
// shape's edge is smoothed) has the shape's colour: nothing drawn there shows through.
void expect_filled(const Raster& raster, const Box& box) {
  int wrong = 0;
  std::string first;
  // Pixel x covers x to x + 1, so the columns run from one whole pixel inside the left edge to one
  // inside the right: for a box from 30 to 250 the squares tested span 31 to 249. Rows are chosen
  // the same way, and each pixel is sampled at its centre.
  for (int x = static_cast<int>(std::ceil(box.left)) + 1; x + 2 <= static_cast<int>(std::floor(box.right)); ++x) {
    for (int y = static_cast<int>(std::ceil(box.bottom)) + 1; y + 2 <= static_cast<int>(std::floor(box.top)); ++y) {
      const auto pixel = raster.at_point(x + 0.5, y + 0.5);
      if (testing::near_color(pixel, kRed[0], kRed[1], kRed[2], 10)) continue;
      // Only the first wrong pixel is described; the rest are just counted.
      if (wrong++ == 0) {
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(pixel.r) + "," +
                std::to_string(pixel.g) + "," + std::to_string(pixel.b);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels not covered in the shape, the first " << first;
}

// The part of each shape that is surely painted: a rectangle's box, a rounded one's box less its
// corner radius.
Box filled_part(const Shape& s) {
  if (s.kind == ShapeKind::Rectangle) return Box{s.left, s.bottom, s.right, s.top};
  // The radius is a fifth of the shorter side: kOverAccount, 50 by 40, gets 8 and is checked over
  // 38, 178 to 72, 202. Ellipses and freehand outlines never reach here; expect_covered checks
  // only their centre.
  const double r = 0.2 * std::min(s.right - s.left, s.top - s.bottom);
  return Box{s.left + r, s.bottom + r, s.right - r, s.top - r};
}

// The copy keeps the original as its prefix, passes qpdf, and in both renderers every shape
// hides what is under it while the probes show what stays in view.
void expect_covered(const Bytes& original, const Bytes& copy, std::span<const Shape> shapes,
                    std::span<const Probe> probes) {
  // ASSERT in a void helper returns from it at once, skipping the renders.
  ASSERT_TRUE(pdf::has_original_prefix(original, copy));
  TempDir dir;
  testing::write_file(dir / "copy.pdf", copy);
  std::string report;
  EXPECT_TRUE(testing::qpdf_check_clean(dir / "copy.pdf", &report)) << report;
  for (const Renderer renderer : kRenderers) {
    SCOPED_TRACE(testing::renderer_name(renderer));
    const auto raster = testing::render_page(dir / "copy.pdf", 1, renderer);
    ASSERT_TRUE(raster.has_value());
    for (const Shape& s : shapes) {
      if (s.kind == ShapeKind::Rectangle || s.kind == ShapeKind::Rounded) expect_filled(*raster, filled_part(s));
      // Every shape, of any kind, must show the shape's colour at its box's centre.
      const auto centre = raster->at_point((s.left + s.right) / 2, (s.bottom + s.top) / 2);
      EXPECT_TRUE(testing::near_color(centre, kRed[0], kRed[1], kRed[2], 10));
    }
    for (const Probe& p : probes) {
      SCOPED_TRACE(p.name);
      const auto pixel = raster->at_point(p.x, p.y);
      EXPECT_TRUE(testing::near_color(pixel, p.r, p.g, p.b, 12)) << pixel.r << "," << pixel.g << "," << pixel.b;
    }
  }
}

TEST(CoverAnnotations, FieldsAndAFreeTextUnderShapesAreHiddenAndWhatStaysInViewStillDraws) {
  const Bytes original = edited_fixture({});
  const Shape shapes[] = {kOverName, kOverRemark, kOverAccount};
  auto copy = draw_redaction_shapes(original, shapes);
  ASSERT_TRUE(copy.ok()) << display_text(copy.error());

  // In the original, the field and the free text draw where the shapes go.
  TempDir dir;
  testing::write_file(dir / "original.pdf", original);
  for (const Renderer renderer : kRenderers) {
    SCOPED_TRACE(testing::renderer_name(renderer));
    const auto before = testing::render_page(dir / "original.pdf", 1, renderer);
    ASSERT_TRUE(before.has_value());
    // These points, under kOverName and kOverRemark, show the field's and the free text's colours
    // before the redaction, so the checks on the copy see a real change.
    EXPECT_TRUE(testing::near_color(before->at_point(200, 345), 204, 230, 255, 12));
    EXPECT_TRUE(testing::near_color(before->at_point(120, 250), 255, 255, 0, 12));
  }

  const Probe probes[] = {
      {"free text beside its shape", 190, 250, 255, 255, 0},
      {"turned field below its shape, green half", 55, 120, 0, 255, 0},
      {"turned field below its shape, blue half", 55, 160, 0, 0, 255},
      {"the account's other widget, outside", 370, 175, 255, 128, 0},
      {"the square outside every shape", 340, 70, 0, 0, 255},
      {"paper", 20, 390, 255, 255, 255},
  };
  expect_covered(original, *copy, shapes, probes);

  auto document = pdf::Document::load(*copy);
  ASSERT_TRUE(document.ok());
  const Value page = document->page(0).value();
  // The widgets and the free text under the shapes left the page, the free text's popup with it;
  // the link stays, as does everything outside the shapes.
  EXPECT_EQ(*page.find("Annots"), refs({15, 17, 19}));
  const Value form = document->object({3, 0}).value();
  // Removed fields also leave the form's Fields and its calculation order CO; field 12 keeps only
  // its kid 15.
  EXPECT_EQ(*form.find("Fields"), refs({12}));
  EXPECT_EQ(*form.find("CO"), Value::array());
  EXPECT_EQ(*document->object({12, 0})->find("Kids"), refs({15}));
  // Two appearances partly in view are drawn into the page beneath the shapes.
  const auto contents = page.find("Contents")->items();
  // The drawn content is the last stream in Contents; the first /TarvixAnnot name in it must be
  // the Do of form 0, and form 1 must be drawn before the first fill colour is set with rg, that
  // is, beneath the shapes.
  const std::string drawn = document->stream_data(contents.back().as_reference()).value();
  EXPECT_EQ(drawn.find("/TarvixAnnot0 Do"), drawn.find("/TarvixAnnot"));
  EXPECT_NE(drawn.find("/TarvixAnnot1 Do"), std::string::npos);
  EXPECT_LT(drawn.find("/TarvixAnnot1 Do"), drawn.find(" rg\n"));
  // What stays outside is not rewritten.
  const std::string revision(copy->begin() + static_cast<std::ptrdiff_t>(original.size()), copy->end());
  for (const char* untouched : {"\n15 0 obj", "\n16 0 obj", "\n17 0 obj", "\n18 0 obj", "\n19 0 obj", "\n1 0 obj"}) {
    EXPECT_EQ(revision.find(untouched), std::string::npos) << untouched;
  }
}

TEST(CoverAnnotations, ALinkStaysClickableUnlessAShapeCoversItWhole) {
  struct LinkCase {
    const char* name;
    Shape over;
    Value annots;
  };
  // Object 19 is the link and kOverName has exactly its rectangle; a shape that only touches its
  // edges leaves it, as one over half of it does, and only the shape around it removes it. Object
  // 7, under each shape, goes in every case.
  const LinkCase cases[] = {
      {"the link's own rectangle", kOverName, refs({9, 11, 13, 15, 17, 19})},
      {"a shape around the link", shape(20, 310, 260, 380), refs({9, 11, 13, 15, 17})},
      {"a shape over half of it", shape(20, 310, 100, 380), refs({9, 11, 13, 15, 17, 19})},
  };
  const Bytes original = edited_fixture({});
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Shape shapes[] = {c.over};
    auto copy = draw_redaction_shapes(original, shapes);
    ASSERT_TRUE(copy.ok()) << display_text(copy.error());
    auto document = pdf::Document::load(*copy);
    ASSERT_TRUE(document.ok());
    EXPECT_EQ(*document->page(0)->find("Annots"), c.annots);
  }
}

// When refusal is set the copy must be refused, and probes and page_text go unused.
struct Case {
  const char* name;
  Edits edits;
  std::vector<Shape> shapes;
  const char* refusal;  // part of the refusal's detail, or nullptr when the copy is made
  std::vector<Probe> probes;
  const char* page_text = nullptr;  // text of the page's own content the copy must still show
};

// Objects 30 onwards, each the only kid of the one before, the last pointing at field 13: depth 40
// writes objects 30 to 69, a chain the copy refuses once Fields points at 30.
std::string deep_field_chain(int depth) {
  std::string objects;
  for (int i = 0; i < depth; ++i) {
    const int number = 30 + i;
    const std::string kid = i + 1 < depth ? std::to_string(number + 1) : "13";
    objects += std::to_string(number) + " 0 obj\n<< /T (level" + std::to_string(i) + ") /Kids [" + kid +
               " 0 R] >>\nendobj\n";
  }
  return objects;
}

// Removing these keys leaves the free text without its appearance; adding NeedAppearances to the
// form asks readers to redraw field appearances.
const std::string kFreeTextAppearance = "/Popup 11 0 R /AP << /N 10 0 R >>";
const std::pair<std::string, std::string> kRedrawnFields = {"/CO [7 0 R]", "/CO [7 0 R] /NeedAppearances true"};

std::vector<Case> cases() {
  const Probe free_text_beside = {"free text beside its shape", 190, 250, 255, 255, 0};
  const Probe nothing_beside = {"nothing beside the shape", 190, 250, 255, 255, 255};
  const Probe green_half = {"turned field, green half", 55, 120, 0, 255, 0};
  const Probe blue_half = {"turned field, blue half", 55, 160, 0, 0, 255};
  const Shape whole_remark = shape(30, 230, 250, 290);
  // The free text's rectangle is 40, 240 to 240, 280. The first ellipse, centred at 140, 260 with
  // half-axes 141 and 70, puts the corner 40, 240 at (100/141)² + (20/70)² ≈ 0.58, inside; the
  // second, half-axes 110 and 30, at about 1.27, outside, so it is refused. The open freehand
  // outline's edge from 80, 300 to 20, 240 runs along y = x + 220, leaving the corner 40, 280
  // outside.
  return {
      {"free text without an appearance, partly covered", {{kFreeTextAppearance, "/Popup 11 0 R"}},
       {kOverRemark}, "annotation FreeText [40 240 240 280] en partie recouverte, sans apparence enregistrée", {}},
      {"free text without an appearance, covered whole", {{kFreeTextAppearance, "/Popup 11 0 R"}},
       {whole_remark}, nullptr, {{"beside the shape", 260, 260, 255, 255, 255}}},
      {"an appearance that is no stream", {{kFreeTextAppearance, "/AP << /N 10 >>"}}, {kOverRemark},
       "sans apparence enregistrée", {}},
      {"an appearance for another state only", {{kFreeTextAppearance, "/AP << /N << /On 10 0 R >> >> /AS /Off"}},
       {kOverRemark}, nullptr, {nothing_beside}},
      {"an appearance whose state is no name", {{kFreeTextAppearance, "/AP << /N << /On 10 0 R >> >> /AS (On)"}},
       {kOverRemark}, nullptr, {nothing_beside}},
      {"an appearance without its box", {{"/BBox [0 0 200 40] ", ""}}, {kOverRemark}, "son apparence est illisible",
       {}},
      {"an appearance that calls itself no form", {{"/Subtype /Form /BBox [0 0 100 30]", "/BBox [0 0 100 30]"}},
       {kOverAccount}, nullptr, {green_half, blue_half}},
      {"an appearance scaled past reason", {{"/BBox [0 0 200 40]", "/BBox [0 0 0.000000000001 40]"}},
       {kOverRemark}, "hors d'échelle", {}},
      {"an appearance without area", {{"/BBox [0 0 200 40]", "/BBox [0 0 200 0]"}}, {kOverRemark}, nullptr,
       {nothing_beside}},
      {"fields whose appearances readers redraw, partly covered", {kRedrawnFields},
       {kOverAccount}, "champ [40 100 70 200] en partie recouvert, les lecteurs ne placent pas tous son texte au même endroit",
       {}},
      {"a named field whose appearance readers redraw, partly covered", {kRedrawnFields}, {shape(30, 320, 100, 370)},
       "page 1 : champ « Name » [40 330 240 360] en partie recouvert", {}},
      {"fields whose appearances readers redraw, covered whole",
       {kRedrawnFields}, {kOverName}, nullptr, {free_text_beside}},
      {"a signature field under readers that redraw fields",
       {kRedrawnFields, {"/FT /Tx /T (Account)", "/FT /Sig /T (Account)"}},
       {kOverAccount}, nullptr, {green_half, blue_half}},
      {"a field whose parents run in a loop", {kRedrawnFields,
                                               {"<< /FT /Tx /T (Account)", "<< /Parent 13 0 R /T (Account)"}},
       {kOverAccount}, "recalculée par les lecteurs", {}},
      {"an annotation shown only in some optional content", {{kFreeTextAppearance, kFreeTextAppearance + " /OC 2 0 R"}},
       {kOverRemark}, "contenu optionnel", {}},
      {"an annotation that does not turn with a turned page",
       {{"/DA (/Helv 14 Tf 0 g) /F 4 /Popup", "/DA (/Helv 14 Tf 0 g) /F 20 /Popup"},
        {"/Count 1 >>", "/Count 1 /Rotate 90 >>"}},
       {kOverRemark}, "ne tourne pas avec la page", {}},
      {"an annotation that does not turn, on a page that does not either",
       {{"/DA (/Helv 14 Tf 0 g) /F 4 /Popup", "/DA (/Helv 14 Tf 0 g) /F 20 /Popup"}}, {kOverRemark}, nullptr,
       {free_text_beside}},
      {"a hidden annotation", {{"/DA (/Helv 14 Tf 0 g) /F 4 /Popup", "/DA (/Helv 14 Tf 0 g) /F 6 /Popup"}},
       {kOverRemark}, nullptr, {nothing_beside}},
      {"a rectangle of three numbers", {{"/Rect [40 240 240 280]", "/Rect [40 240 240]"}}, {kOverRemark}, nullptr, {}},
      {"a rectangle with a name among its numbers", {{"/Rect [40 240 240 280]", "/Rect [40 240 240 /Top]"}},
       {kOverRemark}, nullptr, {}},
      {"annotations listed in an array of their own",
       {{"/Annots [7 0 R 9 0 R 11 0 R 13 0 R 15 0 R 17 0 R 19 0 R]", "/Annots 20 0 R"},
        {"@XREF@", "20 0 obj\n[7 0 R 9 0 R 11 0 R 13 0 R 15 0 R 17 0 R 19 0 R]\nendobj\n@XREF@"}},
       {kOverName, kOverRemark}, nullptr, {free_text_beside}},
      {"form names already taken in the page's resources",
       {{"/Resources << /Font << /F1 6 0 R >> >>",
         "/Resources << /Font << /F1 6 0 R >> /XObject << /TarvixAnnot0 18 0 R /TarvixAnnot1 18 0 R >> >>"}},
       {kOverRemark, kOverAccount}, nullptr, {free_text_beside, green_half, blue_half}},
      {"resources the page inherits",
       {{"/Resources << /Font << /F1 6 0 R >> >>\n", ""},
        {"/Count 1 >>", "/Count 1 /Resources << /Font << /F1 6 0 R >> >> >>"}},
       {kOverRemark}, nullptr, {free_text_beside}, "page text"},
      {"resources that are no dictionary",
       {{"/Resources << /Font << /F1 6 0 R >> >>", "/Resources 7"}}, {kOverRemark},
       "ressources de la page illisibles", {}},
      {"a field tree in a loop", {{"/Kids [13 0 R 15 0 R]", "/Kids [13 0 R 15 0 R 12 0 R]"}},
       {kOverAccount}, nullptr, {green_half, blue_half}},
      {"a field tree too deep",
       {{"/Fields [7 0 R 12 0 R]", "/Fields [7 0 R 30 0 R]"}, {"@XREF@", deep_field_chain(40) + "@XREF@"}},
       {kOverAccount}, "trop profond", {}},
      {"a form written into the catalogue",
       {{"/AcroForm 3 0 R", "/AcroForm << /Fields [7 0 R 12 0 R] >>"}}, {kOverName}, nullptr, {free_text_beside}},
      {"a freehand outline around the free text", {{kFreeTextAppearance, "/Popup 11 0 R"}},
       {freehand({20, 220, 260, 220, 260, 300, 20, 300})}, nullptr, {}},
      {"a freehand outline that leaves the free text's corner open", {{kFreeTextAppearance, "/Popup 11 0 R"}},
       {freehand({20, 220, 260, 220, 260, 300, 80, 300, 20, 240})}, "sans apparence enregistrée", {}},
      {"an ellipse around the free text", {{kFreeTextAppearance, "/Popup 11 0 R"}},
       {shape(-1, 190, 281, 330, ShapeKind::Ellipse)}, nullptr, {}},
      {"an ellipse that leaves the free text's corners out", {{kFreeTextAppearance, "/Popup 11 0 R"}},
       {shape(30, 230, 250, 290, ShapeKind::Ellipse)}, "sans apparence enregistrée", {}},
  };
}

TEST(CoverAnnotations, DamagedAndHostileAnnotationsAreCoveredOrRefused) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Bytes original = edited_fixture(c.edits);
    auto copy = draw_redaction_shapes(original, c.shapes);
    if (c.refusal != nullptr) {
      ASSERT_FALSE(copy.ok());
      EXPECT_EQ(copy.error().kind, RedactError::UnsafeAnnotation);
      EXPECT_NE(copy.error().detail.find(c.refusal), std::string::npos) << copy.error().detail;
      EXPECT_EQ(display_text(copy.error()).rfind("annotation impossible à recouvrir sans risque : ", 0), 0u)
          << display_text(copy.error());
      continue;
    }
    ASSERT_TRUE(copy.ok()) << display_text(copy.error());
    // Cases without probes, such as the malformed rectangles, are still rendered and checked for
    // the shapes' colour.
    expect_covered(original, *copy, c.shapes, c.probes);
    if (c.page_text != nullptr) {
      TempDir dir;
      testing::write_file(dir / "copy.pdf", *copy);
      // pdftotext prints the copy's text to standard output; finding page_text shows the page's
      // own text still draws with the fonts it inherits.
      const auto text = testing::run_command("pdftotext " + testing::quoted(dir / "copy.pdf") + " -");
      EXPECT_NE(text.output.find(c.page_text), std::string::npos) << text.output;
    }
  }
}

TEST(CoverAnnotations, WholeAndPartialCover) {
  struct Cover {
    const char* name;
    Shape shape;
    Box box;
    bool whole;
  };
  // A shared edge counts as partial cover. The rounded cases agree with the radius of 20 that
  // filled_part takes for this 100 by 100 shape: the corner 7, 7 lies about 18.4 from the arc's
  // centre 20, 20, within it, and 1, 1 about 26.9, outside. The triangle's long side is x + y =
  // 100: the box reaching 40, 40 stays below it, the one reaching 60, 60 crosses it.
  const Cover covers[] = {
      {"rectangle, inside", shape(10, 10, 100, 100), {20, 20, 90, 90}, true},
      {"rectangle, edge on edge", shape(10, 10, 100, 100), {10, 20, 90, 90}, false},
      {"rectangle, past a side", shape(10, 10, 100, 100), {20, 20, 101, 90}, false},
      {"rounded, inside its corner", shape(0, 0, 100, 100, ShapeKind::Rounded), {7, 7, 93, 93}, true},
      {"rounded, into its corner", shape(0, 0, 100, 100, ShapeKind::Rounded), {1, 1, 95, 95}, false},
      {"ellipse, inside", shape(0, 0, 100, 50, ShapeKind::Ellipse), {30, 15, 70, 35}, true},
      {"ellipse, its box", shape(0, 0, 100, 50, ShapeKind::Ellipse), {1, 1, 99, 49}, false},
      {"freehand triangle, inside", freehand({0, 0, 100, 0, 0, 100}), {10, 10, 40, 40}, true},
      {"freehand triangle, across its long side", freehand({0, 0, 100, 0, 0, 100}), {10, 10, 60, 60}, false},
      // A bow tie: its two loops wind opposite ways and both are filled; its middle crossing is
      // a point the box must not reach.
      {"freehand bow tie, one loop", freehand({0, 0, 100, 100, 100, 0, 0, 100}), {70, 40, 90, 60}, true},
      {"freehand bow tie, over its crossing", freehand({0, 0, 100, 100, 100, 0, 0, 100}), {40, 45, 60, 55}, false},
  };
  for (const Cover& c : covers) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(covers_whole(c.shape, c.box), c.whole);
  }
}

}  // namespace
}  // namespace tarvix::cover
