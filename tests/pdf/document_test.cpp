/*
 * Tests for `Document`: loading PDF bytes, reading pages, inherited attributes, objects and
 * decoded streams, and refusing bad input with a fixed error kind and user text. Most tests load a
 * fixture, or a qpdf-rewritten variant of it, through `Document::load`, then check the results
 * through `page`, `resolve`, `object` and `stream_data`. Where the outcome depends on the PDF
 * library underneath, the test runs the qpdf command on the same bytes and expects the same page
 * list or stream data. The last test checks that `needed_repairs` and
 * `needed_repairs_reading_every_object` reach the same verdict on sound files and on deliberately
 * broken ones.
 */
#include "pdf/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <vector>
#include <string>

#include "base/internal_texts.h"
#include "pdf/packed_pdf.h"
#include "pdf/pdf_fixtures.h"

namespace tarvix::pdf {
namespace {

using testing::Bytes;
using testing::pdf_fixture;
using testing::qpdf_variant;
using testing::to_bytes;

// The decoded content stream of the first page of the "simple" fixture, compared byte for byte in
// the storage and encryption tests, so it must change together with that fixture.
const std::string kFirstContent =
    "0 0.5 0 rg\n0 0 300 200 re f\nBT /F1 18 Tf 20 170 Td (First page) Tj ET";

// Builds the four-number array a box entry reads as; each coordinate is cut to an int, so box(0.5,
// 0, 300, 200) gives [0 0 300 200] and only matches boxes written with whole numbers.
Value box(double x0, double y0, double x1, double y1) {
  return Value::array({Value::integer(static_cast<int>(x0)), Value::integer(static_cast<int>(y0)),
                       Value::integer(static_cast<int>(x1)), Value::integer(static_cast<int>(y1))});
}

// The same document however it is stored: the page map and objects read the same.
struct StorageCase {
  // Becomes the suffix of the generated test name through the lambda of the instantiation, so it
  // may hold only letters, digits and underscores, as gtest requires of parameter names.
  const char* name;
  const char* qpdf_arguments;  // nullptr: the fixture as written
};

class PdfDocumentStorage : public ::testing::TestWithParam<StorageCase> {};

TEST_P(PdfDocumentStorage, ReadsPagesObjectsAndStreams) {
  Bytes bytes = pdf_fixture("simple");
  // A variant that qpdf could not produce stops the case here rather than silently testing the
  // unchanged fixture.
  if (GetParam().qpdf_arguments != nullptr) {
    auto variant = qpdf_variant(bytes, GetParam().qpdf_arguments);
    ASSERT_TRUE(variant.has_value());
    bytes = *variant;
  }
  auto document = Document::load(bytes);
  ASSERT_TRUE(document.ok()) << error_text(document.error());
  EXPECT_FALSE(document->is_protected());
  ASSERT_EQ(document->page_count(), 2u);

  auto first = document->page(0);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first->find("Type")->is_name("Page"));
  // Rewriting tools may move shared values into objects of their own: resolve before comparing.
  auto media = document->inherited_page_attribute(1, "MediaBox");
  ASSERT_TRUE(media.ok());
  // The entry may be a direct array or a reference, depending on how the file was rewritten;
  // `resolve` turns either into the array itself.
  EXPECT_EQ(document->resolve(*media).value(), box(0, 0, 300, 200));
  auto resources_entry = document->inherited_page_attribute(1, "Resources");
  ASSERT_TRUE(resources_entry.ok());
  auto resources = document->resolve(*resources_entry);
  ASSERT_TRUE(resources.ok());
  ASSERT_NE(resources->find("Font"), nullptr);
  auto fonts = document->resolve(*resources->find("Font"));
  ASSERT_TRUE(fonts.ok());
  ASSERT_NE(fonts->find("F1"), nullptr);
  auto font = document->resolve(*fonts->find("F1"));
  ASSERT_TRUE(font.ok());
  EXPECT_TRUE(font->find("BaseFont")->is_name("Helvetica"));
  // Rotate is looked up through the parent chain like the other inherited keys, and whatever
  // object holds it must resolve to the integer 0.
  auto rotate = document->inherited_page_attribute(0, "Rotate");
  ASSERT_TRUE(rotate.ok());
  EXPECT_EQ(document->resolve(*rotate).value(), Value::integer(0));
  // A key found neither on the page nor on any ancestor is no error: the call succeeds with a null
  // value.
  auto missing = document->inherited_page_attribute(0, "CropBox");
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->is_null());

