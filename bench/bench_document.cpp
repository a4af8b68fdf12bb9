/*
 * Builds the benchmark PDFs and runs timed child processes. Four PNG figures and an HTML page are
 * generated with fixed seeds, printed to PDF by headless Chromium, and then cut or repeated by
 * qpdf. Both public document makers go through printed_document, and each output is written under
 * a .part name and renamed only on success, so finding the final name means the file is complete.
 * Every external step, and every measured child, goes through run_child, which starts the command
 * through /usr/bin/time when that exists, to get the child's own peak memory.
 */
#include "bench_document.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string_view>

#include "pdf/document.h"

namespace tarvix::bench {

namespace {

namespace fs = std::filesystem;

// These sizes, with the fixed seeds below, make the generated HTML, figures and printed PDF the
// same on every run.
constexpr int kSections = 110;  // about a hundred printed pages
constexpr int kFigures = 4;
constexpr int kFigureWidth = 480;
constexpr int kFigureHeight = 300;

fs::path data_folder() { return fs::path(TARVIX_BINARY_DIR) / "bench-data"; }

// Writes the most significant byte first, as PNG lengths and sizes are stored: 300 gives the bytes
// 00 00 01 2C.
void append_be32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Table-driven CRC-32 as PNG chunks carry it; the table is built once, on the first call.
std::uint32_t crc32(std::string_view data) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// The length field counts only the data, while the CRC covers the type and the data together, so a
// chunk is 12 bytes longer than its data; IEND, with empty data, is exactly 12 bytes.
void append_chunk(std::string& png, std::string_view type, std::string_view data) {
  append_be32(png, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body += data;
  png += body;
  append_be32(png, crc32(body));
}

// An RGB picture with gradients and grain, so that it compresses like a photograph rather than
// like a flat drawing; the seed makes each figure different.
std::optional<std::string> figure_png(unsigned seed) {
  // A fixed seed makes each figure the same from run to run.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> grain(-24, 24);
  std::string raw;
  // Each row is one filter byte followed by three bytes per pixel: 300 × (1 + 1440) = 432,300
  // bytes in all.
  raw.reserve(static_cast<std::size_t>(kFigureHeight) * (1 + 3 * kFigureWidth));
  for (int y = 0; y < kFigureHeight; ++y) {
    raw += '\0';  // no row filter
    for (int x = 0; x < kFigureWidth; ++x) {
      // Red follows x, green follows y, and blue wraps with the seed. At x=240, y=150 with seed 1
      // this gives 127, 127 and (390 + 40) % 256 = 174, before the grain moves each value by up to
      // 24 and the clamp keeps it within 0..255.
      const int base[3] = {x * 255 / kFigureWidth, y * 255 / kFigureHeight,
                           static_cast<int>((x + y + 40 * seed) % 256)};
      for (int channel : base) raw += static_cast<char>(std::clamp(channel + grain(random), 0, 255));
    }
  }
  auto compressed = pdf::flate_compress(raw);  // PNG data is a zlib stream, as /FlateDecode's is
  if (!compressed) return std::nullopt;
  std::string header;
  append_be32(header, kFigureWidth);
  append_be32(header, kFigureHeight);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter set, no interlace
  // The eight-byte PNG signature, followed by the chunks in the order the format requires: IHDR,
  // then IDAT, then IEND.
  std::string png("\x89PNG\r\n\x1a\n", 8);
  append_chunk(png, "IHDR", header);
  append_chunk(png, "IDAT", *compressed);
  append_chunk(png, "IEND", "");
  return png;
}

void write_html(const fs::path& html) {
  static const char* const kWords[] = {
      "lecture", "document", "page",  "lecteur",     "signet",     "marque", "texte", "ligne",  "copie", "fichier",
      "lorem",   "ipsum",    "dolor", "sit",         "amet",       "consectetur", "adipiscing", "elit", "sed", "tempor",
      "zoom",    "onglet",   "impression", "recherche", "caviardage", "annotation", "police", "été", "où", "naïve",
  };
  // A fixed seed, so the HTML, and with it the printed PDF, is the same from one run to the next.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::uniform_real_distribution<double> amount(0, 100000);
  std::ofstream out(html);
  out << "<!doctype html><html><head><meta charset=\"utf-8\"><style>"
         "body{font-family:serif;font-size:11pt} table{border-collapse:collapse;margin:8px 0}"
         "td,th{border:1px solid #444;padding:2px 6px;font-family:sans-serif;font-size:9pt}"
         "img{display:block;margin:8px auto}</style></head><body><h1>Tarvix</h1>";
  // Each section holds four 70-word paragraphs, the first in bold, then an eight-row table and,
  // every third section, a figure.
  for (int section = 0; section < kSections; ++section) {
    out << "<h2>Section " << section + 1 << "</h2>";
    for (int paragraph = 0; paragraph < 4; ++paragraph) {
      out << (paragraph == 0 ? "<p><b>" : "<p>");
      for (int word = 0; word < 70; ++word) out << kWords[pick(random)] << ' ';
      out << (paragraph == 0 ? "</b></p>" : "</p>");
    }
    out << "<table><tr><th>Article</th><th>Quantité</th><th>Prix</th><th>Total</th><th>Note</th></tr>";
    for (int row = 0; row < 8; ++row) {
      // Prices run from 0 to 1000, and the total is the price times the quantity column (row + 2).
      const double price = amount(random) / 100;
      out << "<tr><td>" << kWords[pick(random)] << ' ' << row + 1 << "</td><td>" << row + 2 << "</td><td>"
          << price << "</td><td>" << price * (row + 2) << "</td><td><i>" << kWords[pick(random)] << "</i></td></tr>";
    }
    out << "</table>";
    // Sections 0, 3, …, 108 get a figure, 37 in all, and section / 3 % 4 cycles through the four
    // files: section 9 uses figure 3 and section 12 uses figure 0. The relative src finds them
    // because they are written in the same folder as the HTML.
    if (section % 3 == 0) {
      out << "<img src=\"long_bench_figure_" << section / 3 % kFigures << ".png\" width=\"" << kFigureWidth
          << "\" height=\"" << kFigureHeight << "\">";
    }
  }
  out << "</body></html>";
}

bool run_step(const std::vector<std::string>& argv) {
  std::string shown;
  for (const std::string& arg : argv) shown += arg + ' ';
  std::fprintf(stderr, "bench document: %s\n", shown.c_str());
  // Goes through run_child, so the step's output is discarded and only its exit status counts.
  const ChildRun run = run_child(argv);
  // qpdf's exit status 3 means it succeeded with warnings.
  return run.started && (run.exit_status == 0 || (argv[0] == "qpdf" && run.exit_status == 3));
}

std::optional<int> page_count(const fs::path& pdf) {
  // The first integer qpdf prints is taken as the count. If qpdf cannot run, or prints nothing
  // readable, the count is absent.
  const std::string command = "qpdf --show-npages '" + pdf.string() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  int pages = 0;
  const bool read = std::fscanf(pipe, "%d", &pages) == 1;
  pclose(pipe);
  // A missing, zero or negative count is reported as absent.
  if (!read || pages <= 0) return std::nullopt;
  return pages;
}

std::optional<fs::path> printed_document() {
  const fs::path printed = data_folder() / "long_bench_printed.pdf";
  // Reuses the printed file whenever it exists. The figures and the HTML are rewritten only when
  // it has to be printed again.
  if (fs::exists(printed)) return printed;
  fs::create_directories(data_folder());
  for (int figure = 0; figure < kFigures; ++figure) {
    const auto png = figure_png(static_cast<unsigned>(figure + 1));
    if (!png) return std::nullopt;
    std::ofstream(data_folder() / ("long_bench_figure_" + std::to_string(figure) + ".png"), std::ios::binary)
        << *png;
  }
  const fs::path html = data_folder() / "long_bench.html";
  write_html(html);
  const fs::path partial = data_folder() / "long_bench_printed.part.pdf";
  if (!run_step({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
                 "--print-to-pdf=" + partial.string(), "file://" + html.string()}) ||
      !fs::exists(partial)) {
    std::fprintf(stderr, "bench document: chromium could not print %s\n", html.c_str());
    return std::nullopt;
  }
  // Renamed only after Chromium succeeded and produced a file, so an interrupted print leaves just
  // the .part name, which is never taken for a finished file.
  fs::rename(partial, printed);
  return printed;
}

}  // namespace

std::optional<fs::path> long_document() {
  const fs::path big = data_folder() / "long_bench_1000.pdf";
  // A 1,000-page file left by an earlier run is reused as it is.
  if (fs::exists(big)) return big;
  const auto printed = printed_document();
  if (!printed) return std::nullopt;
  const auto pages = page_count(*printed);
  if (!pages) return std::nullopt;
  // The printed pages repeated, the last copy cut short to land on exactly 1,000. qpdf shares the
  // objects of a file named twice; under a name of its own each copy gets its own pages, streams
  // and images, as a long document really has.
  std::vector<std::string> argv{"qpdf", "--empty", "--pages"};
  // Example with 95 printed pages: copies start at 0, 95, …, 950, eleven in all. The first ten
  // take pages 1-95 and the last takes 1-50, giving 10 × 95 + 50 = 1,000.
  for (int copied = 0; copied < kDocumentPages; copied += *pages) {
    const fs::path copy = data_folder() / ("long_bench_copy_" + std::to_string(copied / *pages) + ".pdf");
    std::error_code ignored;
    // Any old link is removed first, since creating a symlink fails when the name already exists.
    // The relative target resolves inside the same folder.
    fs::remove(copy, ignored);
    fs::create_symlink(printed->filename(), copy);
    argv.push_back(copy.string());
    const int take = std::min(*pages, kDocumentPages - copied);
    argv.push_back("1-" + std::to_string(take));
  }
  const fs::path partial = data_folder() / "long_bench_1000.part.pdf";
  argv.insert(argv.end(), {"--", partial.string()});
  // The page count is checked on the result as well as the exit status, since status 3 from qpdf
  // is accepted; a count that cannot be read also fails the check.
  if (!run_step(argv) || page_count(partial) != kDocumentPages) {
    std::fprintf(stderr, "bench document: qpdf could not make %d pages\n", kDocumentPages);
    return std::nullopt;
  }
  fs::rename(partial, big);
  return big;
}

std::optional<fs::path> one_page_document() {
  const fs::path one = data_folder() / "long_bench_1.pdf";
  if (fs::exists(one)) return one;
  const auto printed = printed_document();
  if (!printed) return std::nullopt;
  const fs::path partial = data_folder() / "long_bench_1.part.pdf";
  // Takes only page 1 of the printed document.
  if (!run_step({"qpdf", "--empty", "--pages", printed->string(), "1", "--", partial.string()})) return std::nullopt;
  fs::rename(partial, one);
  return one;
}

// One sized read, as the program reads a document.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  // Opening at the end makes tellg give the size, so the buffer is allocated once and filled in a
  // single read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open or a short read gives an empty vector, the same result as an empty file.
  if (!in) return {};
  return bytes;
}

bool write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Reports the stream's state after the flush, so any failed write or flush shows as false.
  return static_cast<bool>(out.flush());
}

