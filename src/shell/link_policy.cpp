/*
 * Decides where every navigation and new-window request of the document web view may go.
 * `classify_link` sorts a URL into one of four classes, using its split parts, the shown
 * document's URL and the program's own origin. `on_document_navigation` lets only Allow proceed
 * and posts every other class to the main loop, where `handle_blocked_link` opens a local PDF,
 * hands a web or mail link to the opener, or shows a notice. New-window requests never create a
 * window: they are classified without the shown-document exception and go through the same
 * handling.
 */
#include "shell/link_policy.h"

#include <cstdlib>

#include "files/pdf_file_check.h"
#include "i18n/locale.h"
#include "i18n/message_format.h"
#include "base/utf8.h"
#include "app/notices.h"
#include "shell/ui_state.h"
#include "shell/url_parts.h"
#include "viewer/document_opening.h"
#include "base/internal_texts.h"

namespace tarvix::shell {

namespace {

// The engine's built-in PDF viewer loads its own page into a frame of the shown document.
constexpr std::string_view kBuiltInViewerScheme = "webkit-pdfjs-viewer";
constexpr std::string_view kBuiltInViewerHost = "pdfjs";

// The scheme is written to the out-parameter only when the origin has a host; otherwise it stays
// as the caller gave it and no link matches the origin.
std::optional<std::string> own_host(std::string_view own_origin, std::string& scheme) {
  auto parts = split_url(own_origin);
  if (!parts || !parts->host) return std::nullopt;
  scheme = parts->scheme;
  return parts->host;
}

// Only the variable's presence counts, so a set but empty value also stops external programs.
bool external_programs_allowed() { return std::getenv(kNoBrowserVariable) == nullptr; }

platform::WebView* document_view(App& app) {
  platform::Window* window = app.shell.window("main");
  return window ? window->web_view("document") : nullptr;
}

using i18n::text_of;

}  // namespace

// A host that is absent, empty or "localhost" is accepted; any other host gives nothing, and so
// does a path not starting with '/' or one whose escapes fail to decode. For example, the path
// "/tmp/a%20b.pdf" becomes "/tmp/a b.pdf".
std::optional<std::filesystem::path> file_url_path(std::string_view url) {
  auto parts = split_url(url);
  if (!parts || parts->scheme != "file") return std::nullopt;
  if (parts->host && !parts->host->empty() && *parts->host != "localhost") return std::nullopt;
  if (!parts->path.starts_with('/')) return std::nullopt;
  auto decoded = percent_decode(parts->path);
  if (!decoded) return std::nullopt;
  return std::filesystem::path(*decoded);
}

LinkTarget classify_link(std::string_view url, const std::optional<std::string>& shown, std::string_view own_origin) {
  const auto parts = split_url(url);
  if (!parts) return {LinkClass::Blocked, {}};
  const std::string& scheme = parts->scheme;
  if (scheme == "file") {
    if (shown && parts->without_fragment == *shown) return {LinkClass::Allow, {}};
    auto path = file_url_path(url);
    if (path && files::has_pdf_extension(*path)) return {LinkClass::LocalPdf, *path};
    return {LinkClass::Blocked, {}};
  }
  std::string origin_scheme;
  const auto origin_host = own_host(own_origin, origin_scheme);
  // Only the program's own scheme is its origin: an http host of any name can be a real server.
  if (origin_host && scheme == origin_scheme) {
    // Same scheme as the origin but another host is Blocked, not External, because this test comes
    // before the http check.
    return {parts->host == origin_host ? LinkClass::Allow : LinkClass::Blocked, {}};
  }
  if (scheme == "http" || scheme == "https") return {LinkClass::External, {}};
  // Only about:blank stays in place; every other about: page is refused.
  if (scheme == "about") return {parts->path == "blank" ? LinkClass::Allow : LinkClass::Blocked, {}};
  if (scheme == "mailto") return {LinkClass::External, {}};
  // The built-in viewer's frame must be allowed to load, or a shown PDF would not display.
  if (scheme == kBuiltInViewerScheme && parts->host == kBuiltInViewerHost) return {LinkClass::Allow, {}};
  return {LinkClass::Blocked, {}};
}

// Returns at once. The handling runs later on the main loop, so the lambda captures its own copy
// of the URL, the target and the gesture flag.
bool on_document_navigation(App& app, const platform::NavigationRequest& request) {
  const std::optional<std::string> shown = viewer::shown_document_url();
  const LinkTarget target = classify_link(request.url, shown, app.shell.own_origin());
  if (target.kind == LinkClass::Allow) return true;
  app.post_to_main_loop([&app, url = request.url, target, gesture = request.user_gesture] {
    handle_blocked_link(app, url, target, gesture);
  });
  return false;
}

// The cut counts decoded characters, not bytes, so a multi-byte character is never split: a
// 300-character URL shows its first 200 characters.
std::string blocked_link_text(std::string_view url) {
  const std::u32string characters = decode_utf8(valid_utf8(url));
  std::string shown;
  for (std::size_t i = 0; i < characters.size() && i < kShownLinkCharacters; ++i) append_utf8(shown, characters[i]);
  return i18n::format_message(text_of(i18n::Message::LinkBlocked), {{"lien", i18n::isolated_name(shown)}});
}

// LocalPdf opens only from Home or Reading; in any other mode the link is journaled and the user
// is told to leave the editor. External links are always journaled, and they open only when all
// three gates pass: the variable is unset, there was a user gesture, and an opener exists.
void handle_blocked_link(App& app, const std::string& url, const LinkTarget& target, bool user_gesture) {
  switch (target.kind) {
    case LinkClass::Allow:
      return;
    case LinkClass::LocalPdf: {
      const ViewMode mode = current_view_mode(app.state);
      if (mode == ViewMode::Home || mode == ViewMode::Reading) {
        viewer::open_document(app, target.path);
        return;
      }
      app.journal.write(texts::link_to_pdf_in_editor_line(target.path.string()));
      show_message(app, text_of(i18n::Message::LeaveEditorFirst), NoticeKind::Information);
      return;
    }
    case LinkClass::Blocked:
      app.journal.write(texts::link_blocked_line(url));
      show_message(app, blocked_link_text(url), NoticeKind::Information);
      return;
    case LinkClass::External:
      app.journal.write(texts::external_link_line(url));
      // With the variable set, the link is journaled but nothing opens and no notice is shown.
      if (!external_programs_allowed()) return;
      // A document's own script or open action must not start programs behind the user's back.
      if (!user_gesture) {
        app.journal.write(texts::external_link_not_opened_line(texts::kNoUserGesture));
        return;
      }
      if (!app.opener) {
        app.journal.write(texts::external_link_not_opened_line(texts::kNoOpeningProgram));
        return;
      }
      if (auto opened = app.opener->open(url); !opened.ok()) {
        app.journal.write(texts::external_link_not_opened_line(opened.error()));
      }
      return;
  }
}

void on_new_window_request(App& app, const platform::NavigationRequest& request) {
  app.post_to_main_loop([&app, url = request.url, gesture = request.user_gesture] {
    handle_new_window_link(app, url, gesture);
  });
}

void handle_new_window_link(App& app, const std::string& url, bool user_gesture) {
  // No shown-document exception: the shown file asked for again in a new window opens again.
  const LinkTarget target = classify_link(url, std::nullopt, app.shell.own_origin());
  // An Allow target here (own page, about:blank, the viewer frame) is simply dropped: neither a
  // window nor a navigation follows.
  if (target.kind == LinkClass::Allow) return;
  handle_blocked_link(app, url, target, user_gesture);
}

// Without window `main` or its web view `document`, nothing is hooked and no error is reported.
void install_link_policy(App& app) {
  platform::WebView* document = document_view(app);
  if (!document) return;
  document->set_navigation_handler(
      [&app](const platform::NavigationRequest& request) { return on_document_navigation(app, request); });
  document->set_new_window_handler(
      [&app](const platform::NavigationRequest& request) { on_new_window_request(app, request); });
}

}  // namespace tarvix::shell
