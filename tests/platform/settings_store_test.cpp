/*
 * Checks FileSettingsStore, which keeps string values in one JSON object in settings.json inside a
 * folder, and checks replace_file and config_folder. Values written with set are read back by a
 * new store over the same folder. A file that cannot be read as an object reads as empty and is
 * reported through problem. The next set keeps its bytes as settings.json.damaged and writes a new
 * file. replace_file must leave either the whole new contents or the untouched old file, and never
 * a temporary file. config_folder uses an absolute XDG_CONFIG_HOME, else HOME/.config.
 */
#include "platform/linux/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/temp_folder.h"

namespace tarvix::linux_platform {
namespace {

using tarvix::testing::read_whole;
using tarvix::testing::ScopedEnv;
using tarvix::testing::TempFolder;
using tarvix::testing::write_whole;

TEST(SettingsStore, ValuesSurviveANewStoreAndOtherValuesStay) {
  TempFolder home;
  // The folder does not exist yet; set has to create it, and its mode is checked below.
  const std::string folder = home.file("config/com.tarvix.viewer");
  {
    FileSettingsStore store(folder);
    EXPECT_EQ(store.get("Langue"), std::nullopt);
    ASSERT_TRUE(store.set("Langue", "de").ok());
    ASSERT_TRUE(store.set("Autre", "valeur").ok());
    // A second set of the same key replaces its value. Keys are case-sensitive, so "langue" below
    // finds nothing.
    ASSERT_TRUE(store.set("Langue", "ja").ok());
  }
  FileSettingsStore reopened(folder);
  EXPECT_EQ(reopened.get("Langue"), std::optional<std::string>("ja"));
  EXPECT_EQ(reopened.get("Autre"), std::optional<std::string>("valeur"));
  EXPECT_EQ(reopened.get("langue"), std::nullopt);
  EXPECT_EQ(reopened.problem(), std::nullopt);

  // The file is a JSON object anyone can read back, private to the user.
  const auto parsed = nlohmann::json::parse(read_whole(reopened.path()));
  EXPECT_EQ(parsed, (nlohmann::json{{"Autre", "valeur"}, {"Langue", "ja"}}));
  struct stat info {};
  ASSERT_EQ(::stat(reopened.path().c_str(), &info), 0);
  // Masking with 0777 keeps the file type bits out of the comparison.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SettingsStore, ADamagedFileReadsAsEmptyAndIsKeptAside) {
  struct Case {
    const char* name;
    std::string contents;
  };
  const Case cases[] = {
      {"not JSON", "Langue=de\n"},
      {"cut short", "{\"Langue\": \"d"},
      {"an array", "[\"de\"]"},
      {"a bare text", "\"de\""},
      {"empty", ""},
      {"larger than any settings file", "{\"Langue\": \"" + std::string(JsonObjectFile::kMaxFileSize, 'x') + "\"}"},
      {"nested 120000 levels deep", "{\"Autre\": " + std::string(120000, '[') + std::string(120000, ']') + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    FileSettingsStore store(folder.path());
    // The file is written after the store is made, so get has to read it then, not at
    // construction.
    write_whole(store.path(), c.contents);

    EXPECT_EQ(store.get("Langue"), std::nullopt);
    ASSERT_TRUE(store.problem().has_value());

    // A set after a damaged read still succeeds. The old bytes reach the .damaged copy unchanged,
    // and the new file holds only the new value.
    ASSERT_TRUE(store.set("Langue", "fr").ok());
    EXPECT_EQ(store.get("Langue"), std::optional<std::string>("fr"));
    EXPECT_EQ(read_whole(store.path() + ".damaged"), c.contents);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"settings.json", "settings.json.damaged"}));
  }
}

TEST(SettingsStore, AValueOfAnotherTypeIsNoValueButTheFileIsNotDamaged) {
  TempFolder folder;
  FileSettingsStore store(folder.path());
  // The object is valid and only one value has the wrong type. So get skips that value, no problem
  // is reported, and set keeps the other key.
  write_whole(store.path(), R"({"Langue": 5, "Autre": "x"})");
  EXPECT_EQ(store.get("Langue"), std::nullopt);
  EXPECT_EQ(store.problem(), std::nullopt);
  ASSERT_TRUE(store.set("Langue", "es").ok());
  EXPECT_EQ(store.get("Autre"), std::optional<std::string>("x"));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"settings.json"});
}

