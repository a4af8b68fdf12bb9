/*
 * Implements the steps every editing mode shares around copies: finding the current document,
 * choosing where a copy goes (TARVIX_COPIE or a save dialog), and committing a copy through a
 * temporary sibling before pointing the tabs and the current document at it. Reading goes through
 * open_pdf_for_reading, which checks the file and caps its size. keep_document prefers a private
 * temporary copy made from the same open descriptor and falls back to reading into memory.
 * read_editor_document_args turns the editor_document command's arguments into a key and an
 * optional range.
 */
#include "editor/editor_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "editor/copy_refusal.h"
#include "editor/document_bytes.h"
#include "files/file_error.h"
#include "files/file_path.h"
#include "files/pdf_file_check.h"
#include "i18n/locale.h"
#include "i18n/message_format.h"
#include "base/file_io.h"
#include "pdf/document.h"
#include "tabs/tab_list.h"
#include "base/internal_texts.h"

namespace tarvix::editor {

namespace {

using i18n::Message;
using i18n::text_of;

// True when writing `copy` would replace `opened`: the same path, or (through a linked folder) the
// same file. A link at the copy's own name is replaced, not followed, so it is no danger.
bool copies_onto(const std::filesystem::path& opened, const std::filesystem::path& copy) {
  // The plain path comparison catches the obvious case. The inode comparison catches the same file
  // reached through a linked folder. If either stat fails, for instance because the copy does not
  // exist yet, nothing can be overwritten, so this answers false.
  if (files::same_path(opened, copy)) return true;
  struct stat opened_info {};
  struct stat copy_info {};
  if (::stat(opened.c_str(), &opened_info) != 0 || ::lstat(copy.c_str(), &copy_info) != 0) return false;
  return opened_info.st_dev == copy_info.st_dev && opened_info.st_ino == copy_info.st_ino;
}

// A copy may be read by no one the original could not be read by.
unsigned copy_mode(const std::optional<std::filesystem::path>& opened) {
  // With no opened document, or one that cannot be stat'd, the copy gets 0644. Otherwise only the
  // permission bits are kept: an original at 0600 gives a copy at 0600, and setuid and file-type
  // bits are dropped by the 0777 mask.
  struct stat info {};
  if (!opened || ::stat(opened->c_str(), &info) != 0) return 0644;
  return static_cast<unsigned>(info.st_mode) & 0777u;
}

// A random number in the name makes two saves into the same folder unlikely to pick the same
// temporary file.
std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  std::random_device random;
  return tarvix::temporary_sibling(path, ".", ".tarvix-" + std::to_string(random()) + ".tmp");
}

}  // namespace

Result<std::filesystem::path, std::string> current_document_path(AppState& state) {
  auto current = state.current_document.get();
  // An empty current_document means no document is shown, so the caller gets the
  // annotate_needs_document text.
  if (!current) return fail(text_of(Message::AnnotateNeedsDocument));
  return *current;
}

Result<std::span<const std::uint8_t>, std::string> check_pdf_header(bool raw, std::span<const std::uint8_t> body) {
  // A body that is not raw is refused even when it starts with a valid header.
  if (!raw || !files::has_pdf_header(body)) return fail(text_of(Message::InvalidCopy));
  return body;
}

std::filesystem::path ensure_pdf_extension(const std::filesystem::path& path) {
  if (files::has_pdf_extension(path)) return path;
  // The extension is appended to the native string rather than replaced, so "report.v2" becomes
  // "report.v2.pdf".
  return std::filesystem::path(path.native() + ".pdf");
}

