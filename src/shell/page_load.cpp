#include "shell/page_load.h"
#include "lib/internal_texts.h"
#include "shell/document_loading.h"

#include <chrono>
#include <string>

namespace tarvix::shell {

namespace {

constexpr std::string_view kViewerPath = "pdfjs/web/viewer.html";

struct UrlParts {
  std::string_view scheme;
  std::string_view path;
  std::string_view query;
  bool has_query = false;
};

UrlParts split_url(std::string_view url) {
  UrlParts parts;
  if (auto fragment = url.find('#'); fragment != std::string_view::npos) url = url.substr(0, fragment);
  if (auto question = url.find('?'); question != std::string_view::npos) {
    parts.query = url.substr(question + 1);
    parts.has_query = true;
    url = url.substr(0, question);
  }
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) {
    if (auto colon = url.find(':'); colon != std::string_view::npos) parts.scheme = url.substr(0, colon);
    parts.path = url.substr(parts.scheme.empty() ? 0 : parts.scheme.size() + 1);
    return parts;
  }
  parts.scheme = url.substr(0, scheme_end);
  const auto rest = url.substr(scheme_end + 3);
  const auto slash = rest.find('/');
  parts.path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  return parts;
}

long long elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

}  // namespace

EditorKind editor_kind_for_url(std::string_view url) {
  const UrlParts parts = split_url(url);
  if (!parts.path.ends_with(kViewerPath)) return EditorKind::None;
  if (parts.has_query && parts.query == "tarvix=caviardage") return EditorKind::Redact;
  if (parts.has_query && parts.query == "tarvix=modification") return EditorKind::EditLines;
  return EditorKind::Annotate;
}

std::string_view load_label(EditorKind kind) {
  switch (kind) {
    case EditorKind::Annotate: return texts::kAnnotateLoadLabel;
    case EditorKind::Redact: return texts::kRedactLoadLabel;
    case EditorKind::EditLines: return texts::kEditLinesLoadLabel;
    case EditorKind::None: break;
  }
  return texts::kOpeningLoadLabel;
}

void handle_page_load(App& app, const platform::PageLoad& load) {
  if (load.web_view_label != "document" || !load.finished) return;
  const EditorKind kind = editor_kind_for_url(load.url);
  // A running line-editing job holds its session; dropping it waits for the job to end.
  app.state.reset_for_page_load(kind);

  if (kind != EditorKind::None || split_url(load.url).scheme == "file") {
    if (auto requested = app.state.load_started_at.take()) {
      app.journal.write(texts::page_loaded_line(load_label(kind), elapsed_ms(*requested), load.url));
    }
  } else if (!app.state.ready_logged.exchange(true)) {
    app.journal.write(texts::window_ready_line(elapsed_ms(app.state.started_at)));
  }
  // Whatever the page and however its load ended, the view is free again before the bar hears
  // the state this load brings.
  tell_bar_document_loading(app, false);
  app.push_ui_state();
}

}  // namespace tarvix::shell
