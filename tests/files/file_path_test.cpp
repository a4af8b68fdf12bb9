/*
 * Checks the path helpers: the name shown to the user for a path, the repair of invalid UTF-8, and
 * whether two paths name the same place. The name and text cases are pure string checks. The
 * comparison test moves the current folder into a scratch folder so relative paths resolve
 * predictably, and moves it back at the end.
 */
#include "files/file_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/scratch_folder.h"

namespace tarvix::files {
namespace {

TEST(DisplayFileName, ShowsTheLastComponentOrTheWholePath) {
  struct Case {
    const char* name;
    std::string path;
    std::string expected;
  };
  // The last component is shown after a trailing separator or "." component is dropped. When none
  // is usable, as for root, "..", "." or an empty path, the whole path is returned, and only the
  // bytes of the shown part are repaired.
  const Case cases[] = {
      {"file in a folder", "/home/marie/Documents/rapport.pdf", "rapport.pdf"},
      {"relative path", "Documents/rapport.pdf", "rapport.pdf"},
      {"bare name", "rapport.pdf", "rapport.pdf"},
      {"trailing separator ignored", "/home/marie/Documents/", "Documents"},
      {"trailing dot component ignored", "/home/marie/Documents/.", "Documents"},
      {"root shows the whole path", "/", "/"},
      {"ending in dot dot shows the whole path", "/home/marie/..", "/home/marie/.."},
      {"dot alone", ".", "."},
      {"empty", "", ""},
      {"non-Latin name", "/tmp/文書.pdf", "文書.pdf"},
      {"invalid byte becomes U+FFFD", "/tmp/caf\xE9.pdf", "caf\xEF\xBF\xBD.pdf"},
      {"invalid bytes in the folder do not matter", "/d\xFF/a.pdf", "a.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display_file_name(c.path), c.expected);
  }
}

TEST(ValidUtf8Text, ReplacesEachBrokenSequenceOnce) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  const std::string r = "\xEF\xBF\xBD";
  // A truncated but well-started sequence gives one replacement. A byte that cannot begin a
  // sequence, or a lead byte whose next byte is outside its allowed range, is replaced on its own,
  // so the overlong, surrogate and above-range cases give one replacement per byte.
  const Case cases[] = {
      {"ASCII", "abc", "abc"},
      {"valid multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", "a" + r + "z"},
      {"truncated three-byte sequence is one replacement", "a\xE2\x82z", "a" + r + "z"},
      {"truncated at the end", "a\xF0\x9F\x98", "a" + r},
      {"overlong two-byte", "\xC0\xAF", r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"NUL stays", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(valid_utf8_text(c.bytes), c.expected);
  }
}

TEST(SamePath, ComparesNormalisedAbsolutePathsExactly) {
  testing::ScratchFolder folder("same-path");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  const std::string here = folder.path().string();
  struct Case {
    const char* name;
    std::string a;
    std::string b;
    bool expected;
  };
  // The /d paths need not exist, because comparison works on the text. It is case-sensitive,
  // treats a backslash as an ordinary character and counts a leading "//" as one separator.
  const Case cases[] = {
      {"identical", "/d/a.pdf", "/d/a.pdf", true},
      {"letter case differs", "/d/Rapport.pdf", "/d/rapport.pdf", false},
      {"dot component", "/d/./a.pdf", "/d/a.pdf", true},
      {"dot dot component", "/d/x/../a.pdf", "/d/a.pdf", true},
      {"doubled separator", "/d//a.pdf", "/d/a.pdf", true},
      {"trailing separator", "/d/dossier/", "/d/dossier", true},
      {"relative against the current folder", "a.pdf", here + "/a.pdf", true},
      {"relative with dot", "./a.pdf", "a.pdf", true},
      {"other file", "/d/a.pdf", "/d/b.pdf", false},
      {"backslash is part of a name", "/d/x\\a.pdf", "/d/x/a.pdf", false},
      {"root", "/", "//", true},
      {"leading doubled separator", "//d/a.pdf", "/d/a.pdf", true},
      {"root never equals a file", "/", "/a.pdf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(same_path(c.a, c.b), c.expected);
    // Swapping the arguments checks that the comparison is symmetric.
    EXPECT_EQ(same_path(c.b, c.a), c.expected);
  }
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace tarvix::files
