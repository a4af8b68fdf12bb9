// Redacting a large document through an appended revision, measured against a full rewrite
// of the same document by the PDF library's own writer.
#define POINTERHOLDER_TRANSITION 4

#include <benchmark/benchmark.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cover/redaction.h"
#include "pdf/document.h"
#include "pdf/pdf_fixtures.h"

namespace {

using tarvix::testing::Bytes;

constexpr int kPages = 1000;
constexpr int kShapes = 100;

// A 1,000-page document: the two-page fixture repeated by qpdf, made once per run.
const Bytes& big_document() {
  static const Bytes bytes = [] {
    tarvix::testing::TempDir dir;
    tarvix::testing::write_file(dir / "small.pdf", tarvix::testing::pdf_fixture("simple"));
    std::string command = "qpdf --empty --pages";
    for (int i = 0; i < kPages / 2; ++i) command += " " + tarvix::testing::quoted(dir / "small.pdf");
    command += " -- " + tarvix::testing::quoted(dir / "big.pdf");
    const auto result = tarvix::testing::run_command(command);
    if (result.status != 0 && result.status != 3) {
      std::fprintf(stderr, "qpdf failed: %s\n", result.output.c_str());
      return Bytes{};
    }
    return tarvix::testing::read_file(dir / "big.pdf");
  }();
  return bytes;
}

std::vector<tarvix::cover::Shape> hundred_shapes() {
  std::vector<tarvix::cover::Shape> shapes;
  const tarvix::cover::ShapeKind kinds[] = {
      tarvix::cover::ShapeKind::Rectangle, tarvix::cover::ShapeKind::Rounded,
      tarvix::cover::ShapeKind::Ellipse, tarvix::cover::ShapeKind::Freehand};
  for (int i = 0; i < kShapes; ++i) {
    const double x = 10 + (i % 5) * 50;
    tarvix::cover::Shape shape{static_cast<std::uint32_t>((i * 37) % kPages), x, 20, x + 40, 60,
                               kinds[i % 4], "#202020", std::nullopt};
    if (shape.kind == tarvix::cover::ShapeKind::Freehand) {
      shape.points = std::vector<double>{x, 20, x + 40, 20, x + 20, 60};
    }
    shapes.push_back(shape);
  }
  return shapes;
}

void BM_RedactHundredShapesIncrementally(benchmark::State& state) {
  const Bytes& bytes = big_document();
  if (bytes.empty()) {
    state.SkipWithError("no document");
    return;
  }
  const auto shapes = hundred_shapes();
  for (auto _ : state) {
    auto copy = tarvix::cover::draw_redaction_shapes(bytes, shapes);
    if (!copy.ok()) {
      state.SkipWithError(tarvix::cover::display_text(copy.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(copy->data());
  }
  state.counters["pages"] = kPages;
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_RedactHundredShapesIncrementally)->Unit(benchmark::kMillisecond);

// The share of the redaction spent reading the document (it is read again to check the copy).
void BM_LoadDocument(benchmark::State& state) {
  const Bytes& bytes = big_document();
  for (auto _ : state) {
    auto document = tarvix::pdf::Document::load(bytes);
    benchmark::DoNotOptimize(document.ok());
  }
}
BENCHMARK(BM_LoadDocument)->Unit(benchmark::kMillisecond);

void BM_FullRewriteByLibraryWriter(benchmark::State& state) {
  const Bytes& bytes = big_document();
  if (bytes.empty()) {
    state.SkipWithError("no document");
    return;
  }
  for (auto _ : state) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("big", reinterpret_cast<const char*>(bytes.data()), bytes.size());
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    benchmark::DoNotOptimize(buffer->getBuffer());
  }
}
BENCHMARK(BM_FullRewriteByLibraryWriter)->Unit(benchmark::kMillisecond);

// Prints how many times faster the appended revision is than the full rewrite.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ours = times_.find("BM_RedactHundredShapesIncrementally");
    const auto full = times_.find("BM_FullRewriteByLibraryWriter");
    if (ours != times_.end() && full != times_.end() && ours->second > 0) {
      std::printf("full rewrite / incremental redaction: %.2f\n", full->second / ours->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
