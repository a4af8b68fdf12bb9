// Redacting 100 shapes on a long real document through an appended revision, against rewriting the
// whole file with the qpdf command and with the PDF library's writer in-process, time and peak memory.
#define POINTERHOLDER_TRANSITION 4

#include <benchmark/benchmark.h>
#include <fcntl.h>

#include "ratio_reporter.h"
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench_document.h"
#include "bench_shapes.h"
#include "cover/redaction.h"
#include "editor/editor_document.h"
#include "base/file_io.h"
#include "pdf/document.h"

namespace {

namespace fs = std::filesystem;
using tarvix::bench::ChildRun;
using tarvix::bench::kDocumentPages;

using tarvix::bench::hundred_shapes;
using tarvix::bench::kShapes;
// Compilation fails unless the page count the shapes were made for equals the bench document's
// page count, so the two cannot drift apart unnoticed.
static_assert(tarvix::bench::kShapePages == kDocumentPages);
// step() puts this flag first in the child's arguments, and main runs one step instead of the
// benchmarks only when it sees exactly this flag among five arguments.
constexpr std::string_view kStepFlag = "--tarvix-bench-step";

// Set once in main before any benchmark runs; every benchmark reads these and none of them change
// them.
fs::path g_document;
std::vector<std::uint8_t> g_bytes;
// Filled through measure_child, whose g_peak_mib[name] creates the entry at zero on first use and
// hands it on by reference.
std::map<std::string, double> g_peak_mib;  // by benchmark name, the largest child high-water mark

// One measured job in a fresh process, so that its peak memory is its own.
int run_step(std::string_view step, const fs::path& in, const fs::path& out) {
  // An exception from the QPDF library or from a step prints its message and falls through to the
  // final return 1.
  try {
    if (step == "redact-buffered") {
      // The job as it was: the document read into memory, the copy written from there.
      auto read = tarvix::editor::read_document(in);
      if (!read) return 1;
      auto revision = tarvix::cover::redaction_revision(read.value(), hundred_shapes());
      if (!revision) {
        std::fprintf(stderr, "%s\n", tarvix::cover::display_text(revision.error()).c_str());
        return 1;
      }
      // O_TRUNC matters because output_path gives the same file on every run, and a longer copy
      // from an earlier run would otherwise leave its tail behind.
      tarvix::FileDescriptor copy(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      if (!copy.valid()) return 1;
      // The step succeeds only when the write returns 0 and the close succeeds, so a failure that
      // is reported only at close still fails the step.
      return tarvix::cover::write_redacted_copy(read.value(), *revision, copy.get()) == 0 &&
                     copy.close()
                 ? 0
                 : 1;
    }
    if (step == "redact-in-memory") {
      // The whole file is read into a byte vector, and draw_redaction_shapes returns the new
      // file's bytes, which are then written out whole.
      const auto bytes = tarvix::bench::read_bytes(in);
      auto copy = tarvix::cover::draw_redaction_shapes(bytes, hundred_shapes());
      if (!copy) return 1;
      return tarvix::bench::write_bytes(out, *copy) ? 0 : 1;
    }
    if (step == "qpdf-writer") {
      QPDF pdf;
      pdf.setSuppressWarnings(true);
      // processFile and write report errors by throwing, which the catch below turns into exit
      // status 1.
      pdf.processFile(in.c_str());
      QPDFWriter writer(pdf, out.c_str());
      writer.write();
      return 0;
    }
    if (step == "read") {
      // An empty read counts as a failure, so a file that yields nothing cannot pass as the
      // fastest read.
      return tarvix::bench::read_bytes(in).empty() ? 1 : 0;
    }
    if (step == "load") {
      const auto bytes = tarvix::bench::read_bytes(in);
      return tarvix::pdf::Document::load(bytes).ok() ? 0 : 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
  }
  // Reached after an exception or when the step name matches none of the above.
  return 1;
}

fs::path output_path(std::string_view name) {
  return g_document.parent_path() / ("pdf_bench_" + std::string(name) + ".pdf");
}

void measure_child(benchmark::State& state, const char* name, const std::vector<std::string>& argv) {
  tarvix::bench::measure_child(state, argv, g_peak_mib[name], {0, 3});
}

// --- whole jobs, each in its own process: read the file, do the work, write the copy ----------

// This program again, running one step on the document.
std::vector<std::string> step(std::string_view name) {
  // The child is this same program with five arguments: the flag, the step name, the input and the
  // output. That is the exact shape main tests for.
  return {tarvix::bench::self_executable(), std::string(kStepFlag), std::string(name), g_document.string(),
          output_path(name).string()};
}

// The job as a program of its own (bench/redact_process.cpp), linked with only what it needs.
std::vector<std::string> redact_process() {
  // Only the input and output paths are passed, and the copy goes to the same "redact" path that
  // check_redacted_copy inspects.
  return {TARVIX_REDACT_PROCESS, g_document.string(), output_path("redact").string()};
}

void BM_RedactProcess(benchmark::State& state) { measure_child(state, "BM_RedactProcess", redact_process()); }
// Each iteration starts a process, so measure_child reports the time (manual time) and the count
// is fixed at 10. Manual time adds a "/manual_time" suffix to the name, which lookup matches by
// prefix.
BENCHMARK(BM_RedactProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_RedactBufferedProcess(benchmark::State& state) {
  measure_child(state, "BM_RedactBufferedProcess", step("redact-buffered"));
}
BENCHMARK(BM_RedactBufferedProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_QpdfCommandProcess(benchmark::State& state) {
  // The command-line tool reads the whole file and writes a full rewrite, the peer that the
  // summary's first ratio compares against.
  measure_child(state, "BM_QpdfCommandProcess", {"qpdf", g_document.string(), output_path("qpdf").string()});
}
BENCHMARK(BM_QpdfCommandProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_QpdfWriterProcess(benchmark::State& state) {
  measure_child(state, "BM_QpdfWriterProcess", step("qpdf-writer"));
}
BENCHMARK(BM_QpdfWriterProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_LoadProcess(benchmark::State& state) { measure_child(state, "BM_LoadProcess", step("load")); }
BENCHMARK(BM_LoadProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The floors of any whole-file job on this machine: reading the file into memory, copying it.
void BM_ReadOnlyProcess(benchmark::State& state) { measure_child(state, "BM_ReadOnlyProcess", step("read")); }
BENCHMARK(BM_ReadOnlyProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_CopyFileProcess(benchmark::State& state) {
  // The plain file copy sets a floor: no whole-file job can write its copy faster than this.
  measure_child(state, "BM_CopyFileProcess", {"cp", g_document.string(), output_path("cp").string()});
}
BENCHMARK(BM_CopyFileProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// --- in-process, bytes to bytes -----------------------------------------------------------------

void BM_RedactHundredShapesIncrementally(benchmark::State& state) {
  // Built once, outside the loop, so only the redaction itself is timed.
  const auto shapes = hundred_shapes();
  for (auto _ : state) {
    auto copy = tarvix::cover::draw_redaction_shapes(g_bytes, shapes);
    if (!copy.ok()) {
      // Marks the run as errored and leaves it; RatioReporter skips errored runs, so no ratio is
      // printed from a failed redaction.
      state.SkipWithError(tarvix::cover::display_text(copy.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(copy->data());
  }
  state.counters["pages"] = kDocumentPages;
  // File size in MiB: a 20,971,520-byte file shows 20.0.
  state.counters["MiB"] = static_cast<double>(g_bytes.size()) / (1 << 20);
}
BENCHMARK(BM_RedactHundredShapesIncrementally)->Unit(benchmark::kMillisecond);

void BM_QpdfWriterFullRewrite(benchmark::State& state) {
  for (auto _ : state) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    // The bytes are parsed from memory, with "big" as the name the library uses for this input.
    pdf.processMemoryFile("big", reinterpret_cast<const char*>(g_bytes.data()), g_bytes.size());
    QPDFWriter writer(pdf);
    // The output goes to a memory buffer rather than a file, so this matches the in-memory
    // redaction.
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    benchmark::DoNotOptimize(buffer->getBuffer());
  }
}
BENCHMARK(BM_QpdfWriterFullRewrite)->Unit(benchmark::kMillisecond);

// The parts of the redaction: the first load lists the pages, the check of the copy does not.
void BM_LoadDocumentWithPages(benchmark::State& state) {
  for (auto _ : state) {
    auto document = tarvix::pdf::Document::load(g_bytes);
    benchmark::DoNotOptimize(document.ok());
  }
}
BENCHMARK(BM_LoadDocumentWithPages)->Unit(benchmark::kMillisecond);

void BM_LoadDocumentStructureOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto document = tarvix::pdf::Document::load(g_bytes, tarvix::pdf::LoadScope::StructureOnly);
    benchmark::DoNotOptimize(document.ok());
  }
}
BENCHMARK(BM_LoadDocumentStructureOnly)->Unit(benchmark::kMillisecond);

// Whether the file needs repairs: from the cross-reference entries, against reading every object.
void BM_RepairCheckFromEntries(benchmark::State& state) {
  for (auto _ : state) {
    // A structure-only load is repeated in each iteration of both repair checks, so their ratio
    // compares the two checks on top of the same load.
    auto document = tarvix::pdf::Document::load_borrowed(g_bytes, tarvix::pdf::LoadScope::StructureOnly);
    if (!document) {
      state.SkipWithError("the document does not load");
      return;
    }
    auto repaired = document->needed_repairs();
    // An error, or an answer that repairs are needed, ends the run as errored; the file has to
    // read as sound for either timing to count.
    if (!repaired || *repaired) {
      state.SkipWithError("the document reads as repaired");
      return;
    }
  }
}
BENCHMARK(BM_RepairCheckFromEntries)->Unit(benchmark::kMillisecond);

void BM_RepairCheckReadingEveryObject(benchmark::State& state) {
  for (auto _ : state) {
    auto document = tarvix::pdf::Document::load_borrowed(g_bytes, tarvix::pdf::LoadScope::StructureOnly);
    if (!document) {
      state.SkipWithError("the document does not load");
      return;
    }
    auto repaired = document->needed_repairs_reading_every_object();
    if (!repaired || *repaired) {
      state.SkipWithError("the document reads as repaired");
      return;
    }
  }
}
BENCHMARK(BM_RepairCheckReadingEveryObject)->Unit(benchmark::kMillisecond);

void BM_CopyBytes(benchmark::State& state) {
  for (auto _ : state) {
    // The vector's copy constructor duplicates the file's bytes: the floor for any job that copies
    // the document in memory.
    std::vector<std::uint8_t> copy(g_bytes);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyBytes)->Unit(benchmark::kMillisecond);

// Prints the usual table, then the ratios and peak memories of the jobs side by side.
class SummaryReporter : public tarvix::bench::RatioReporter {
 public:
  // Call after RunSpecifiedBenchmarks, once ReportRuns has recorded every time. A pair that was
  // filtered out or failed prints no line, because ratio needs both times.
  void print_summary() const {
    // kShapes is printed as both the shape count and the page count: one shape on each of kShapes
    // pages.
    std::printf("\ndocument: %s, %d pages, %.1f MiB; %d shapes on %d pages\n", g_document.c_str(), kDocumentPages,
                static_cast<double>(g_bytes.size()) / (1 << 20), kShapes, kShapes);
    ratio("qpdf in.pdf out.pdf (process) / redaction (process)", "BM_QpdfCommandProcess", "BM_RedactProcess");
    ratio("redaction read into memory (process) / redaction (process)", "BM_RedactBufferedProcess",
          "BM_RedactProcess");
    ratio("QPDFWriter (process) / redaction (process)", "BM_QpdfWriterProcess", "BM_RedactProcess");
    ratio("QPDFWriter in memory / redaction in memory", "BM_QpdfWriterFullRewrite",
          "BM_RedactHundredShapesIncrementally");
    ratio("redaction (process) / cp of the same file (process)", "BM_RedactProcess", "BM_CopyFileProcess");
    ratio("redaction (process) / reading the file alone (process)", "BM_RedactProcess", "BM_ReadOnlyProcess");
    ratio("share of the redaction spent in the first load (with pages)", "BM_LoadDocumentWithPages",
          "BM_RedactHundredShapesIncrementally");
    ratio("share of the redaction spent in the check load (structure)", "BM_LoadDocumentStructureOnly",
          "BM_RedactHundredShapesIncrementally");
    ratio("repair check reading every object / from the cross-reference entries (both after a structure load)",
          "BM_RepairCheckReadingEveryObject", "BM_RepairCheckFromEntries");
    // Only the process benchmarks that actually ran have entries here.
    for (const auto& [name, peak] : g_peak_mib) std::printf("peak memory %-40s %8.1f MiB\n", name.c_str(), peak);
    // peak gives 0 for a name with no entry, so the ratio below prints only when both jobs ran.
    const auto ours = peak("BM_RedactProcess");
    const auto theirs = peak("BM_QpdfCommandProcess");
    if (ours > 0 && theirs > 0) std::printf("peak memory redaction / qpdf command: %.2f\n", ours / theirs);
  }

 private:
  static double peak(const std::string& name) { return tarvix::bench::lookup(g_peak_mib, name); }
};

// The copy must be sound before its speed means anything.
bool check_redacted_copy() {
  const fs::path out = output_path("redact");
  // The redaction program is run once before any timing, so the copy being checked is the one the
  // timed job makes.
  const ChildRun made = tarvix::bench::run_child(redact_process());
  if (!made.started || made.exit_status != 0) {
    std::fprintf(stderr, "pdf_bench: the redaction failed\n");
    return false;
  }
  const ChildRun check = tarvix::bench::run_child({"qpdf", "--check", out.string()});
  const auto copy = tarvix::bench::read_bytes(out);
  // The copy must be strictly longer and begin with every original byte: with a 1,000-byte
  // original, a 1,200-byte copy that matches the first 1,000 bytes passes, and an identical copy
  // fails.
  const bool prefix = copy.size() > g_bytes.size() && std::equal(g_bytes.begin(), g_bytes.end(), copy.begin());
  std::printf("redacted copy: qpdf --check exit %d, original bytes an unchanged prefix: %s, %zu bytes appended\n",
              check.exit_status, prefix ? "yes" : "NO", copy.size() - std::min(copy.size(), g_bytes.size()));
  return check.exit_status == 0 && prefix;
}

}  // namespace

int main(int argc, char** argv) {
  // The step check comes before benchmark::Initialize, so the child is never handed the benchmark
  // library's argument parsing.
  if (argc == 5 && argv[1] == kStepFlag) return run_step(argv[2], argv[3], argv[4]);
  // For the opening benchmark: the one-page and the 1,000-page documents, one path a line.
  if (argc == 2 && argv[1] == std::string_view("--tarvix-bench-documents")) {
    const auto one = tarvix::bench::one_page_document();
    const auto long_one = tarvix::bench::long_document();
    if (!one || !long_one) return 1;
    std::printf("%s\n%s\n", one->c_str(), long_one->c_str());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  // Initialize consumes the --benchmark flags; any argument left over ends the program with 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const auto document = tarvix::bench::long_document();
  if (!document) {
    std::fprintf(stderr, "pdf_bench: could not make the bench document (needs chromium and qpdf)\n");
    return 1;
  }
  g_document = *document;
  // The file is read once; every in-process benchmark then works on these shared bytes.
  g_bytes = tarvix::bench::read_bytes(g_document);
  // No timing is done if the copy fails the check.
  if (!check_redacted_copy()) return 1;
  SummaryReporter reporter;
  // The reporter is passed in so it records each run's time, which print_summary reads afterwards.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}
