#include "tabs/tab_list.h"

#include "files/file_path.h"

namespace tarvix::tabs {

std::uint64_t activate_tab_for_path(TabList& list, const std::string& path) {
  for (const Tab& tab : list.tabs) {
    if (files::same_path(tab.path, path)) {
      list.active = tab.id;
      return tab.id;
    }
  }
  const std::uint64_t id = ++list.last_id;
  list.tabs.push_back(Tab{path, id});
  list.active = id;
  return id;
}

std::optional<std::size_t> tab_index(const TabList& list, std::uint64_t id) {
  for (std::size_t i = 0; i < list.tabs.size(); ++i) {
    if (list.tabs[i].id == id) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> stepped_tab_index(const TabList& list, std::int64_t step) {
  if (!list.active) return std::nullopt;
  const std::optional<std::size_t> current = tab_index(list, *list.active);
  if (!current) return std::nullopt;
  const auto count = static_cast<std::int64_t>(list.tabs.size());
  // The remainder has the sign of `step` and a magnitude below `count`, so neither this nor the
  // sum below can overflow.
  std::int64_t offset = step % count;
  if (offset < 0) offset += count;
  return (*current + static_cast<std::size_t>(offset)) % list.tabs.size();
}

}  // namespace tarvix::tabs
