// Test support for PDF work: readable fixture templates turned into real files, temporary
// folders, and the outside tools (qpdf, poppler) that judge what our writers produce.
#pragma once

#include <cstdint>
#include <ostream>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/value.h"
#include "support/scratch_folder.h"

namespace tarvix::pdf {
// Readable failure messages for values in assertions.
void PrintTo(const Value& value, std::ostream* out);
}  // namespace tarvix::pdf

namespace tarvix::testing {

using Bytes = std::vector<std::uint8_t>;

// Fills a template: @LENGTH@ (length of the next stream's data), @XREF@ (a cross-reference
// table of the objects since the previous one), @SIZE@, @PREV@ and @STARTXREF@. Offsets count
// from "%PDF-", so whatever precedes the header is left out of them.
std::string fill_pdf_template(std::string_view text);

// tests/fixtures/pdf/<name>.pdf.in, filled; `prefix` goes before the header.
Bytes pdf_fixture(std::string_view name, std::string_view prefix = {});

Bytes to_bytes(std::string_view text);
std::string_view as_text(const Bytes& bytes);

class TempDir : public ScratchFolder {
 public:
  TempDir() : ScratchFolder("pdf") {}
};

void write_file(const std::filesystem::path& path, const Bytes& bytes);
Bytes read_file(const std::filesystem::path& path);

struct CommandResult {
  int status = -1;     // exit status, -1 when the command did not run or was killed
  std::string output;  // stdout and stderr together
};
CommandResult run_command(const std::string& command);
std::string quoted(const std::filesystem::path& path);

// `qpdf <arguments> in out` over the bytes; nullopt when qpdf fails.
std::optional<Bytes> qpdf_variant(const Bytes& input, const std::string& arguments);

// Damaged copies of a sound file, each of a kind found in real files: viewers and qpdf still open
// them, by repairing them each in their own way. `sound` must hold a cross-reference table and a
// stream with a direct /Length.
struct DamagedPdf {
  std::string name;
  Bytes bytes;
};
std::vector<DamagedPdf> repaired_variants(const Bytes& sound);

// qpdf --check with neither an error nor a warning.
bool qpdf_check_clean(const std::filesystem::path& path, std::string* report = nullptr);

struct Pixel {
  int r = 0;
  int g = 0;
  int b = 0;
};
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  // x, y in PDF points from the page's lower-left corner (rendered at 72 dpi).
  Pixel at_point(double x, double y) const;
};
// One page (1-based) rendered at 72 dpi by poppler (pdftoppm) or by mupdf (mutool draw), each with
// the annotations it draws.
enum class Renderer { Poppler, Mupdf };
std::optional<Raster> render_page(const std::filesystem::path& pdf, int page, Renderer renderer = Renderer::Poppler);
const char* renderer_name(Renderer renderer);
// A binary PPM ("P6", 8 bits a channel) read into a raster.
std::optional<Raster> read_ppm(const Bytes& ppm);
// The same with `mutool draw`, which reads content its own way.
std::optional<Raster> render_page_with_mutool(const std::filesystem::path& pdf, int page);

bool near_color(Pixel pixel, int r, int g, int b, int tolerance = 8);

// The bytes with the hex digits of every file identifier ("/ID [<…> <…>]") set to '0': each new
// revision gets an identifier of its own, so two copies made alike differ there and only there.
std::string without_identifiers(std::string bytes);

// `pdfinfo -box` of the first page: its size and every box, one line each.
std::string page_boxes(const std::filesystem::path& pdf);

}  // namespace tarvix::testing