  const Value* contents = first->find("Contents");
  ASSERT_NE(contents, nullptr);
  // Contents must be an indirect reference here, because `object` and `stream_data` take the
  // reference rather than the value.
  ASSERT_TRUE(contents->is(Value::Kind::Reference));
  auto stream = document->object(contents->as_reference());
  ASSERT_TRUE(stream.ok());
  EXPECT_TRUE(stream->is(Value::Kind::Stream));
  // `stream_data` returns the decoded bytes, so the result matches the plain text even in the
  // "compressed" variant, where the stream is stored flate-compressed.
  auto data = document->stream_data(contents->as_reference());
  ASSERT_TRUE(data.ok()) << error_text(data.error());
  EXPECT_EQ(*data, kFirstContent);

  const Value* root = document->trailer().find("Root");
  ASSERT_NE(root, nullptr);
  auto catalog = document->resolve(*root);
  ASSERT_TRUE(catalog.ok());
  EXPECT_TRUE(catalog->find("Type")->is_name("Catalog"));
  // Only a lower bound, because rewriting with object streams or linearization can add objects;
  // the file as written gives exactly 10, as the next test checks.
  EXPECT_GE(document->next_object_number(), 10u);
}

// Four storage forms of one file; "compressed" combines two qpdf options in one argument string.
INSTANTIATE_TEST_SUITE_P(
    Variants, PdfDocumentStorage,
    ::testing::Values(StorageCase{"as_written", nullptr},
                      StorageCase{"object_streams", "--object-streams=generate"},
                      StorageCase{"linearized", "--linearize"},
                      StorageCase{"compressed", "--compress-streams=y --object-streams=generate"}),
    [](const auto& info) { return std::string(info.param.name); });

// The next free object number equals the trailer's /Size, which is 10 for this fixture; `page_ref`
// gives page references in page order, and an index past the last page is an error, not a crash.
TEST(PdfDocument, NextObjectNumberFollowsTheTrailerSize) {
  auto document = Document::load(pdf_fixture("simple"));
  ASSERT_TRUE(document.ok());
  EXPECT_EQ(document->next_object_number(), 10u);
  EXPECT_EQ(document->page_ref(0).value(), (ObjectRef{3, 0}));
  EXPECT_EQ(document->page_ref(1).value(), (ObjectRef{5, 0}));
  EXPECT_FALSE(document->page_ref(2).ok());
}

TEST(PdfDocument, StructureOnlyLoadSkipsThePageTree) {
  // The page tree of this file loops back on itself; only listing the pages notices.
  const std::string text = testing::fill_pdf_template(
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>\nendobj\n"
      "@XREF@\ntrailer\n<< /Size @SIZE@ /Root 1 0 R >>\nstartxref\n@STARTXREF@\n%%EOF\n");
  // A full load lists the pages, so the loop makes it fail as Damaged.
  auto full = Document::load(to_bytes(text));
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().kind, PdfErrorKind::Damaged);
  // StructureOnly leaves the page list empty (count 0, every `page_ref` an error), while objects
  // stay reachable through the trailer.
  auto structure = Document::load(to_bytes(text), LoadScope::StructureOnly);
  ASSERT_TRUE(structure.ok()) << error_text(structure.error());
  EXPECT_EQ(structure->page_count(), 0u);
  EXPECT_FALSE(structure->page_ref(0).ok());
  EXPECT_TRUE(structure->resolve(*structure->trailer().find("Root"))->find("Type")->is_name("Catalog"));
}

// `load_borrowed` reads the caller's buffer in place, so that buffer must outlive the document.
TEST(PdfDocument, BorrowedLoadReadsTheCallersBytes) {
  const Bytes bytes = pdf_fixture("simple", "garbage before the header\n");
  auto borrowed = Document::load_borrowed(bytes);
  ASSERT_TRUE(borrowed.ok()) << error_text(borrowed.error());
  EXPECT_EQ(borrowed->bytes().data(), bytes.data());  // no copy
  // 26 is the length of "garbage before the header\n", counting the newline, so the header starts
  // at byte 26.
  EXPECT_EQ(borrowed->header_offset(), 26u);
  EXPECT_EQ(borrowed->page_count(), 2u);
  auto copied = Document::load(bytes);
  ASSERT_TRUE(copied.ok());
  EXPECT_NE(copied->bytes().data(), bytes.data());
  // Borrowed and copied loads must read the same page dictionary.
  EXPECT_EQ(borrowed->page(1).value(), copied->page(1).value());

  const Bytes not_pdf = to_bytes("no header here");
  // Borrowing does not skip the header check: bytes without a header are refused as NotPdf.
  auto refused = Document::load_borrowed(not_pdf);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, PdfErrorKind::NotPdf);
}

