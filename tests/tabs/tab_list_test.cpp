/*
 * Tests of the tab list's pure functions. activate_tab_for_path finds the tab of a path, or adds
 * one with an id that only grows. stepped_tab_index turns the active tab's id and a signed step
 * into a wrapped index, or none when there is nothing to step from.
 */
#include "tabs/tab_list.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace tarvix::tabs {
namespace {

// Gives ids 1, 2 and 3 to a, b and c, then sets active to any value, even an id that is not in the
// list.
TabList three_tabs(std::optional<std::uint64_t> active) {
  TabList list;
  for (const char* path : {"/d/a.pdf", "/d/b.pdf", "/d/c.pdf"}) activate_tab_for_path(list, path);
  list.active = active;
  return list;
}

TEST(ActivateTabForPath, GivesIdsOnceAndReusesTheTabOfTheSamePath) {
  TabList list;
  EXPECT_EQ(activate_tab_for_path(list, "/d/a.pdf"), 1u);
  EXPECT_EQ(activate_tab_for_path(list, "/d/b.pdf"), 2u);
  EXPECT_EQ(activate_tab_for_path(list, "/d/c.pdf"), 3u);
  EXPECT_EQ(list.active, 3u);

  // The same file written another way selects its tab and keeps the stored spelling.
  EXPECT_EQ(activate_tab_for_path(list, "/d/./x/../a.pdf"), 1u);
  EXPECT_EQ(list.active, 1u);
  EXPECT_EQ(list.tabs[0], (Tab{"/d/a.pdf", 1}));

  // Linux names differ by case: another file, another tab.
  EXPECT_EQ(activate_tab_for_path(list, "/d/A.pdf"), 4u);

  list.tabs.erase(list.tabs.begin() + 1);  // tab 2 closed
  EXPECT_EQ(activate_tab_for_path(list, "/d/d.pdf"), 5u);
  EXPECT_EQ(activate_tab_for_path(list, "/d/b.pdf"), 6u);  // reopening never brings an id back
  EXPECT_EQ(list.last_id, 6u);
  std::vector<std::uint64_t> ids;
  for (const Tab& tab : list.tabs) ids.push_back(tab.id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 3, 4, 5, 6}));
}

TEST(SteppedTabIndex, WrapsBothWaysForAnyStep) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    std::optional<std::uint64_t> active;
    std::int64_t step;
    std::optional<std::size_t> expected;
  };
  // Active is an id and expected is an index, so id 3 is index 2. Taken as the non-negative
  // remainder, kMin mod 3 is 1, so from index 2 it wraps to index 0.
  const Case cases[] = {
      {"forward", 1, 1, 1},
      {"backward from the first wraps to the last", 1, -1, 2},
      {"forward from the last wraps to the first", 3, 1, 0},
      {"whole turn stays", 2, 3, 1},
      {"negative whole turn stays", 2, -3, 1},
      {"zero stays", 2, 0, 1},
      {"largest step", 1, kMax, 1},   // kMax % 3 == 1
      {"smallest step", 1, kMin, 1},  // kMin mod 3 == 1
      {"smallest step from the last", 3, kMin, 0},
      {"no active tab", std::nullopt, 1, std::nullopt},
      {"active id not in the list", 9, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stepped_tab_index(three_tabs(c.active), c.step), c.expected);
  }
}

// With a single tab every step, the extremes included, wraps back to index 0.
TEST(SteppedTabIndex, OneTabStaysForEveryStep) {
  TabList list;
  activate_tab_for_path(list, "/d/seul.pdf");
  for (std::int64_t step : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, std::int64_t{0},
                            std::int64_t{1}, std::numeric_limits<std::int64_t>::max()}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(stepped_tab_index(list, step), 0u);
  }
}

}  // namespace
}  // namespace tarvix::tabs
