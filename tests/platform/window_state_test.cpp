/*
 * Tests the file-backed window-state store and the size fitting. FileWindowStateStore keeps one
 * JSON file, `.window-state.json`, in the folder it is given. The file maps each window label to
 * its width, height, x, y and maximized flag. `restore` gives nullopt for a label that is missing
 * or out of shape, and `problem()` reports a file it could not read. Before a save overwrites
 * content the store could not read, the old bytes are copied to `path() + ".damaged"`.
 * `fit_window_size` is checked apart from the store, on sizes alone.
 */
#include "platform/linux/window_state.h"

#include <gtest/gtest.h>

#include "platform/temp_folder.h"

namespace tarvix::linux_platform {
namespace {

using platform::WindowState;
using tarvix::testing::read_whole;
using tarvix::testing::TempFolder;
using tarvix::testing::write_whole;

// Argument order is width, height, x, y, maximized. x and y are signed, so a position like -1200
// can be stored.
WindowState state_of(std::uint32_t width, std::uint32_t height, std::int32_t x, std::int32_t y, bool maximized) {
  return WindowState{{width, height}, {x, y}, maximized};
}

TEST(WindowStateStore, EachWindowKeepsItsSizePositionAndMaximizedState) {
  TempFolder folder;
  {
    FileWindowStateStore store(folder.path());
    EXPECT_EQ(store.restore("main"), std::nullopt);
    ASSERT_TRUE(store.save("main", state_of(1100, 800, 40, 30, false)).ok());
    ASSERT_TRUE(store.save("about", state_of(400, 300, -1200, 0, false)).ok());
    // A second save for "main" replaces the first one; the reopened store returns only 1280x900.
    ASSERT_TRUE(store.save("main", state_of(1280, 900, 10, 20, true)).ok());
  }
  FileWindowStateStore reopened(folder.path());
  EXPECT_EQ(reopened.restore("main"), state_of(1280, 900, 10, 20, true));
  EXPECT_EQ(reopened.restore("about"), state_of(400, 300, -1200, 0, false));
  EXPECT_EQ(reopened.restore("other"), std::nullopt);

  // Exactly one file remains: the saves leave no temporary or `.damaged` file in the folder.
  EXPECT_EQ(folder.names(), std::vector<std::string>{".window-state.json"});
  // The stored JSON uses the keys width, height, x, y and maximized with the saved values.
  const auto stored = nlohmann::json::parse(read_whole(reopened.path()));
  EXPECT_EQ(stored["main"],
            (nlohmann::json{{"width", 1280}, {"height", 900}, {"x", 10}, {"y", 20}, {"maximized", true}}));
}

// Each bad entry sits beside a good "other" entry. Only "main" is dropped, "other" still restores,
// and `problem()` stays empty, so one bad entry does not make the file count as damaged. The "far
// away" y of 5000000000 exceeds a signed 32-bit value.
TEST(WindowStateStore, AnEntryOutOfShapeIsIgnoredAlone) {
  struct Case {
    const char* name;
    nlohmann::json entry;
  };
  const Case cases[] = {
      {"zero width", {{"width", 0}, {"height", 800}, {"x", 0}, {"y", 0}, {"maximized", false}}},
      {"negative height", {{"width", 900}, {"height", -5}, {"x", 0}, {"y", 0}, {"maximized", false}}},
      {"width as text", {{"width", "900"}, {"height", 800}, {"x", 0}, {"y", 0}, {"maximized", false}}},
      {"fractional x", {{"width", 900}, {"height", 800}, {"x", 0.5}, {"y", 0}, {"maximized", false}}},
      {"far away", {{"width", 900}, {"height", 800}, {"x", 0}, {"y", 5000000000LL}, {"maximized", false}}},
      {"huge width", {{"width", 4000000}, {"height", 800}, {"x", 0}, {"y", 0}, {"maximized", false}}},
      {"no maximized state", {{"width", 900}, {"height", 800}, {"x", 0}, {"y", 0}}},
      {"maximized as number", {{"width", 900}, {"height", 800}, {"x", 0}, {"y", 0}, {"maximized", 1}}},
      {"not an object", nlohmann::json::array({900, 800})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    FileWindowStateStore store(folder.path());
    const nlohmann::json good = {{"width", 700}, {"height", 500}, {"x", 1}, {"y", 2}, {"maximized", false}};
    // The file is written after the store is built, yet `restore` returns its contents.
    write_whole(store.path(), nlohmann::json{{"main", c.entry}, {"other", good}}.dump());
    EXPECT_EQ(store.restore("main"), std::nullopt);
    EXPECT_EQ(store.restore("other"), state_of(700, 500, 1, 2, false));
    EXPECT_EQ(store.problem(), std::nullopt);
  }
}

TEST(WindowStateStore, ADamagedFileRestoresNothingAndIsKeptAsideOnSave) {
  TempFolder folder;
  FileWindowStateStore store(folder.path());
  // Cut off in the middle of an object, so the text is not JSON at all.
  const std::string damaged = "{\"main\": {\"width\": 1100,";
  write_whole(store.path(), damaged);
  EXPECT_EQ(store.restore("main"), std::nullopt);
  ASSERT_TRUE(store.problem().has_value());

  // Saving over the damaged file still succeeds. Afterward `restore` returns the new state, and
  // the original bytes sit unchanged in `.damaged`.
  ASSERT_TRUE(store.save("main", state_of(1000, 700, 5, 6, false)).ok());
  EXPECT_EQ(store.restore("main"), state_of(1000, 700, 5, 6, false));
  EXPECT_EQ(read_whole(store.path() + ".damaged"), damaged);
}

// Unlike `restore`, which skips a bad entry silently, a save that would replace or drop content
// the store could not read first keeps the old file aside and sets `problem()`. This holds even
// when the unreadable entry is "about" rather than the "main" being saved.
TEST(WindowStateStore, WhatASaveWouldOverwriteUnreadIsKeptAsideFirst) {
  struct Case {
    const char* name;
    std::string contents;
  };
  // 120000 brackets open and then close; each case's file holds content the store cannot read, and
  // a save keeps it aside.
  const std::string deep = std::string(120000, '[') + std::string(120000, ']');
  const Case cases[] = {
      {"the entry nested 120000 levels deep", "{\"main\": " + deep + "}"},
      {"another entry nested 120000 levels deep", "{\"about\": " + deep + "}"},
      {"the entry is a text", R"({"main": "large"})"},
      {"the entry has a width as text", R"({"main": {"width": "1100", "height": 800, "x": 0, "y": 0, "maximized": false}})"},
      {"the entry is a list", R"({"main": [1100, 800]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    FileWindowStateStore store(folder.path());
    write_whole(store.path(), c.contents);
    EXPECT_EQ(store.restore("main"), std::nullopt);

    ASSERT_TRUE(store.save("main", state_of(1000, 700, 5, 6, false)).ok());
    ASSERT_TRUE(store.problem().has_value());
    EXPECT_EQ(read_whole(store.path() + ".damaged"), c.contents);
    // A fresh store over the new file restores the save and reports no problem, so the rewritten
    // file is well formed.
    FileWindowStateStore reopened(folder.path());
    EXPECT_EQ(reopened.restore("main"), state_of(1000, 700, 5, 6, false));
    EXPECT_EQ(reopened.problem(), std::nullopt);
  }
}

// A well-formed entry loses nothing when replaced, so no `.damaged` file appears and no problem is
// set.
TEST(WindowStateStore, AWellFormedEntryIsReplacedWithoutKeepingAnythingAside) {
  TempFolder folder;
  FileWindowStateStore store(folder.path());
  write_whole(store.path(), R"({"main": {"width": 900, "height": 600, "x": 0, "y": 0, "maximized": true}})");
  ASSERT_TRUE(store.save("main", state_of(1000, 700, 5, 6, false)).ok());
  EXPECT_EQ(store.problem(), std::nullopt);
  EXPECT_EQ(folder.names(), std::vector<std::string>{".window-state.json"});
}

TEST(FitWindowSize, KeepsAStoredSizeWithinTheWorkAreaAndAboveTheMinimum) {
  struct Case {
    const char* name;
    platform::Size wanted;
    platform::Size area;
    platform::Size minimum;
    platform::Size expected;
  };
  // Each dimension is clamped to the work area and then raised to the minimum: 1000x5000 becomes
  // 1000x1050, and a 600x400 area with a 640x480 minimum gives 640x480. A 0x0 area means unknown
  // and leaves 3000x2000 as it is.
  const Case cases[] = {
      {"fits", {1100, 800}, {1920, 1050}, {640, 480}, {1100, 800}},
      {"16000 by 9000 on a full HD desktop", {16000, 9000}, {1920, 1050}, {640, 480}, {1920, 1050}},
      {"100000 square", {100000, 100000}, {1920, 1050}, {640, 480}, {1920, 1050}},
      {"only too tall", {1000, 5000}, {1920, 1050}, {640, 480}, {1000, 1050}},
      {"below the minimum", {200, 100}, {1920, 1050}, {640, 480}, {640, 480}},
      {"the minimum wins over a smaller area", {2000, 2000}, {600, 400}, {640, 480}, {640, 480}},
      {"no work area known", {3000, 2000}, {0, 0}, {640, 480}, {3000, 2000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fit_window_size(c.wanted, c.area, c.minimum), c.expected);
  }
}

}  // namespace
}  // namespace tarvix::linux_platform
