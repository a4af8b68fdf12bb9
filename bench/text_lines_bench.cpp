// The text lines of every page of a long real document, as the line editor reads them, against
// poppler's `pdftotext -bbox-layout` finding the lines and their boxes in the same file.
#include <benchmark/benchmark.h>

#include "ratio_reporter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench_document.h"
#include "content/page_content.h"
#include "editor/editor_document.h"
#include "fonts/font_catalog.h"
#include "pdf/document.h"

namespace {

namespace fs = std::filesystem;
using tarvix::bench::ChildRun;

constexpr std::string_view kStepFlag = "--tarvix-bench-step";

fs::path g_document;
std::vector<std::uint8_t> g_bytes;
std::map<std::string, double> g_peak_mib;

const tarvix::fonts::FontCatalog* system_catalog() {
  static const std::optional<tarvix::fonts::FontCatalog> catalog = [] {
    auto made = tarvix::fonts::FontCatalog::from_system();
    return made ? std::optional(std::move(made).value()) : std::nullopt;
  }();
  return catalog ? &*catalog : nullptr;
}

struct LineCount {
  bool loaded = false;
  std::size_t lines = 0;
  std::size_t visible = 0;  // lines with something other than blanks
};

// What the editor does for a document it has not seen: load it over the bytes it keeps for the
// session, then every page's lines, each font object analysed once.
LineCount all_text_lines(std::span<const std::uint8_t> bytes, const tarvix::fonts::FontCatalog* catalog) {
  LineCount count;
  auto document = tarvix::pdf::Document::load_borrowed(bytes);
  if (!document) return count;
  count.loaded = true;
  tarvix::content::PageFontCache fonts(catalog);
  for (std::size_t page = 0; page < document->page_count(); ++page) {
    for (const tarvix::content::TextLine& line : tarvix::content::page_text_lines(*document, fonts, page)) {
      ++count.lines;
      if (line.text.find_first_not_of(' ') != std::string::npos) ++count.visible;
    }
  }
  return count;
}

// As the editor opens a document for a session: a private copy of the file, mapped.
int run_step(const fs::path& in) {
  const auto copy = tarvix::editor::copy_document(in);
  if (!copy) return 1;
  return all_text_lines(copy->bytes(), system_catalog()).loaded ? 0 : 1;
}

fs::path poppler_output() { return g_document.parent_path() / "text_lines_bench_poppler.html"; }

void measure_child(benchmark::State& state, const char* name, const std::vector<std::string>& argv) {
  tarvix::bench::measure_child(state, argv, g_peak_mib[name]);
}

// Both in their own process, from the file on disk to the lines in memory (ours) or written out.
void BM_TextLinesProcess(benchmark::State& state) {
  measure_child(state, "BM_TextLinesProcess",
                {tarvix::bench::self_executable(), std::string(kStepFlag), g_document.string()});
}
BENCHMARK(BM_TextLinesProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_PdftotextBboxLayoutProcess(benchmark::State& state) {
  measure_child(state, "BM_PdftotextBboxLayoutProcess",
                {"pdftotext", "-bbox-layout", g_document.string(), poppler_output().string()});
}
BENCHMARK(BM_PdftotextBboxLayoutProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// In this process, with the font catalog already built (the program builds it once).
void BM_TextLinesAllPages(benchmark::State& state) {
  std::size_t lines = 0;
  for (auto _ : state) {
    const LineCount count = all_text_lines(g_bytes, system_catalog());
    if (!count.loaded) {
      state.SkipWithError("the document does not load");
      return;
    }
    lines = count.lines;
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_TextLinesAllPages)->Unit(benchmark::kMillisecond);

// Pages read again once their fonts are known: what every later visit of a page costs.
void BM_TextLinesAllPagesWarmFonts(benchmark::State& state) {
  auto document = tarvix::pdf::Document::load_borrowed(g_bytes);
  if (!document) {
    state.SkipWithError("the document does not load");
    return;
  }
  tarvix::content::PageFontCache fonts(system_catalog());
  for (std::size_t page = 0; page < document->page_count(); ++page) {
    benchmark::DoNotOptimize(tarvix::content::page_text_lines(*document, fonts, page).size());
  }
  for (auto _ : state) {
    for (std::size_t page = 0; page < document->page_count(); ++page) {
      auto lines = tarvix::content::page_text_lines(*document, fonts, page);
      benchmark::DoNotOptimize(lines.data());
    }
  }
}
BENCHMARK(BM_TextLinesAllPagesWarmFonts)->Unit(benchmark::kMillisecond);

// What the first rewrite of a line adds when no page was read: the document-wide map of used
// codes (pages already read noted theirs), then the fonts of every page, whole.
void BM_FontEnvironment(benchmark::State& state) {
  auto document = tarvix::pdf::Document::load_borrowed(g_bytes);
  if (!document) {
    state.SkipWithError("the document does not load");
    return;
  }
  for (auto _ : state) {
    auto environment = tarvix::content::make_font_environment(*document, system_catalog());
    benchmark::DoNotOptimize(environment.used_code_map.size());
  }
}
BENCHMARK(BM_FontEnvironment)->Unit(benchmark::kMillisecond);

void BM_PageFontAnalyses(benchmark::State& state) {
  auto document = tarvix::pdf::Document::load_borrowed(g_bytes);
  if (!document) {
    state.SkipWithError("the document does not load");
    return;
  }
  const auto environment = tarvix::content::make_font_environment(*document, system_catalog());
  for (auto _ : state) {
    for (std::size_t page = 0; page < document->page_count(); ++page) {
      auto fonts = tarvix::content::analyse_page_fonts(*document, *document->page_ref(page), environment);
      benchmark::DoNotOptimize(fonts.size());
    }
  }
}
BENCHMARK(BM_PageFontAnalyses)->Unit(benchmark::kMillisecond);

class SummaryReporter : public tarvix::bench::RatioReporter {
 public:
  void print_summary() const {
    const LineCount ours = all_text_lines(g_bytes, system_catalog());
    std::printf("\ndocument: %s, %.1f MiB; lines found: ours %zu (%zu with visible text), pdftotext %zu\n",
                g_document.c_str(), static_cast<double>(g_bytes.size()) / (1 << 20), ours.lines, ours.visible,
                poppler_lines());
    ratio("time pdftotext -bbox-layout (process) / text lines (process)", "BM_PdftotextBboxLayoutProcess",
          "BM_TextLinesProcess");
    ratio("time pdftotext -bbox-layout (process) / text lines (in process)", "BM_PdftotextBboxLayoutProcess",
          "BM_TextLinesAllPages");
    ratio("time pdftotext -bbox-layout (process) / text lines, fonts known", "BM_PdftotextBboxLayoutProcess",
          "BM_TextLinesAllPagesWarmFonts");
    ratio("share of a first reading: lines with fonts known", "BM_TextLinesAllPagesWarmFonts", "BM_TextLinesAllPages");
    ratio("cold map of used codes / first reading (paid by a first rewrite)", "BM_FontEnvironment",
          "BM_TextLinesAllPages");
    ratio("whole fonts of every page, each page alone / first reading", "BM_PageFontAnalyses", "BM_TextLinesAllPages");
    const double mine = tarvix::bench::lookup(g_peak_mib, "BM_TextLinesProcess");
    const double theirs = tarvix::bench::lookup(g_peak_mib, "BM_PdftotextBboxLayoutProcess");
    std::printf("peak memory: text lines %.1f MiB, pdftotext %.1f MiB", mine, theirs);
    if (mine > 0 && theirs > 0) std::printf(", ratio text lines / pdftotext %.2f", mine / theirs);
    std::printf("\n");
    // The goals, both from the same run: time and peak memory of the two processes.
    const double time_ratio = time("BM_PdftotextBboxLayoutProcess") > 0
                                  ? time("BM_TextLinesProcess") / time("BM_PdftotextBboxLayoutProcess")
                                  : 0;
    std::printf("goal time   text lines / pdftotext %6.2f (goal <= 1.00): %s\n", time_ratio,
                time_ratio > 0 && time_ratio <= 1.0 ? "met" : "not met");
    const double memory_ratio = mine > 0 && theirs > 0 ? mine / theirs : 0;
    std::printf("goal memory text lines / pdftotext %6.2f (goal <= 3.00): %s\n", memory_ratio,
                memory_ratio > 0 && memory_ratio <= 3.0 ? "met" : "not met");
  }

 private:

  static std::size_t poppler_lines() {
    std::ifstream in(poppler_output());
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t count = 0;
    for (std::size_t at = html.find("<line"); at != std::string::npos; at = html.find("<line", at + 5)) ++count;
    return count;
  }

};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && argv[1] == kStepFlag) return run_step(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const auto document = tarvix::bench::long_document();
  if (!document) {
    std::fprintf(stderr, "text_lines_bench: could not make the bench document (needs chromium and qpdf)\n");
    return 1;
  }
  g_document = *document;
  g_bytes = tarvix::bench::read_bytes(g_document);
  if (system_catalog() == nullptr) std::fprintf(stderr, "text_lines_bench: no font catalog, widths only\n");
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}
