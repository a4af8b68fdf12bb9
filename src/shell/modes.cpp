/*
 * Drives the document zone between reading and the three editing pages, which are all the viewer
 * page told apart by a query. Entering an editor navigates the document web view and retitles the
 * window. Leaving goes in two steps: emit_leave_editor sends the leave event with the next step
 * and starts a watch, then the page's answer comes back through leave_editor, which carries that
 * step out. Find, print, save-copy and the open dialog first check the current view mode, since
 * each acts differently, or not at all, in an editing page.
 */
#include "shell/modes.h"

#include <memory>
#include <utility>

#include "config/app_context.h"
#include "editor/editor_document.h"
#include "files/file_path.h"
#include "i18n/locale.h"
#include "i18n/message_format.h"
#include "base/json.h"
#include "app/notices.h"
#include "shell/ui_state.h"
#include "shell/webview_layout.h"
#include "app/main_window.h"
#include "viewer/document_opening.h"
#include "base/internal_texts.h"

namespace tarvix::shell {

namespace {

constexpr std::string_view kRedactQuery = "tarvix=caviardage";
constexpr std::string_view kTextEditQuery = "tarvix=modification";
constexpr std::string_view kTabPrefix = "onglet:";
constexpr std::string_view kClosePrefix = "fermer:";

// Null when window "main" or its web view "document" is missing; callers treat that as nothing to
// act on.
platform::WebView* document_view(App& app) {
  platform::Window* window = app.shell.window("main");
  return window ? window->web_view("document") : nullptr;
}

using i18n::text_of;

void inform(const App& app, i18n::Message message) { show_message(app, text_of(message), NoticeKind::Information); }

// The default also covers EditorKind::None, which gets the annotate title.
i18n::Message editor_title(EditorKind kind) {
  switch (kind) {
    case EditorKind::Redact: return i18n::Message::RedactTitle;
    case EditorKind::TextEdit: return i18n::Message::EditTextTitle;
    default: return i18n::Message::AnnotateTitle;
  }
}

// Only reached for modes other than Reading; any non-editing mode falls to the needs-a-document
// message.
i18n::Message print_refusal(ViewMode mode) {
  switch (mode) {
    case ViewMode::Annotate: return i18n::Message::EditorPrintBlocked;
    case ViewMode::Redact: return i18n::Message::RedactPrintBlocked;
    case ViewMode::TextEdit: return i18n::Message::EditTextPrintBlocked;
    default: return i18n::Message::AnnotateNeedsDocument;
  }
}

bool in_editing_mode(const App& app) { return is_editing_mode(current_view_mode(app.state)); }

}  // namespace

// Strips every leading slash, so "//index.html" and "index.html" both give "<origin>/index.html"
// with a single slash.
std::string app_page_url(const App& app, std::string_view relative) {
  while (relative.starts_with('/')) relative.remove_prefix(1);
  return app.shell.own_origin() + "/" + std::string(relative);
}

// editor_kind_for_url reads these same query texts back when a page finishes loading, so the two
// must stay identical.
std::optional<std::string> editor_page_url(const App& app, EditorKind kind) {
  const std::string page = app_page_url(app, kViewerPage);
  switch (kind) {
    case EditorKind::Annotate: return page;
    case EditorKind::Redact: return page + "?" + std::string(kRedactQuery);
    case EditorKind::TextEdit: return page + "?" + std::string(kTextEditQuery);
    case EditorKind::None: break;
  }
  return std::nullopt;
}

std::optional<EditorKind> editor_kind_for_word(std::string_view word) {
  if (word == "edition") return EditorKind::Annotate;
  if (word == "caviardage") return EditorKind::Redact;
  if (word == "modification") return EditorKind::TextEdit;
  return std::nullopt;
}

void emit_to_document(App& app, std::string_view event) {
  if (platform::WebView* view = document_view(app)) view->emit(std::string(event), "null");
}

// With no web view nothing is sent and no watch starts; the watch is told it is a window close
// only for kCloseWindowStep.
void emit_leave_editor(App& app, const std::string& next) {
  platform::WebView* view = document_view(app);
  if (!view) return;
  view->emit(std::string(kLeaveEditorEvent), to_json_text(Json(next)));
  watch_leave_request(app, next == kCloseWindowStep);
}

// An agreed close passes straight through, so the close issued by close_main_window is not turned
// back into another leave request.
bool window_close_may_proceed(App& app) {
  if (close_agreed(app) || !in_editing_mode(app) || !document_view(app)) return true;
  emit_leave_editor(app, std::string(kCloseWindowStep));
  return false;
}

void close_main_window(App& app) {
  // Agreeing comes first so that any close request raised by window->close() passes
  // window_close_may_proceed instead of asking the page again.
  agree_to_close(app);
  if (platform::Window* window = app.shell.window("main")) window->close();
}

// The request is stamped before navigating so the load handler can match it by kind;
// enter_editor_page alone, as used by leave_editor, records no timing.
void enter_editor(App& app, EditorKind kind) {
  app.state.requested_load.set(RequestedLoad{Clock::now(), kind});
  enter_editor_page(app, kind);
}

void enter_editor_page(App& app, EditorKind kind) {
  const std::optional<std::filesystem::path> path = app.state.current_document.get();
  if (!path) {
    inform(app, i18n::Message::AnnotateNeedsDocument);
    return;
  }
  platform::WebView* view = document_view(app);
  const std::optional<std::string> url = editor_page_url(app, kind);
  // A missing view or EditorKind::None returns silently; the title changes only after navigation
  // has been asked for.
  if (!view || !url) return;
  view->navigate(*url);
  if (platform::Window* window = app.shell.window("main")) {
    window->set_title(window_title({text_of(editor_title(kind)), files::display_file_name(*path)}));
  }
}

// For example, reading with "caviardage" enters the Redact editor, while reading with an unknown
// word does nothing. In an editing mode, an unknown word asks the page to leave for reading, and
// the page's own word does nothing. Modes that are neither reading nor editing ignore every word.
void switch_mode(App& app, std::string_view word) {
  const ViewMode mode = current_view_mode(app.state);
  const std::optional<EditorKind> wanted = editor_kind_for_word(word);
  if (mode == ViewMode::Reading) {
    if (wanted) enter_editor(app, *wanted);
    return;
  }
  if (!is_editing_mode(mode)) return;
  if (!wanted) {
    emit_to_document(app, kLeaveEditorEvent);
    // The watch starts only when a view exists, since otherwise the event was dropped and no
    // answer can come.
    if (document_view(app)) watch_leave_request(app, false);
    return;
  }
  // The editing page shown is left only for another one.
  if (word != mode_word(mode)) emit_leave_editor(app, std::string(word));
}

// One "+" is dropped, so "+" alone is empty and refused, and "++5" fails on its second "+".
std::optional<std::uint64_t> parse_tab_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying: with 1844674407370955161 read so far, a final 5 gives exactly
    // 18446744073709551615 and is kept, while a final 6 exceeds the limit (1844674407370955160)
    // and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string error_text(const LeaveEditorError& error) {
  switch (error.kind) {
    case LeaveEditorErrorKind::NoDocumentView: return text_of(i18n::Message::InvalidCopy);
    case LeaveEditorErrorKind::NoCurrentDocument: return text_of(i18n::Message::AnnotateNeedsDocument);
    // A FileRefused error without a file falls through to the generic unreadable text.
    case LeaveEditorErrorKind::FileRefused:
      if (error.file) return files::file_error_message(*error.file);
      break;
  }
  return text_of(i18n::Message::Unreadable);
}

