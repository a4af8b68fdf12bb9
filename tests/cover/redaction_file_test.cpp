#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cover/redaction.h"
#include "editor/editor_document.h"
#include "lib/file_io.h"
#include "pdf/pdf_fixtures.h"

namespace tarvix::cover {
namespace {

using testing::Bytes;
using testing::TempDir;
using testing::pdf_fixture;

Shape shape(std::uint32_t page, double left, double bottom, double right, double top, const char* color,
            ShapeKind kind = ShapeKind::Rectangle, std::optional<std::vector<double>> points = std::nullopt) {
  return Shape{page, left, bottom, right, top, kind, color, std::move(points)};
}

// The second file identifier is new for every revision (and so is the first, in a file that had
// none); everything else is fixed.
std::string without_new_identifier(std::string revision) {
  const std::size_t ids = revision.find("/ID [<");
  if (ids == std::string::npos) return revision;
  const std::size_t first_close = revision.find('>', ids);
  const std::size_t second_close = revision.find('>', first_close + 1);
  for (std::size_t at = ids + 5; at < second_close; ++at) {
    if (revision[at] != '<' && revision[at] != '>') revision[at] = '0';
  }
  return revision;
}

struct Case {
  const char* name;
  Bytes original;
  std::vector<Shape> shapes;
};

// The revisions the whole-buffer job wrote before the job moved to files, kept byte for byte.
std::vector<Case> cases() {
  const Bytes simple = pdf_fixture("simple");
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
  };
}

std::string expected_revision(const char* name) {
  const Bytes bytes = testing::read_file(std::filesystem::path(TARVIX_SOURCE_DIR) / "tests" / "fixtures" / "pdf" /
                                         "redaction" / (std::string(name) + ".revision"));
  return std::string(testing::as_text(bytes));
}

TEST(CoverRedactionFiles, RevisionsKeepTheBytesTheWholeBufferJobWrote) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string expected = without_new_identifier(expected_revision(c.name));
    ASSERT_FALSE(expected.empty());
    auto revision = redaction_revision(c.original, c.shapes);
    ASSERT_TRUE(revision.ok()) << display_text(revision.error());
    EXPECT_EQ(without_new_identifier(*revision), expected);
    auto whole = draw_redaction_shapes(c.original, c.shapes);
    ASSERT_TRUE(whole.ok());
    ASSERT_EQ(whole->size(), c.original.size() + revision->size());
    EXPECT_TRUE(std::equal(c.original.begin(), c.original.end(), whole->begin()));
    const std::string appended(whole->begin() + static_cast<std::ptrdiff_t>(c.original.size()), whole->end());
    EXPECT_EQ(without_new_identifier(appended), expected);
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
    EXPECT_EQ(write_redacted_copy(read.value(), *revision, out.get()), 0);
  }
  Bytes expected = original;
  expected.insert(expected.end(), revision->begin(), revision->end());
  EXPECT_EQ(testing::read_file(copy_path), expected);
  EXPECT_TRUE(testing::qpdf_check_clean(copy_path));
}

}  // namespace
}  // namespace tarvix::cover
