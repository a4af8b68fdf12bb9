/*
 * Turns a FileError into user text: the kind picks a catalogue message, and its {fichier} slot
 * gets the path's display name, isolated for the locale's writing direction. report_file_error
 * journals the raw path bytes first, then shows that text as an error notice.
 */
#include "files/file_error.h"

#include "files/file_path.h"
#include "i18n/message_format.h"
#include "app/notices.h"
#include "base/internal_texts.h"

namespace tarvix::files {

i18n::Message catalogue_message(FileErrorKind kind) {
  switch (kind) {
    case FileErrorKind::NotFound: return i18n::Message::NotFound;
    case FileErrorKind::Unreadable: return i18n::Message::Unreadable;
    case FileErrorKind::NotPdf: return i18n::Message::NotPdf;
    case FileErrorKind::InvalidPath: return i18n::Message::InvalidPath;
    case FileErrorKind::DisplayFailed: return i18n::Message::DisplayFailed;
  }
  // Reached only for a value outside the five named kinds, which falls back to the Unreadable
  // text.
  return i18n::Message::Unreadable;
}

std::string_view catalogue_key(FileErrorKind kind) { return i18n::message_key(catalogue_message(kind)); }

std::string file_error_message(const FileError& error, const i18n::Locale& locale) {
  const std::string name = display_file_name(error.path);
  return i18n::format_message(locale.text(catalogue_message(error.kind)), {{"fichier", i18n::isolated_name(name, locale.language().rtl)}});
}

// Uses the process's current locale; callers that need another use the two-argument form.
std::string file_error_message(const FileError& error) {
  return file_error_message(error, i18n::current_locale());
}

void report_file_error(const App& app, const FileError& error) {
  // The journal keeps the exact bytes of the name (escaped); only the notice shows it as text.
  app.journal.write(texts::document_refused_line(catalogue_key(error.kind), error.path.native()));
  show_message(app, file_error_message(error), NoticeKind::Error);
}

}  // namespace tarvix::files
