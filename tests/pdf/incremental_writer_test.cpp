/*
 * Tests for `IncrementalUpdate`: new and replaced objects are appended as a revision after the
 * unchanged original bytes. One parameterized test takes each source form (plain, prefixed,
 * already updated, without /Info, with object streams, linearized), adds and replaces objects,
 * writes the result, and checks it against qpdf --check, pdfinfo and a fresh `Document::load`,
 * then stacks a second revision on top. The other tests check that encrypted files, files with a
 * lost cross-reference section and files readable only after repair are refused with fixed texts,
 * and that `check_appendable` gives the same answer as `write`. The last test covers
 * `has_original_prefix`.
 */
#include "pdf/incremental_writer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/internal_texts.h"
#include "pdf/pdf_fixtures.h"
#include "pdf/serializer.h"

namespace tarvix::pdf {
namespace {

using testing::Bytes;
using testing::TempDir;
using testing::as_text;
using testing::pdf_fixture;
using testing::qpdf_variant;
using testing::qpdf_check_clean;
using testing::quoted;
using testing::repaired_variants;
using testing::write_file;
using testing::run_command;

struct SourceCase {
  const char* name;
  const char* fixture;
  const char* prefix;          // bytes before the header
  const char* qpdf_arguments;  // nullptr: the fixture as written
  bool strip_final_newline;
  // The form the source file's last cross-reference section is expected to have; the appended
  // section must use the same form.
  CrossReferenceForm expected_form;
};

// gtest calls this to print a parameter, so failure messages show the case name instead of the raw
// bytes of the struct.
void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

// Returns empty bytes when qpdf cannot make the variant; the test stops on that with its first
// assertion.
Bytes source_bytes(const SourceCase& c) {
  Bytes bytes = pdf_fixture(c.fixture, c.prefix);
  if (c.qpdf_arguments != nullptr) {
    auto variant = qpdf_variant(bytes, c.qpdf_arguments);
    if (!variant) return {};
    bytes = *variant;
  }
  if (c.strip_final_newline) {
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
  }
  return bytes;
}

// Values that exercise every serialisation path and must read back the same.
Value tricky_dictionary() {
  Value value = Value::dictionary();
  value.set("Name", Value::name("A B#(c)/\xC3\xA9"));
  value.set("Text", Value::string("paren ( ) back \\ line\nend"));
  value.set("Binary", Value::string(std::string("\x00\xFF\x10\x80", 4)));
  value.set("Reals", Value::array({Value::real(0.5), Value::real(-12.25), Value::real(1e-5),
                                   Value::real(123456789.125)}));
  value.set("Nested", Value::array({Value::array({Value::integer(-7), Value::boolean(false)}),
                                    Value::dictionary({{"K", Value::reference({1, 0})}})}));
  value.set("Key with space", Value::integer(42));
  return value;
}

class PdfIncrementalWriterSources : public ::testing::TestWithParam<SourceCase> {};

TEST_P(PdfIncrementalWriterSources, AppendsAReadableRevision) {
  const SourceCase& c = GetParam();
  const Bytes original = source_bytes(c);
  ASSERT_FALSE(original.empty());
  auto document = Document::load(original);
  ASSERT_TRUE(document.ok()) << error_text(document.error());
  // Finds the last cross-reference section of the source; its form and startxref offset are
  // checked against the appended revision below.
  auto tail = find_cross_reference_tail(original);
  ASSERT_TRUE(tail.ok()) << error_text(tail.error());
  EXPECT_EQ(tail->form, c.expected_form);

  IncrementalUpdate update(*document);
  const ObjectRef plain = update.add_object(tricky_dictionary());
  auto stream = update.add_compressed_stream(Value::dictionary(), "q 1 0 0 rg 0 0 5 5 re f Q");
  ASSERT_TRUE(stream.ok());
  // New objects are numbered from `next_object_number` in the order they are added, so the stream
  // gets the number after the plain object.
  EXPECT_EQ(plain.number, document->next_object_number());
  EXPECT_EQ(stream->number, plain.number + 1);

  // A changed Info object proves that a replaced object wins over its older revision.
  const Value* info_ref = document->trailer().find("Info");
  Value info = Value::dictionary();
  ObjectRef info_at{};
  // /Info is replaced only when the trailer refers to it; otherwise `info_at` stays number 0, and
  // the title check below is skipped.
  if (info_ref != nullptr && info_ref->is(Value::Kind::Reference)) {
    info_at = info_ref->as_reference();
    info = document->object(info_at).value();
    info.set("Title", Value::string("Revised title"));
    update.replace_object(info_at, info);
  }

  auto written = update.write();
  ASSERT_TRUE(written.ok()) << error_text(written.error());
  ASSERT_TRUE(has_original_prefix(original, *written));

  TempDir dir;
  testing::write_file(dir / "original.pdf", original);
  testing::write_file(dir / "revised.pdf", *written);
  // `cmp -n` compares only the first original.size() bytes of the two files; status 0 means the
  // original bytes came through unchanged.
  EXPECT_EQ(run_command("cmp -n " + std::to_string(original.size()) + " " +
                        quoted(dir / "original.pdf") + " " + quoted(dir / "revised.pdf")).status,
            0);
  std::string report;
  EXPECT_TRUE(testing::qpdf_check_clean(dir / "revised.pdf", &report)) << report;
  const auto info_text = run_command("pdfinfo " + quoted(dir / "revised.pdf"));
  EXPECT_EQ(info_text.status, 0) << info_text.output;
  // pdfinfo pads its "Pages:" label with spaces, so the search string repeats that spacing.
  EXPECT_NE(info_text.output.find("Pages:           " + std::to_string(document->page_count())),
            std::string::npos)
      << info_text.output;
  if (info_at.number != 0) {
    EXPECT_NE(info_text.output.find("Revised title"), std::string::npos) << info_text.output;
  }

  // The revision's own cross-reference section has the form of the one before it.
  const std::string_view appended = as_text(*written).substr(original.size());
  if (c.expected_form == CrossReferenceForm::Table) {
    EXPECT_NE(appended.find("\nxref\n"), std::string_view::npos);
    EXPECT_EQ(appended.find("/XRef"), std::string_view::npos);
  } else {
    EXPECT_NE(appended.find("/Type /XRef"), std::string_view::npos);
    EXPECT_EQ(appended.find("\nxref\n"), std::string_view::npos);
  }
  // The new section must chain back through /Prev to the previous startxref offset.
  EXPECT_NE(appended.find("/Prev " + std::to_string(tail->startxref)), std::string_view::npos);
  EXPECT_EQ(appended.find("ObjStm"), std::string_view::npos);
  // The result ends with "%%EOF\n" even when the source had no final newline.
  EXPECT_TRUE(appended.ends_with("%%EOF\n"));

  auto reread = Document::load(*written);
  ASSERT_TRUE(reread.ok()) << error_text(reread.error());
  EXPECT_EQ(reread->page_count(), document->page_count());
  EXPECT_EQ(reread->object(plain).value(), tricky_dictionary());
  auto data = reread->stream_data(*stream);
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(*data, "q 1 0 0 rg 0 0 5 5 re f Q");
  EXPECT_TRUE(reread->object(*stream)->find("Filter")->is_name("FlateDecode"));
  const Value* old_id = document->trailer().find("ID");
  const Value* new_id = reread->trailer().find("ID");
  ASSERT_NE(new_id, nullptr);
  ASSERT_EQ(new_id->items().size(), 2u);
  if (old_id != nullptr) {
    // The first half of /ID is kept from the old trailer and the second half changes with the
    // revision.
    EXPECT_EQ(new_id->items()[0], old_id->items()[0]);
    EXPECT_NE(new_id->items()[1], old_id->items()[1]);
  } else {
    // A file without an identifier gets one; both halves start out equal.
    EXPECT_EQ(new_id->items()[1], new_id->items()[0]);
  }

  // A second revision on top of the first one keeps chaining back.
  IncrementalUpdate second(*reread);
  const ObjectRef later = second.add_object(Value::integer(7));
  // The second revision numbers its objects past everything the first one added.
  EXPECT_GT(later.number, stream->number);
  auto twice = second.write();
  ASSERT_TRUE(twice.ok()) << error_text(twice.error());
  ASSERT_TRUE(has_original_prefix(*written, *twice));
  testing::write_file(dir / "twice.pdf", *twice);
  EXPECT_TRUE(testing::qpdf_check_clean(dir / "twice.pdf", &report)) << report;
  auto third = Document::load(*twice);
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(third->object(later).value(), Value::integer(7));
  EXPECT_EQ(third->object(plain).value(), tricky_dictionary());
}

// Linearization alone keeps a table; only qpdf's object-stream option gives a cross-reference
// stream.
INSTANTIATE_TEST_SUITE_P(
    Sources, PdfIncrementalWriterSources,
    ::testing::Values(
        SourceCase{"table", "simple", "", nullptr, false, CrossReferenceForm::Table},
        SourceCase{"no_final_newline", "simple", "", nullptr, true, CrossReferenceForm::Table},
        SourceCase{"bytes_before_header", "simple", "junk before the header\n", nullptr, false,
                   CrossReferenceForm::Table},
        SourceCase{"already_updated", "updated", "", nullptr, false, CrossReferenceForm::Table},
        SourceCase{"without_info_or_id", "no_contents", "", nullptr, false,
                   CrossReferenceForm::Table},
        SourceCase{"object_streams", "simple", "", "--object-streams=generate", false,
                   CrossReferenceForm::Stream},
        SourceCase{"linearized", "simple", "", "--linearize", false, CrossReferenceForm::Table},
        SourceCase{"linearized_object_streams", "simple", "",
                   "--linearize --object-streams=generate", false, CrossReferenceForm::Stream},
        SourceCase{"rewritten_by_qpdf", "updated", "", "--object-streams=disable", false,
                   CrossReferenceForm::Table}),
    [](const auto& info) { return std::string(info.param.name); });

// The file loads, because its user password is empty, but writing into an encrypted file is
// refused as Encrypted.
TEST(PdfIncrementalWriter, RefusesEncryptedDocuments) {
  auto encrypted = qpdf_variant(pdf_fixture("simple"), "--encrypt '' owner 256 --");
  ASSERT_TRUE(encrypted.has_value());
  auto document = Document::load(*encrypted);
  ASSERT_TRUE(document.ok());
  IncrementalUpdate update(*document);
  update.add_object(Value::integer(1));
  auto written = update.write();
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind, PdfErrorKind::Encrypted);
  EXPECT_EQ(written.error().detail, texts::kWritingIntoEncrypted);
}

TEST(PdfIncrementalWriter, RefusesFilesWhoseCrossReferenceIsLost) {
  // The library repairs such a file in memory, but no revision can point back to it.
  Bytes bytes = pdf_fixture("simple");
  std::string text(as_text(bytes));
  // Points the last startxref at offset 12, where no cross-reference section starts; the library
  // still loads the file by repairing it.
  const std::size_t at = text.rfind("startxref\n");
  text.replace(at, std::string::npos, "startxref\n12\n%%EOF\n");
  const Bytes broken = testing::to_bytes(text);
  auto document = Document::load(broken);
  ASSERT_TRUE(document.ok()) << error_text(document.error());
  IncrementalUpdate update(*document);
  update.add_object(Value::integer(1));
  auto written = update.write();
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind, PdfErrorKind::Damaged);
  EXPECT_EQ(written.error().detail, texts::kStartxrefMissesSection);
}

