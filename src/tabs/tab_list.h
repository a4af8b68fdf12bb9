// The open documents in tab-row order, the active tab and the ids given so far.
// Ids start at 1 and are never reused within a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/cell.h"

namespace tarvix::tabs {

struct Tab {
  std::string path;
  std::uint64_t id = 0;
  bool operator==(const Tab&) const = default;
};

struct TabList {
  std::optional<std::uint64_t> active;
  std::vector<Tab> tabs;
  std::uint64_t last_id = 0;
};

// The tabs' slice of the program's state.
struct TabsState {
  Cell<TabList> tab_list;
};

// Makes the tab of `path` active, appending one with a fresh id when no tab has the same path.
// The stored path of an existing tab is kept. Called with the `tab_list` cell locked.
std::uint64_t activate_tab_for_path(TabList& list, const std::string& path);

// Index of the tab with that id.
std::optional<std::size_t> tab_index(const TabList& list, std::uint64_t id);

// Index of the tab `step` places away from the active one, wrapping both ways; nullopt when no
// tab is active. Safe for every step, the extremes of the 64-bit range included.
std::optional<std::size_t> stepped_tab_index(const TabList& list, std::int64_t step);

}  // namespace tarvix::tabs
