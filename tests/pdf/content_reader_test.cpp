/*
 * Tests ContentReader, which appends the decoded data of content streams to a page's text. It
 * keeps a bound per page and a bound for the whole job, and may keep decoded streams for reuse.
 * Every case reads the same generated file, announces all of its reads with expect, then appends
 * page by page. The test checks which pages are refused, that a refused append leaves the text as
 * it was, and how many decodings took place. Further tests show that a broken stream is decoded
 * only once, and that the document's whole-stream decoding refuses data larger than its room.
 */
#include "pdf/content_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/internal_texts.h"
#include "pdf/content_pages_pdf.h"

namespace tarvix::pdf {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Streams of the file every case reads: two pages' worth of content, one stream larger than a
// page may be, and one that does not decode.
enum Stream : std::size_t { Small, Other, Large, Broken };

// The file is built once and shared by every test. It lists one page, because the reader is handed
// stream references directly, and the enum values index `pages.compressed`.
const testing::Bytes& streams_file() {
  static const testing::Bytes file = [] {
    testing::ContentPages pages;
    pages.compressed = {testing::compressed_run(kMiB, ' '), testing::compressed_run(kMiB, '\n'),
                        testing::compressed_run(5 * kMiB, ' '), "not Flate data at all"};
    pages.pages = {{Small}};
    return testing::write_content_pages(pages);
  }();
  return file;
}

// A file layout in which `count` pages each list the same streams.
std::vector<std::vector<std::size_t>> times(std::size_t count, std::vector<std::size_t> page) {
  return std::vector<std::vector<std::size_t>>(count, page);
}

TEST(PdfContentReader, BoundsEachPageAndTheJobAndDecodesSharedStreamsOnce) {
  const std::string page_text = texts::page_content_too_large_text(4 * kMiB);
  const std::string job_text = texts::job_content_too_large_text(10 * kMiB);
  struct Case {
    const char* name;
    std::vector<std::vector<std::size_t>> pages;
    std::size_t max_kept;
    std::map<std::size_t, std::string> refused;  // page index -> text
    std::size_t decodings;
  } cases[] = {
      {"a stream eight pages list is decoded once", times(8, {Small}), 2 * kMiB, {}, 1},
      {"pages listing a shared stream and their own", {{Small, Other}, {Small}, {Other, Small}}, 2 * kMiB, {}, 2},
      {"one small stream listed fifty times passes the page's bound",
       times(1, std::vector<std::size_t>(50, Small)), 2 * kMiB, {{0, page_text}}, 1},
      {"every read counts for the job, shared or not", times(11, {Small}), 2 * kMiB, {{10, job_text}}, 1},
      {"the job's bound holds for the pages after it", times(12, {Other}), 2 * kMiB,
       {{10, job_text}, {11, job_text}}, 1},
      {"a stream past the kept bound is decoded again", times(3, {Small}), kMiB / 2, {}, 3},
      {"nor when its known size passes the page's bound", times(1, std::vector<std::size_t>(5, Small)), kMiB / 2,
       {{0, page_text}}, 3},
      {"a stream larger than a page is decoded once to the bound", times(3, {Large}), 8 * kMiB,
       {{0, page_text}, {1, page_text}, {2, page_text}}, 1},
  };
  auto document = Document::load(streams_file());
  ASSERT_TRUE(document.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each page may bring 4 MiB, the job 10 MiB, and decoded streams up to max_kept may be kept.
    ContentReader reader(*document, 4 * kMiB, 10 * kMiB, c.max_kept);
    for (const auto& page : c.pages) {
      // Every read is announced with expect before the first append.
      for (const std::size_t stream : page) reader.expect(testing::content_stream_ref(stream));
    }
    // Eleven 1 MiB pages make 11 MiB, so page 10 passes the 10 MiB job bound. With a kept bound of
    // half a MiB, no 1 MiB stream is kept, so each read decodes again. The 5 MiB Large passes the
    // 4 MiB page bound on every page.
    for (std::size_t index = 0; index < c.pages.size(); ++index) {
      std::string content = "before";
      std::string refusal;
      for (const std::size_t stream : c.pages[index]) {
        const std::string held = content;
        auto appended = reader.append(testing::content_stream_ref(stream), content);
        if (!appended) {
          EXPECT_EQ(appended.error().kind, PdfErrorKind::TooLarge);
          // A refusal must not leave part of a stream behind.
          EXPECT_EQ(content, held);  // as it was
          refusal = appended.error().detail;
          break;
        }
      }
      const auto expected = c.refused.find(index);
      EXPECT_EQ(refusal, expected == c.refused.end() ? std::string() : expected->second) << "page " << index;
      if (refusal.empty()) {
        // Six bytes of "before" plus 1 MiB per listed stream: a page listing Small and Other must
        // hold 6 + 2 MiB.
        EXPECT_EQ(content.size(), 6 + c.pages[index].size() * kMiB) << "page " << index;
        EXPECT_EQ(content.substr(0, 6), "before");
      }
    }
    EXPECT_EQ(reader.decodings(), c.decodings);
  }
}

TEST(PdfContentReader, AStreamThatDoesNotDecodeIsNotDecodedAgain) {
  auto document = Document::load(streams_file());
  ASSERT_TRUE(document.ok());
  // Built with the reader's default bounds.
  ContentReader reader(*document);
  for (int read = 0; read < 3; ++read) {
    std::string content;
    auto appended = reader.append(testing::content_stream_ref(Broken), content);
    ASSERT_FALSE(appended.ok());
    EXPECT_NE(appended.error().kind, PdfErrorKind::TooLarge);
    EXPECT_TRUE(content.empty());
  }
  // The failed decoding is remembered, so three reads cost one decoding.
  EXPECT_EQ(reader.decodings(), 1u);
}

TEST(PdfContentReader, AStreamLargerThanItsRoomIsRefusedAsTooLarge) {
  // Large decodes to 5 MiB: given 4 MiB, the plain inflater fills them and refuses at once, with
  // the refusal the library's own decoding gives.
  auto document = Document::load(streams_file());
  ASSERT_TRUE(document.ok());
  std::string content;
  // With room for only 4 MiB, the append fails and `content` is left empty.
  auto appended = document->append_whole_stream_data(testing::content_stream_ref(Large), content, 4 * kMiB);
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.error().kind, PdfErrorKind::TooLarge);
  EXPECT_EQ(appended.error().detail, texts::kDecodedStreamTooLarge);
  EXPECT_TRUE(content.empty());
  // The bound is inclusive: exactly 5 MiB of room takes the whole 5 MiB stream.
  ASSERT_TRUE(document->append_whole_stream_data(testing::content_stream_ref(Large), content, 5 * kMiB).ok());
  EXPECT_EQ(content, std::string(5 * kMiB, ' '));
}

}  // namespace
}  // namespace tarvix::pdf