TEST(PdfIncrementalWriter, RefusesFilesOnlyReadableAfterRepairs) {
  // A stream whose /Length runs past the end would take an appended revision for its own data in
  // a reader that trusts the length.
  const Bytes simple = pdf_fixture("simple");
  std::string short_length(as_text(simple));
  const std::size_t length_at = short_length.find("/Length ");
  ASSERT_NE(length_at, std::string::npos);
  // Writes the /Length 1 /Was change described in the second case below.
  short_length.replace(length_at, std::string("/Length ").size(), "/Length 1 /Was ");
  struct Case {
    const char* name;
    Bytes bytes;
    std::string_view detail;
  };
  const Case cases[] = {
      {"a stream /Length past the end", pdf_fixture("bad_length"), texts::kReadableOnlyRepaired},
      // The longer key moves every later object, so the cross-reference section is lost first.
      {"a stream /Length short of its data", testing::to_bytes(short_length), texts::kStartxrefMissesSection},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = Document::load(c.bytes);
    ASSERT_TRUE(document.ok()) << error_text(document.error());
    IncrementalUpdate update(*document);
    update.add_object(Value::integer(1));
    auto written = update.write();
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().kind, PdfErrorKind::Damaged);
    EXPECT_EQ(written.error().detail, c.detail);
  }
  // The sound file the cases start from takes a revision.
  auto sound = Document::load(simple);
  ASSERT_TRUE(sound.ok());
  IncrementalUpdate update(*sound);
  update.add_object(Value::integer(1));
  EXPECT_TRUE(update.write().ok());
}

