/*
 * Tests the program's bounded readers of regular files against a table of paths, each built fresh
 * in a scratch folder. For every case, read_regular_text and read_regular_file must agree on
 * success. On success both must return the same bytes. On failure the test compares the refusing
 * step, the errno and the described text. Two further tests show that opening a fifo with no
 * writer returns a NotRegular refusal at once, and that read_prefix stops at its limit or at the
 * end of the file.
 */
#include "lib/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/scratch_folder.h"

namespace tarvix {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Kept small so the cases can sit on either side of the bound: a 16-byte file is read whole, while
// a 17-byte one is refused as TooLarge.
constexpr std::size_t kLimit = 16;

// Success cases set only `text`, and the aggregate defaults fill the rest. Failure cases set
// `text` to nullopt and give the step, the errno (0 when the refusal is the program's own) and the
// program's own text.
struct Expected {
  std::optional<std::string> text;  // the bytes read, when the read succeeds
  ReadStep step = ReadStep::Open;   // else the step that refused it
  int error = 0;                    // and its errno, for Open and Read
  std::string description = {};  // our own text; an errno is described by the C library
};

struct Case {
  const char* name;
  std::function<fs::path(const ScratchFolder&)> make;
  Expected expected;
  // Cases that rely on mode bits are skipped when the effective user id is 0.
  bool needs_permissions = false;
};

// Records a failed mkfifo with EXPECT, because gtest's ASSERT cannot return a value from a
// function that returns a path; the path is returned either way.
fs::path make_fifo(const ScratchFolder& folder, const char* name) {
  const fs::path fifo = folder.path() / name;
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  return fifo;
}

// A fifo, a directory and a symlink to a fifo are all refused as NotRegular with errno 0. A
// missing file fails at Open with ENOENT. The file size is checked against the limit, so 16 bytes
// pass and 17 bytes are refused.
const Case kCases[] = {
    {"regular", [](const ScratchFolder& f) { return f.write("a.txt", "hello\nworld"); }, {"hello\nworld"}},
    {"exactly at the limit", [](const ScratchFolder& f) { return f.write("a.txt", std::string(kLimit, 'x')); },
     {std::string(kLimit, 'x')}},
    {"empty", [](const ScratchFolder& f) { return f.write("empty.txt", ""); }, {""}},
    {"fifo", [](const ScratchFolder& f) { return make_fifo(f, "pipe"); },
     {std::nullopt, ReadStep::NotRegular, 0, "not a regular file"}},
    {"directory",
     [](const ScratchFolder& f) {
       fs::create_directory(f.path() / "folder");
       return f.path() / "folder";
     },
     {std::nullopt, ReadStep::NotRegular, 0, "not a regular file"}},
    {"missing", [](const ScratchFolder& f) { return f.path() / "absent.txt"; },
     {std::nullopt, ReadStep::Open, ENOENT}},
    {"unreadable",
     [](const ScratchFolder& f) {
       const fs::path file = f.write("secret.txt", "x");
       // Clearing every mode bit makes the open fail with EACCES for any user but root.
       fs::permissions(file, fs::perms::none);
       return file;
     },
     {std::nullopt, ReadStep::Open, EACCES},
     true},
    {"over the limit", [](const ScratchFolder& f) { return f.write("big.txt", std::string(kLimit + 1, 'x')); },
     {std::nullopt, ReadStep::TooLarge, 0, "file too large"}},
    {"symlink to a fifo",
     [](const ScratchFolder& f) {
       const fs::path link = f.path() / "link.pdf";
       // The link is expected to be refused like its target, a fifo, whatever its file name says.
       fs::create_symlink(make_fifo(f, "pipe"), link);
       return link;
     },
     {std::nullopt, ReadStep::NotRegular, 0, "not a regular file"}},
};

TEST(ReadRegularFile, ReadsRegularFilesWithinTheBoundAndRefusesEverythingElse) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.needs_permissions && ::geteuid() == 0) continue;  // root reads through any mode bits
    // A fresh folder per case keeps names from colliding: two cases both create "pipe".
    ScratchFolder folder("file-io");
    const fs::path path = c.make(folder);

    const auto text = read_regular_text(path, kLimit);
    const auto bytes = read_regular_file(path, kLimit);
    // ASSERT returns from the whole test, so the first case that disagrees here ends the remaining
    // cases too.
    ASSERT_EQ(text.ok(), c.expected.text.has_value());
    ASSERT_EQ(bytes.ok(), c.expected.text.has_value());
    if (c.expected.text) {
      EXPECT_EQ(text.value(), *c.expected.text);
      EXPECT_EQ(std::string(bytes.value().begin(), bytes.value().end()), *c.expected.text);
      // On success there is no error to inspect, so the error checks are skipped.
      continue;
    }
    EXPECT_EQ(text.error().step, c.expected.step);
    EXPECT_EQ(text.error().error, c.expected.error);
    // The C library describes an errno in the desktop's language, so it is asked here, not at start-up.
    EXPECT_EQ(describe(text.error()),
              c.expected.error != 0 ? std::string(std::strerror(c.expected.error)) : c.expected.description);
    // Only the step is compared for the byte reader, so both readers must refuse at the same step.
    EXPECT_EQ(bytes.error().step, c.expected.step);
  }
}

TEST(ReadRegularFile, OpeningAFifoWithNoWriterReturnsAtOnce) {
  // Were the open blocking, this would wait for a writer forever instead of failing.
  ScratchFolder folder("file-io");
  // The fifo has no writer, so the open must come back refused as NotRegular instead of waiting.
  const auto opened = open_regular_file(make_fifo(folder, "pipe"));
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().step, ReadStep::NotRegular);
}

// With a limit of 5, "%PDF-1.7 and more" gives "%PDF-". With a limit of 1024, the 3-byte "%PD" is
// returned whole, and an empty file gives no bytes.
TEST(ReadPrefix, StopsAtTheLimitOrAtTheEndOfTheFile) {
  struct PrefixCase {
    const char* name;
    std::string contents;
    std::size_t limit;
    std::string expected;
  };
  const PrefixCase cases[] = {
      {"longer than the limit", "%PDF-1.7 and more", 5, "%PDF-"},
      {"shorter than the limit", "%PD", 1024, "%PD"},
      {"empty", "", 1024, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder("file-io");
    auto file = open_regular_file(folder.write("a.pdf", c.contents));
    ASSERT_TRUE(file.ok());
    // The size reported by the open must equal the bytes written.
    EXPECT_EQ(file->size, c.contents.size());
    // fd.get() only lends the descriptor; `file` keeps owning it for the rest of the iteration.
    const auto prefix = read_prefix(file->fd.get(), c.limit);
    ASSERT_TRUE(prefix.ok());
    EXPECT_EQ(std::string(prefix->begin(), prefix->end()), c.expected);
  }
}

}  // namespace
}  // namespace tarvix
