// The open documents in tab-row order, the active tab and the ids given so far.
// Ids start at 1 and are never reused within a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace tarvix::tabs