// A job asks before anyone works on a document: the answer must be the writer's own, so that no
// work is accepted that the writer refuses at the end.
TEST(PdfIncrementalWriter, CheckAppendableRefusesWhatTheWriterRefuses) {
  const Bytes simple = pdf_fixture("simple");
  struct Case {
    std::string name;
    Bytes bytes;
    std::optional<PdfErrorKind> refused;
  };
  std::vector<Case> cases = {
      {"a sound file", simple, std::nullopt},
      {"bytes before the header", pdf_fixture("simple", "garbage before the header\n"), std::nullopt},
      {"encrypted", *qpdf_variant(simple, "--encrypt '' owner 256 --"), PdfErrorKind::Encrypted},
  };
  for (auto& damaged : repaired_variants(simple)) cases.push_back({damaged.name, damaged.bytes, PdfErrorKind::Damaged});
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = Document::load(c.bytes);
    ASSERT_TRUE(document.ok()) << error_text(document.error());
    IncrementalUpdate update(*document);
    update.add_object(Value::integer(1));
    // Asked before `write`, on the same document, and both answers must agree in success and in
    // user text.
    auto checked = check_appendable(*document);
    auto written = update.write();
    ASSERT_EQ(checked.ok(), !c.refused);
    ASSERT_EQ(written.ok(), !c.refused);
    if (!c.refused) continue;
    EXPECT_EQ(checked.error().kind, *c.refused);
    EXPECT_EQ(error_text(checked.error()), error_text(written.error()));
    // For damaged files, qpdf's own check must also find the file unclean.
    if (*c.refused == PdfErrorKind::Damaged) {
      // qpdf, judging on its own, finds the same file damaged.
      write_file(dir / "damaged.pdf", c.bytes);
      EXPECT_FALSE(qpdf_check_clean(dir / "damaged.pdf"));
    }
  }
}

