#include "shell/page_load.h"
#include "app/document_loading.h"
#include "app/main_window.h"
#include "base/internal_texts.h"
#include "signing/placement.h"
#include "shell/url_parts.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace tarvix::shell {

namespace {

constexpr std::string_view kViewerPath = "pdfjs/web/viewer.html";

bool is_file_url(std::string_view url) {
  const auto parts = split_url(url);
  return parts && parts->scheme == "file";
}

long long elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

}  // namespace

EditorKind editor_kind_for_url(std::string_view url) {
  const std::optional<UrlParts> parts = split_url(url);
  if (!parts || !parts->path.ends_with(kViewerPath)) return EditorKind::None;
  if (parts->query == "tarvix=caviardage") return EditorKind::Redact;
  if (parts->query == "tarvix=modification") return EditorKind::TextEdit;
  return EditorKind::Annotate;
}

std::string_view load_label(EditorKind kind) {
  switch (kind) {
    case EditorKind::Annotate: return texts::kAnnotateLoadLabel;
    case EditorKind::Redact: return texts::kRedactLoadLabel;
    case EditorKind::TextEdit: return texts::kTextEditLoadLabel;
    case EditorKind::None: break;
  }
  return texts::kOpeningLoadLabel;
}

void reset_for_page_load(App& app, EditorKind kind) {
  app.state.reset_for_page_load(kind);
  app.signing.signature_frame.set(std::nullopt);
}

void handle_page_load(App& app, const platform::PageLoad& load) {
  if (load.web_view_label != "document" || !load.finished) return;
  const EditorKind kind = editor_kind_for_url(load.url);
  // A running line-editing job holds a reference of its own to its session: the load drops the
  // state's reference without waiting for the job, which ends on the session it started with.
  reset_for_page_load(app, kind);

  bool start_up_page = false;
  if (kind != EditorKind::None || is_file_url(load.url)) {
    // Only the page asked for takes the request: a reading load still under way when an editing
    // page was asked for finishes first and must not use up the editing page's timing.
    const std::optional<RequestedLoad> requested = app.state.requested_load.with(
        [&](std::optional<RequestedLoad>& cell) -> std::optional<RequestedLoad> {
          if (!cell || cell->kind != kind) return std::nullopt;
          return std::exchange(cell, std::nullopt);
        });
    if (requested) {
      app.journal.write(texts::page_loaded_line(load_label(kind), elapsed_ms(requested->at), load.url));
    }
  } else if (!app.state.ready_logged.exchange(true)) {
    app.journal.write(texts::window_ready_line(elapsed_ms(app.state.started_at)));
    // The window's first page, unless a document was shown before it (then the user has been
    // somewhere already).
    start_up_page = app.state.revision.get() == 0;
  }
  // A document shown takes the keys, as in any reader: the page keys work without a click first.
  // (The shown page then hands them to the viewer's frame once its pages are laid out.) So does
  // the home page the window starts with: its Ctrl+O works at once.
  if (is_file_url(load.url) || start_up_page) give_document_the_keys(app);
  // Whatever the page and however its load ended, the view is free again before the bar hears
  // the state this load brings.
  tell_bar_document_loading(app, false);
  app.push_ui_state();
}

}  // namespace tarvix::shell