TEST(SettingsStore, ASpecialFileAtTheNameDoesNotHangTheReader) {
  TempFolder folder;
  FileSettingsStore store(folder.path());
  // A FIFO at the settings name has no writer, so a plain open for reading would block; get must
  // return nothing instead.
  ASSERT_EQ(::mkfifo(store.path().c_str(), 0600), 0);
  EXPECT_EQ(store.get("Langue"), std::nullopt);
}

TEST(SettingsStore, TextThatIsNotUtf8IsStoredWithReplacements) {
  TempFolder folder;
  FileSettingsStore store(folder.path());
  // 0xFF is never valid UTF-8. The literal is split so that \xFF and the hex digit e are not read
  // as one escape. The byte comes back as U+FFFD, encoded EF BF BD.
  ASSERT_TRUE(store.set("Langue", "d\xFF" "e").ok());
  EXPECT_EQ(store.get("Langue"), std::optional<std::string>("d\xEF\xBF\xBD" "e"));
  // A value one byte over kMaxValueSize is refused, and the stored value stays as it was.
  EXPECT_FALSE(store.set("Langue", std::string(FileSettingsStore::kMaxValueSize + 1, 'a')).ok());
  EXPECT_EQ(store.get("Langue"), std::optional<std::string>("d\xEF\xBF\xBD" "e"));
}

TEST(SettingsStore, AFolderThatCannotBeMadeIsAnError) {
  TempFolder folder;
  write_whole(folder.file("plain"), "a file, not a folder");
  // The parent is a regular file, so the folder cannot be made and set fails with NoFolder.
  FileSettingsStore store(folder.file("plain/com.tarvix.viewer"));
  auto written = store.set("Langue", "de");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind, platform::StoreErrorKind::NoFolder);
}

TEST(ReplaceFile, ReplacesWholeAndLeavesNoTemporaryFile) {
  TempFolder folder;
  const std::string path = folder.file("state.json");
  // The old contents are longer than the new ones, so any tail left over from them would show in
  // the comparison below.
  write_whole(path, "old contents that are longer than the new ones");
  ASSERT_TRUE(replace_file(path, "new").ok());
  EXPECT_EQ(read_whole(path), "new");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"state.json"});
}

TEST(ReplaceFile, AFailedReplacementKeepsTheOldFileAndLeavesNoTemporaryFile) {
  struct Case {
    const char* name;
    std::string target;  // relative to the folder
  };
  const Case cases[] = {
      {"the target is a folder", "taken"},
      {"the parent is missing", "missing/state.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // "taken" exists in every case, so a failure must leave it and its file alone whether or not
    // it was the target.
    ASSERT_EQ(::mkdir(folder.file("taken").c_str(), 0700), 0);
    write_whole(folder.file("taken/inside"), "kept");
    auto replaced = replace_file(folder.file(c.target), "new");
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.error().kind, platform::StoreErrorKind::WriteFailed);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"taken"});
    EXPECT_EQ(read_whole(folder.file("taken/inside")), "kept");
  }
}

TEST(ConfigFolder, FollowsTheBaseDirectoryRules) {
  struct Case {
    const char* name;
    const char* config_home;
    const char* home;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"config home set", "/cfg", "/home/u", "/cfg/com.tarvix.viewer"},
      {"config home unset", nullptr, "/home/u", "/home/u/.config/com.tarvix.viewer"},
      {"relative config home is ignored", "cfg", "/home/u", "/home/u/.config/com.tarvix.viewer"},
      {"empty config home is ignored", "", "/home/u", "/home/u/.config/com.tarvix.viewer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv config_home("XDG_CONFIG_HOME", c.config_home);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(config_folder("com.tarvix.viewer"), c.expected);
  }
}

}  // namespace
}  // namespace tarvix::linux_platform