std::string proposed_copy_name(const std::filesystem::path& source, std::string_view suffix) {
  // Example: with suffix "-x", a stem of "plan-x" is first cut to "plan" and then proposed as
  // "plan-x.pdf", not "plan-x-x.pdf".
  std::string stem = files::valid_utf8_text(source.stem().native());
  // A copy of a copy by the same job keeps its one suffix.
  if (stem.ends_with(suffix)) stem.resize(stem.size() - suffix.size());
  // A bare file name has no parent, so the name limit is read for the working folder.
  const std::filesystem::path folder = source.has_parent_path() ? source.parent_path() : std::filesystem::path(".");
  // A name past the folder's limit could not be written: the stem gives way, the suffix stays.
  return name_within("", stem, std::string(suffix) + ".pdf", name_limit(folder));
}

std::optional<CopyPath> copy_path_without_dialog(const App& app) {
  // The environment variable wins even when a window could show the dialog.
  if (const char* copy = std::getenv("TARVIX_COPIE")) {
    return ensure_pdf_extension(std::filesystem::path(copy));
  }
  // Without a dialog service or a main window, the answer is the invalid_copy text, which callers
  // report as a failure.
  if (!app.dialogs || !app.shell.window("main")) return text_of(Message::InvalidCopy);
  return std::nullopt;
}

void choose_copy_path(const App& app, const std::filesystem::path& source, std::string_view suffix,
                      std::function<void(CopyPath)> chosen) {
  if (auto known = copy_path_without_dialog(app)) return chosen(std::move(*known));
  platform::SaveRequest request;
  request.parent_window = "main";
  request.filter = {text_of(Message::PdfFilter), {"pdf"}};
  request.proposed_name = proposed_copy_name(source, suffix);
  if (source.has_parent_path()) request.start_folder = source.parent_path().string();
  app.dialogs->choose_save_path(request, [chosen = std::move(chosen)](std::optional<std::string> path) {
    if (!path) return chosen(Cancelled{});
    chosen(ensure_pdf_extension(std::filesystem::path(*path)));
  });
}

WriteContent write_bytes(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The lambda holds only a view of the caller's bytes. A failed write returns errno, which is
  // nonzero.
  return [text](int fd) { return write_all(fd, text) ? 0 : errno; };
}

Result<Done, std::string> commit_copy(App& app, const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  return commit_copy_with(app, path, write_bytes(bytes));
}

Result<Done, std::string> commit_copy_with(App& app, const std::filesystem::path& path, const WriteContent& write) {
  const auto opened = app.state.current_document.get();
  const auto save_failed = [&](std::string_view cause) {
    return i18n::format_message(text_of(Message::SaveFailed), {{"fichier", i18n::isolated_name(files::display_file_name(path))}}) +
           "\n\n" + std::string(cause);
  };
  if (opened && copies_onto(*opened, path)) {
    app.journal.write(texts::copy_not_saved_line(std::string(kCopyOverOpened) + " (" + path.string() + ")"));
    return fail(save_failed(kCopyOverOpened));
  }
  if (auto written = replace_file_with(path, temporary_sibling(path), write, copy_mode(opened)); !written.ok()) {
    // Only a refusal raised while writing the temporary file means the writer has already told the
    // user why; it gets an empty error so nothing else is shown. The same code at any other step
    // is treated as an ordinary failure.
    if (written.error().step == ReplaceStep::WriteTemporary && written.error().error == kContentRefused) {
      return fail(std::string());
    }
    app.journal.write(texts::copy_not_saved_line(describe(written.error())));
    return fail(save_failed(std::strerror(written.error().error)));
  }
  // The active tab takes the copy's path, and any other tab already on that path is removed so
  // that the file is not open in two tabs. With no active tab, a tab for the copy is activated.
  app.tabs.tab_list.with([&](tabs::TabList& list) {
    if (list.active) {
      std::erase_if(list.tabs, [&](const tabs::Tab& tab) { return tab.id != *list.active && files::same_path(tab.path, path); });
      for (auto& tab : list.tabs) {
        if (tab.id == *list.active) tab.path = path.string();
      }
    } else {
      tabs::activate_tab_for_path(list, path.string());
    }
  });
  // The current document changes only after the rename succeeded, and the revision count follows
  // it.
  app.state.current_document.set(path);
  app.state.bump_revision();
  return Done{};
}

