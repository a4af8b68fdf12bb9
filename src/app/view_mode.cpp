/*
 * Maps view modes to the words the pages use, and derives the current mode from the editor kind
 * and whether a document is shown.
 */
#include "app/view_mode.h"

namespace tarvix {

std::string_view mode_word(ViewMode mode) {
  switch (mode) {
    case ViewMode::Home: return "accueil";
    case ViewMode::Reading: return "lecture";
    case ViewMode::Annotate: return "edition";
    case ViewMode::Redact: return "caviardage";
    case ViewMode::TextEdit: return "modification";
  }
  return "accueil";
}

// Relies on the enum's numbering, where Annotate, Redact and TextEdit are 2 to 4.
bool is_editing_mode(ViewMode mode) { return static_cast<std::uint8_t>(mode) >= 2; }

ViewMode mode_of(EditorKind kind, bool has_document) {
  switch (kind) {
    case EditorKind::Annotate: return ViewMode::Annotate;
    case EditorKind::Redact: return ViewMode::Redact;
    case EditorKind::TextEdit: return ViewMode::TextEdit;
    case EditorKind::None: break;
  }
  return has_document ? ViewMode::Reading : ViewMode::Home;
}

ViewMode current_view_mode(const AppState& state) {
  const EditorKind kind = editor_kind_from_byte(state.editor_kind.get());
  // An editor kind alone decides the mode, so `current_document` is only read when there is none.
  if (kind != EditorKind::None) return mode_of(kind, false);
  return mode_of(kind, state.current_document.get().has_value());
}

}  // namespace tarvix
