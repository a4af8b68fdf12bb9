/*
 * Tests that reader_link makes, under a given links folder, a symbolic link with a UTF-8 path that
 * points at a document whose real path need not be UTF-8. It also checks that reader_link refuses
 * when the folder or the document path fails its checks. reader_links_folder is tested for where
 * that links folder goes: in XDG_RUNTIME_DIR when only the owner may enter it, otherwise a
 * per-user folder in /tmp. ScratchFolder gives each test its own place to write.
 */
#include "files/reader_link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "base/file_io.h"
#include "base/utf8.h"
#include "platform/temp_folder.h"
#include "support/scratch_folder.h"

namespace tarvix::files {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Opens the file in binary and follows a symbolic link, so the test can check that a link reaches
// the document's bytes; a file that cannot be opened reads as empty.
std::string read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A document whose name (or folder) is not UTF-8 is read through a link whose whole path is UTF-8,
// named after what the user sees, within the limit on names, and pointing at the real path.
TEST(ReaderLink, ALinkWithAUtf8PathLeadsToTheRealFile) {
  ScratchFolder documents("reader-link-documents");
  ScratchFolder links_parent("reader-link");
  // The test does not make this folder: reader_link must create it, and the mode check after the
  // loop sees the mode it chose.
  const fs::path links = links_parent.path() / "liens";
  struct Case {
    const char* name;
    std::string folder;  // under the documents' folder, "" for none
    std::string file;
    std::string shown;   // the link's name
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // The 244-byte name has 234 bytes that the test expects each to become one fffd of three bytes,
  // 702 bytes in all. Only 81 whole ones are kept, so the shown name is 6 + 243 + 4 = 253 bytes
  // and still ends in ".pdf".
  std::string long_shown = "copie ";
  for (int i = 0; i < 81; ++i) long_shown += fffd;  // cut to the limit, whole characters only
  const Case cases[] = {
      {"a Latin-1 name", "", "in\xE9t\xE9.pdf", "in" + fffd + "t" + fffd + ".pdf"},
      {"a Latin-1 folder", "archiv\xE9", "plan.pdf", "plan.pdf"},
      {"a name of 244 bytes keeps its extension", "", "copie " + std::string(234, '\xE9') + ".pdf", long_shown + ".pdf"},
      {"an upper-case extension", "", "\xC9T\xC9.PDF", fffd + "T" + fffd + ".PDF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = c.folder.empty() ? documents.path() : documents.path() / c.folder;
    fs::create_directories(folder);
    const fs::path document = folder / c.file;
    // Writing the case name into each document makes every file's content different, so read_whole
    // can tell which document a link reaches.
    std::ofstream(document, std::ios::binary) << "%PDF-1.7 " << c.name;
    const auto link = reader_link(links, document);
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(is_valid_utf8(link->native())) << link->native();
    EXPECT_EQ(link->filename().native(), c.shown);
    EXPECT_LE(link->filename().native().size(), name_limit(link->parent_path()));
    // The link lies one folder below links, not directly in it.
    EXPECT_EQ(link->parent_path().parent_path(), links);
    EXPECT_EQ(fs::read_symlink(*link), document);
    EXPECT_EQ(read_whole(*link), std::string("%PDF-1.7 ") + c.name);
    // Asked again, the same link.
    EXPECT_EQ(reader_link(links, document), link);
  }
  // This runs after every case has added its link. lstat looks at links itself and not at a
  // target, and only the permission bits are compared: read, write and search for the owner alone.
  struct stat info {};
  ASSERT_EQ(::lstat(links.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// No link is made for a folder that group or others may enter, for a symbolic link to a private
// folder, for a relative document path, or for a folder the test expects cannot be made. The last
// call gives the same document in a private folder and succeeds, so each refusal comes from the
// folder or from the form of the path.
TEST(ReaderLink, OnlyInAFolderOfThisUsersAloneAndOnlyForAbsolutePaths) {
  ScratchFolder scratch("reader-link-refused");
  const fs::path document = scratch.path() / "caf\xE9.pdf";
  std::ofstream(document) << "%PDF-1.7";
  const fs::path open_to_all = scratch.path() / "open";
  fs::create_directory(open_to_all);
  fs::permissions(open_to_all, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  const fs::path private_folder = scratch.path() / "private";
  fs::create_directory(private_folder);
  fs::permissions(private_folder, fs::perms::owner_all);
  const fs::path linked_folder = scratch.path() / "linked";
  fs::create_directory_symlink(private_folder, linked_folder);
  EXPECT_FALSE(reader_link(open_to_all, document).has_value()) << "a folder others may enter";
  EXPECT_FALSE(reader_link(linked_folder, document).has_value()) << "a link to a folder";
  EXPECT_FALSE(reader_link(private_folder, "caf\xE9.pdf").has_value()) << "a relative document";
  EXPECT_FALSE(reader_link(scratch.path() / "missing/deeper", document).has_value()) << "a folder that cannot be made";
  EXPECT_TRUE(reader_link(private_folder, document).has_value());
}

// A document renamed and another put in its place: the link follows the path it was made for.
TEST(ReaderLink, AnotherLinkUnderTheNameGivesWay) {
  ScratchFolder scratch("reader-link-stale");
  const fs::path links = scratch.path() / "liens";
  const fs::path document = scratch.path() / "r\xE9sum\xE9.pdf";
  std::ofstream(document) << "%PDF-1.7 new";
  const auto link = reader_link(links, document);
  ASSERT_TRUE(link.has_value());
  // The made link is replaced by one of the same name that points at a file that does not exist.
  // The next call must restore a link to the document at that same path rather than pick another
  // name.
  fs::remove(*link);
  fs::create_symlink(scratch.path() / "elsewhere.pdf", *link);
  EXPECT_EQ(reader_link(links, document), link);
  EXPECT_EQ(fs::read_symlink(*link), document);
}

TEST(ReaderLink, TheFolderIsInThePrivateRuntimeFolderElseInTmpPerUser) {
  ScratchFolder scratch("reader-link-runtime");
  // Only an owner-only runtime folder is used.
  fs::permissions(scratch.path(), fs::perms::owner_all);
  {
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", scratch.path().c_str());
    EXPECT_EQ(reader_links_folder("com.tarvix.viewer"), scratch.path() / "com.tarvix.viewer-liens");
  }
  // The fallback carries the user id, so each user gets a separate folder in /tmp; it is also
  // expected once the runtime folder is opened to others.
  const fs::path fallback = "/tmp/com.tarvix.viewer-liens-" + std::to_string(::getuid());
  fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  {
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", scratch.path().c_str());
    EXPECT_EQ(reader_links_folder("com.tarvix.viewer"), fallback) << "a runtime folder others may enter";
  }
  testing::ScopedEnv none("XDG_RUNTIME_DIR", nullptr);
  EXPECT_EQ(reader_links_folder("com.tarvix.viewer"), fallback);
}

}  // namespace
}  // namespace tarvix::files