TEST(PdfIncrementalWriter, ReplacingTheSameObjectTwiceKeepsTheLastBody) {
  auto document = Document::load(pdf_fixture("simple"));
  ASSERT_TRUE(document.ok());
  IncrementalUpdate update(*document);
  update.replace_object({9, 0}, Value::dictionary({{"Title", Value::string("one")}}));
  update.replace_object({9, 0}, Value::dictionary({{"Title", Value::string("two")}}));
  // Two replacements of one object number count as a single object, and the second body is the one
  // written.
  EXPECT_EQ(update.object_count(), 1u);
  auto written = update.write();
  ASSERT_TRUE(written.ok());
  auto reread = Document::load(*written);
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(*reread->object({9, 0})->find("Title"), Value::string("two"));
}

// `has_original_prefix` holds only when the result starts with every original byte: equal or
// longer with the same start passes, while a changed byte, a shorter result or an empty one fails.
TEST(PdfOriginalPrefix, DetectsRewrittenOrShortenedResults) {
  const Bytes original = testing::to_bytes("%PDF-1.4 body");
  struct Case {
    const char* name;
    Bytes result;
    bool expected;
  } cases[] = {
      {"same", original, true},
      {"appended", testing::to_bytes("%PDF-1.4 body and more"), true},
      {"one byte changed", testing::to_bytes("%PDF-1.4 bodY and more"), false},
      {"shorter", testing::to_bytes("%PDF-1.4 bo"), false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(has_original_prefix(original, c.result), c.expected);
  }
}

}  // namespace
}  // namespace tarvix::pdf
