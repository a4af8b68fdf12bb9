/*
 * Tests reading small regular files and naming temporary files. `read_regular_text` and
 * `read_regular_file` must agree on each case. Files up to the limit are read whole. A fifo, a
 * directory or a symlink to a fifo is refused as NotRegular, a missing or unreadable file at Open
 * with its errno, and an oversized one as TooLarge. Later tests cover the non-blocking open of a
 * fifo, `read_prefix`, and how `name_within` cuts names. They also check that `replace_file`
 * writes through a temporary sibling whose name stays within the folder's limit.
 */
#include "base/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>
#include <string>

#include "base/internal_texts.h"
#include "support/scratch_folder.h"

namespace tarvix {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// 16 bytes are read whole; 17 are refused as TooLarge.
constexpr std::size_t kLimit = 16;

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
  // Marks a case that relies on mode bits, skipped when running as root.
  bool needs_permissions = false;
};

fs::path make_fifo(const ScratchFolder& folder, const char* name) {
  const fs::path fifo = folder.path() / name;
  // EXPECT rather than ASSERT, since this helper returns a path.
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  return fifo;
}

const Case kCases[] = {
    {"regular", [](const ScratchFolder& f) { return f.write("a.txt", "hello\nworld"); }, {"hello\nworld"}},
    {"exactly at the limit", [](const ScratchFolder& f) { return f.write("a.txt", std::string(kLimit, 'x')); },
     {std::string(kLimit, 'x')}},
    {"empty", [](const ScratchFolder& f) { return f.write("empty.txt", ""); }, {""}},
    {"fifo", [](const ScratchFolder& f) { return make_fifo(f, "pipe"); },
     {std::nullopt, ReadStep::NotRegular, 0, std::string(texts::kNotARegularFile)}},
    {"directory",
     [](const ScratchFolder& f) {
       fs::create_directory(f.path() / "folder");
       return f.path() / "folder";
     },
     {std::nullopt, ReadStep::NotRegular, 0, std::string(texts::kNotARegularFile)}},
    {"missing", [](const ScratchFolder& f) { return f.path() / "absent.txt"; },
     {std::nullopt, ReadStep::Open, ENOENT}},
    {"unreadable",
     [](const ScratchFolder& f) {
       const fs::path file = f.write("secret.txt", "x");
       fs::permissions(file, fs::perms::none);
       return file;
     },
     {std::nullopt, ReadStep::Open, EACCES},
     true},
    {"over the limit", [](const ScratchFolder& f) { return f.write("big.txt", std::string(kLimit + 1, 'x')); },
     {std::nullopt, ReadStep::TooLarge, 0, std::string(texts::kFileTooLarge)}},
    {"symlink to a fifo",
     [](const ScratchFolder& f) {
       const fs::path link = f.path() / "link.pdf";
       fs::create_symlink(make_fifo(f, "pipe"), link);
       return link;
     },
     {std::nullopt, ReadStep::NotRegular, 0, std::string(texts::kNotARegularFile)}},
};

TEST(ReadRegularFile, ReadsRegularFilesWithinTheBoundAndRefusesEverythingElse) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.needs_permissions && ::geteuid() == 0) continue;  // root reads through any mode bits
    ScratchFolder folder("file-io");
    const fs::path path = c.make(folder);

    const auto text = read_regular_text(path, kLimit);
    const auto bytes = read_regular_file(path, kLimit);
    // The text and the byte readers must both succeed or both fail on each case.
    ASSERT_EQ(text.ok(), c.expected.text.has_value());
    ASSERT_EQ(bytes.ok(), c.expected.text.has_value());
    if (c.expected.text) {
      EXPECT_EQ(text.value(), *c.expected.text);
      EXPECT_EQ(std::string(bytes.value().begin(), bytes.value().end()), *c.expected.text);
      continue;
    }
    // The text reader's error is checked in full; the byte reader's only by its step.
    EXPECT_EQ(text.error().step, c.expected.step);
    EXPECT_EQ(text.error().error, c.expected.error);
    // The C library describes an errno in the desktop's language, so it is asked here, not at start-up.
    EXPECT_EQ(describe(text.error()),
              c.expected.error != 0 ? std::string(std::strerror(c.expected.error)) : c.expected.description);
    EXPECT_EQ(bytes.error().step, c.expected.step);
  }
}

