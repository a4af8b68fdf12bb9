// The redaction job either refuses a page with a reason or makes a copy that every reader
// (poppler, mupdf, PDF.js) shows with each shape's colour at the shape's centre: content that
// ends inside a token or that readers join differently, /Contents that readers read differently,
// soft masks set after a "cm" (PDF.js draws under one on a canvas of its own), shapes no page can
// show.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cover/reader_views.h"
#include "cover/redaction.h"
#include "base/internal_texts.h"
#include "base/json.h"
#include "pdf/document.h"
#include "pdf/packed_pdf.h"
#include "pdf/pdf_fixtures.h"

namespace tarvix::cover {
namespace {

using testing::Bytes;
using testing::ReaderViews;
using testing::judge_in_every_reader;
using testing::render_in_every_reader;
using testing::TempDir;
using testing::near_color;
using testing::quoted;
using testing::run_command;

// One item of a page's /Contents.
struct Item {
  enum class Type { Stream, Object, Direct, Missing };
  Type type = Type::Stream;
  std::string text;        // the stream's data, or the object's or the direct item's text
  std::string dictionary;  // more entries for the stream's dictionary
};

Item stream(std::string data, std::string dictionary = {}) {
  return {Item::Type::Stream, std::move(data), std::move(dictionary)};
}
Item object(std::string text) { return {Item::Type::Object, std::move(text), {}}; }
Item direct(std::string text) { return {Item::Type::Direct, std::move(text), {}}; }
Item missing() { return {Item::Type::Missing, {}, {}}; }
Item flate(const std::string& data, std::size_t keep = std::string::npos) {
  return stream(pdf::flate_compress(data).value().substr(0, keep), "/Filter /FlateDecode");
}
// The data whole, its checksum's last byte changed.
Item flate_with_wrong_checksum(const std::string& data) {
  std::string compressed = pdf::flate_compress(data).value();
  compressed.back() = static_cast<char>(compressed.back() ^ 1);
  return stream(compressed, "/Filter /FlateDecode");
}

struct Page {
  std::vector<Item> contents;
  std::string boxes = "/MediaBox [0 0 200 200]";
  bool contents_by_reference = false;  // /Contents names its one item, else an array of them
  std::string resources;               // the entries of the page's /Resources, none when empty
  std::vector<std::string> objects;    // more objects, numbered from 4 on, before the contents' own
};

Bytes document(const Page& page) {
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   ""};
  objects.insert(objects.end(), page.objects.begin(), page.objects.end());
  std::string contents;
  for (const Item& item : page.contents) {
    const std::string reference = std::to_string(objects.size() + 1) + " 0 R ";
    switch (item.type) {
      case Item::Type::Stream:
        contents += reference;
        objects.push_back("<< /Length " + std::to_string(item.text.size()) + " " + item.dictionary +
                          " >>\nstream\n" + item.text + "\nendstream");
        break;
      case Item::Type::Object:
        contents += reference;
        objects.push_back(item.text);
        break;
      case Item::Type::Direct:
        contents += item.text + " ";
        break;
      case Item::Type::Missing:
        contents += "999 0 R ";
        break;
    }
  }
  if (!page.contents_by_reference) contents = "[" + contents + "]";
  const std::string resources = page.resources.empty() ? "" : " /Resources << " + page.resources + " >>";
  objects[2] = "<< /Type /Page /Parent 2 0 R " + page.boxes + resources + " /Contents " + contents + " >>";
  return testing::write_packed_pdf(testing::PackedPdf{objects, {}});
}

Shape shape(double left, double bottom, double right, double top, const char* color = "#0000ff",
            ShapeKind kind = ShapeKind::Rectangle, std::optional<std::vector<double>> points = std::nullopt) {
  return Shape{0, left, bottom, right, top, kind, color, std::move(points)};
}

// Under every shape of the accepted cases the page is green, so that only a painted shape shows
// its colour at its centre.
const std::string kGreen = "0 1 0 rg 0 0 200 200 re f\n";
const Shape kSquare = shape(60, 60, 140, 140);

struct Case {
  std::string name;
  Page page;
  std::vector<Shape> shapes{kSquare};
  // Refused: the kind and a part of the text shown. Else the copy is checked in every reader.
  std::optional<RedactError> refused;
  std::string reason;
  // Where mutool's image begins: the lower-left corner of the box the page shows (pdftoppm
  // renders the whole media box).
  double origin_x = 0;
  double origin_y = 0;
};

Case refused_content(std::string name, std::vector<Item> contents, std::string reason) {
  return Case{std::move(name), Page{std::move(contents)}, {kSquare}, RedactError::UnsafeContent, std::move(reason)};
}

Case accepted(std::string name, Page page, std::vector<Shape> shapes = {kSquare}) {
  return Case{std::move(name), std::move(page), std::move(shapes), std::nullopt, {}};
}

Case refused_shape(std::string name, std::vector<Shape> shapes, std::string reason, std::string boxes = {}) {
  Page page{{stream(kGreen)}};
  if (!boxes.empty()) page.boxes = std::move(boxes);
  return Case{std::move(name), std::move(page), std::move(shapes), RedactError::InvalidShape, std::move(reason)};
}

// A font every reader draws, so that the text of a page shows in each.
const std::string kFont = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

// A page of text in kFont over kGreen: refused with `reason`, or shown by every reader.
Case text_page(std::string name, const std::string& content, std::string reason) {
  Page page{{stream(kGreen + content)}};
  page.resources = kFont;
  const bool refused = !reason.empty();
  return Case{std::move(name), std::move(page), {kSquare}, refused ? std::optional(RedactError::UnsafeContent) : std::nullopt,
              std::move(reason)};
}

const std::string kEndsIn = "le contenu se termine dans ";
const std::string kSplit = "coupé entre deux flux";
const std::string kNotStream = "un élément de /Contents n'est pas un flux";
// The stream `number` refused for `cause`.
std::string refused_stream(int number, std::string_view cause) {
  return texts::content_stream_refused_text(static_cast<std::uint32_t>(number), 0, cause);
}
const std::string kTooFar = "la forme 1 s'étend à plus d'une page de distance de la page 1";
const std::string kOffPage = "la forme 1 ne touche pas la page 1";

// A stream object of the page's other objects.
std::string stream_object(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A 100 x 100 page whose resources name /SM, an ExtGState with a luminosity soft mask (object 4:
// the left half lets 60 % through, the right half all), /NoMask, one whose /SMask is /None, kFont
// and the entries `more`. Every reader must show it: a red square and a teal ellipse that a "cm"
// flipping the page, left in force, would move off their places.
Case soft_mask_page(std::string name, const std::string& content, const std::string& more = {}) {
  Page page{{stream(content)}, "/MediaBox [0 0 100 100]"};
  page.objects = {stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS "
                                "/DeviceRGB >>",
                                "1 g 0 0 100 100 re f 0.6 g 0 0 50 100 re f")};
  page.resources = "/ExtGState << /SM << /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 4 0 R >> >> /NoMask "
                   "<< /Type /ExtGState /SMask /None >> >> " + kFont + more;
  return accepted(std::move(name), std::move(page),
                  {shape(10, 10, 40, 40, "#ff0000"), shape(55, 55, 95, 95, "#008080", ShapeKind::Ellipse)});
}

const std::string kFlip = "1 0 0 -1 0 100 cm ";
const std::string kMasked = "0 1 0 rg 0 0 100 100 re f BT /F1 12 Tf 1 0 0 -1 5 20 Tm (Secret) Tj ET ";

std::vector<Case> cases() {
  const std::string long_content = kGreen + std::string(2000, ' ') + "0 0 0 rg\n";
  const std::string garbage = std::string("\xf1\x02", 2) + "garbage data here";
  const double huge = 1e300;
  return {
      // Content that ends inside a token would take the shapes' stream into that token.
      refused_content("an unterminated string", {stream("q (Account")}, kEndsIn + "une chaîne non fermée"),
      refused_content("a string whose last ) is escaped", {stream("q (abc\\)")}, kEndsIn + "une chaîne non fermée"),
      refused_content("unbalanced parentheses", {stream("q (a(b)c")}, kEndsIn + "une chaîne non fermée"),
      refused_content("a string ending in a backslash", {stream("q (abc\\")}, kEndsIn + "une chaîne non fermée"),
      refused_content("an unterminated hex string", {stream("q <4142")}, kEndsIn + "une chaîne hexadécimale"),
      refused_content("an open array", {stream("q [(Account) 20")}, kEndsIn + "un tableau non fermé"),
      refused_content("an open dictionary", {stream("/P << /MCID 0 BDC")}, kEndsIn + "un dictionnaire non fermé"),
      refused_content("an inline image without EI", {stream("BI /W 1 /H 1 /BPC 8 /CS /G ID \x80")},
                      kEndsIn + "une image en ligne"),
      refused_content("an inline image without ID", {stream("BI /W 1 /H 1 /BPC 8\n")}, kEndsIn + "une image en ligne"),
      refused_content("an inline image whose EI ends the content", {stream("BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI")},
                      kEndsIn + "une image en ligne"),
      refused_content("a final comment without a line end", {stream("1 0 0 1 200 0 cm % comment")},
                      kEndsIn + "un commentaire sans fin de ligne"),
      refused_content("a string left open in the last of two streams", {stream(kGreen), stream("(Account")},
                      kEndsIn + "une chaîne non fermée"),
      refused_content("a name at the end", {stream(kGreen + "/Span")}, "se termine par « /Span »"),
      refused_content("an unknown word at the end", {stream(kGreen + "xyz")}, "se termine par « xyz »"),
      accepted("a final comment with its line end", Page{{stream(kGreen + "1 0 0 1 200 0 cm % comment\n")}}),
      accepted("an operator at the very end", Page{{stream(kGreen + "0 0 0 rg 0 0 10 10 re f")}}),
      accepted("an operand at the very end", Page{{stream(kGreen + "1 0 0 1 200 0 cm 5")}}),
      accepted("an inline image ended before the end",
               Page{{stream(kGreen + "q 10 0 0 10 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI Q\n")}}),

      // Streams are joined with nothing between them: a word ends at a stream's end in poppler
      // and mupdf, not always in PDF.js; mupdf puts a blank there, poppler and PDF.js nothing.
      accepted("an operator at a stream's end", Page{{stream(kGreen + "q 1 0 0 1 200 0 cm"), stream("Q")}}),
      accepted("a string over two streams hides a Q",
               Page{{stream(kGreen + "1 0 0 1 200 0 cm q (x"), stream("Q) Tj\n")}}),
      accepted("a comment over two streams hides a Q", Page{{stream(kGreen + "1 0 0 1 200 0 cm q % x"), stream("Q\n")}}),
      refused_content("a number cut in two", {stream(kGreen + "q 1 0 0 1 20"), stream("0 0 cm Q")}, kSplit),
      refused_content("a name cut in two", {stream(kGreen + "/F"), stream("1 gs")}, kSplit),
      refused_content("an unknown word cut in two", {stream(kGreen + "0 0 1 r"), stream("g")}, kSplit),
      refused_content("an operator that goes on into another", {stream(kGreen + "B"), stream("T ET")}, kSplit),
      refused_content("an escape cut in two", {stream(kGreen + "(a\\"), stream(") Tj 1 0 0 1 200 0 cm")}, kSplit),
      refused_content("a dictionary opening cut in two", {stream(kGreen + "/P <"), stream("< /MCID 0 >> BDC EMC")},
                      kSplit),
      refused_content("inline image data over two streams",
                      {stream(kGreen + "BI /W 2 /H 1 /BPC 8 /CS /G ID \x80"), stream("\x80 EI\n")},
                      "une image en ligne coupée entre deux flux"),

      // Operators without the operands poppler needs stop it drawing the page; too many operands
      // in a row stop PDF.js.
      refused_content("a font operator without its operands", {stream(kGreen + "BT Tf ET\n")}, "« Tf » sans ses opérandes"),
      refused_content("34 operands in a row", {stream(kGreen + testing::repeated("1 ", 34) + "g\n")},
                      "plus de 33 opérandes"),

      // /Contents that readers read differently: mupdf refuses the page, poppler draws none of it,
      // PDF.js skips the item; each keeps a different part of a stream that does not decode.
      refused_content("a /Contents array holding a number", {stream(kGreen), direct("5")}, kNotStream),
      refused_content("a /Contents array holding a dictionary", {stream(kGreen), object("<< /A 1 >>")}, kNotStream),
      refused_content("a /Contents array holding a missing object", {stream(kGreen), missing()}, kNotStream),
      Case{"/Contents naming a dictionary", Page{{object("<< /A 1 >>")}, "/MediaBox [0 0 200 200]", true},
           {kSquare}, RedactError::UnsafeContent, kNotStream},
      refused_content("a broken LZW stream", {stream(kGreen), stream(garbage, "/Filter /LZWDecode")},
                      refused_stream(5, texts::kStreamUndecodable)),
      refused_content("Flate data that is not", {stream(kGreen), stream(garbage, "/Filter /FlateDecode")},
                      refused_stream(5, texts::kStreamUndecodable)),
      refused_content("a Flate stream cut short", {flate(long_content, 20)}, refused_stream(4, texts::kStreamDecodedInPart)),
      // The checksum follows one rule: every reader draws the data, none can tell it is intact.
      refused_content("Flate data without its checksum",
                      {flate(long_content, pdf::flate_compress(long_content).value().size() - 4)},
                      refused_stream(4, texts::kFlateChecksumMissing)),
      refused_content("Flate data with a wrong checksum", {stream(kGreen), flate_with_wrong_checksum(long_content)},
                      refused_stream(5, texts::kFlateChecksumWrong)),
      refused_content("an unknown filter", {stream(kGreen, "/Filter /FooDecode")},
                      refused_stream(4, texts::kStreamFilterUnsupported)),
      accepted("a whole Flate stream", Page{{flate(long_content)}}),
      accepted("a Flate stream after a plain one", Page{{stream("q\n"), flate(long_content), stream("Q\n")}}),

      // Content a reader reads otherwise: poppler and mupdf skip an unknown word (two operators
      // glued together) and end a number at an exponent or a second point, PDF.js reads on; poppler
      // then gives "Tf" too few operands and draws nothing more of the page.
      text_page("operators glued and a size with an exponent",
                "BT /F1 20 Tf 40 240 Td (Secret one) Tj ETBT /F1 1e2 Tf 40 100 Td (Hello) Tj ET\n",
                "opérateur inconnu « ETBT »"),
      text_page("ET glued to q", "BT /F1 20 Tf 40 100 Td (Hello) Tj ETq 0 0 1 rg Q\n", "opérateur inconnu « ETq »"),
      text_page("f glued to BT", "0 0 1 rg 0 0 30 30 re fBT /F1 20 Tf 40 100 Td (Hello) Tj ET\n",
                "opérateur inconnu « fBT »"),
      text_page("Q glued to q", "q 1 0 0 1 200 0 cm Qq 0 0 1 rg 0 0 30 30 re f Q\n", "opérateur inconnu « Qq »"),
      text_page("a size with an exponent", "BT /F1 1e2 Tf 40 100 Td (Hello) Tj ET\n", "nombre « 1e2 »"),
      text_page("a size with a negative exponent", "BT /F1 1.5e-3 Tf 40 100 Td (Hello) Tj ET\n", "nombre « 1.5e-3 »"),
      text_page("a number with two points", "BT /F1 20 Tf .5.5 100 Td (Hello) Tj ET\n", "nombre « .5.5 »"),
      text_page("a number with two minus signs", "BT /F1 20 Tf --1 100 Td (Hello) Tj ET\n", "nombre « --1 »"),
      text_page("an unknown operator", "BT /F1 20 Tf 40 100 Td (Hello) Tj ET xyz\n", "opérateur inconnu « xyz »"),
      text_page("an unknown operator in a compatibility section", "BX xyz EX BT /F1 20 Tf 40 100 Td (Hello) Tj ET\n", ""),
      text_page("an unknown operator PDF.js reads as f, in a compatibility section",
                "0 0 1 rg 0 0 30 30 re BX foo EX n\n", "opérateur inconnu « foo »"),
      // What the content leaves open where the shapes are drawn.
      text_page("a text object left open", "BT /F1 20 Tf 40 100 Td (Hello) Tj\n", "un objet texte"),
      text_page("marked content left open", "/OC << /Type /OCMD >> BDC BT /F1 20 Tf 40 100 Td (Hello) Tj ET\n",
                "un contenu marqué"),
      text_page("a path left open", "0 0 1 rg 0 0 30 30 re\n", "un tracé"),
      text_page("a clip without q", "10 10 30 30 re W n 0 0 1 rg 0 0 200 200 re f\n", ""),

      // Shapes no page can show.
      refused_shape("a shape at 1e300", {shape(-huge, -huge, huge, huge)}, kTooFar),
      refused_shape("a shape a point beyond a page's width", {shape(-201, 60, 140, 140)}, kTooFar),
      refused_shape("a shape a point beyond a page's height", {shape(60, 60, 140, 401)}, kTooFar),
      refused_shape("a freehand outline far beyond its box",
                    {shape(60, 60, 140, 140, "#0000ff", ShapeKind::Freehand, std::vector<double>{60, 60, 1e9, 60, 100, 140})},
                    kTooFar),
      refused_shape("a page twenty million points wide", {shape(1.5e7, 60, 1.6e7, 140)}, kTooFar,
                    "/MediaBox [0 0 20000000 200]"),
      refused_shape("a shape beside the page", {shape(210, 60, 300, 140)}, kOffPage),
      refused_shape("a shape beside the crop box", {shape(10, 10, 40, 40)}, kOffPage,
                    "/MediaBox [0 0 200 200] /CropBox [50 50 150 150]"),
      refused_shape("a freehand outline beside the page",
                    {shape(60, 60, 140, 140, "#0000ff", ShapeKind::Freehand, std::vector<double>{210, 60, 260, 60, 230, 140})},
                    kOffPage),
      refused_shape("a shape that is not a number", {shape(60, std::nan(""), 140, 140)}, "forme invalide"),
      accepted("a shape reaching a page's width past every edge", Page{{stream(kGreen)}},
               {shape(-200, -200, 400, 400, "#0000ff", ShapeKind::Ellipse)}),
      accepted("shapes partly off the page", Page{{stream(kGreen)}},
               {shape(-100, 60, 120, 140, "#ff0000"), shape(150, 150, 230, 230, "#0000ff", ShapeKind::Rounded)}),
      Case{"a shape on the crop box", Page{{stream(kGreen)}, "/MediaBox [0 0 200 200] /CropBox [50 50 150 150]"},
           {kSquare}, std::nullopt, {}, 50, 50},

      // poppler paints "rg" in the page's /DefaultRGB, mupdf and PDF.js as given: here red comes
      // out nearly black, teal dark red. A small page flipped by a "cm" outside any "q", with an
      // ExtGState and text in two fonts.
      accepted("a page naming a /DefaultRGB",
               Page{{stream("1 0 0 -1 0 100 cm /G1 gs 0 1 0 rg 0 0 100 100 re f BT /F1 12 Tf 0 0 0 rg 5 20 Td (Secret) "
                            "Tj /F2 10 Tf 0 30 Td (line) Tj ET\n")},
                    "/MediaBox [0 0 100 100]", false,
                    "/ColorSpace << /DefaultRGB [/Lab << /WhitePoint [0.9505 1 1.089] >>] >> /ExtGState << /G1 << /LW 2 "
                    "/CA 1 >> >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /F2 << /Type /Font "
                    "/Subtype /Type1 /BaseFont /Times-Roman >> >>"},
               {shape(10, 10, 40, 40, "#ff0000"), shape(55, 55, 95, 95, "#008080", ShapeKind::Ellipse)}),
      // A soft mask set after a "cm": PDF.js draws what follows on a canvas of its own until the
      // state that set the mask is restored or the mask is set to /None; the shapes after our
      // restores must still land where the user put them, unflipped, in every reader.
      soft_mask_page("a soft mask set inside q after a cm", kFlip + "q /SM gs " + kMasked + "Q\n"),
      soft_mask_page("a soft mask set two q deep after a cm", kFlip + "q q /SM gs " + kMasked + "Q Q\n"),
      soft_mask_page("a soft mask still set where the content ends, after a cm", kFlip + "/SM gs " + kMasked),
      soft_mask_page("a cm inside the soft mask's q", "q " + kFlip + "/SM gs " + kMasked + "Q\n"),
      soft_mask_page("a soft mask set before the cm", "q /SM gs " + kFlip + kMasked + "Q\n"),
      soft_mask_page("a soft mask ended by /SMask /None, after a cm", kFlip + "q /SM gs " + kMasked + "/NoMask gs Q\n"),
      soft_mask_page("/SMask /None after a cm", kFlip + "q /NoMask gs " + kMasked + "Q\n"),
      soft_mask_page("a soft mask after a cm on a page naming a /DefaultRGB", kFlip + "q /SM gs " + kMasked + "Q\n",
                     " /ColorSpace << /DefaultRGB [/Lab << /WhitePoint [0.9505 1 1.089] >>] >>"),
  };
}

TEST(CoverRedactionReaders, EachCaseIsRefusedWithItsReasonOrShownByEveryReader) {
  TempDir dir;
  struct Shown {
    const Case* c;
    std::size_t original;  // indexes into `files`
    std::size_t copy;
  };
  std::vector<Shown> shown;
  std::vector<std::filesystem::path> files;
  const std::vector<Case> all = cases();
  for (std::size_t index = 0; index < all.size(); ++index) {
    const Case& c = all[index];
    SCOPED_TRACE(c.name);
    const Bytes original = document(c.page);
    auto copy = draw_redaction_shapes(original, c.shapes);
    if (c.refused) {
      ASSERT_FALSE(copy.ok());
      EXPECT_EQ(copy.error().kind, *c.refused) << display_text(copy.error());
      EXPECT_NE(display_text(copy.error()).find(c.reason), std::string::npos) << display_text(copy.error());
      continue;
    }
    ASSERT_TRUE(copy.ok()) << display_text(copy.error());
    const auto original_file = dir / ("original-" + std::to_string(index) + ".pdf");
    const auto copy_file = dir / ("copy-" + std::to_string(index) + ".pdf");
    testing::write_file(original_file, original);
    testing::write_file(copy_file, *copy);
    std::string report;
    EXPECT_TRUE(testing::qpdf_check_clean(copy_file, &report)) << report;
    shown.push_back({&c, files.size(), files.size() + 1});
    files.push_back(original_file);
    files.push_back(copy_file);
  }

  // Each copy against its original in every reader: the shapes' colours over the whole shapes,
  // and the page unchanged outside them.
  ASSERT_FALSE(shown.empty());
  const std::vector<ReaderViews> views = render_in_every_reader(files);
  for (const Shown& s : shown) {
    SCOPED_TRACE(s.c->name);
    EXPECT_EQ(judge_in_every_reader(views[s.original], views[s.copy], s.c->shapes, {s.c->origin_x, s.c->origin_y}), "");
  }
}

}  // namespace
}  // namespace tarvix::cover
