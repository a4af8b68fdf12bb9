/*
 * Helpers for the PDF tests. They fill hand-written PDF templates with stream lengths, offsets and
 * cross-reference tables, read and write files, and run qpdf, pdftoppm, mutool and pdfinfo through
 * the shell. They also build damaged copies of a sound file and read rendered pages back as RGB
 * pixels. fill_pdf_template rewrites its text line by line, recording each object's offset until a
 * @XREF@ line turns the recorded objects into a table. The external tools work on paths in
 * temporary directories, and run_command returns their merged output and exit status.
 */
#include "pdf/pdf_fixtures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

#include "pdf/serializer.h"

namespace tarvix::pdf {
// GoogleTest calls this overload to print a Value in failure messages, so they show it as
// serialized PDF text.
void PrintTo(const Value& value, std::ostream* out) { *out << serialize(value); }
}  // namespace tarvix::pdf

namespace tarvix::testing {
namespace {

constexpr std::string_view kLength = "@LENGTH@";

// Each @LENGTH@ becomes the byte count between the next "stream" plus newline and the newline
// before "endstream" after it; for stream, newline, hello, newline, endstream that is 5. Because
// each marker is replaced before the next search, every marker is filled in order.
std::string fill_lengths(std::string text) {
  for (std::size_t at = text.find(kLength); at != std::string::npos; at = text.find(kLength)) {
    const std::size_t data = text.find("stream\n", at);
    const std::size_t end = text.find("\nendstream", data);
    if (data == std::string::npos || end == std::string::npos) {
      throw std::runtime_error("template stream without data");
    }
    // The 7 skips the word stream and its newline, so the count starts at the first data byte.
    const std::size_t length = end - (data + 7);
    text.replace(at, kLength.size(), std::to_string(length));
  }
  return text;
}

// Accepts any line that starts with two integers and the word obj, such as 12 0 obj << >>.
// Anything after the keyword is ignored.
bool object_header(std::string_view line, int& number, int& generation) {
  std::istringstream in{std::string(line)};
  std::string keyword;
  if (!(in >> number >> generation >> keyword)) return false;
  return keyword == "obj";
}

void replace_all(std::string& line, std::string_view marker, const std::string& value) {
  for (std::size_t at = line.find(marker); at != std::string::npos; at = line.find(marker)) {
    line.replace(at, marker.size(), value);
  }
}

}  // namespace

std::string fill_pdf_template(std::string_view text) {
  const std::string filled = fill_lengths(std::string(text));
  std::string out;
  std::size_t header = std::string::npos;
  // Holds the objects seen since the last table. It is cleared after each table, so later sections
  // hold only newer objects.
  std::map<int, std::pair<std::size_t, int>> section;  // object → offset, generation
  int max_object = 0;
  // These are the offsets of the table before the last one and of the last one. Both stay -1 until
  // a @XREF@ line is seen.
  long long previous = -1;
  long long last = -1;
  bool first_section = true;

  std::size_t pos = 0;
  while (pos < filled.size()) {
    std::size_t eol = filled.find('\n', pos);
    const bool has_eol = eol != std::string::npos;
    if (!has_eol) eol = filled.size();
    std::string line = filled.substr(pos, eol - pos);
    pos = eol + 1;
    if (header == std::string::npos) {
      const std::size_t at = line.find("%PDF-");
      // Offsets count from the %PDF- header, so text placed before it, such as the prefix from
      // pdf_fixture, moves nothing in the tables.
      if (at != std::string::npos) header = out.size() + at;
    }
    const std::size_t base = header == std::string::npos ? 0 : header;
    int number = 0;
    int generation = 0;
    if (object_header(line, number, generation)) {
      // The offset is taken before the line is appended, so it points at the start of the obj
      // line. A later definition of the same number replaces the earlier one.
      section[number] = {out.size() - base, generation};
      max_object = std::max(max_object, number);
    }
    // The marker line is replaced by the table itself, and the marker's own newline is dropped
    // because the table ends in one.
    if (line == "@XREF@") {
      previous = last;
      last = static_cast<long long>(out.size() - base);
      std::string table = "xref\n";
      auto entry = [](std::size_t offset, int gen, char kind) {
        std::array<char, 32> buffer{};
        // Each entry is 20 bytes: ten digits of offset, five of generation, the kind, and a space
        // before the newline.
        std::snprintf(buffer.data(), buffer.size(), "%010zu %05d %c \n", offset, gen, kind);
        return std::string(buffer.data());
      };
      if (first_section) {
        // The first table covers every number from 0 to the largest seen. A number never defined
        // is written as a free entry of generation 1.
        table += "0 " + std::to_string(max_object + 1) + "\n" + entry(0, 65535, 'f');
        for (int n = 1; n <= max_object; ++n) {
          auto it = section.find(n);
          table += it == section.end() ? entry(0, 1, 'f') : entry(it->second.first, it->second.second, 'n');
        }
      } else {
        for (auto it = section.begin(); it != section.end();) {
          auto run_end = it;
          int count = 0;
          // Later tables list only new objects, one subsection per run of consecutive numbers. For
          // example, objects 4, 5 and 9 give a subsection "4 2" with two entries, then "9 1".
          while (run_end != section.end() && run_end->first == it->first + count) {
            ++run_end;
            ++count;
          }
          table += std::to_string(it->first) + " " + std::to_string(count) + "\n";
          for (; it != run_end; ++it) table += entry(it->second.first, it->second.second, 'n');
        }
      }
      out += table;
      section.clear();
      first_section = false;
      continue;
    }
    // Each marker takes the value known when its line is read, so @SIZE@ counts only objects
    // defined above it.
    replace_all(line, "@SIZE@", std::to_string(max_object + 1));
    replace_all(line, "@PREV@", std::to_string(previous));
    replace_all(line, "@STARTXREF@", std::to_string(last));
    out += line;
    // A last line with no newline is copied without one.
    if (has_eol) out += '\n';
  }
  return out;
}

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string_view as_text(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Bytes pdf_fixture(std::string_view name, std::string_view prefix) {
  const auto path = std::filesystem::path(TARVIX_SOURCE_DIR) / "tests" / "fixtures" / "pdf" /
                    (std::string(name) + ".pdf.in");
  const Bytes raw = read_file(path);
  // A file that is missing or empty reads as no bytes, and either case stops the test with an
  // exception.
  if (raw.empty()) throw std::runtime_error("missing fixture " + path.string());
  return to_bytes(fill_pdf_template(std::string(prefix) + std::string(as_text(raw))));
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CommandResult run_command(const std::string& command) {
  CommandResult result;
  // Standard error is merged into the output, so messages from both streams are captured.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    result.output.append(buffer.data(), got);
  }
  const int status = pclose(pipe);
  // A command killed by a signal, or one that does not exit normally in some other way, reports
  // -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Single quotes make a path with spaces a single word for the shell.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::optional<Bytes> qpdf_variant(const Bytes& input, const std::string& arguments) {
  TempDir dir;
  write_file(dir / "in.pdf", input);
  const auto result = run_command("qpdf " + arguments + " " + quoted(dir / "in.pdf") + " " +
                                  quoted(dir / "out.pdf"));
  // Only exit statuses 0 and 3 keep the output file. Any other status yields no value.
  if (result.status != 0 && result.status != 3) return std::nullopt;
  return read_file(dir / "out.pdf");
}

std::vector<DamagedPdf> repaired_variants(const Bytes& sound) {
  const std::string text(as_text(sound));
  // Takes the last startxref and locates the digits after it, skipping the white space in between,
  // so they can be rewritten.
  const std::size_t keyword = text.rfind("startxref");
  std::size_t digits = keyword + 9;
  while (digits < text.size() && std::isspace(static_cast<unsigned char>(text[digits]))) ++digits;
  std::size_t end = digits;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  if (keyword == std::string::npos || end == digits) throw std::runtime_error("no startxref to damage");
  const long startxref = std::stol(text.substr(digits, end - digits));
  const auto with_startxref = [&](const std::string& body, long value) {
    std::string out = body;
    // with_startxref rewrites those digits in a copy of the body. The shift moves their position
    // by whatever was inserted earlier, which is zero for the unchanged text.
    const std::size_t shift = out.size() - text.size();  // bytes inserted before the tail
    return out.replace(digits + shift, end - digits, std::to_string(value));
  };

  // Inserted after the header line, the bytes move every object off its offset in the table.
  const std::size_t line_end = text.find('\n') + 1;
  const std::string inserted = "% moved\n";
  std::string shifted = text;
  shifted.insert(line_end, inserted);
  // The inserted comment is 8 bytes, so a startxref of 1234 becomes 1242 and points at the moved
  // table, while every offset inside the table stays stale.
  shifted = with_startxref(shifted, startxref + static_cast<long>(inserted.size()));

  const std::size_t length_key = text.find("/Length ");
  std::size_t length_end = length_key + 8;
  while (length_end < text.size() && std::isdigit(static_cast<unsigned char>(text[length_end]))) ++length_end;
  std::string long_stream = text;
  // Only the first /Length in the text grows, by 40: /Length 5 becomes /Length 45.
  long_stream.replace(length_key + 8, length_end - length_key - 8,
                      std::to_string(std::stol(text.substr(length_key + 8, length_end - length_key - 8)) + 40));

  // The last variant cuts the text right before the startxref keyword, dropping the keyword and
  // everything after it.
  return {
      {"startxref pointing past its section", to_bytes(with_startxref(text, startxref + 7))},
      {"objects moved after their table was written", to_bytes(shifted)},
      {"a stream whose /Length runs past its data", to_bytes(long_stream)},
      {"no startxref at the end", to_bytes(text.substr(0, keyword))},
  };
}

bool qpdf_check_clean(const std::filesystem::path& path, std::string* report) {
  const auto result = run_command("qpdf --check " + quoted(path));
  if (report != nullptr) *report = result.output;
  // Clean means exit status 0, no WARNING anywhere in the output, and qpdf's line saying that no
  // errors were found.
  return result.status == 0 && result.output.find("WARNING") == std::string::npos &&
         result.output.find("No syntax or stream encoding errors found") != std::string::npos;
}

Pixel Raster::at_point(double x, double y) const {
  // Points outside the raster clamp to the nearest edge pixel. y counts up from the bottom, so y =
  // 0 on a 200-row raster reads row 199.
  const int column = std::clamp(static_cast<int>(x), 0, width - 1);
  const int row = std::clamp(height - 1 - static_cast<int>(y), 0, height - 1);
  // Each pixel is three bytes, red, green and blue, stored row after row from the top.
  const std::size_t at = (static_cast<std::size_t>(row) * width + column) * 3;
  return Pixel{rgb[at], rgb[at + 1], rgb[at + 2]};
}

// Binary PPM: "P6", width, height, maximum value, one blank, then RGB rows.
std::optional<Raster> read_ppm(const Bytes& ppm) {
  std::size_t at = 0;
  // A token is a run of non-white-space bytes; white space before it is skipped.
  auto next_token = [&]() {
    while (at < ppm.size() && std::isspace(ppm[at])) ++at;
    const std::size_t start = at;
    while (at < ppm.size() && !std::isspace(ppm[at])) ++at;
    return std::string(ppm.begin() + start, ppm.begin() + at);
  };
  if (next_token() != "P6") return std::nullopt;
  Raster raster;
  raster.width = std::stoi(next_token());
  raster.height = std::stoi(next_token());
  // Only a maximum value of 255 is accepted, so each sample is one byte.
  if (next_token() != "255") return std::nullopt;
  // Skips the single white-space byte that ends the header, so the pixel data starts right after
  // it.
  ++at;
  const std::size_t size = static_cast<std::size_t>(raster.width) * raster.height * 3;
  // Data shorter than width × height × 3 bytes is refused. Extra bytes after it are ignored.
  if (ppm.size() < at + size) return std::nullopt;
  raster.rgb.assign(ppm.begin() + at, ppm.begin() + at + size);
  return raster;
}

const char* renderer_name(Renderer renderer) { return renderer == Renderer::Poppler ? "poppler" : "mupdf"; }

std::optional<Raster> render_page(const std::filesystem::path& pdf, int page, Renderer renderer) {
  TempDir dir;
  const auto stem = dir / "page";
  const std::string number = std::to_string(page);
  // At 72 dots per inch one pixel is one PDF unit. pdftoppm with -singlefile writes the stem plus
  // .ppm, so both renderers leave dir/page.ppm.
  const auto result =
      renderer == Renderer::Poppler
          ? run_command("pdftoppm -r 72 -f " + number + " -l " + number + " -singlefile " + quoted(pdf) + " " +
                        quoted(stem))
          : run_command("mutool draw -q -r 72 -F ppm -o " + quoted(dir / "page.ppm") + " " + quoted(pdf) + " " + number);
  if (result.status != 0) return std::nullopt;
  return read_ppm(read_file(dir / "page.ppm"));
}

std::optional<Raster> render_page_with_mutool(const std::filesystem::path& pdf, int page) {
  return render_page(pdf, page, Renderer::Mupdf);
}

bool near_color(Pixel pixel, int r, int g, int b, int tolerance) {
  return std::abs(pixel.r - r) <= tolerance && std::abs(pixel.g - g) <= tolerance &&
         std::abs(pixel.b - b) <= tolerance;
}

std::string without_identifiers(std::string bytes) {
  // The hex digits of every /ID array become 0, so files that differ only in their identifiers
  // compare equal. Each new search starts one byte past the previous match.
  for (std::size_t ids = bytes.find("/ID [<"); ids != std::string::npos; ids = bytes.find("/ID [<", ids + 1)) {
    const std::size_t first_close = bytes.find('>', ids);
    const std::size_t second_close = first_close == std::string::npos ? first_close : bytes.find('>', first_close + 1);
    if (second_close == std::string::npos) break;
    // Starting at the opening < of the first string and stopping at the second >, the loop touches
    // only the two identifier strings.
    for (std::size_t at = ids + 5; at < second_close; ++at) {
      if (std::isxdigit(static_cast<unsigned char>(bytes[at]))) bytes[at] = '0';
    }
  }
  return bytes;
}

std::string page_boxes(const std::filesystem::path& pdf) {
  const CommandResult info = run_command("pdfinfo -box " + quoted(pdf));
  // On failure the result is a message carrying the tool's output, not empty text.
  if (info.status != 0) return "pdfinfo failed: " + info.output;
  std::string boxes;
  std::size_t start = 0;
  while (start < info.output.size()) {
    std::size_t end = info.output.find('\n', start);
    if (end == std::string::npos) end = info.output.size();
    const std::string_view line(info.output.data() + start, end - start);
    // Keeps only the lines that name a box or the page size and drops the rest of pdfinfo's
    // report.
    if (line.find("Box:") != std::string_view::npos || line.starts_with("Page size:")) {
      boxes.append(line).push_back('\n');
    }
    start = end + 1;
  }
  return boxes;
}

}  // namespace tarvix::testing
