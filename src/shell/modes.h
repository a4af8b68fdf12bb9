// The document zone's modes: entering an editing page, the two-step exchange that leaves one, the
// events sent to the editing page, and the commands whose effect depends on the mode shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "files/file_error.h"
#include "app/app.h"
#include "base/result.h"
#include "shell/leave_watch.h"
#include "tabs/tab_commands.h"
#include "base/internal_texts.h"

namespace tarvix::shell {

inline constexpr std::string_view kLeaveEditorEvent = "tarvix://leave-editor";
inline constexpr std::string_view kSaveCopyEvent = "tarvix://save-copy";
inline constexpr std::string_view kFindEvent = "tarvix://find";

// The next step of a leave request that closes the window: the page settles its unsaved work as
// for any other step, then `leave_editor` closes the window for real.
inline constexpr std::string_view kCloseWindowStep = "quitter";

// The editing pages are the generic viewer page; the query tells the bridge scripts which tools.
inline constexpr std::string_view kViewerPage = "pdfjs/web/viewer.html";
inline constexpr std::string_view kHomePage = "index.html";

// Journal contexts of the two reading-mode actions whose work lives elsewhere.
inline constexpr std::string_view kFindFailureContext = texts::kFindFailureContext;
inline constexpr std::string_view kPrintFailureContext = texts::kPrintFailureContext;

// What the mode commands need from other parts of the program. Unset hooks are handled as
// documented on each one.
struct ModeHooks {
  // Where `leave_editor` lands with "onglet:<id>" and "fermer:<id>".
  tabs::TabHooks tabs;
  // Opens a chosen document for reading (position capture included). Unset: nothing opens.
  std::function<void(App&, const std::filesystem::path&)> open_document;
  // Opens the find box of the built-in viewer shown in `document`; main thread. Calls its second
  // argument once, with the viewer's answer (an error is journalled only), or never when the
  // viewer went away before answering. Unset: journalled as unavailable.
  std::function<void(App&, std::function<void(Result<Done, std::string>)>)> open_reader_find;
  // Starts printing the document shown for reading; main thread. The print path reports its own
  // later failures; an error here means it could not even start and is shown with `print_failed`.
  // Unset: reported the same way.
  std::function<Result<Done, std::string>(App&)> print_shown_document;
};

// The page of the own origin at `relative` ("index.html" -> "tarvix-app://localhost/index.html").
std::string app_page_url(const App& app, std::string_view relative);
// The viewer page with the query of the kind; nothing for `EditorKind::None`. The address names
// no page: the page itself decides where the document opens.
std::optional<std::string> editor_page_url(const App& app, EditorKind kind);
// "edition", "caviardage", "modification", compared exactly; any other word has no editor.
std::optional<EditorKind> editor_kind_for_word(std::string_view word);

// Events to the page of `document`; a missing web view drops them.
void emit_to_document(App& app, std::string_view event);
// `tarvix://leave-editor` with `next` as a JSON string; the page's answer is waited for.
void emit_leave_editor(App& app, const std::string& next);

// A close request of window `main` (its close button, the bar's, a key of the window manager):
// true when it may go on now. In an editing mode the page is asked to settle its unsaved work
// first and the request is refused; the page's answer closes the window (`close_main_window`).
bool window_close_may_proceed(App& app);
// Closes window `main` for real: the user agreed, or nothing needed agreeing.
void close_main_window(App& app);

// Marks the request time for the page-load timing line, then shows the editing page.
void enter_editor(App& app, EditorKind kind);
// Navigates `document` to the editing page of the current document and titles the window; with
// no current document only an information notice is shown.
void enter_editor_page(App& app, EditorKind kind);

// Enters an editor from reading, or asks a shown editing page to leave; never fails.
void switch_mode(App& app, std::string_view word);

// The tab number after "onglet:" or "fermer:": digits with at most one leading "+", at most
// 18446744073709551615, nothing else.
std::optional<std::uint64_t> parse_tab_number(std::string_view text);

enum class LeaveEditorErrorKind {
  NoDocumentView,     // `invalid_copy`
  NoCurrentDocument,  // `annotate_needs_document`
  FileRefused,        // the file's own message
};

struct LeaveEditorError {
  LeaveEditorErrorKind kind;
  std::optional<files::FileError> file;  // set for FileRefused
};

// The text the calling page shows, in the process's language.
std::string error_text(const LeaveEditorError& error);

// Carries out the next step the editing page agreed to: another editor, a tab, closing a tab,
// closing the window, or (anything else, null included) reading the current document again.
Result<Done, LeaveEditorError> leave_editor(App& app, const ModeHooks& hooks, const std::optional<std::string>& next);

// Refused in the editing modes; else asks for a PDF without making the caller wait. The mode is
// checked again when the user has chosen, so a file never replaces an editing page.
void open_file_dialog(App& app, const ModeHooks& hooks);
// What runs on the main thread once the user has chosen `path` in the open dialog.
void open_chosen_document(App& app, const ModeHooks& hooks, const std::filesystem::path& path);

// `done` runs once the find box has been asked for and, in reading, the viewer has answered.
void find_in_document(App& app, const ModeHooks& hooks, std::function<void()> done);
void print_document(App& app, const ModeHooks& hooks);
void save_copy_request(App& app);
// Flips window `main` between fullscreen and windowed and lays the web views out again.
void toggle_fullscreen(App& app);
// The About text with the version put in, as an information notice titled `about_title`.
void show_about(const App& app);

}  // namespace tarvix::shell