TEST(PdfDocument, BytesBeforeTheHeaderAreKept) {
  const Bytes bytes = pdf_fixture("simple", "garbage before the header\n");
  auto document = Document::load(bytes);
  ASSERT_TRUE(document.ok()) << error_text(document.error());
  EXPECT_EQ(document->header_offset(), 26u);
  EXPECT_EQ(document->page_count(), 2u);
  // The stored bytes begin with every input byte, prefix included, so offsets into `bytes()` are
  // offsets into the file as given.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), document->bytes().begin()));
}

// "--encrypt '' owner 256 --" asks qpdf for 256-bit encryption with an empty user password and
// "owner" as the owner password.
TEST(PdfDocument, EncryptionWithAnEmptyUserPasswordOpens) {
  auto encrypted = qpdf_variant(pdf_fixture("simple"), "--encrypt '' owner 256 --");
  ASSERT_TRUE(encrypted.has_value());
  auto document = Document::load(*encrypted);
  ASSERT_TRUE(document.ok()) << error_text(document.error());
  // The document opens yet still reports itself protected, and the trailer keeps /Encrypt.
  EXPECT_TRUE(document->is_protected());
  EXPECT_NE(document->trailer().find("Encrypt"), nullptr);
  // Stream data comes back decrypted and decoded, equal to the plain content of the unencrypted
  // fixture.
  auto data = document->stream_data(document->page(0)->find("Contents")->as_reference());
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(*data, kFirstContent);
}

TEST(PdfDocument, EncryptionWithAUserPasswordIsRefused) {
  auto encrypted = qpdf_variant(pdf_fixture("simple"), "--encrypt secret owner 256 --");
  ASSERT_TRUE(encrypted.has_value());
  auto document = Document::load(*encrypted);
  ASSERT_FALSE(document.ok());
  // With a non-empty user password the load fails as Encrypted and carries the project's own text.
  EXPECT_EQ(document.error().kind, PdfErrorKind::Encrypted);
  EXPECT_EQ(document.error().detail, texts::kPdfEncrypted);
}

struct BadInputCase {
  const char* name;
  Bytes bytes;
  PdfErrorKind expected;
  std::string_view detail;  // what the user reads: ours, never the library's English
};

// Keeps the first third of the file: the header survives, but the end of the file with its trailer
// and startxref is gone, so the load fails as Damaged rather than NotPdf.
Bytes truncated_simple() {
  Bytes bytes = pdf_fixture("simple");
  bytes.resize(bytes.size() / 3);
  return bytes;
}

