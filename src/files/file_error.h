// Problems with document files: the five kinds, their catalogue texts with the file's name put in,
// and the one way such a problem reaches the user (an error notice and a journal line).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "i18n/locale.h"
#include "app/app.h"

namespace tarvix::files {

// The numbers are part of the record: callers and pages may rely on them.
enum class FileErrorKind : std::uint8_t {
  NotFound = 0,
  Unreadable = 1,
  NotPdf = 2,
  InvalidPath = 3,
  DisplayFailed = 4,
};

struct FileError {
  FileErrorKind kind;
  std::filesystem::path path;  // the caller's path as given, not normalised
  bool operator==(const FileError&) const = default;
};

std::string_view catalogue_key(FileErrorKind kind);
i18n::Message catalogue_message(FileErrorKind kind);

// The kind's catalogue text with every "{fichier}" replaced by the display name of the path.
std::string file_error_message(const FileError& error, const i18n::Locale& locale);
std::string file_error_message(const FileError& error);  // in the process's language

// Shows the message as an error notice (titled and wrapped like every notice) and journals the
// refused path in full, since the notice names the file only. Returns at once; the caller decides
// what state remains.
void report_file_error(const App& app, const FileError& error);

}  // namespace tarvix::files