Result<Done, LeaveEditorError> leave_editor(App& app, const ModeHooks& hooks, const std::optional<std::string>& next) {
  // Order matters: the close step, then editor words, then tab prefixes; a prefix with a bad
  // number, as in "onglet:abc", falls through to reading again.
  if (next) {
    if (*next == kCloseWindowStep) {
      close_main_window(app);
      return Done{};
    }
    if (const auto kind = editor_kind_for_word(*next)) {
      enter_editor_page(app, *kind);
      return Done{};
    }
    const std::string_view word = *next;
    if (word.starts_with(kTabPrefix)) {
      if (const auto id = parse_tab_number(word.substr(kTabPrefix.size()))) {
        tabs::activate_tab(app, hooks.tabs, *id);
        return Done{};
      }
    }
    if (word.starts_with(kClosePrefix)) {
      if (const auto id = parse_tab_number(word.substr(kClosePrefix.size()))) {
        tabs::close_tab(app, hooks.tabs, *id);
        return Done{};
      }
    }
  }
  // Back to reading the same document: no position to capture, no tab changes.
  if (!document_view(app)) return fail(LeaveEditorError{LeaveEditorErrorKind::NoDocumentView, std::nullopt});
  auto path = editor::current_document_path(app.state);
  if (!path.ok()) return fail(LeaveEditorError{LeaveEditorErrorKind::NoCurrentDocument, std::nullopt});
  if (auto shown = viewer::show_in_reader(app, path.value()); !shown.ok()) {
    return fail(LeaveEditorError{LeaveEditorErrorKind::FileRefused, shown.error()});
  }
  return Done{};
}

