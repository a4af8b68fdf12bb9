/*
 * Tests `make_private_copy`, which copies a given number of bytes from an open descriptor into a
 * folder. The copy must keep the bytes after the original is cut and rewritten, and leave no entry
 * in its folder. It copies only the size asked, fails with EIO on a file shorter than that, and
 * returns ENOENT for a missing folder. The first test runs with the original on the same file
 * system and on /dev/shm.
 */
#include "base/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace tarvix {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Bytes that differ from one position to the next, a little over three read buffers long.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  // Byte `at` is (at × 131 + at / 4099) mod 256: position 0 gives 0, 1 gives 131, 2 gives 6.
  for (std::size_t at = 0; at < size; ++at) bytes[at] = static_cast<char>((at * 131 + at / 4099) & 0xff);
  return bytes;
}

std::string text_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

std::size_t entries(const fs::path& folder) {
  // Counts the folder's entries, to show that a copy left no name behind.
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

struct Place {
  const char* name;
  bool in_memory;  // the original on /dev/shm: another file system than the copy's
};

void PrintTo(const Place& place, std::ostream* out) { *out << place.name; }

class PrivateCopyPlaces : public ::testing::TestWithParam<Place> {};

TEST_P(PrivateCopyPlaces, HoldsTheBytesReadWhateverHappensToTheOriginalAndLeavesNoFile) {
  // The in-memory case needs /dev/shm and is skipped without it.
  if (GetParam().in_memory && !fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
  ScratchFolder originals("copy-original");
  ScratchFolder copies("copy-folder");
  const fs::path original = GetParam().in_memory
                                ? fs::path("/dev/shm") / ("tarvix-copy-test-" + std::to_string(::getpid()))
                                : originals.path() / "document.pdf";
  // 3 MiB plus 12345 bytes, i.e. 3158073 bytes.
  const std::string content = patterned((std::size_t{3} << 20) + 12345);
  { std::ofstream(original, std::ios::binary) << content; }

  FileDescriptor fd(::open(original.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid()) << std::strerror(errno);
  auto copy = make_private_copy(fd.get(), content.size(), copies.path());
  ASSERT_TRUE(copy.ok()) << std::strerror(copy.error());
  EXPECT_EQ(text_of(copy->bytes()), content);
  // Zero entries while the copy is still alive.
  EXPECT_EQ(entries(copies.path()), 0u) << "the copy has no name another program could open";

  // Another program cuts the original short, then writes other bytes in its place.
  ASSERT_EQ(::truncate(original.c_str(), 0), 0);
  { std::ofstream(original, std::ios::binary) << "%PDF-1.7 something else"; }
  // After the truncation and the rewrite, the copy still holds the original bytes.
  EXPECT_EQ(text_of(copy->bytes()), content);
  fs::remove(original);
}

INSTANTIATE_TEST_SUITE_P(Originals, PrivateCopyPlaces,
                         ::testing::Values(Place{"SameFileSystem", false}, Place{"AnotherFileSystem", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrivateCopy, CopiesOnlyTheSizeAskedAndRefusesAFileCutShort) {
  ScratchFolder folder("copy-size");
  const fs::path original = folder.write("document.pdf", "%PDF-1.4 0123456789");
  FileDescriptor fd(::open(original.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());

  auto prefix = make_private_copy(fd.get(), 8, folder.path());
  ASSERT_TRUE(prefix.ok());
  // Asking for 8 of the 19 bytes copies just the first 8.
  EXPECT_EQ(text_of(prefix->bytes()), "%PDF-1.4");

  auto longer = make_private_copy(fd.get(), 1000, folder.path());
  ASSERT_FALSE(longer.ok());
  // The file holds 19 bytes, so asking for 1000 fails with EIO.
  EXPECT_EQ(longer.error(), EIO);

  auto empty = make_private_copy(fd.get(), 0, folder.path());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->bytes().empty());
  // An empty copy succeeds and, like the others, leaves only the original in the folder.
  EXPECT_EQ(entries(folder.path()), 1u) << "only the original is left";
}

TEST(PrivateCopy, AFolderThatIsNotThereIsTheSystemsError) {
  ScratchFolder folder("copy-missing");
  const fs::path original = folder.write("document.pdf", "%PDF-1.4");
  FileDescriptor fd(::open(original.c_str(), O_RDONLY | O_CLOEXEC));
  // The folder "gone" was never made, so the system's ENOENT comes back.
  auto copy = make_private_copy(fd.get(), 8, folder.path() / "gone");
  ASSERT_FALSE(copy.ok());
  EXPECT_EQ(copy.error(), ENOENT);
}

}  // namespace
}  // namespace tarvix