TEST(ReadRegularFile, OpeningAFifoWithNoWriterReturnsAtOnce) {
  // Were the open blocking, this would wait for a writer forever instead of failing.
  ScratchFolder folder("file-io");
  // With no writer on the fifo, this call must fail as NotRegular rather than wait.
  const auto opened = open_regular_file(make_fifo(folder, "pipe"));
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().step, ReadStep::NotRegular);
}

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
    // The size reported at open is the file's length.
    EXPECT_EQ(file->size, c.contents.size());
    // The limit caps the read: 5 gives "%PDF-", and a shorter file gives all it has.
    const auto prefix = read_prefix(file->fd.get(), c.limit);
    ASSERT_TRUE(prefix.ok());
    EXPECT_EQ(std::string(prefix->begin(), prefix->end()), c.expected);
  }
}

}  // namespace
}  // namespace tarvix

namespace tarvix {
namespace {

TEST(TemporaryNames, StayWithinTheLimitOnNames) {
  struct Case {
    const char* name;
    std::string prefix, file_name, suffix;
    std::size_t limit;
    std::string expected;
  };
  // 22 bytes: a dot, six letters, a dash, ten digits and ".tmp".
  const std::string tag = ".tarvix-4294967295.tmp";  // the longest tag a copy's temporary file gets
  const std::string e_acute = "\xC3\xA9";
  std::string accents;
  // 130 two-byte sequences, 260 bytes.
  for (int i = 0; i < 130; ++i) accents += e_acute;
  // The name is cut to limit − prefix − suffix bytes. With 244 bytes the space is 255 − 1 − 22 =
  // 232, which cuts off ".pdf" and 8 "c". With limit 10, 9 bytes are left: "a" plus four whole é.
  // Prefix and suffix longer than the limit keep no name at all.
  const Case cases[] = {
      {"a short name is kept whole", ".", "rapport.pdf", tag, 255, ".rapport.pdf" + tag},
      {"a name that fits exactly", ".", std::string(255 - 1 - tag.size(), 'n'), tag, 255,
       "." + std::string(255 - 1 - tag.size(), 'n') + tag},
      {"one byte over is cut by one", ".", std::string(256 - 1 - tag.size(), 'n'), tag, 255,
       "." + std::string(255 - 1 - tag.size(), 'n') + tag},
      {"a copy named with 244 bytes", ".", std::string(240, 'c') + ".pdf", tag, 255,
       "." + std::string(232, 'c') + tag},
      {"a name of 255 bytes", "", std::string(251, 'm') + ".pdf", ".tmp-123-0", 255,
       std::string(245, 'm') + ".tmp-123-0"},
      {"never inside a UTF-8 sequence", "", "a" + accents, "", 10, "a" + accents.substr(0, 8)},
      {"bytes that are not UTF-8 are cut anywhere", "", "in\xE9t\xE9\xE9\xE9", ".t", 6, "in\xE9t.t"},
      {"a folder with a shorter limit", ".", std::string(200, 'x'), tag, 143, "." + std::string(120, 'x') + tag},
      {"prefix and suffix alone past the limit keep no name", ".", "abc", tag, 10, "." + tag},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = name_within(c.prefix, c.file_name, c.suffix, c.limit);
    EXPECT_EQ(name, c.expected);
    // The size bound holds only when prefix and suffix fit; the last case goes past it.
    if (c.prefix.size() + c.suffix.size() <= c.limit) EXPECT_LE(name.size(), c.limit);
  }
}

// The real failure: a copy whose name is near the limit could not be written, because the name of
// its temporary sibling passed 255 bytes ("File name too long").
TEST(TemporaryNames, AFileNamedNearTheLimitIsReplacedThroughItsSibling) {
  ScratchFolder folder("long-names");
  // File names of 244, 250 and 255 bytes.
  for (const std::size_t length : {244u, 250u, 255u}) {
    SCOPED_TRACE(length);
    // length − 4 bytes of 0xE9, plus ".pdf", make exactly `length` bytes.
    const fs::path file = folder.path() / (std::string(length - 4, '\xE9') + ".pdf");
    const fs::path temporary = temporary_sibling(file, ".", ".tarvix-4294967295.tmp");
    EXPECT_EQ(temporary.parent_path(), folder.path());
    EXPECT_LE(temporary.filename().native().size(), name_limit(folder.path()));
    // The new contents are written through the temporary sibling.
    auto replaced = replace_file(file, temporary, "%PDF-1.7\n");
    ASSERT_TRUE(replaced.ok()) << describe(replaced.error());
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF-1.7\n");
    // The temporary is gone once the file is replaced.
    EXPECT_FALSE(fs::exists(temporary));
    fs::remove(file);
  }
  EXPECT_TRUE(fs::is_empty(folder.path()));
  // For a folder that is not there, `name_limit` falls back to `kMaxNameBytes`.
  EXPECT_EQ(name_limit(folder.path() / "absent"), kMaxNameBytes);
}

}  // namespace
}  // namespace tarvix
