#include "editor/copy_flow.h"

#include <variant>

#include "editor/editor_document.h"
#include "files/file_error.h"
#include "app/notices.h"
#include "viewer/document_opening.h"

namespace tarvix::editor {

namespace {

void report(const App& app, const CopyFlow& flow, std::string_view text) {
  if (flow.report) return flow.report(text);
  show_message(app, text, NoticeKind::Error);
}

// What is shown is the current document: the copy, unless the user opened or closed a document
// since it was committed, and the zone must show what the bar names.
CopySaved show_copy(App& app, const CopyFlow& flow) {
  platform::Window* window = app.shell.window("main");
  if (!window || !window->web_view("document")) return CopySaved::Written;
  auto current = current_document_path(app.state);
  if (!current.ok()) {
    report(app, flow, current.error());
    return CopySaved::NotShown;
  }
  if (auto shown = viewer::show_in_reader(app, current.value()); !shown.ok()) {
    report(app, flow, files::file_error_message(shown.error()));
    return CopySaved::NotShown;
  }
  return CopySaved::Written;
}

}  // namespace

CopySaved save_copy(App& app, const std::filesystem::path& source, const CopyFlow& flow) {
  auto chosen = choose_copy_path(app, source, i18n::text_of(flow.suffix));
  if (std::holds_alternative<Cancelled>(chosen)) return CopySaved::Cancelled;
  if (auto* error = std::get_if<std::string>(&chosen)) {
    report(app, flow, *error);
    return CopySaved::Failed;
  }
  const auto copy = std::get<std::filesystem::path>(chosen);
  if (flow.prepare && !flow.prepare()) return CopySaved::Failed;
  if (auto committed = commit_copy_with(app, copy, flow.write); !committed.ok()) {
    // No text: the writer refused its content and has said why.
    if (!committed.error().empty()) report(app, flow, committed.error());
    return CopySaved::Failed;
  }
  if (flow.written) flow.written();
  // No notice: the copy is shown in reading, or the page leaves for it, and its tab names it.
  return flow.show_copy ? show_copy(app, flow) : CopySaved::Written;
}

}  // namespace tarvix::editor