TEST(PdfDocument, BadInputIsAnError) {
  // The "header too late" case shows that the header search stops before 2000 bytes, while the
  // 26-byte prefix in other tests is still found.
  const BadInputCase cases[] = {
      {"empty", {}, PdfErrorKind::NotPdf, texts::kNoPdfHeader},
      {"not a pdf", to_bytes("hello, this is text and no document\n"), PdfErrorKind::NotPdf, texts::kNoPdfHeader},
      {"header too late", to_bytes(std::string(2000, ' ') + "%PDF-1.4\n"), PdfErrorKind::NotPdf,
       texts::kNoPdfHeader},
      {"truncated", truncated_simple(), PdfErrorKind::Damaged, texts::kPdfDamaged},
      {"header only", to_bytes("%PDF-1.7\n"), PdfErrorKind::Damaged, texts::kPdfDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = Document::load(c.bytes);
    ASSERT_FALSE(document.ok());
    EXPECT_EQ(document.error().kind, c.expected) << error_text(document.error());
    // The user text is compared as well as the kind, so each case must map to its own message from
    // `texts`.
    EXPECT_EQ(error_text(document.error()), c.detail);
  }
}

TEST(PdfDocument, ReferenceLoopsEndInAnError) {
  auto document = Document::load(pdf_fixture("reference_loop"));
  ASSERT_TRUE(document.ok()) << error_text(document.error());
  ASSERT_EQ(document->page_count(), 1u);
  // Objects 5 and 6 name each other: whatever the library makes of them, reading ends.
  auto catalog = document->resolve(*document->trailer().find("Root"));
  ASSERT_TRUE(catalog.ok());
  auto loop = document->resolve(*catalog->find("Loop"));
  // Either outcome passes, but a successful `resolve` must end on a value that is no longer a
  // reference.
  if (loop.ok()) {
    EXPECT_FALSE(loop->is(Value::Kind::Reference));
  } else {
    EXPECT_EQ(loop.error().kind, PdfErrorKind::Damaged);
  }
  // The page's parent chain comes back to the page itself.
  auto inherited = document->inherited_page_attribute(0, "Resources");
  ASSERT_FALSE(inherited.ok());
  EXPECT_EQ(inherited.error().kind, PdfErrorKind::Damaged);
  // A loop in the parent chain gets its own message, `kPageTreeLoop`, rather than the general
  // damaged text.
  EXPECT_EQ(inherited.error().detail, texts::kPageTreeLoop);
}

// Builds an empty array nested `depth` deep; for example, nested_arrays(3) gives "[[[]]]".
std::string nested_arrays(int depth) {
  std::string body(static_cast<std::size_t>(depth), '[');
  body += std::string(static_cast<std::size_t>(depth), ']');
  return body;
}

// Counts array levels only, the outer array included: "[[[]]]" gives 3, and a dictionary holding
// one empty array gives 1, because dictionaries add no level.
int nesting(const Value& value) {
  int deepest = 0;
  for (const Value& item : value.items()) deepest = std::max(deepest, nesting(item));
  return value.is(Value::Kind::Array) ? deepest + 1 : deepest;
}

TEST(PdfDocument, DeepNestingEndsInAnError) {
  struct Case {
    int depth;
    bool must_fail;  // beyond the library's own limit it may read the object as null instead
  };
  // The first two depths must be refused as Damaged; at 100000 the library may instead read the
  // object as null, which then counts as 0 levels and passes the bound.
  for (const Case c : {Case{kMaxNesting + 10, true}, Case{400, true}, Case{100000, false}}) {
    SCOPED_TRACE(c.depth);
    std::string text = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                       "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 /Deep 3 0 R >>\nendobj\n"
                       "3 0 obj\n" + nested_arrays(c.depth) + "\nendobj\n@XREF@\n"
                       "trailer\n<< /Size @SIZE@ /Root 1 0 R >>\nstartxref\n@STARTXREF@\n%%EOF\n";
    auto document = Document::load(to_bytes(testing::fill_pdf_template(text)));
    ASSERT_TRUE(document.ok()) << error_text(document.error());
    auto deep = document->object({3, 0});
    if (deep.ok()) {
      EXPECT_FALSE(c.must_fail);
      // A value that does load may be no deeper than `kMaxNesting` plus one level.
      EXPECT_LE(nesting(*deep), kMaxNesting + 1);
    } else {
      EXPECT_EQ(deep.error().kind, PdfErrorKind::Damaged);
    }
  }
}

// The "bad_length" fixture has a stream /Length larger than its data: loading it may fail as
// Damaged, and otherwise the stream, if readable, must hold less than the whole file and still
// contain its drawing operators.
TEST(PdfDocument, AbsurdStreamLengthIsBounded) {
  auto document = Document::load(pdf_fixture("bad_length"));
  if (!document.ok()) {
    EXPECT_EQ(document.error().kind, PdfErrorKind::Damaged);
    return;
  }
  auto data = document->stream_data({4, 0});
  if (data.ok()) {
    EXPECT_LT(data->size(), document->bytes().size());
    EXPECT_NE(data->find("re f"), std::string::npos);
  }
}

TEST(PdfDocument, DecodedStreamsAreBounded) {
  // 4 << 20 is 4194304 identical bytes, which compress to a small stream; the 1 << 20 limit below
  // is a quarter of the decoded size.
  const std::string zeros(4 << 20, '0');
  auto compressed = flate_compress(zeros);
  ASSERT_TRUE(compressed.ok());
  const std::string text = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                           "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
                           "3 0 obj\n<< /Length " + std::to_string(compressed->size()) +
                           " /Filter /FlateDecode >>\nstream\n" + *compressed +
                           "\nendstream\nendobj\n";
  std::string tail = "@XREF@\ntrailer\n<< /Size @SIZE@ /Root 1 0 R >>\nstartxref\n@STARTXREF@\n%%EOF\n";
  // The template filler works line by line on text; the binary stream goes in unchanged.
  auto document = Document::load(to_bytes(testing::fill_pdf_template(text + tail)));
  ASSERT_TRUE(document.ok()) << error_text(document.error());
  // With a limit, decoding past 1048576 bytes fails as TooLarge instead of returning a partial
  // result.
  auto bounded = document->stream_data({3, 0}, 1 << 20);
  ASSERT_FALSE(bounded.ok());
  EXPECT_EQ(bounded.error().kind, PdfErrorKind::TooLarge);
  // Without a limit, the same stream decodes in full.
  auto whole = document->stream_data({3, 0});
  ASSERT_TRUE(whole.ok()) << error_text(whole.error());
  EXPECT_EQ(whole->size(), zeros.size());
  // Asking for stream data of a dictionary object fails as Damaged.
  auto not_stream = document->stream_data({1, 0});
  ASSERT_FALSE(not_stream.ok());
  EXPECT_EQ(not_stream.error().kind, PdfErrorKind::Damaged);
}

// A /FlateDecode stream reads as the qpdf command reads it: whole and the same when it reads it
// without a word, refused as decoded only in part when it warns, whatever the data's flaw. The
// zlib checksum follows one rule, whoever inflates the data: present and right, or the stream is
// refused with the text that names the fault (the qpdf command reads past a wrong one).
TEST(PdfDocument, FlateStreamsReadAsTheQpdfCommandReadsThem) {
  // Builds about 2000 lines of varied content, so that the compressed data is long enough to cut
  // in half and still end mid-stream.
  std::string content;
  for (int i = 0; i < 2000; ++i) content += std::to_string(i * 7 % 613) + " " + std::to_string(i) + " m\n";
  auto compressed = flate_compress(content);
  ASSERT_TRUE(compressed.ok());
  std::string bad_checksum = *compressed;
  // The last four bytes of zlib data are its Adler-32 checksum, so flipping the lowest bit of the
  // final byte spoils the checksum alone.
  bad_checksum.back() = static_cast<char>(bad_checksum.back() ^ 1);
  // Drops the whole 4-byte checksum; "half a checksum" below drops only 2 of the 4 bytes and
  // counts as missing too.
  const std::string no_checksum = compressed->substr(0, compressed->size() - 4);
  const struct {
    const char* name;
    std::string keys;
    std::string data;
    std::string_view refused = {};  // the text of a refusal the checksum rule makes; else qpdf decides
  } cases[] = {
      {"plain", "/Filter /FlateDecode", *compressed},
      {"the filter in an array", "/Filter [/FlateDecode]", *compressed},
      {"an end of line counted in the length", "/Filter /FlateDecode", *compressed + "\r\n"},
      {"bytes after the compressed data", "/Filter /FlateDecode", *compressed + "trailing"},
      {"cut short", "/Filter /FlateDecode", compressed->substr(0, compressed->size() / 2)},
      {"a wrong checksum", "/Filter /FlateDecode", bad_checksum, texts::kFlateChecksumWrong},
      {"a wrong checksum, the filter in an array", "/Filter [/FlateDecode]", bad_checksum, texts::kFlateChecksumWrong},
      {"a wrong checksum, bytes after it", "/Filter /FlateDecode", bad_checksum + "trailing",
       texts::kFlateChecksumWrong},
      {"a wrong checksum, with parameters", "/Filter /FlateDecode /DecodeParms << /Predictor 1 >>", bad_checksum,
       texts::kFlateChecksumWrong},
      {"no checksum", "/Filter /FlateDecode", no_checksum, texts::kFlateChecksumMissing},
      {"no checksum, with parameters", "/Filter /FlateDecode /DecodeParms << /Predictor 1 >>", no_checksum,
       texts::kFlateChecksumMissing},
      {"half a checksum", "/Filter /FlateDecode", compressed->substr(0, compressed->size() - 2),
       texts::kFlateChecksumMissing},
      {"parameters, the checksum right", "/Filter /FlateDecode /DecodeParms << /Predictor 1 >>", *compressed},
      {"empty parameters", "/Filter /FlateDecode /DecodeParms << >>", *compressed},
      {"no compressed data at all", "/Filter /FlateDecode", "plain text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                             "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
                             "3 0 obj\n<< /Length " + std::to_string(c.data.size()) + " " + c.keys +
                             " >>\nstream\n" + c.data + "\nendstream\nendobj\n"
                             "@XREF@\ntrailer\n<< /Size @SIZE@ /Root 1 0 R >>\nstartxref\n@STARTXREF@\n%%EOF\n";
    const Bytes bytes = to_bytes(testing::fill_pdf_template(text));
    // The qpdf command writes the filtered data of object 3 to "data"; a status of 0 means it read
    // the stream with no warning or error.
    testing::TempDir dir;
    testing::write_file(dir / "in.pdf", bytes);
    const testing::CommandResult shown = testing::run_command("qpdf --show-object=3 --filtered-stream-data " +
                                                              testing::quoted(dir / "in.pdf") + " > " +
                                                              testing::quoted(dir / "data"));
    auto document = Document::load(bytes);
    ASSERT_TRUE(document.ok()) << error_text(document.error());
    // The buffer starts with "kept " so the test can see both that data is appended and that a
    // refusal leaves the buffer untouched.
    std::string data = "kept ";
    auto whole = document->append_whole_stream_data({3, 0}, data);
    // The checksum rule refuses the stream whatever qpdf does, while `append_stream_data` still
    // returns what the library decodes, compared with qpdf's output only when qpdf succeeded.
    if (!c.refused.empty()) {
      ASSERT_FALSE(whole.ok());
      EXPECT_EQ(whole.error().kind, PdfErrorKind::Damaged);
      EXPECT_EQ(whole.error().detail, c.refused);
      EXPECT_EQ(data, "kept ");
      // What the library gives, read as it reads: the same data as the qpdf command.
      std::string read = "kept ";
      ASSERT_TRUE(document->append_stream_data({3, 0}, read).ok());
      if (shown.status == 0) {
        EXPECT_EQ(read, "kept " + std::string(testing::as_text(testing::read_file(dir / "data"))));
      }
    } else if (shown.status == 0) {
      ASSERT_TRUE(whole.ok()) << error_text(whole.error());
      EXPECT_EQ(data, "kept " + std::string(testing::as_text(testing::read_file(dir / "data"))));
    } else {
      EXPECT_FALSE(whole.ok()) << shown.output;
      EXPECT_EQ(data, "kept ");
    }
  }
}

TEST(PdfFlate, RoundTripsAndBoundsOutput) {
  const std::string content = "q\n1 0 0 rg\n10 10 50 50 re\nf\nQ\n";
  auto compressed = flate_compress(content);
  ASSERT_TRUE(compressed.ok());
  EXPECT_NE(*compressed, content);
  auto restored = flate_decompress(*compressed);
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(*restored, content);
  // A limit of 4 bytes is below the 33-byte content, so decoding stops with TooLarge.
  auto bounded = flate_decompress(*compressed, 4);
  ASSERT_FALSE(bounded.ok());
  EXPECT_EQ(bounded.error().kind, PdfErrorKind::TooLarge);
  // Input that is not zlib data fails; the error kind is left unchecked.
  auto garbage = flate_decompress("definitely not zlib data");
  EXPECT_FALSE(garbage.ok());
}

}  // namespace
}  // namespace tarvix::pdf

