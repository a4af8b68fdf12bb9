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

#include "lib/app.h"
#include "lib/dispatch.h"

namespace tarvix::shell {

// The mode the user sees; never stored. Numbers 2 and above are the editing modes.
enum class ViewMode : std::uint8_t {
  Home = 0,
  Reading = 1,
  Annotate = 2,
  Redact = 3,
  EditLines = 4,
};

// The word the pages know the mode by ("accueil", "lecture", ...).
std::string_view mode_word(ViewMode mode);
bool is_editing_mode(ViewMode mode);

// Reads `editor_kind`, then `current_document`, one lock at a time.
ViewMode current_view_mode(const AppState& state);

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

// "<path>|<modification time in ns since 1970>", the path as escaped_text (valid UTF-8 that keeps
// the exact bytes of any name); the time is 0 when the file cannot be read or predates 1970.
std::string document_key(const std::filesystem::path& path);
// The same key from a status already read: the `fstat` of an open descriptor gives the key of the
// bytes read through it, even when the path has led to another file since.
std::string document_key(const std::filesystem::path& path, const struct stat& status);

// Sends a fresh snapshot to web view `chrome` of window `main`. Off the main thread the whole
// push is posted, so the snapshot is taken when it is sent and a later push never shows older
// state than an earlier one. A missing web view or a failed post loses this push only.
void push_ui_state(const App& app, const ShownReadingSource& reading = {});

// The `ui_state` command: replies with the snapshot.
void register_ui_state_command(CommandRegistry& registry, ShownReadingSource reading = {});

}  // namespace tarvix::shell