// Without a main window or dialog service nothing happens and no notice is shown.
void open_file_dialog(App& app, const ModeHooks& hooks) {
  if (in_editing_mode(app)) {
    inform(app, i18n::Message::LeaveEditorFirst);
    return;
  }
  if (!app.shell.window("main") || !app.dialogs) return;
  platform::OpenRequest request{"main", i18n::current_locale().interface_text("accueil", "bouton"),
                                {text_of(i18n::Message::PdfFilter), {"pdf", "PDF"}}};
  // The answer comes from the main loop after this call: it keeps its own copy of the hooks.
  app.dialogs->choose_open_path(request, [&app, hooks](std::optional<std::string> chosen) {
    if (chosen) open_chosen_document(app, hooks, std::filesystem::path(*chosen));
  });
}

void open_chosen_document(App& app, const ModeHooks& hooks, const std::filesystem::path& path) {
  // The dialog does not block the bar: an editing page may have been entered meanwhile, and
  // opening now would navigate it away before its unsaved work is settled.
  if (in_editing_mode(app)) {
    inform(app, i18n::Message::LeaveEditorFirst);
    return;
  }
  if (hooks.open_document) hooks.open_document(app, path);
}

void find_in_document(App& app, const ModeHooks& hooks, std::function<void()> done) {
  const ViewMode mode = current_view_mode(app.state);
  // In an editing page the find event is only emitted and done runs at once, without waiting for
  // the page.
  if (is_editing_mode(mode)) {
    emit_to_document(app, kFindEvent);
    done();
    return;
  }
  if (mode != ViewMode::Reading || !document_view(app)) {
    done();
    return;
  }
  // Wraps done so that it still runs after a failed answer, once the failure is journalled.
  auto answered = [&app, done = std::move(done)](Result<Done, std::string> opened) {
    if (!opened.ok()) log_failure(app, kFindFailureContext, std::nullopt, opened.error());
    done();
  };
  if (!hooks.open_reader_find) {
    // The failure is answered synchronously, so done runs before this returns.
    answered(fail(std::string(texts::kFindUnavailable)));
    return;
  }
  hooks.open_reader_find(app, std::move(answered));
}

void print_document(App& app, const ModeHooks& hooks) {
  const ViewMode mode = current_view_mode(app.state);
  if (mode != ViewMode::Reading) {
    inform(app, print_refusal(mode));
    return;
  }
  // Reading with no document view drops the request silently; an unset hook is logged the same way
  // as a failed start.
  if (!document_view(app)) return;
  auto started = hooks.print_shown_document ? hooks.print_shown_document(app)
                                            : Result<Done, std::string>(fail(std::string(texts::kPrintUnavailable)));
  if (!started.ok()) log_failure(app, kPrintFailureContext, text_of(i18n::Message::PrintFailed), started.error());
}

void save_copy_request(App& app) {
  // Outside the editing modes the request is ignored.
  if (in_editing_mode(app)) emit_to_document(app, kSaveCopyEvent);
}

void toggle_fullscreen(App& app) {
  platform::Window* window = app.shell.window("main");
  if (!window) return;
  const auto fullscreen = window->is_fullscreen();
  // When the current state cannot be read the window is taken as windowed, so the flip asks for
  // fullscreen.
  const bool wanted = fullscreen.ok() ? !fullscreen.value() : true;
  // The web views are laid out again only when the switch succeeded.
  if (window->set_fullscreen(wanted).ok()) apply_webview_layout(app, *window);
}

void show_about(const App& app) {
  // Without a notice service nothing is shown; the body is wrapped line by line with
  // bidi_wrap_lines before it is shown.
  if (!app.notices) return;
  const std::string version = config::package_identity().version;
  const std::string body = i18n::format_message(text_of(i18n::Message::AboutBody), {{"version", version}});
  app.notices->show(NoticeKind::Information, text_of(i18n::Message::AboutTitle), bidi_wrap_lines(body));
}

}  // namespace tarvix::shell
