/*
 * Reads a stored byte back as an editor kind, clears the editing cells when a document-zone page
 * loads, and raises the revision counter by one per call.
 */
#include "app/app_state.h"

namespace tarvix {

EditorKind editor_kind_from_byte(std::uint8_t value) {
  switch (value) {
    case 0: return EditorKind::Annotate;
    case 1: return EditorKind::Redact;
    case 2: return EditorKind::TextEdit;
    default: return EditorKind::None;
  }
}

void AppState::reset_for_page_load(EditorKind kind) {
  editor_kind.set(static_cast<std::uint8_t>(kind));
  redaction_zone_count.set(0);
  editor_unsaved.set(false);
  if (kind == EditorKind::None) given_document.set(nullptr);
  // The reset count rises under the session's lock, so a job whose count has gone stale does not
  // store its session back.
  text_session.with([this](std::shared_ptr<text_edit::TextEditSession>& session) {
    ++text_session_resets;
    session.reset();
  });
}

std::uint64_t AppState::bump_revision() {
  return revision.with([](std::uint64_t& value) { return ++value; });
}

}  // namespace tarvix
