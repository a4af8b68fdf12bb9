// PDFs written by real producers (Chromium, Cairo, Ghostscript) for the tests that hold our page
// text against theirs, and LibreOffice's, checked in because LibreOffice is too heavy to install
// for the tests. A producer that is not installed gives its reason, and the test fails with it:
// tools/setup.sh installs every one, so a missing one is a broken machine, never a silent skip.
// Chromium and Ghostscript print each page once for a given version of the tool: later test
// processes copy their document from build/test-cache (tests/support/fixture_cache.h).
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "pdf/pdf_fixtures.h"
#include "support/fixture_cache.h"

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

// `source` written to `source_name` and turned into `pdf_name` by `command` (given the two paths),
// in `dir`; made once for a source and a version of `tool`, then copied. Printed when the
// document is there and, if `status_counts`, the command succeeded.
inline std::optional<std::filesystem::path> printed_once(const TempDir& dir, const char* tool, std::string_view source,
                                                         const char* source_name, const char* pdf_name,
                                                         std::string (*command)(const std::filesystem::path& source,
                                                                                const std::filesystem::path& pdf),
                                                         bool status_counts, std::string* output) {
  TempDir made;
  const std::string key = std::string(tool) + " " + tool_identity(tool) + "\n" + command("source", "pdf") + "\n" +
                          std::string(source);
  const bool printed = cached_fixture("producers", key, made.path(), [&](const std::filesystem::path& folder) {
    write_text(folder / source_name, source);
    const CommandResult result = run_command(command(folder / source_name, folder / pdf_name));
    *output = result.output;
    return (!status_counts || result.status == 0) && std::filesystem::exists(folder / pdf_name);
  });
  if (!printed) return std::nullopt;
  std::error_code error;
  for (const char* name : {source_name, pdf_name}) {
    std::filesystem::copy_file(made / name, dir / name, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
      *output = "the printed document cannot be copied: " + error.message();
      return std::nullopt;
    }
  }
  return dir / pdf_name;
}

// `html` printed by headless Chromium into "chromium.pdf".
inline std::optional<std::filesystem::path> chromium_print(const TempDir& dir, std::string_view html,
                                                           std::string* why) {
  if (!have("chromium")) {
    *why = "chromium is not installed";
    return std::nullopt;
  }
  std::string output;
  auto pdf = printed_once(dir, "chromium", html, "page.html", "chromium.pdf",
                          [](const std::filesystem::path& page, const std::filesystem::path& pdf) {
                            return "timeout 120 chromium --headless --no-sandbox --disable-gpu "
                                   "--no-pdf-header-footer --print-to-pdf=" + quoted(pdf) + " " + quoted(page);
                          },
                          false, &output);
  if (!pdf) *why = "chromium did not print: " + output;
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
  std::string output;
  auto pdf = printed_once(dir, "gs", postscript, "page.ps", "ghostscript.pdf",
                          [](const std::filesystem::path& page, const std::filesystem::path& pdf) {
                            return "ps2pdf " + quoted(page) + " " + quoted(pdf);
                          },
                          true, &output);
  if (!pdf) *why = "ps2pdf failed: " + output;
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
