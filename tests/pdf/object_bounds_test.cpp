/*
 * Tests the limits that keep a PDF load from building huge objects. count_object_items counts the
 * values of the first object in a text and sets over once an optional cap is passed.
 * Document::load must refuse hostile files with a specific error kind, without its peak memory
 * rising more than 48 MiB; most of those files are packed into Flate object streams by
 * write_packed_pdf. Large objects of the kind real files hold must still load, and
 * Document::resolve takes its own per-call item limit.
 */
#include "pdf/object_bounds.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "pdf/document.h"
#include "pdf/packed_pdf.h"
#include "pdf/pdf_fixtures.h"

namespace tarvix::pdf {
namespace {

using testing::Bytes;
using testing::PackedPdf;
using testing::repeated;
using testing::write_packed_pdf;

TEST(ObjectItems, CountsTheOneValueAtTheStart) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t items;
    bool over;
  };
  // Every container, name, number and string counts once, and a reference counts as its three
  // tokens. For example, << /Kids [3 0 R 4 0 R] >> is the dictionary, /Kids, the array and six
  // tokens, nine in all.
  const Case cases[] = {
      {"object stored on its own", "7 0 obj\n<< /A [1 2 3] >>\nendobj\n8 0 obj [9] endobj", 6, false},
      {"stream dictionary stops at its data", "4 0 obj << /Length 9 >>\nstream\n[[[[ ]]]]", 3, false},
      {"strings count once, escapes and nesting included", "[(a (b) \\) c) <41 42> (x)]", 4, false},
      {"comments add nothing", "[% 1 2 3 4\n 5]", 2, false},
      {"a reference is three", "<< /Kids [3 0 R 4 0 R] >>", 9, false},
      {"the value ends at its closing bracket", "[1 2] 3 4 5 [6 7 8]", 3, false},
      {"a lone number is one", "12 13 14", 1, false},
      {"unclosed array runs to the end", "[1 2 3", 4, false},
      {"limit passed", "[1 2 3 4 5 6 7 8 9]", 5, true},
      {"empty", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each text is first counted with a cap of 4, but only the over case checks that result. The
    // other cases are counted again without a cap and compared exactly.
    const ItemCount count = count_object_items(c.text, 4);
    if (c.over) {
      EXPECT_TRUE(count.over);
    } else {
      const ItemCount unbounded = count_object_items(c.text);
      EXPECT_FALSE(unbounded.over);
      EXPECT_EQ(unbounded.items, c.items);
    }
  }
}

// Peak memory of the process so far, in bytes.
std::size_t peak_memory() {
  // ru_maxrss is a high-water mark, so the difference between two readings counts only growth
  // beyond the highest peak reached before.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux ru_maxrss is in kilobytes, hence the factor of 1024.
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// These are objects 1, 2 and 3 of the fixtures: a catalogue, a page tree with one kid, and that
// page.
const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kPages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const std::string kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";

// A one-page document with `extra` packed into an object stream as object 4 on.
Bytes packed_with(std::vector<std::string> extra, const std::string& page = kPage) {
  // The extra objects form one object stream, so they are numbered 4, 5 and on, as the tests'
  // references expect.
  return write_packed_pdf(PackedPdf{{kCatalog, kPages, page}, {std::move(extra)}});
}

// Builds an array of count ones, which is count + 1 values: items(2) is [1 1 ].
std::string items(std::size_t count) { return "[" + repeated("1 ", count) + "]"; }

TEST(ObjectItems, WrittenFixturesAreSoundPdf) {
  // The writer the hostile cases use makes files qpdf reads without a complaint.
  testing::TempDir dir;
  // Object 4 is a font whose /W holds a hundred-entry array and object 5 is a fifty-entry array.
  // Object 6, in a second object stream, lists 4 twice and serves as the page's /Annots.
  const Bytes bytes = write_packed_pdf(PackedPdf{
      {kCatalog, kPages, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots 6 0 R >>"},
      {{"<< /Type /Font /Subtype /CIDFontType2 /W [0 " + items(100) + "] >>", items(50)},
       {"[4 0 R 4 0 R]"}}});
  testing::write_file(dir / "packed.pdf", bytes);
  std::string report;
  EXPECT_TRUE(testing::qpdf_check_clean(dir / "packed.pdf", &report)) << report;
  auto document = Document::load(bytes);
  ASSERT_TRUE(document.ok()) << error_text(document.error());
  EXPECT_EQ(document->page_count(), 1u);
  // Object 5 lives in the first object stream, so this read goes through the decoded stream and
  // finds its fifty ones.
  EXPECT_EQ(document->object({5, 0})->items().size(), 50u);
}

TEST(ObjectItems, HostileObjectsAreRefusedBeforeTheyAreBuilt) {
  const std::string million = items(1'000'000);
  const std::string huge_widths = "<< /Type /Font /Subtype /TrueType /FirstChar 0 /Widths " + million + " >>";
  const std::string many_refs = "[" + repeated("3 0 R ", 200'000) + "]";
  // A page tree whose every node lists the next one twice: 2^40 pages in a few kilobytes.
  std::vector<std::string> shared{kCatalog, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>"};
  for (int level = 3; level < 42; ++level) {
    shared.push_back("<< /Type /Pages /Kids [" + std::to_string(level + 1) + " 0 R " + std::to_string(level + 1) +
                     " 0 R] >>");
  }
  shared.push_back("<< /Type /Page /MediaBox [0 0 10 10] >>");
  // A chain of page tree nodes, each holding the next: deeper than any real document.
  std::vector<std::string> deep{kCatalog};
  const int depth = 3000;
  // Each node from 2 to 2999 holds only the next one, so the single page sits at object 3000,
  // about three thousand levels down.
  for (int level = 2; level < depth; ++level) {
    deep.push_back("<< /Type /Pages /Kids [" + std::to_string(level + 1) + " 0 R] /Count 1 >>");
  }
  deep.push_back("<< /Type /Page /MediaBox [0 0 10 10] >>");
  // These are six object streams of one 450000-entry array each, after a first stream that holds
  // the page tree and page as objects 2 and 3. The arrays become objects 4 to 9.
  std::vector<std::vector<std::string>> several(6, std::vector<std::string>{items(450'000)});
  several.insert(several.begin(), std::vector<std::string>{kPages, kPage});

  struct Case {
    const char* name;
    Bytes bytes;
    PdfErrorKind kind;
  };
  // The last case is 40 MiB of spaces inside one array: it compresses to little, but it must be
  // refused once it inflates.
  const Case cases[] = {
      {"/W with a million entries, stored plain",
       write_packed_pdf(PackedPdf{{kCatalog, kPages, kPage, "<< /Type /Font /W [0 " + million + "] >>"}, {}}),
       PdfErrorKind::TooLarge},
      {"/W with a million entries, in an object stream",
       packed_with({"<< /Type /Font /Subtype /CIDFontType2 /W [0 " + million + "] >>"}), PdfErrorKind::TooLarge},
      {"/Widths with a million entries", packed_with({huge_widths}), PdfErrorKind::TooLarge},
      {"a page's /Annots huge",
       packed_with({many_refs}, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots 4 0 R >>"),
       PdfErrorKind::TooLarge},
      {"/Kids wide",
       write_packed_pdf(PackedPdf{{kCatalog}, {{"<< /Type /Pages /Kids " + many_refs + " /Count 200000 >>", kPage}}}),
       PdfErrorKind::TooLarge},
      {"/Kids shared between branches", write_packed_pdf(PackedPdf{shared, {}}), PdfErrorKind::Unsupported},
      {"/Kids deep", write_packed_pdf(PackedPdf{deep, {}}), PdfErrorKind::Damaged},
      {"object streams each within the bound but too many together",
       write_packed_pdf(PackedPdf{{kCatalog}, several}), PdfErrorKind::TooLarge},
      {"an object stream that inflates past its bound",
       packed_with({"[" + std::string(40 << 20, ' ') + "]"}), PdfErrorKind::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Memory is read around the load alone, so the fixture bytes built above are not counted.
    const std::size_t before = peak_memory();
    auto document = Document::load(c.bytes);
    ASSERT_FALSE(document.ok());
    EXPECT_EQ(document.error().kind, c.kind) << error_text(document.error());
    EXPECT_FALSE(error_text(document.error()).empty());
    // Beyond the fixture itself and its decoded object streams, nothing large was built.
    EXPECT_LT(peak_memory() - before, std::size_t{48} << 20) << c.bytes.size() << " bytes";
  }
}

TEST(ObjectItems, LargeButRealObjectsStillLoad) {
  // A CID font's widths written one glyph at a time over the whole two-byte code space, and a
  // flat page tree of two thousand pages: both as some real generators write them.
  std::string widths = "[";
  // Each code adds its number and a one-width array, two top-level values per code, 131072 in all.
  for (int code = 0; code < 65536; ++code) widths += std::to_string(code) + " [" + std::to_string(code % 1000) + "] ";
  widths += "]";
  std::string kids = "[";
  for (int page = 0; page < 2000; ++page) kids += std::to_string(5 + page) + " 0 R ";
  kids += "]";
  std::vector<std::string> pages;
  for (int page = 0; page < 2000; ++page) pages.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  const Bytes bytes = write_packed_pdf(PackedPdf{
      {kCatalog, "<< /Type /Pages /Kids " + kids + " /Count 2000 >>", "<< /Type /Font /W 4 0 R >>", widths}, {pages}});
  testing::TempDir dir;
  testing::write_file(dir / "large.pdf", bytes);
  std::string report;
  EXPECT_TRUE(testing::qpdf_check_clean(dir / "large.pdf", &report)) << report;
  auto document = Document::load(bytes);
  ASSERT_TRUE(document.ok()) << error_text(document.error());
  EXPECT_EQ(document->page_count(), 2000u);
  auto read = document->object({4, 0});
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->items().size(), 2u * 65536);
}

TEST(ObjectItems, CallersCanRefuseObjectsLargerThanTheyNeed) {
  // Objects 4, 5 and 6 are a thousand-number array, a small dictionary and a number.
  auto document = Document::load(packed_with({items(1000), "<< /A 1 /B [1 2] >>", "12"}));
  ASSERT_TRUE(document.ok()) << error_text(document.error());
  struct Case {
    const char* name;
    ObjectRef ref;
    std::size_t max_items;
    bool ok;
  };
  // These cases show that the limit counts contained elements. The array holds 1000, object 5
  // holds its two entries plus the two numbers of /B for 4, and a number holds none.
  const Case cases[] = {
      {"array over the limit", {4, 0}, 999, false},
      {"array at the limit", {4, 0}, 1000, true},
      {"nested items count", {5, 0}, 3, false},
      {"dictionary with its nested array", {5, 0}, 4, true},
      {"a number needs no room", {6, 0}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = document->resolve(Value::reference(c.ref), c.max_items);
    EXPECT_EQ(value.ok(), c.ok);
    if (!c.ok) EXPECT_EQ(value.error().kind, PdfErrorKind::TooLarge);
  }
}

}  // namespace
}  // namespace tarvix::pdf
