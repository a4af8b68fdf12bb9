// Small hand-written PDFs for the page text tests: one page with the given content, resources and
// extra objects, written as a readable template and loaded through the object model.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "content/page_content.h"
#include "fonts/pinned_fonts.h"
#include "pdf/document.h"
#include "pdf/pdf_fixtures.h"

namespace tarvix::content::test {

// Objects 1 to 4 are the catalog, the page tree, the page and its content; `objects` are numbered
// from 5 on and written as given (a dictionary, or a dictionary with @LENGTH@ and a stream).
inline std::string page_pdf_text(std::string_view content, std::string_view resources,
                                 const std::vector<std::string>& objects) {
  std::string text = "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  text += "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
  text += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources ";
  text += resources;
  text += " >>\nendobj\n";
  text += "4 0 obj\n<< /Length @LENGTH@ >>\nstream\n";
  text += content;
  text += "\nendstream\nendobj\n";
  int number = 5;
  for (const std::string& object : objects) {
    text += std::to_string(number++) + " 0 obj\n" + object + "\nendobj\n";
  }
  text += "@XREF@\ntrailer\n<< /Size @SIZE@ /Root 1 0 R >>\nstartxref\n@STARTXREF@\n%%EOF\n";
  return text;
}

inline pdf::Document load_page_pdf(std::string_view content, std::string_view resources,
                                   const std::vector<std::string>& objects = {}) {
  const auto bytes = testing::to_bytes(testing::fill_pdf_template(page_pdf_text(content, resources, objects)));
  auto document = pdf::Document::load(bytes);
  if (!document) {
    ADD_FAILURE() << "fixture does not load: " << pdf::error_text(document.error());
    std::abort();
  }
  return std::move(document).value();
}

inline std::string stream_object(std::string_view data) {
  return "<< /Length @LENGTH@ >>\nstream\n" + std::string(data) + "\nendstream";
}

inline const fonts::FontCatalog& catalog() { return fonts::test::pinned_catalog(); }

// The fonts of the one page, analysed against the pinned font set.
inline PageFonts fonts_of(const pdf::Document& document) {
  const FontEnvironment environment = make_font_environment(document, &catalog());
  return analyse_page_fonts(document, *document.page_ref(0), environment);
}

// A simple font whose codes 32..126 are 500 units wide.
inline std::string fixed_width_font(std::string_view base_font = "Helvetica", std::string_view extra = "") {
  std::string widths;
  for (int code = 32; code <= 126; ++code) widths += "500 ";
  return "<< /Type /Font /Subtype /Type1 /BaseFont /" + std::string(base_font) +
         " /FirstChar 32 /LastChar 126 /Widths [" + widths + "] " + std::string(extra) + " >>";
}

}  // namespace tarvix::content::test
