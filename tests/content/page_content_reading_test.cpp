// The line editor's reading of page content: a page is bounded as a whole, and pages read in one
// job share the decoding of the streams they list together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/page_content.h"
#include "pdf/content_pages_pdf.h"
#include "pdf/content_reader.h"
#include "pdf/document.h"

namespace tarvix::content {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(PageContentReading, BoundsEachPageAsAWholeAndDecodesSharedStreamsOnce) {
  // Page 0 lists a 2 MB stream forty times: 80 MB past the editor's page bound. Pages 1 to 3
  // list it once, with a stream of their own.
  testing::ContentPages file;
  file.compressed = {testing::compressed_run(2 * kMiB), pdf::flate_compress("BT ET").value()};
  file.pages = {std::vector<std::size_t>(40, 0), {0, 1}, {1, 0}, {0}};
  static_assert(40 * 2 * kMiB > kMaxPageContentBytes);
  auto document = pdf::Document::load(testing::write_content_pages(file));
  ASSERT_TRUE(document.ok());
  const auto pages = document_pages(*document);
  ASSERT_EQ(pages.size(), 4u);

  EXPECT_FALSE(page_content_from_document(*document, pages[0]).has_value());

  pdf::ContentReader reader(*document, kMaxPageContentBytes, pdf::kMaxJobContentBytes, pdf::kMaxKeptContentBytes,
                            pdf::Decoding::AsTheLibrary);
  for (std::size_t page = 1; page < 4; ++page) {
    const auto streams = page_content_streams(*document, pages[page]);
    ASSERT_TRUE(streams.has_value());
    for (const pdf::ObjectRef stream : *streams) reader.expect(stream);
  }
  const std::string spaces(2 * kMiB, ' ');
  const std::string expected[] = {spaces + "\nBT ET\n", "BT ET\n" + spaces + "\n", spaces + "\n"};
  for (std::size_t page = 1; page < 4; ++page) {
    SCOPED_TRACE(page);
    const std::optional<std::string> content = page_content_from_document(*document, pages[page], &reader);
    ASSERT_TRUE(content.has_value());
    EXPECT_TRUE(*content == expected[page - 1]);
  }
  EXPECT_EQ(reader.decodings(), 2u);
}

}  // namespace
}  // namespace tarvix::content
