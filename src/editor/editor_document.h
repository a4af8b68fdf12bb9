// What every editing mode shares around copies: the current document and its bytes, where a copy
// goes, writing it without ever touching the original, and the rule that a revision only appends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "editor/given_document.h"
#include "files/file_error.h"
#include "pdf/incremental_writer.h"
#include "app/app.h"
#include "app/commands.h"
#include "base/file_copy.h"
#include "base/file_io.h"
#include "base/result.h"
#include "base/internal_texts.h"

namespace tarvix {

// The records its commands' arguments are read into, and its commands.
// Without a key, the whole current document. With the key of the current document, its length
// (as {"length": n}), or with `from` and `length` too, those bytes of it.
struct EditorDocumentArgs {
  // What one call may ask for: a page reads a large document a piece at a time.
  static constexpr std::uint64_t kMaxRangeBytes = 8 * 1024 * 1024;
  struct Range {
    std::uint64_t from = 0;
    std::uint64_t length = 0;
  };
  std::optional<std::string> key;
  std::optional<Range> range;
};
Result<EditorDocumentArgs, std::string> read_editor_document_args(const Arguments& arguments);

namespace commands {

inline constexpr Command<EditorDocumentArgs> editor_document{"editor_document", Runs::Task, false,
                                                             read_editor_document_args};

}  // namespace commands

}  // namespace tarvix

namespace tarvix::editor {

inline constexpr std::string_view kOriginalRewritten = texts::kOriginalRewritten;
inline constexpr std::string_view kCopyOverOpened = texts::kCopyOverOpened;

// The document the editing page shows, or the `annotate_needs_document` text.
Result<std::filesystem::path, std::string> current_document_path(AppState& state);

// A raw body with the header a document file must have (files::has_pdf_header), or the
// `invalid_copy` text.
Result<std::span<const std::uint8_t>, std::string> check_pdf_header(bool raw, std::span<const std::uint8_t> body);

// The path, with ".pdf" appended unless it already has the extension in any case.
std::filesystem::path ensure_pdf_extension(const std::filesystem::path& path);

// The name the save dialog proposes: the source's stem, then `suffix` unless the stem already ends
// with it, then ".pdf"; within the folder's limit on names, the stem cut short first.
std::string proposed_copy_name(const std::filesystem::path& source, std::string_view suffix);

struct Cancelled {};
using CopyPath = std::variant<std::filesystem::path, Cancelled, std::string>;

// Where a copy goes without asking the user: TARVIX_COPIE's path, or the `invalid_copy` text when
// there is no window to ask over; nullopt when the save dialog must ask.
std::optional<CopyPath> copy_path_without_dialog(const App& app);

// TARVIX_COPIE, or a save dialog over the window `main`. Any thread; never waits for the user.
// `chosen` runs at once, on the calling thread, when no dialog is needed (copy_path_without_dialog);
// else later, on the main thread, once the user has answered the dialog, and never for a dialog
// that goes without an answer.
void choose_copy_path(const App& app, const std::filesystem::path& source, std::string_view suffix,
                      std::function<void(CopyPath)> chosen);

// Writes the copy (a temporary sibling renamed into place, so a failure leaves no partial file),
// then makes it the active tab's and the current document, and counts a revision. A copy that
// would replace the opened document is refused; the copy gets the opened document's permission
// bits. A failure's text names its cause, and the journal records it.
Result<Done, std::string> commit_copy(App& app, const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// As commit_copy, the copy's content written by `write` into the temporary file.
Result<Done, std::string> commit_copy_with(App& app, const std::filesystem::path& path, const WriteContent& write);
// The `write` of bytes already made; they must outlive it.
WriteContent write_bytes(std::span<const std::uint8_t> bytes);

// True when `result` begins with every byte of `original`.
using pdf::check_original_prefix;

// Opens a document for reading: a regular file (never waiting on a FIFO or a device) with a PDF
// header, no larger than the documents the program takes.
Result<RegularFile, files::FileError> open_pdf_for_reading(const std::filesystem::path& path);

// Reads a whole regular file without blocking on FIFOs or devices.
Result<std::vector<std::uint8_t>, std::string> read_document(const std::filesystem::path& path);
// The document's bytes copied into a file of this process's own in the temporary folder, and
// mapped: for a session that reads the document for long while another program may change it,
// without holding the whole file in memory.
Result<PrivateCopy, std::string> copy_document(const std::filesystem::path& path);
// The document's bytes kept for long: its private copy, or, where none can be made (no room in
// the temporary folder), the bytes read into memory; a failure's reason told by that reading.
// With the stamp of the file they came from.
struct KeptDocument {
  KeptBytes bytes;
  std::optional<FileStamp> stamp;
};
Result<KeptDocument, std::string> keep_document(const std::filesystem::path& path);
void register_editor_document_command(CommandRegistry& registry);

}  // namespace tarvix::editor
