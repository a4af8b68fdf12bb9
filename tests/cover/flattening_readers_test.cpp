// What redaction draws into the page for an annotation partly under a shape: exactly what the
// readers showed of it before, or a refusal with the reason. Each small file below is redacted
// with one shape over part of its annotation; the copy is judged against the original in poppler,
// mupdf and PDF.js (the shape's colour over the whole shape, the page unchanged outside it).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cover/reader_views.h"
#include "cover/redaction.h"
#include "pdf/packed_pdf.h"
#include "pdf/pdf_fixtures.h"

namespace tarvix::cover {
namespace {

using testing::Bytes;
using testing::ReaderViews;
using testing::TempDir;

std::string stream_object(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A page 200 pt square, green, with the annotations `annots` (objects 5 on, in `objects`). The
// catalogue gets `catalog` added, the page `page`.
struct Page {
  std::vector<std::string> objects;  // objects 5, 6, …
  std::string annots;
  std::string catalog;
  std::string page;
};

Bytes document(const Page& page) {
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R " + page.catalog + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [" + page.annots + "] " +
          page.page + " >>",
      stream_object("", "0.2 0.8 0.3 rg 0 0 200 200 re f\n")};
  objects.insert(objects.end(), page.objects.begin(), page.objects.end());
  return testing::write_packed_pdf(testing::PackedPdf{objects, {}});
}

// An appearance 70 × 40 filled red with a blue band on its left, so that the part left in view
// shows where it was placed.
std::string red_appearance(const std::string& more = {}) {
  return stream_object("/Type /XObject /Subtype /Form /BBox [0 0 70 40] " + more,
                       "0.9 0.1 0.1 rg 0 0 70 40 re f 0 0 1 rg 0 0 10 40 re f\n");
}

// The shape covers the right part of an annotation at [20 80 90 120]: 20..60 stays in view.
const Shape kShape{0, 60, 60, 140, 140, ShapeKind::Rectangle, "#ffff00", std::nullopt};
const std::string kRect = "/Rect [20 80 90 120]";

// A square annotation whose appearance is object 6.
std::string square(const std::string& more) {
  return "<< /Type /Annot /Subtype /Square " + kRect + " /AP << /N 6 0 R >> " + more + " >>";
}

struct Case {
  std::string name;
  Page page;
  std::optional<std::string> refusal;  // part of the refusal's detail, or none when the copy is made
};

Case drawn(std::string name, Page page) { return Case{std::move(name), std::move(page), std::nullopt}; }
Case refused(std::string name, Page page, std::string reason) {
  return Case{std::move(name), std::move(page), std::move(reason)};
}

// mupdf draws no popup and no link; poppler and PDF.js draw their appearances, poppler a link's
// border too.
const std::string kSomeReaders = "certains lecteurs l'affichent, d'autres non";
const std::string kTextPlaced = "les lecteurs ne placent pas tous son texte au même endroit";
const std::string kBorderDrawn = "les lecteurs ne dessinent pas tous son cadre de la même façon";

// Optional content groups: 20 is on, 21 off (in the default configuration).
const std::string kLayers = "/OCProperties << /OCGs [20 0 R 21 0 R] /D << /ON [20 0 R] /OFF [21 0 R] >> >>";
std::vector<std::string> with_layers(std::vector<std::string> objects) {
  while (objects.size() < 15) objects.push_back("<< >>");
  objects.push_back("<< /Type /OCG /Name (on) >>");
  objects.push_back("<< /Type /OCG /Name (off) >>");
  return objects;
}

// A text field of a form: objects 5 (the widget, also the field) and 6 (the form's font).
Page form(const std::string& field, const std::string& acroform_more, std::vector<std::string> more = {}) {
  std::vector<std::string> objects{field,
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
  objects.insert(objects.end(), more.begin(), more.end());
  return Page{std::move(objects),
              "5 0 R",
              "/AcroForm << /Fields [5 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 6 0 R >> >> " +
                  acroform_more + " >>",
              ""};
}
std::string text_field(const std::string& more, const std::string& flags = "/F 4") {
  return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Nom) " + flags + " " + kRect + " " + more + " >>";
}
const std::string kNeedAppearances = "/NeedAppearances true";

std::vector<Case> cases() {
  return {
      // Flags: readers leave hidden annotations off the screen, and show those without the Print
      // flag all the same.
      drawn("a square shown", Page{{square("/F 4"), red_appearance()}, "5 0 R"}),
      drawn("a square without the Print flag", Page{{square(""), red_appearance()}, "5 0 R"}),
      drawn("a hidden square", Page{{square("/F 2"), red_appearance()}, "5 0 R"}),
      drawn("a square not to view", Page{{square("/F 32"), red_appearance()}, "5 0 R"}),
      drawn("a hidden square not to print", Page{{square("/F 34"), red_appearance()}, "5 0 R"}),
      drawn("a hidden text field with its appearance",
            form(text_field("/V (Jean) /DA (/Helv 12 Tf 0 g) /AP << /N 7 0 R >>", "/F 6"), "", {red_appearance()})),

      // Popups: drawn only when opened, and then by some readers only.
      refused("a closed popup with its own appearance",
            Page{{"<< /Type /Annot /Subtype /Popup " + kRect + " /Open false /AP << /N 6 0 R >> >>", red_appearance()},
                 "5 0 R"}, kSomeReaders),
      refused("a popup with its own appearance, no /Open",
            Page{{"<< /Type /Annot /Subtype /Popup " + kRect + " /AP << /N 6 0 R >> >>", red_appearance()}, "5 0 R"}, kSomeReaders),
      refused("an opened popup with its own appearance",
            Page{{"<< /Type /Annot /Subtype /Popup " + kRect + " /Open true /AP << /N 6 0 R >> >>", red_appearance()},
                 "5 0 R"}, kSomeReaders),
      refused("an opened popup of a note",
            Page{{"<< /Type /Annot /Subtype /Popup " + kRect + " /Open true /Parent 7 0 R /AP << /N 6 0 R >> >>",
                  red_appearance(),
                  "<< /Type /Annot /Subtype /Text /Rect [150 170 170 190] /Contents (note) /Popup 5 0 R >>"},
                 "5 0 R 7 0 R"}, kSomeReaders),

      // Optional content on the annotation, and on its appearance stream.
      drawn("a square in a layer that is off",
            Page{with_layers({square("/F 4 /OC 21 0 R"), red_appearance()}), "5 0 R", kLayers}),
      drawn("a square in a layer that is on",
            Page{with_layers({square("/F 4 /OC 20 0 R"), red_appearance()}), "5 0 R", kLayers}),
      drawn("a square in a membership of layers, any on",
            Page{with_layers({square("/F 4 /OC 7 0 R"), red_appearance(),
                              "<< /Type /OCMD /OCGs [20 0 R 21 0 R] >>"}),
                 "5 0 R", kLayers}),
      drawn("a square in a membership written in the annotation, its layer off",
            Page{with_layers({square("/F 4 /OC << /Type /OCMD /OCGs 21 0 R >>"), red_appearance()}), "5 0 R",
                 kLayers}),
      drawn("a square in a membership written in the annotation, its layer on",
            Page{with_layers({square("/F 4 /OC << /Type /OCMD /OCGs [20 0 R] >>"), red_appearance()}), "5 0 R",
                 kLayers}),
      refused("a square in a membership of layers, all on",
            Page{with_layers({square("/F 4 /OC 7 0 R"), red_appearance(),
                              "<< /Type /OCMD /OCGs [20 0 R 21 0 R] /P /AllOn >>"}),
                 "5 0 R", kLayers},
              "son affichage dépend d'un contenu optionnel"),
      refused("a square shown by a visibility expression",
              Page{with_layers({square("/F 4 /OC 7 0 R"), red_appearance(),
                                "<< /Type /OCMD /VE [/Not 21 0 R] >>"}),
                   "5 0 R", kLayers},
              "son affichage dépend d'un contenu optionnel"),
      drawn("a square whose appearance is in a layer that is off",
            Page{with_layers({square("/F 4"), red_appearance("/OC 21 0 R")}), "5 0 R", kLayers}),
      drawn("a square whose appearance is in a layer that is on",
            Page{with_layers({square("/F 4"), red_appearance("/OC 20 0 R")}), "5 0 R", kLayers}),

      // Links without an appearance: their border, when they have one, is drawn.
      drawn("a hidden popup with its own appearance",
            Page{{"<< /Type /Annot /Subtype /Popup " + kRect + " /F 2 /AP << /N 6 0 R >> >>", red_appearance()},
                 "5 0 R"}),
      drawn("a link with a transparent border",
            Page{{"<< /Type /Annot /Subtype /Link " + kRect + " /C [] >>"}, "5 0 R"}),
      refused("a link with its own appearance",
              Page{{"<< /Type /Annot /Subtype /Link " + kRect + " /Border [0 0 0] /AP << /N 6 0 R >> >>",
                    red_appearance()},
                   "5 0 R"},
              kSomeReaders),
      refused("a link with the default border",
            Page{{"<< /Type /Annot /Subtype /Link " + kRect + " /A << /S /URI /URI (https://example.org/) >> >>"},
                 "5 0 R"}, kSomeReaders),
      drawn("a link without a border",
            Page{{"<< /Type /Annot /Subtype /Link " + kRect + " /Border [0 0 0] >>"}, "5 0 R"}),
      refused("a link with a wide coloured border",
            Page{{"<< /Type /Annot /Subtype /Link " + kRect + " /Border [0 0 3] /C [1 0 0] >>"}, "5 0 R"}, kSomeReaders),
      refused("a link with a border style",
            Page{{"<< /Type /Annot /Subtype /Link " + kRect + " /BS << /W 2 >> /C [0 0 1] >>"}, "5 0 R"}, kSomeReaders),

      // Forms whose text fields readers draw from their values.
      drawn("an empty field of a form under /NeedAppearances", form(text_field(""), kNeedAppearances)),
      drawn("an empty field with a background under /NeedAppearances",
            form(text_field("/MK << /BG [0.9 0.9 1] >>"), kNeedAppearances)),
      // mupdf draws the stored appearance, poppler and PDF.js the value: alike here, as in the
      // forms LibreOffice writes.
      drawn("an empty field with a background and its appearance under /NeedAppearances",
            form(text_field("/MK << /BG [0.9 0.9 1] >> /AP << /N 7 0 R >>"), kNeedAppearances,
                 {stream_object("/Type /XObject /Subtype /Form /BBox [0 0 70 40]",
                                "/Tx BMC q 0.9 0.9 1 rg 0 0 70 40 re f Q EMC\n")})),
      // Each reader sets a field's text a little higher or lower, and PDF.js its border half a
      // point off: no one drawing shows them as every reader did.
      refused("a filled field under /NeedAppearances",
              form(text_field("/V (Jean) /DA (/Helv 12 Tf 0 g)"), kNeedAppearances), kTextPlaced),
      refused("an empty field with colours and a border style under /NeedAppearances",
              form(text_field("/MK << /BG [0.9 0.9 1] /BC [0 0 0.6] >> /BS << /W 1 >>"), kNeedAppearances),
              kBorderDrawn),
      refused("a filled field with a background under /NeedAppearances",
              form(text_field("/V (Jean) /DA (/Helv 12 Tf 0 g) /MK << /BG [0.9 0.9 1] >>"), kNeedAppearances),
              kTextPlaced),
      drawn("a hidden filled field under /NeedAppearances",
            form(text_field("/V (Jean) /DA (/Helv 12 Tf 0 g)", "/F 6"), kNeedAppearances)),
      // poppler draws a widget's border only with /BS or /Border, mupdf and PDF.js with /MK /BC alone.
      refused("a field with a border colour alone under /NeedAppearances",
              form(text_field("/MK << /BG [0.9 0.9 1] /BC [0 0 0.6] >>"), kNeedAppearances),
              kBorderDrawn),
      refused("a list box under /NeedAppearances",
              form("<< /Type /Annot /Subtype /Widget /FT /Ch /T (Liste) /F 4 " + kRect +
                       " /Opt [(Lyon) (Paris)] /V (Paris) /DA (/Helv 12 Tf 0 g) >>",
                   kNeedAppearances),
              "c'est une liste que les lecteurs redessinent"),
      refused("a value the standard font cannot show",
              form(text_field("/V <FEFF4E2D> /DA (/Helv 12 Tf 0 g)"), kNeedAppearances),
              "caractères que la police standard n'a pas"),
      // poppler and mupdf draw a field without an appearance from its value, PDF.js draws nothing.
      refused("a filled field without an appearance", form(text_field("/V (Jean) /DA (/Helv 12 Tf 0 g)"), ""),
              "sans apparence enregistrée"),
      drawn("an empty field without an appearance", form(text_field(""), "")),
  };
}

TEST(CoverFlatteningReaders, WhatStaysInViewOfAnAnnotationIsWhatReadersShowedOrTheCopyIsRefused) {
  TempDir dir;
  struct Shown {
    const Case* c;
    std::size_t original;
    std::size_t copy;
  };
  std::vector<Shown> shown;
  std::vector<std::filesystem::path> files;
  const std::vector<Case> all = cases();
  const std::vector<Shape> shapes{kShape};
  for (std::size_t index = 0; index < all.size(); ++index) {
    const Case& c = all[index];
    SCOPED_TRACE(c.name);
    const Bytes original = document(c.page);
    auto copy = draw_redaction_shapes(original, shapes);
    if (c.refusal) {
      EXPECT_FALSE(copy.ok());
      if (copy.ok()) continue;
      EXPECT_NE(display_text(copy.error()).find(*c.refusal), std::string::npos) << display_text(copy.error());
      continue;
    }
    EXPECT_TRUE(copy.ok()) << display_text(copy.error());
    if (!copy.ok()) continue;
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
  ASSERT_FALSE(shown.empty());
  const std::vector<ReaderViews> views = testing::render_in_every_reader(files);
  for (const Shown& s : shown) {
    SCOPED_TRACE(s.c->name);
    EXPECT_EQ(testing::judge_in_every_reader(views[s.original], views[s.copy], shapes), "");
  }
}

// A form as LibreOffice exports every form (under /NeedAppearances, the fields' frames drawn in
// the page, two fields empty and one holding "Lyon"), with one shape across the two empty fields:
// the copy is made, and every reader shows the shape and the rest of the page as before.
TEST(CoverFlatteningReaders, AShapeAcrossTwoEmptyFieldsOfALibreOfficeFormIsPaintedAndTheRestStays) {
  TempDir dir;
  const auto original_file = std::filesystem::path(TARVIX_SOURCE_DIR) / "tests/fixtures/producers/libreoffice_form.pdf";
  const Bytes original = testing::read_file(original_file);
  // Over the right part of "Nom" (92–334 × 750–765) and of "Adresse" (107–348 × 718–733), not "Ville".
  const std::vector<Shape> shapes{Shape{0, 200, 712, 300, 758, ShapeKind::Rectangle, "#d02236", std::nullopt}};
  auto copy = draw_redaction_shapes(original, shapes);
  ASSERT_TRUE(copy.ok()) << display_text(copy.error());
  const auto copy_file = dir / "form-redacted.pdf";
  testing::write_file(copy_file, *copy);
  std::string report;
  EXPECT_TRUE(testing::qpdf_check_clean(copy_file, &report)) << report;
  // The field beside the shape is still a field of the form; those under it have left the page.
  const auto fields = testing::run_command("qpdf --json --json-key=acroform " + testing::quoted(copy_file));
  ASSERT_EQ(fields.status, 0) << fields.output;
  EXPECT_NE(fields.output.find("\"fullname\": \"Ville\""), std::string::npos) << fields.output;
  EXPECT_EQ(fields.output.find("\"fullname\": \"Nom\""), std::string::npos) << fields.output;
  EXPECT_EQ(fields.output.find("\"fullname\": \"Adresse\""), std::string::npos) << fields.output;
  const std::vector<ReaderViews> views = testing::render_in_every_reader({original_file, copy_file});
  EXPECT_EQ(testing::judge_in_every_reader(views[0], views[1], shapes), "");
}

}  // namespace
}  // namespace tarvix::cover
