#include "text_edit/text_edit_session.h"

#include <algorithm>

#include "i18n/locale.h"
#include "pdf/incremental_writer.h"
#include "text_edit/line_rewrite.h"

namespace tarvix::text_edit {

std::string text_edit_error_message(const TextEditError& error) {
  using i18n::Message;
  const i18n::Locale& locale = i18n::current_locale();
  switch (error.kind) {
    case TextEditErrorKind::Protected: return locale.text(Message::EditTextProtected);
    case TextEditErrorKind::Locked: return locale.text(Message::EditTextLocked);
    case TextEditErrorKind::NoFont: return locale.text(Message::EditTextNoFont);
    case TextEditErrorKind::Other: break;
  }
  return locale.text(Message::EditTextFailed) + "\n\n" + error.detail;
}

Result<std::unique_ptr<TextEditSession>, TextEditError> open_text_session(OriginalBytes bytes,
                                                                         const fonts::FontCatalog* catalog) {
  auto session = std::make_unique<TextEditSession>(catalog);
  session->original_bytes = std::move(bytes);
  // The session keeps the bytes for its whole life, so the document reads them where they are.
  auto loaded = pdf::Document::load_borrowed(session->original_bytes);
  if (!loaded.ok()) return fail(TextEditError{TextEditErrorKind::Other, pdf::error_text(loaded.error())});
  if (loaded.value().is_protected() || loaded.value().trailer().find("Encrypt") != nullptr) {
    return fail(TextEditError{TextEditErrorKind::Protected, {}});
  }
  // What the edited document's writer would refuse is refused now, before the user types a line
  // that could never be saved. Checked on a load of its own: the check reads every object, which
  // the session's document would otherwise keep for its whole life.
  auto checked = pdf::Document::load_borrowed(session->original_bytes, pdf::LoadScope::StructureOnly);
  if (!checked.ok()) return fail(TextEditError{TextEditErrorKind::Other, pdf::error_text(checked.error())});
  if (auto appendable = pdf::check_appendable(checked.value()); !appendable.ok()) {
    return fail(TextEditError{TextEditErrorKind::Other, pdf::error_text(appendable.error())});
  }
  session->document.emplace(std::move(loaded).value());
  for (std::size_t index = 0; index < session->document->page_count() && index <= UINT32_MAX; ++index) {
    if (auto ref = session->document->page_ref(index); ref.ok()) {
      session->page_map.emplace(static_cast<std::uint32_t>(index), ref.value());
    }
  }
  return session;
}

std::optional<std::string> session_page_content(const TextEditSession& session, std::uint32_t page) {
  if (!session.document) return std::nullopt;
  const auto edit = session.edited_pages.find(page);
  return content::page_content_bytes(*session.document, page,
                                     edit == session.edited_pages.end() ? nullptr : &edit->second.content);
}

std::vector<content::TextLine> session_text_lines(TextEditSession& session, std::uint32_t page) {
  if (!session.document) return {};
  const auto edit = session.edited_pages.find(page);
  std::vector<content::TextLine> lines = content::page_text_lines(
      *session.document, session.fonts, page, edit == session.edited_pages.end() ? nullptr : &edit->second.content);
  lock_unshapable_lines(lines);
  if (!lines.empty()) {
    if (const std::optional<std::string> content = session_page_content(session, page)) {
      lock_lines_of_misread_content(lines, *content);
    }
  }
  return lines;
}

}  // namespace tarvix::text_edit
