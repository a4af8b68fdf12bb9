/*
 * Checks the redaction job that makes a copy as the original's bytes followed by one appended
 * revision. A shared list of cases is run through redaction_revision, draw_redaction_shapes,
 * write_redacted_copy and write_redaction_copy. Each result is compared with a stored revision
 * file by objects, dictionaries and decoded streams rather than by compressed bytes. Further tests
 * cover an original truncated after it was read and an original on another file system. They also
 * cover refusals that must name the failing step and leave the copy either empty or an exact copy
 * of the original.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "cover/redaction.h"
#include "editor/editor_document.h"
#include "base/file_io.h"
#include "pdf/document.h"
#include "pdf/pdf_fixtures.h"

namespace tarvix::cover {
namespace {

using testing::Bytes;
using testing::TempDir;
using testing::pdf_fixture;

Shape shape(std::uint32_t page, double left, double bottom, double right, double top, const char* color,
            ShapeKind kind = ShapeKind::Rectangle, std::optional<std::vector<double>> points = std::nullopt) {
  // Takes the colour before the kind and reorders them to Shape's field order, kind then colour.
  return Shape{page, left, bottom, right, top, kind, color, std::move(points)};
}

// The second file identifier is new for every revision (and so is the first, in a file that had
// none); everything else is fixed.
std::string without_new_identifier(std::string revision) {
  const std::size_t ids = revision.find("/ID [<");
  if (ids == std::string::npos) return revision;
  const std::size_t first_close = revision.find('>', ids);
  const std::size_t second_close = revision.find('>', first_close + 1);
  // Starts at the first '<' (ids + 5) and zeroes every character other than '<' and '>' up to the
  // second '>', keeping the length: "/ID [<12ab><34cd>]" becomes "/ID [<0000><0000>]". Only the
  // first /ID is touched, and text without one comes back unchanged.
  for (std::size_t at = ids + 5; at < second_close; ++at) {
    if (revision[at] != '<' && revision[at] != '>') revision[at] = '0';
  }
  return revision;
}

// The objects a revision writes, in order, read from its "n g obj" headers.
std::vector<pdf::ObjectRef> revision_objects(std::string_view revision) {
  std::vector<pdf::ObjectRef> refs;
  // A header counts only at the start of the revision or right after a CR or LF, so "n g obj" in
  // the middle of a line is not taken. The \b stops a match inside a longer word that starts with
  // obj.
  const std::regex header(R"((?:^|[\r\n])(\d+) (\d+) obj\b)");
  const std::string text(revision);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), header); it != std::sregex_iterator(); ++it) {
    refs.push_back(pdf::ObjectRef{static_cast<std::uint32_t>(std::stoul((*it)[1])),
                                  static_cast<std::uint16_t>(std::stoul((*it)[2]))});
  }
  return refs;
}

// A revision is judged as readers read it: the same objects in the same order, the same
// dictionaries and the same decoded stream data. The compressed bytes, and with them every
// /Length and offset, depend on the zlib at hand and are left out; so is the new file identifier.
void expect_same_revision(const Bytes& original, std::string_view written, std::string_view expected) {
  const auto objects = revision_objects(written);
  // An empty object list would let the comparison below pass trivially. ASSERT failures in this
  // helper end only the helper, not the calling test.
  ASSERT_FALSE(objects.empty());
  EXPECT_EQ(objects, revision_objects(expected));
  // Each revision is loaded after the original's bytes, since its cross-reference points back into
  // the original.
  const auto joined = [&original](std::string_view revision) {
    Bytes bytes = original;
    bytes.insert(bytes.end(), revision.begin(), revision.end());
    return bytes;
  };
  const Bytes written_bytes = joined(written);
  const Bytes expected_bytes = joined(expected);
  auto mine = pdf::Document::load(written_bytes);
  auto theirs = pdf::Document::load(expected_bytes);
  ASSERT_TRUE(mine.ok());
  ASSERT_TRUE(theirs.ok());
  for (const pdf::ObjectRef& ref : objects) {
    SCOPED_TRACE(std::to_string(ref.number) + " " + std::to_string(ref.generation) + " obj");
    auto a = mine->object(ref);
    auto b = theirs->object(ref);
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    pdf::Value left = a.value();
    pdf::Value right = b.value();
    // This is checked before Length is erased. For a cross-reference stream, the identifier is
    // dropped too and its data are not compared.
    const bool cross_reference = left.find("Type") != nullptr && left.find("Type")->is_name("XRef");
    // Length follows the compressed size, so it differs with the zlib that wrote it.
    left.erase("Length");
    right.erase("Length");
    if (cross_reference) {  // its data are offsets, which move with the compressed lengths
      left.erase("ID");
      right.erase("ID");
    }
    EXPECT_EQ(left, right);
    if (left.is(pdf::Value::Kind::Stream) && !cross_reference) {
      auto left_data = mine->stream_data(ref);
      auto right_data = theirs->stream_data(ref);
      ASSERT_TRUE(left_data.ok());
      ASSERT_TRUE(right_data.ok());
      EXPECT_EQ(left_data.value(), right_data.value());
    }
  }
  pdf::Value left_trailer = mine->trailer();
  pdf::Value right_trailer = theirs->trailer();
  for (pdf::Value* trailer : {&left_trailer, &right_trailer}) {
    trailer->erase("ID");
    trailer->erase("Prev");  // an offset in the original, the same in both; kept out with the rest
  }
  EXPECT_EQ(left_trailer, right_trailer);
}

struct Case {
  const char* name;
  Bytes original;
  std::vector<Shape> shapes;
};

// The revisions the whole-buffer job wrote before the job moved to files, kept as it wrote them.
std::vector<Case> cases() {
  const Bytes simple = pdf_fixture("simple");
  // Seven cases with pages counted from 0: "simple" takes shapes on pages 0 and 1. Each stored
  // revision is looked up under the case's name, and --deterministic-id keeps the qpdf variant
  // stable between runs.
  return {
      {"simple_each_kind", simple,
       {shape(1, 10, 10, 20, 20, "#ff0000"), shape(0, 30, 30, 90, 70, "#00ff00", ShapeKind::Rounded),
        shape(1, 50, 50, 160, 90, "#0000ff", ShapeKind::Ellipse),
        shape(0, 10, 10, 50, 40, "#123456", ShapeKind::Freehand, std::vector<double>{10, 10, 50, 10, 30, 40})}},
      {"no_contents", pdf_fixture("no_contents"), {shape(0, 50, 50, 150, 150, "#000000")}},
      {"updated", pdf_fixture("updated"), {shape(0, 5, 5, 25, 25, "#abcdef")}},
      {"unbalanced", pdf_fixture("unbalanced"), {shape(0, 20, 20, 120, 80, "#000000")}},
      {"prefixed", pdf_fixture("simple", "junk before the header\n"), {shape(0, 20, 20, 120, 80, "#000000")}},
      {"object_streams", *testing::qpdf_variant(simple, "--object-streams=generate --deterministic-id"),
       {shape(1, 20, 20, 120, 80, "#ff8800")}},
      // Annotations beside the shapes, none under them: the page keeps every one, untouched.
      {"annotations_elsewhere", pdf_fixture("annotated_form"),
       {shape(0, 100, 5, 200, 15, "#000000"), shape(0, 260, 310, 390, 390, "#00ff00")}},
  };
}

std::string expected_revision(const char* name) {
  // Reads tests/fixtures/pdf/redaction/<name>.revision; the first test asserts the result is not
  // empty.
  const Bytes bytes = testing::read_file(std::filesystem::path(TARVIX_SOURCE_DIR) / "tests" / "fixtures" / "pdf" /
                                         "redaction" / (std::string(name) + ".revision"));
  return std::string(testing::as_text(bytes));
}

TEST(CoverRedactionFiles, RevisionsKeepWhatTheWholeBufferJobWrote) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // Only the stored revision is zeroed here, because expect_same_revision drops identifiers from
    // both sides itself.
    const std::string expected = without_new_identifier(expected_revision(c.name));
    ASSERT_FALSE(expected.empty());
    auto revision = redaction_revision(c.original, c.shapes);
    ASSERT_TRUE(revision.ok()) << display_text(revision.error());
    const std::string written(revision->begin(), revision->end());
    expect_same_revision(c.original, written, expected);
    // The whole-buffer call must give exactly the original followed by the same revision, byte for
    // byte apart from the identifier. Both come from the same zlib here, so the compressed bytes
    // are compared too.
    auto whole = draw_redaction_shapes(c.original, c.shapes);
    ASSERT_TRUE(whole.ok());
    ASSERT_EQ(whole->size(), c.original.size() + revision->size());
    EXPECT_TRUE(std::equal(c.original.begin(), c.original.end(), whole->begin()));
    const std::string appended(whole->begin() + static_cast<std::ptrdiff_t>(c.original.size()), whole->end());
    EXPECT_EQ(without_new_identifier(appended), without_new_identifier(written));
  }
}

TEST(CoverRedactionFiles, TheCopyOnDiskIsTheMappedOriginalThenTheRevision) {
  TempDir dir;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto original_path = dir.path() / (std::string(c.name) + ".pdf");
    const auto copy_path = dir.path() / (std::string(c.name) + "-copy.pdf");
    testing::write_file(original_path, c.original);
    auto read = editor::read_document(original_path);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), c.original);
    auto revision = redaction_revision(read.value(), c.shapes);
    ASSERT_TRUE(revision.ok()) << display_text(revision.error());
    {
      FileDescriptor out(::open(copy_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      ASSERT_TRUE(out.valid());
      EXPECT_EQ(write_redacted_copy(read.value(), *revision, out.get()), 0);
    }
    const Bytes copy = testing::read_file(copy_path);
    Bytes expected = c.original;
    expected.insert(expected.end(), revision->begin(), revision->end());
    // Byte for byte, the copy must be the original then the revision, with nothing rewritten.
    EXPECT_EQ(copy, expected);
    EXPECT_TRUE(testing::qpdf_check_clean(copy_path));
    // The original is untouched.
    EXPECT_EQ(testing::read_file(original_path), c.original);
  }
}

TEST(CoverRedactionFiles, AnOriginalCutShortDuringTheJobStillGivesTheCopyOfWhatWasRead) {
  TempDir dir;
  const Bytes original = pdf_fixture("simple");
  const auto original_path = dir.path() / "cut.pdf";
  const auto copy_path = dir.path() / "copy.pdf";
  testing::write_file(original_path, original);
  auto read = editor::read_document(original_path);
  ASSERT_TRUE(read.ok()) << read.error();
  auto revision = redaction_revision(read.value(), std::vector<Shape>{shape(0, 10, 10, 50, 40, "#000000")});
  ASSERT_TRUE(revision.ok()) << display_text(revision.error());
  // Another program truncates the document between the job and the writing of the copy.
  ASSERT_EQ(::truncate(original_path.c_str(), 10), 0);
  {
    FileDescriptor out(::open(copy_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(out.valid());
    // The copy is written from the bytes already read, not from the file, so the file on disk now
    // cut to 10 bytes still yields the whole original plus revision.
    EXPECT_EQ(write_redacted_copy(read.value(), *revision, out.get()), 0);
  }
  Bytes expected = original;
  expected.insert(expected.end(), revision->begin(), revision->end());
  EXPECT_EQ(testing::read_file(copy_path), expected);
  EXPECT_TRUE(testing::qpdf_check_clean(copy_path));
}

// The copy made on files: the original copied into it, the revision made from it and appended.
Result<Done, CopyFailure> redact_file(const std::filesystem::path& original, const std::filesystem::path& copy,
                                      std::span<const Shape> shapes) {
  auto file = open_regular_file(original);
  EXPECT_TRUE(file.ok());
  // A failure to open fails the test and is reported as the ReadOriginal step with EIO. O_EXCL
  // below refuses a copy path that already exists.
  if (!file.ok()) return fail(CopyFailure{CopyStep::ReadOriginal, EIO, {}});
  FileDescriptor out(::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  EXPECT_TRUE(out.valid());
  // The size passed is the one recorded when the original was opened.
  return write_redaction_copy(file->fd.get(), file->size, shapes, out.get());
}

TEST(CoverRedactionFiles, TheJobOnFilesAppendsTheSameRevisionToAKernelCopy) {
  TempDir dir;
  // A document on another file system than its copy takes another way through the kernel.
  const bool shared_memory = std::filesystem::is_directory("/dev/shm");
  for (const bool elsewhere : {false, true}) {
    if (elsewhere && !shared_memory) continue;
    for (const Case& c : cases()) {
      SCOPED_TRACE(std::string(c.name) + (elsewhere ? " from /dev/shm" : ""));
      const auto original_path =
          elsewhere ? std::filesystem::path("/dev/shm") / ("tarvix-redaction-" + std::to_string(::getpid()) + "-" + c.name + ".pdf")
                    : dir.path() / (std::string(c.name) + ".pdf");
      const auto copy_path = dir.path() / (std::string(c.name) + (elsewhere ? "-shm" : "") + "-copy.pdf");
      testing::write_file(original_path, c.original);
      auto written = redact_file(original_path, copy_path, c.shapes);
      ASSERT_TRUE(written.ok()) << display_text(written.error().redaction) << " " << written.error().error;
      const Bytes copy = testing::read_file(copy_path);
      ASSERT_GT(copy.size(), c.original.size());
      EXPECT_TRUE(std::equal(c.original.begin(), c.original.end(), copy.begin()));
      const std::string appended(copy.begin() + static_cast<std::ptrdiff_t>(c.original.size()), copy.end());
      // Only the prefix is compared byte for byte. The appended part is judged against the stored
      // revision by content, since its compressed bytes can differ.
      expect_same_revision(c.original, appended, expected_revision(c.name));
      EXPECT_TRUE(testing::qpdf_check_clean(copy_path));
      EXPECT_EQ(testing::read_file(original_path), c.original);
      if (elsewhere) std::filesystem::remove(original_path);
    }
  }
}

TEST(CoverRedactionFiles, TheJobOnFilesRefusesWithTheStepThatFailed) {
  TempDir dir;
  const Bytes simple = pdf_fixture("simple");
  const Bytes not_pdf = testing::to_bytes("just some text\n");
  const std::vector<Shape> good{shape(0, 10, 10, 50, 40, "#000000")};
  const std::vector<Shape> beyond{shape(7, 10, 10, 50, 40, "#000000")};
  const std::vector<Shape> thin{shape(0, 10, 10, 10.2, 40, "#000000")};
  struct Refusal {
    const char* name;
    const Bytes* original;
    std::vector<Shape> shapes;
    std::size_t cut_to;  // the original's length once the job opened it (npos: as it was)
    CopyStep step;
    RedactError kind;
    bool copied;  // whether the original's bytes were copied before the refusal
  };
  // npos as cut_to leaves the original at its full length.
  const std::size_t whole = std::string::npos;
  // A thin or missing shape is refused before any byte is copied, so the copy stays empty. A page
  // beyond the last or a non-PDF is found only after the original was copied, which leaves the
  // copy equal to it with no revision.
  const Refusal refusals[] = {
      {"a thin shape, before anything is copied", &simple, thin, whole, CopyStep::Redact, RedactError::InvalidShape, false},
      {"no shape", &simple, {}, whole, CopyStep::Redact, RedactError::InvalidShape, false},
      {"a page beyond the last", &simple, beyond, whole, CopyStep::Redact, RedactError::InvalidShape, true},
      {"not a PDF", &not_pdf, good, whole, CopyStep::Redact, RedactError::Other, true},
      {"cut short after it was opened", &simple, good, 10, CopyStep::ReadOriginal, RedactError::Other, false},
  };
  int index = 0;
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    const auto original_path = dir.path() / ("refused-" + std::to_string(index) + ".pdf");
    // index advances once per case, so both paths share one number.
    const auto copy_path = dir.path() / ("refused-" + std::to_string(index++) + "-copy.pdf");
    testing::write_file(original_path, *r.original);
    auto file = open_regular_file(original_path);
    ASSERT_TRUE(file.ok());
    // Another program cuts the document short once the job has its size.
    if (r.cut_to != whole) ASSERT_EQ(::truncate(original_path.c_str(), static_cast<off_t>(r.cut_to)), 0);
    FileDescriptor out(::open(copy_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(out.valid());
    auto written = write_redaction_copy(file->fd.get(), file->size, r.shapes, out.get());
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().step, r.step);
    // The redaction kind is checked only for the Redact step.
    if (r.step == CopyStep::Redact) EXPECT_EQ(written.error().redaction.kind, r.kind);
    const Bytes copy = testing::read_file(copy_path);
    // A refusal at ReadOriginal leaves the copy's content unchecked.
    if (r.copied) {
      EXPECT_EQ(copy, *r.original) << "the revision was appended";
    } else if (r.step == CopyStep::Redact) {
      EXPECT_TRUE(copy.empty());
    }
  }
}

}  // namespace
}  // namespace tarvix::cover
