// The bar's view of the program: the mode, the document, the tabs and the editing state, rebuilt
// from the state cells on every request and pushed to the bar as `tarvix://ui-state`.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/view_mode.h"
#include "files/document_key.h"

namespace tarvix::shell {

using tarvix::ViewMode;
using tarvix::mode_word;
using tarvix::is_editing_mode;
using tarvix::current_view_mode;
using files::document_key;

struct UiTab {
  std::uint64_t id = 0;
  std::string name;
  bool active = false;
  bool operator==(const UiTab&) const = default;
};

struct UiState {
  ViewMode mode = ViewMode::Home;
  std::optional<std::string> document;
  std::uint64_t revision = 0;
  std::uint64_t zones = 0;
  bool signature = false;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> bookmark;
  std::vector<UiTab> tabs;
  bool unsaved = false;
  std::optional<std::string> key;
};

// The page last reported by the built-in viewer and the bookmark of the document it shows.
struct ShownReading {
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> bookmark;
};

// Supplies the reading values from the reading memory; an empty source gives null for both.
using ShownReadingSource = std::function<ShownReading()>;

UiState ui_state_snapshot(const App& app, const ShownReadingSource& reading = {});

// Compact JSON with the keys in their fixed order; bytes that are not UTF-8 become U+FFFD.
std::string serialize_ui_state(const UiState& state);

// Sends a fresh snapshot to web view `chrome` of window `main`. Off the main thread the whole
// push is posted, so the snapshot is taken when it is sent and a later push never shows older
// state than an earlier one. A missing web view or a failed post loses this push only.
void push_ui_state(const App& app, const ShownReadingSource& reading = {});

// The `ui_state` command: replies with the snapshot.
void register_ui_state_command(CommandRegistry& registry, ShownReadingSource reading = {});

}  // namespace tarvix::shell

namespace tarvix::commands {

inline constexpr Command<NoArgs> ui_state{"ui_state", Runs::Main, false, read_no_args};

}  // namespace tarvix::commands
