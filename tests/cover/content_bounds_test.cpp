// The redaction job on small files that decode to gigabytes: refused within seconds and far below
// a gigabyte of memory, measured on a process of its own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/internal_texts.h"
#include "cover/redaction.h"
#include "pdf/content_pages_pdf.h"
#include "pdf/content_reader.h"
#include "pdf/document.h"
#include "pdf/pdf_fixtures.h"

namespace tarvix::cover {
namespace {

using testing::Bytes;
using testing::TempDir;

constexpr std::size_t kMiB = std::size_t{1} << 20;

Shape box_on(std::uint32_t page) { return Shape{page, 20, 20, 120, 60, ShapeKind::Rectangle, "#202020", std::nullopt}; }

struct ChildJob {
  bool finished = false;       // within the bound
  std::string text;            // "done", or the refusal as the user reads it
  double seconds = 0;          // wall-clock time, which a busy machine stretches
  double cpu_seconds = 0;      // the child's own processor time, which it does not
  long peak_kib = 0;           // the child's own peak resident memory
};

// The job on files, run in a child process so that its time and peak memory are its own. `bound`
// only keeps a hung job from hanging the test; how long the job worked is its processor time.
ChildJob run_job_in_child(const std::filesystem::path& original, const std::filesystem::path& copy,
                          const std::vector<Shape>& shapes, std::chrono::seconds bound) {
  ChildJob job;
  int ends[2];
  if (::pipe(ends) != 0) return job;
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    std::string text = "no file";
    if (auto file = open_regular_file(original)) {
      FileDescriptor out(::open(copy.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      auto written = write_redaction_copy(file->fd.get(), file->size, shapes, out.get());
      text = written ? "done" : display_text(written.error().redaction);
    }
    (void)write_all(ends[1], text);
    ::_exit(0);
  }
  ::close(ends[1]);
  const auto deadline = started + bound;
  char buffer[4096];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd waiting{ends[0], POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    if (got <= 0) {
      job.finished = got == 0;
      break;
    }
    job.text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  if (!job.finished) ::kill(child, SIGKILL);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  job.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  job.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  job.peak_kib = usage.ru_maxrss;
  return job;
}

TEST(CoverContentBounds, FiftyListingsOfASmallStreamAreRefusedInSecondsBelowAGigabyte) {
  // One small Flate stream decoding to 200 MB, listed fifty times in the page's /Contents: ten
  // gigabytes of content from a file of a few hundred kilobytes.
  TempDir dir;
  const auto original = dir.path() / "fifty.pdf";
  {
    testing::ContentPages pages;
    pages.compressed = {testing::compressed_run(200 * kMiB)};
    pages.pages = {std::vector<std::size_t>(50, 0)};
    testing::write_file(original, testing::write_content_pages(pages));
  }
  const ChildJob job = run_job_in_child(original, dir.path() / "copy.pdf", {box_on(0)}, std::chrono::seconds(300));
  std::printf("file %ju bytes: %s in %ld ms (%ld ms of processor time), peak %ld KiB\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(original)), job.finished ? "answered" : "no answer",
              std::lround(job.seconds * 1000), std::lround(job.cpu_seconds * 1000), job.peak_kib);
  ASSERT_TRUE(job.finished) << "no answer within 300 s";
  EXPECT_LT(job.cpu_seconds, 20) << "refused within seconds of work";
  EXPECT_EQ(job.text, "page 1 : " + texts::page_content_too_large_text(pdf::kMaxPageContentBytes));
  EXPECT_LT(job.peak_kib, 1024L * 1024);
}

// One stream that decodes past what a page may hold, however it is compressed and whoever
// inflates it: refused for its size, with the text that names the bound, never as a stream the
// readers would read otherwise.
TEST(CoverContentBounds, AStreamTooLargeToDecodeIsRefusedForItsSize) {
  const std::size_t past = pdf::kMaxPageContentBytes + 16 * kMiB;
  const std::string run = testing::compressed_run(past);
  const std::string twice = pdf::flate_compress(run).value();
  std::string wrong_checksum = run;
  wrong_checksum.back() = static_cast<char>(wrong_checksum.back() ^ 1);
  struct Case {
    const char* name;
    std::string keys;
    std::string data;
  } cases[] = {
      {"Flate, inflated whole in one call", "/Filter /FlateDecode", run},
      {"Flate with parameters, through the library", "/Filter /FlateDecode /DecodeParms << /Predictor 1 >>", run},
      {"Flate twice", "/Filter [/FlateDecode /FlateDecode]", twice},
      {"Flate without its checksum", "/Filter /FlateDecode", run.substr(0, run.size() - 4)},
      {"Flate with a wrong checksum", "/Filter /FlateDecode", wrong_checksum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto original = dir.path() / "large.pdf";
    testing::PackedPdf pdf;
    pdf.plain = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R] >>",
                 "<< /Length " + std::to_string(c.data.size()) + " " + c.keys + " >>\nstream\n" + c.data +
                     "\nendstream"};
    testing::write_file(original, testing::write_packed_pdf(pdf));
    const ChildJob job = run_job_in_child(original, dir.path() / "copy.pdf", {box_on(0)}, std::chrono::seconds(300));
    ASSERT_TRUE(job.finished) << "no answer within 300 s";
    EXPECT_LT(job.cpu_seconds, 20) << "refused within seconds of work";
    EXPECT_EQ(job.text, "page 1 : " + texts::page_content_too_large_text(pdf::kMaxPageContentBytes));
    EXPECT_LT(job.peak_kib, 1024L * 1024);
  }
}

TEST(CoverContentBounds, TwoHundredPagesSharingOneLargeStreamReadItOnce) {
  // 100 MB read for each of the 200 pages would be 20 GB, ten times the job's bound: the job
  // passes only if the shared content is read once. Without the bound, reading it for each page
  // would take about 200 times as long as the job on one such page.
  static_assert(200 * 100 * kMiB > 2 * pdf::kMaxJobContentBytes);
  const std::string shared = testing::compressed_run(100 * kMiB);
  const auto timed_job = [&shared](std::uint32_t page_count) {
    testing::ContentPages pages;
    pages.compressed = {shared};
    pages.pages = std::vector<std::vector<std::size_t>>(page_count, {0});
    const Bytes original = testing::write_content_pages(pages);
    std::vector<Shape> shapes;
    for (std::uint32_t page = 0; page < page_count; ++page) shapes.push_back(box_on(page));
    const auto started = std::chrono::steady_clock::now();
    auto copy = draw_redaction_shapes(original, shapes);
    const auto took = std::chrono::steady_clock::now() - started;
    return std::make_pair(std::move(copy), took);
  };
  const auto [one, one_took] = timed_job(1);
  ASSERT_TRUE(one.ok()) << display_text(one.error());
  const auto [all, all_took] = timed_job(200);
  ASSERT_TRUE(all.ok()) << display_text(all.error());
  const auto in_ms = [](auto took) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
  };
  std::printf("one page of 100 MB: %ld ms, 200 pages sharing it: %ld ms\n", in_ms(one_took), in_ms(all_took));
  EXPECT_LT(all_took, 20 * one_took);

  auto reread = pdf::Document::load(*all);
  ASSERT_TRUE(reread.ok());
  for (std::size_t index : {std::size_t{0}, std::size_t{199}}) {
    auto page = reread->page(index);
    ASSERT_TRUE(page.ok());
    const pdf::Value* contents = page->find("Contents");
    ASSERT_NE(contents, nullptr);
    ASSERT_TRUE(contents->is(pdf::Value::Kind::Array));
    // The opening, the shared stream, the shapes.
    ASSERT_EQ(contents->items().size(), 3u);
    EXPECT_EQ(contents->items()[1].as_reference(), testing::content_stream_ref(0));
  }
}

}  // namespace
}  // namespace tarvix::cover
