// Speed of the content tokenizer against qpdf's content-stream parser on a long real document.
// The document is printed once from generated text by headless Chromium, its streams are
// decompressed by the qpdf tool, and it is kept in the build folder for later runs.

#include <benchmark/benchmark.h>

#include "ratio_reporter.h"
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "content/content_operation.h"

namespace {

namespace fs = std::filesystem;
namespace content = tarvix::content;

// 3,000 paragraphs of 60 words each, enough text to print into a long document.
constexpr int kParagraphs = 3000;

// Holds one document in two forms: qpdf's handles for its own parser and the decoded bytes for
// ours, so that both parsers work on the same content.
struct BenchDocument {
  std::unique_ptr<QPDF> pdf;
  std::vector<QPDFObjectHandle> page_contents;  // each page's /Contents, for qpdf
  std::vector<std::string> page_bytes;          // the same content as bytes, for our reader
  std::size_t total_bytes = 0;
};

// Filled once by load_document in main, before any benchmark runs, and only read afterwards.
BenchDocument g_document;

void write_text_page(const fs::path& html) {
  static const char* const kWords[] = {
      "lecture", "document", "page", "reader", "signet", "marque", "texte", "ligne", "copie", "fichier",
      "lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed", "tempor",
  };
  // A fixed seed keeps the text, and with it the cached PDF, the same from run to run.
  std::mt19937 random(42);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::ofstream out(html);
  out << "<!doctype html><html><body style=\"font-family:serif\"><h1>Tarvix</h1>";
  for (int paragraph = 0; paragraph < kParagraphs; ++paragraph) {
    // Every seventh paragraph (0, 7, 14, …) is bold, so that the content also switches fonts.
    out << (paragraph % 7 == 0 ? "<p><b>" : "<p>");
    for (int word = 0; word < 60; ++word) out << kWords[pick(random)] << ' ';
    out << (paragraph % 7 == 0 ? "</b></p>" : "</p>");
  }
  out << "</body></html>";
}

bool run(const std::string& command) {
  std::fprintf(stderr, "content_bench: %s\n", command.c_str());
  // Only an exit status of 0 counts as success, and the command's output is shown on the terminal.
  return std::system(command.c_str()) == 0;
}

// Made once; later runs reuse the file.
bool make_document(const fs::path& pdf) {
  if (fs::exists(pdf)) return true;
  fs::create_directories(pdf.parent_path());
  const fs::path html = pdf.parent_path() / "content_bench.html";
  const fs::path printed = pdf.parent_path() / "content_bench_printed.pdf";
  write_text_page(html);
  // Chromium's output is first rewritten by qpdf with streams uncompressed and object streams
  // disabled, so the cached file holds plain content streams. The HTML and the printed copy are
  // left beside it.
  return run("chromium --headless --no-sandbox --disable-gpu --no-pdf-header-footer --print-to-pdf='" +
             printed.string() + "' 'file://" + html.string() + "' >/dev/null 2>&1") &&
         run("qpdf --stream-data=uncompress --object-streams=disable '" + printed.string() + "' '" +
             pdf.string() + "'");
}

bool load_document() {
  const fs::path pdf = fs::path(TARVIX_BINARY_DIR) / "bench-data" / "content_bench.pdf";
  if (!make_document(pdf)) return false;
  try {
    g_document.pdf = std::make_unique<QPDF>();
    g_document.pdf->processFile(pdf.c_str());
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*g_document.pdf).getAllPages()) {
      // /Contents can be a single stream or an array of streams, and both are handled the same way
      // below.
      QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
      std::vector<QPDFObjectHandle> parts = contents.isArray() ? contents.getArrayAsVector()
                                                               : std::vector<QPDFObjectHandle>{contents};
      std::string bytes;
      for (QPDFObjectHandle& part : parts) {
        if (!part.isStream()) continue;
        const std::shared_ptr<Buffer> data = part.getStreamData(qpdf_dl_all);
        bytes.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        // The newline keeps the last token of one part from running into the first token of the
        // next. total_bytes counts these added newlines too.
        bytes += '\n';
      }
      g_document.total_bytes += bytes.size();
      g_document.page_bytes.push_back(std::move(bytes));
      g_document.page_contents.push_back(contents);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "content_bench: %s\n", error.what());
    return false;
  }
  std::fprintf(stderr, "content_bench: %zu pages, %zu content bytes\n", g_document.page_bytes.size(),
               g_document.total_bytes);
  // A document that loaded without any pages still counts as a failure.
  return !g_document.page_bytes.empty();
}

void BM_TarvixParseOperations(benchmark::State& state) {
  std::size_t operations = 0;
  for (auto _ : state) {
    for (const std::string& page : g_document.page_bytes) {
      const std::vector<content::ContentOperation> parsed = content::parse_content_operations(page);
      // The count grows across all iterations and is divided by the iteration count below, so the
      // counter shows the operations in one pass over the document.
      operations += parsed.size();
      benchmark::DoNotOptimize(parsed.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_document.total_bytes));
  state.counters["operations"] = static_cast<double>(operations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TarvixParseOperations)->Unit(benchmark::kMillisecond);

void BM_TarvixTokens(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t tokens = 0;
    for (const std::string& page : g_document.page_bytes) {
      std::size_t position = 0;
      // Each read starts where the previous token ended, and the loop stops when no token is left.
      while (auto read = content::next_content_token(page, position)) {
        position = read->end;
        ++tokens;
      }
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_document.total_bytes));
}
BENCHMARK(BM_TarvixTokens)->Unit(benchmark::kMillisecond);

// Does nothing with each object, so the timing covers qpdf's parsing alone.
class IgnoreObjects : public QPDFObjectHandle::ParserCallbacks {
 public:
  void handleObject(QPDFObjectHandle object) override { benchmark::DoNotOptimize(object); }
  void handleEOF() override {}
};

void BM_QpdfParseContentStream(benchmark::State& state) {
  IgnoreObjects callbacks;
  for (auto _ : state) {
    for (QPDFObjectHandle& contents : g_document.page_contents) {
      // Parses the same /Contents object the page holds, whether stream or array, so both parsers
      // read the same content.
      QPDFObjectHandle::parseContentStream(contents, &callbacks);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_document.total_bytes));
}
BENCHMARK(BM_QpdfParseContentStream)->Unit(benchmark::kMillisecond);

// Prints the usual table, then how many times faster our reader is than qpdf's.
class SummaryReporter : public tarvix::bench::RatioReporter {
 public:
  void print_ratio() const {
    ratio("qpdf parseContentStream / Tarvix parse_content_operations time ratio:", "BM_QpdfParseContentStream",
          "BM_TarvixParseOperations");
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!load_document()) {
    std::fprintf(stderr, "content_bench: could not make the bench document (needs chromium and qpdf)\n");
    return 1;
  }
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Printed after RunSpecifiedBenchmarks, since the times are collected while the runs are
  // reported.
  reporter.print_ratio();
  benchmark::Shutdown();
  return 0;
}