Result<RegularFile, files::FileError> open_pdf_for_reading(const std::filesystem::path& path) {
  if (auto checked = files::check_pdf_file(path); !checked.ok()) return fail(checked.error());
  auto file = open_regular_file(path);
  // A file that cannot be opened and one larger than kMaxDocumentBytes both report Unreadable.
  if (!file.ok() || file->size > pdf::kMaxDocumentBytes) return fail(files::FileError{files::FileErrorKind::Unreadable, path});
  return std::move(file.value());
}

Result<std::vector<std::uint8_t>, std::string> read_document(const std::filesystem::path& path) {
  if (auto checked = files::check_pdf_file(path); !checked.ok()) return fail(files::file_error_message(checked.error()));
  auto bytes = read_regular_file(path, pdf::kMaxDocumentBytes);
  if (!bytes.ok()) return fail(files::file_error_message({files::FileErrorKind::Unreadable, path}));
  return std::move(bytes.value());
}

namespace {

Result<PrivateCopy, std::string> copy_opened(const std::filesystem::path& path, const RegularFile& opened) {
  std::error_code ignored;
  // The error is ignored; an empty answer falls back to "/tmp".
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ignored);
  auto copy = make_private_copy(opened.fd.get(), opened.size, folder.empty() ? "/tmp" : folder);
  if (!copy.ok()) return fail(files::file_error_message({files::FileErrorKind::Unreadable, path}));
  return std::move(copy).value();
}

}  // namespace

Result<PrivateCopy, std::string> copy_document(const std::filesystem::path& path) {
  auto opened = open_pdf_for_reading(path);
  if (!opened.ok()) return fail(files::file_error_message(opened.error()));
  return copy_opened(path, opened.value());
}

Result<KeptDocument, std::string> keep_document(const std::filesystem::path& path) {
  auto opened = open_pdf_for_reading(path);
  if (!opened.ok()) return fail(files::file_error_message(opened.error()));
  // The stamp is taken from the descriptor the copy is then made from, so it describes the file
  // those bytes come from.
  const std::optional<FileStamp> stamp = file_stamp(opened->fd.get());
  if (auto copy = copy_opened(path, opened.value()); copy.ok()) return KeptDocument{std::move(copy).value(), stamp};
  // When no private copy can be made, the bytes are read into memory, and this reading's error is
  // the one returned.
  auto bytes = read_document(path);
  if (!bytes.ok()) return fail(std::move(bytes.error()));
  return KeptDocument{std::move(bytes).value(), stamp};
}

void register_editor_document_command(CommandRegistry& registry) {
  registry.set(commands::editor_document, answer_editor_document);
}

}  // namespace tarvix::editor

namespace tarvix {

Result<EditorDocumentArgs, std::string> read_editor_document_args(const Arguments& a) {
  auto key = a.optional_string("key");
  if (!key) return fail(key.error());
  EditorDocumentArgs args{std::move(key).value(), std::nullopt};
  // Without a key, any range is ignored and the whole document is answered. A key with neither
  // from nor length asks only for the length. If just one of them is given, the missing one makes
  // parsing fail.
  if (!args.key || (!a.value("from") && !a.value("length"))) return args;
  auto from = a.unsigned64("from");
  if (!from) return fail(from.error());
  auto length = a.unsigned64("length");
  if (!length) return fail(length.error());
  // Only length is capped here, at 8 MiB a call. from is clamped to the file's size when the piece
  // is read.
  if (length.value() > EditorDocumentArgs::kMaxRangeBytes) {
    return fail(a.invalid("length", "at most " + std::to_string(EditorDocumentArgs::kMaxRangeBytes) + " bytes a call"));
  }
  args.range = EditorDocumentArgs::Range{from.value(), length.value()};
  return args;
}

}  // namespace tarvix
