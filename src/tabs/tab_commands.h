// Selecting, closing and cycling tabs, and the three tab commands of the bar. While an editing
// page is shown, selecting or closing the active tab asks the page to leave first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/app.h"
#include "app/commands.h"

namespace tarvix {

// The records its commands' arguments are read into, and its commands.
struct TabIdArgs {
  std::uint64_t id = 0;
};
struct NextTabArgs {
  std::int64_t step = 0;
};
Result<TabIdArgs, std::string> read_tab_id_args(const Arguments& arguments);
Result<NextTabArgs, std::string> read_next_tab_args(const Arguments& arguments);

namespace commands {

inline constexpr Command<TabIdArgs> select_tab{"select_tab", Runs::Main, false, read_tab_id_args};
inline constexpr Command<TabIdArgs> close_tab_request{"close_tab_request", Runs::Main, false, read_tab_id_args};
inline constexpr Command<NextTabArgs> next_tab{"next_tab", Runs::Main, false, read_next_tab_args};

}  // namespace commands

}  // namespace tarvix

namespace tarvix::tabs {

// The document zone's operations the tab rules lead to. Unset hooks do nothing.
struct TabHooks {
  // Records the shown document's position, checks and shows `path`, making its tab active.
  std::function<void(App&, const std::string& path)> open_document;
  // Checks and shows `path` at once, making its tab active, then pushes the bar's state.
  std::function<void(App&, const std::string& path)> show_document;
  // Sends `tarvix://leave-editor` with a text payload to the editing page.
  std::function<void(App&, const std::string& next)> emit_leave_editor;
};

// In an editing mode the page is asked to leave with "onglet:<id>"; else `activate_tab`.
void request_select_tab(App& app, const TabHooks& hooks, std::uint64_t id);
// Opens the tab's document; an unknown id only pushes the bar's state.
void activate_tab(App& app, const TabHooks& hooks, std::uint64_t id);
// The active tab in an editing mode is asked to leave with "fermer:<id>"; any other is closed.
void request_close_tab(App& app, const TabHooks& hooks, std::uint64_t id);
// Removes the tab; when it was active, shows the one that followed it (or the new last one), or
// the home page when none remains.
void close_tab(App& app, const TabHooks& hooks, std::uint64_t id);
// Selects the tab `step` places away from the active one, wrapping both ways.
void next_tab(App& app, const TabHooks& hooks, std::int64_t step);

// `select_tab`, `close_tab_request` and `next_tab`; each replies null.
void register_tab_commands(CommandRegistry& registry, TabHooks hooks = {});

}  // namespace tarvix::tabs
