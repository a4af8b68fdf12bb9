// The mode the user sees, read from the shared state; never stored.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/app_state.h"

namespace tarvix {

// Numbers 2 and above are the editing modes.
enum class ViewMode : std::uint8_t {
  Home = 0,
  Reading = 1,
  Annotate = 2,
  Redact = 3,
  TextEdit = 4,
};

// The word the pages know the mode by ("accueil", "lecture", ...).
std::string_view mode_word(ViewMode mode);
bool is_editing_mode(ViewMode mode);
// The mode of an editing kind; with no editing page, reading when a document is shown.
ViewMode mode_of(EditorKind kind, bool has_document);
// Reads `editor_kind`, then `current_document`, one lock at a time.
ViewMode current_view_mode(const AppState& state);

}  // namespace tarvix
