// PDFs written by real producers (Chromium, Cairo, Ghostscript) for the tests that hold our page
// text against theirs, and LibreOffice's, checked in because LibreOffice is too heavy to install
// for the tests. A producer that is not installed gives its reason, and the test fails with it:
// tools/setup.sh installs every one, so a missing one is a broken machine, never a silent skip.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "pdf/pdf_fixtures.h"

namespace tarvix::testing {

using Producer = std::optional<std::filesystem::path> (*)(const TempDir&, std::string* why);

// One producer as a test parameter, named in the test's name.
struct ProducerCase {
  const char* name;
  Producer make;
};

inline void PrintTo(const ProducerCase& producer, std::ostream* out) { *out << producer.name; }

inline bool have(const char* tool) {
  return run_command(std::string("command -v ") + tool + " >/dev/null").status == 0;
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// `html` printed by headless Chromium into "chromium.pdf".
inline std::optional<std::filesystem::path> chromium_print(const TempDir& dir, std::string_view html,
                                                           std::string* why) {
  if (!have("chromium")) {
    *why = "chromium is not installed";
    return std::nullopt;
  }
  write_text(dir / "page.html", html);
  const std::filesystem::path pdf = dir / "chromium.pdf";
  const auto result = run_command("timeout 120 chromium --headless --no-sandbox --disable-gpu "
                                  "--no-pdf-header-footer --print-to-pdf=" + quoted(pdf) + " " +
                                  quoted(dir / "page.html"));
  if (!std::filesystem::exists(pdf)) {
    *why = "chromium did not print: " + result.output;
    return std::nullopt;
  }
  return pdf;
}

// The page our Cairo test program draws, when the build found Cairo.
inline std::optional<std::filesystem::path> cairo_pdf(const TempDir& dir, std::string* why) {
#ifdef TARVIX_CAIRO_TEXT_PDF
  const std::filesystem::path pdf = dir / "cairo.pdf";
  const auto result = run_command(std::string(TARVIX_CAIRO_TEXT_PDF) + " " + quoted(pdf));
  if (result.status != 0) {
    *why = "the Cairo writer failed: " + result.output;
    return std::nullopt;
  }
  return pdf;
#else
  (void)dir;
  *why = "Cairo development files were not found at configuration";
  return std::nullopt;
#endif
}

// `postscript` turned into "ghostscript.pdf" by ps2pdf.
inline std::optional<std::filesystem::path> ghostscript_print(const TempDir& dir, std::string_view postscript,
                                                              std::string* why) {
  if (!have("ps2pdf")) {
    *why = "ps2pdf (Ghostscript) is not installed";
    return std::nullopt;
  }
  write_text(dir / "page.ps", postscript);
  const std::filesystem::path pdf = dir / "ghostscript.pdf";
  const auto result = run_command("ps2pdf " + quoted(dir / "page.ps") + " " + quoted(pdf));
  if (result.status != 0) {
    *why = "ps2pdf failed: " + result.output;
    return std::nullopt;
  }
  return pdf;
}

// A two-page Writer document written by LibreOffice's PDF export (TrueType subsets without
// /Encoding, numbered in order of first use, with a ToUnicode map naming every code); the source
// and the command that made it are in tests/fixtures/producers/.
inline std::optional<std::filesystem::path> libreoffice_pdf(const TempDir& dir, std::string* why) {
  const std::filesystem::path pdf = dir / "libreoffice.pdf";
  std::error_code error;
  std::filesystem::copy_file(std::filesystem::path(TARVIX_SOURCE_DIR) / "tests/fixtures/producers/libreoffice_writer.pdf",
                             pdf, error);
  if (error) {
    *why = "the checked-in LibreOffice document cannot be read: " + error.message();
    return std::nullopt;
  }
  return pdf;
}

}  // namespace tarvix::testing