namespace tarvix::pdf {
namespace {

// The pages qpdf's own command lists, as object numbers in page order.
std::vector<std::uint32_t> pages_qpdf_shows(const std::filesystem::path& file) {
  // Runs `qpdf --show-pages` with error output discarded and takes, for each "page " found, the
  // number right after the next ": "; output without that pattern gives an empty list.
  const auto shown = testing::run_command("qpdf --show-pages " + testing::quoted(file) + " 2>/dev/null");
  std::vector<std::uint32_t> numbers;
  std::size_t at = 0;
  while ((at = shown.output.find("page ", at)) != std::string::npos) {
    const std::size_t colon = shown.output.find(": ", at);
    if (colon == std::string::npos) break;
    numbers.push_back(static_cast<std::uint32_t>(std::stoul(shown.output.substr(colon + 2))));
    // Searching again from the colon moves past this page's entry, so each match is read once.
    at = colon;
  }
  return numbers;
}

TEST(PdfDocument, PagesAreListedAsTheLibraryListsThem) {
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    std::vector<std::uint32_t> expected;
  };
  // write_packed_pdf numbers the objects from 1 in list order: the catalog is 1, the root node 2,
  // and so on, so {5, 3, 4} means /Kids order, not object order.
  const Case cases[] = {
      {"flat", {catalog, "<< /Type /Pages /Kids [5 0 R 3 0 R 4 0 R] /Count 3 >>", page, page, page}, {5, 3, 4}},
      {"nested",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] /Count 4 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>", page, page, page, page},
       {5, 6, 4, 7}},
      {"a page without its type",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page, "<< /Parent 2 0 R >>"}, {3, 4}},
      {"a node without its type",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", "<< /Kids [5 0 R] /Count 1 >>", page, page},
       {5, 4}},
      {"a catalogue without its type",
       {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page}, {3}},
      // The library keeps it as a page of its own (and warns).
      {"something in /Kids that is no dictionary",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 2 >>", page, "42", page}, {3, 4, 5}},
      {"the catalogue pointing at a page",
       {"<< /Type /Catalog /Pages 3 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page, page},
       {3, 4}},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is written for qpdf too, so the same bytes are judged by `Document` and by the qpdf
    // command.
    const Bytes bytes = testing::write_packed_pdf(testing::PackedPdf{c.objects, {}});
    testing::write_file(dir / "pages.pdf", bytes);
    auto document = Document::load(bytes);
    ASSERT_TRUE(document.ok()) << error_text(document.error());
    std::vector<std::uint32_t> listed;
    for (std::size_t index = 0; index < document->page_count(); ++index) {
      listed.push_back(document->page_ref(index).value().number);
    }
    EXPECT_EQ(listed, c.expected);
    // Both the hard-coded order and qpdf's own listing must match, so a change in either the
    // library or the fixture shows up.
    EXPECT_EQ(listed, pages_qpdf_shows(dir / "pages.pdf"));
  }
}

// Each case is refused at load time: a page written directly in /Kids or listed twice as
// Unsupported, a loop in the tree as Damaged.
TEST(PdfDocument, PagesTheLibraryWouldMakeAreRefused) {
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    PdfErrorKind expected;
  };
  const Case cases[] = {
      // The library makes it an object that the file does not have.
      {"a page written in /Kids", {catalog, "<< /Type /Pages /Kids [3 0 R << /Type /Page >>] /Count 2 >>", page},
       PdfErrorKind::Unsupported},
      {"a page listed twice", {catalog, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>", page},
       PdfErrorKind::Unsupported},
      {"a loop", {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Pages /Kids [2 0 R] >>"},
       PdfErrorKind::Damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = Document::load(testing::write_packed_pdf(testing::PackedPdf{c.objects, {}}));
    ASSERT_FALSE(document.ok());
    EXPECT_EQ(document.error().kind, c.expected) << error_text(document.error());
  }
}

namespace repairs {

// Replaces only the first match and throws when there is none, so a fixture change that removes
// the marker fails the test instead of quietly testing an unchanged file.
std::string replaced_once(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("nothing to replace: " + std::string(from));
  return text.replace(at, from.size(), to);
}

// Reads a fixture from the source tree; files ending in ".in" are templates and get their
// cross-reference markers filled, and any other file is returned as it is.
Bytes fixture_file(const std::filesystem::path& relative) {
  const std::filesystem::path path = std::filesystem::path(TARVIX_SOURCE_DIR) / "tests/fixtures" / relative;
  const Bytes bytes = testing::read_file(path);
  if (path.extension() != ".in") return bytes;
  return to_bytes(testing::fill_pdf_template(testing::as_text(bytes)));
}

}  // namespace repairs

// The pass over the cross-reference entries must find a file that needs repairs exactly where
// reading every object through the library does: on every file the tests hold, and on each way a
// file can stop pointing at its objects.
TEST(PdfDocument, RepairsAreFoundFromTheCrossReferenceEntries) {
  using repairs::replaced_once;
  struct Case {
    std::string name;
    Bytes bytes;
    bool repaired;
  };
  std::vector<Case> cases;
  for (const char* name : {"pdf/annotated_form.pdf.in", "pdf/decimals.pdf.in", "pdf/free_texts.pdf.in",
                           "pdf/need_appearances_form.pdf.in", "pdf/no_contents.pdf.in",
                           "pdf/signing_form.pdf.in", "pdf/simple.pdf.in", "pdf/unbalanced.pdf.in",
                           "pdf/updated.pdf.in", "fonts/saved_fonts.pdf.in", "fonts/text_layer_page.pdf.in",
                           "files/one_page.pdf", "producers/libreoffice_writer.pdf"}) {
    // These fixtures are expected to need no repairs.
    cases.push_back({name, repairs::fixture_file(name), false});
  }
  cases.push_back({"pdf/bad_length.pdf.in", repairs::fixture_file("pdf/bad_length.pdf.in"), true});
  // Objects whose value is a reference to each other: the library resolves the loop with a warning.
  cases.push_back({"pdf/reference_loop.pdf.in", repairs::fixture_file("pdf/reference_loop.pdf.in"), true});

  const Bytes simple = pdf_fixture("simple");
  // Every damaged variant of the simple fixture is expected to need repairs.
  for (auto& damaged : testing::repaired_variants(simple)) cases.push_back({damaged.name, damaged.bytes, true});
  const std::string text(testing::as_text(simple));
  // Each object's frame as the entries find it.
  cases.push_back({"an entry naming another object", to_bytes(replaced_once(text, "\n3 0 obj", "\n9 0 obj")), true});
  // Removes the endobj that closes the object before object 3, leaving blank space in its place.
  cases.push_back({"an object without endobj", to_bytes(replaced_once(text, "endobj\n3 0 obj", "\n   \n3 0 obj")),
                   true});
  // The stream's /Length becomes 1, and the old value survives under /Was; the inserted text also
  // shifts every later object.
  cases.push_back({"a stream /Length short of its data",
                   to_bytes(replaced_once(text, "/Length ", "/Length 1 /Was ")), true});
  // A lone carriage return after the stream keyword counts as a repair.
  cases.push_back({"stream followed by a carriage return alone",
                   to_bytes(replaced_once(text, "stream\n", "stream\r")), true});

  // A length given by reference, right and wrong: the reference is followed.
  const auto with_length_object = [&](const std::string& length) {
    testing::PackedPdf pdf;
    pdf.plain = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                 "<< /Length 5 0 R >>\nstream\n0 0 m 10 10 l S\nendstream", length};
    return testing::write_packed_pdf(pdf);
  };
  cases.push_back({"a stream /Length by reference", with_length_object("15"), false});
  cases.push_back({"a stream /Length by reference, past its data", with_length_object("40"), true});

  // Packed objects: one its object stream does not list reads as null, without a repair.
  testing::PackedPdf packed;
  packed.plain = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 4 0 R /Annots 5 0 R >>"};
  // Objects 4 and 5 are packed into one object stream, whose dictionary therefore lists them as /N
  // 2.
  packed.packed = {{"<< /ProcSet [/PDF] >>", "[]"}};
  const Bytes packed_bytes = testing::write_packed_pdf(packed);
  cases.push_back({"packed objects", packed_bytes, false});
  // With /N 1, object 5 is no longer listed and reads as null, which is not a repair.
  cases.push_back({"an object its object stream does not list",
                   to_bytes(replaced_once(std::string(testing::as_text(packed_bytes)), "/N 2", "/N 1")), false});
  // Entries that point into an object that is not of type /ObjStm need a repair.
  cases.push_back({"an entry naming an object stream that is none",
                   to_bytes(replaced_once(std::string(testing::as_text(packed_bytes)), "/Type /ObjStm", "/Type /XObjStm")),
                   true});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two separate loads, so that neither check runs on a document the other has already read.
    auto fast = Document::load(c.bytes);
    auto slow = Document::load(c.bytes);
    ASSERT_TRUE(fast.ok()) << error_text(fast.error());
    ASSERT_TRUE(slow.ok());
    auto found = fast->needed_repairs();
    auto read = slow->needed_repairs_reading_every_object();
    ASSERT_TRUE(found.ok()) << error_text(found.error());
    ASSERT_TRUE(read.ok()) << error_text(read.error());
    EXPECT_EQ(*found, *read);
    // Both checks must agree with each other and with the verdict expected for the case.
    EXPECT_EQ(*found, c.repaired);
  }
}

}  // namespace
}  // namespace tarvix::pdf
