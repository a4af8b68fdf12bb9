// A few kilobytes of PDF whose font declares a million widths, packed in an object stream: the
// line editor refuses it at once with a text that says why, instead of building the array.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "base/internal_texts.h"
#include "pdf/object_bounds.h"
#include "pdf/packed_pdf.h"
#include "text_edit/text_edit_session.h"

namespace tarvix::text_edit {
namespace {

std::size_t peak_memory() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

TEST(HostileDocument, AFontWithAMillionWidthsIsRefusedWithItsReason) {
  const std::string content = "BT /F1 12 Tf 72 700 Td <0001> Tj ET";
  const testing::Bytes bytes = testing::write_packed_pdf(testing::PackedPdf{
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"},
      {{"<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Identity) /Supplement 0 >> /W [0 [" + testing::repeated("500 ", 1'000'000) + "]] >>"}}});
  EXPECT_LT(bytes.size(), 8u << 10);
  const std::size_t before = peak_memory();
  auto session = open_text_session(bytes, nullptr);
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().kind, TextEditErrorKind::Other);
  EXPECT_EQ(session.error().detail, texts::object_too_many_items_text(6, pdf::kMaxObjectItems));
  EXPECT_NE(text_edit_error_message(session.error()).find(session.error().detail), std::string::npos);
  EXPECT_LT(peak_memory() - before, std::size_t{32} << 20);
}

}  // namespace
}  // namespace tarvix::text_edit