// The peak memory comes from GNU time, not from our own wait: a child started from this process
// starts with its memory, and the kernel carries that high-water mark across exec, so wait4 would
// report at least our own size. time is small, and its child starts from its size.
ChildRun run_child(const std::vector<std::string>& argv) {
  ChildRun run;
  // The report file is named after this process's id, and it is removed after it is read.
  const fs::path report = fs::temp_directory_path() / ("tarvix-bench-peak-" + std::to_string(getpid()));
  std::vector<std::string> timed{"/usr/bin/time", "-f", "%M", "-o", report.string()};
  const bool have_time = access("/usr/bin/time", X_OK) == 0;
  if (have_time) timed.insert(timed.end(), argv.begin(), argv.end());
  const std::vector<std::string>& command = have_time ? timed : argv;
  std::vector<char*> args;
  for (const std::string& arg : command) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // Started without a fork: copying this process's page tables (it holds the whole document) took
  // milliseconds that belong to no measured job, and were counted in every one.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The open comes before the dup so that stderr is duplicated from a stdout that already points
  // to /dev/null. The report is still readable because time writes it to its own -o file.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // If the spawn or the wait fails, started stays false and the other fields keep their defaults.
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  // Wall time runs from just before the spawn to the end of the wait, so when time is present its
  // own start-up is included.
  run.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  run.started = true;
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  double peak_kib = static_cast<double>(usage.ru_maxrss);  // an upper bound, see above
  if (have_time) {
    // time writes "Command exited with non-zero status N" before the figure when the command fails.
    std::ifstream in(report);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
      if (!line.empty()) last = line;
    }
    // Only a last non-empty line made of digits alone is taken. "Command exited with non-zero
    // status 3" followed by "51234" gives 51234 KiB, which is about 50.03 MiB.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string::npos) peak_kib = std::stod(last);
    std::error_code ignored;
    fs::remove(report, ignored);
  }
  run.peak_rss_mib = peak_kib / 1024.0;
  return run;
}

// Read from /proc, so this works only on Linux.
std::string self_executable() { return fs::read_symlink("/proc/self/exe").string(); }

void measure_child(benchmark::State& state, const std::vector<std::string>& argv, double& peak_mib,
                   std::initializer_list<int> accepted) {
  double peak = 0;
  // The recorded time reaches the results only if the benchmark is registered with UseManualTime.
  for (auto _ : state) {
    const ChildRun run = run_child(argv);
    // On the first failure the benchmark stops and peak_mib is left unchanged.
    if (!run.started || std::find(accepted.begin(), accepted.end(), run.exit_status) == accepted.end()) {
      state.SkipWithError("the child process failed");
      return;
    }
    state.SetIterationTime(run.wall_ms / 1000.0);
    peak = std::max(peak, run.peak_rss_mib);
  }
  state.counters["peak_MiB"] = peak;
  peak_mib = peak;
}

}  // namespace tarvix::bench
