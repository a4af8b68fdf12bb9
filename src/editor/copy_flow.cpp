#include "editor/copy_flow.h"

#include <memory>
#include <string>
#include <utility>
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

// The save once its path is known.
CopySaved finish_copy(App& app, const CopyFlow& flow, const CopyPath& chosen) {
  if (std::holds_alternative<Cancelled>(chosen)) return CopySaved::Cancelled;
  if (const auto* error = std::get_if<std::string>(&chosen)) {
    report(app, flow, *error);
    return CopySaved::Failed;
  }
  const auto& copy = std::get<std::filesystem::path>(chosen);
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

struct PendingCopy {
  CopyFlow flow;
  std::function<void(CopySaved)> saved;
};

}  // namespace

void save_copy(App& app, const std::filesystem::path& source, CopyFlow flow, std::function<void(CopySaved)> saved) {
  auto pending = std::make_shared<PendingCopy>(PendingCopy{std::move(flow), std::move(saved)});
  auto finish = [&app, pending](const CopyPath& chosen) {
    const CopySaved outcome = finish_copy(app, pending->flow, chosen);
    if (pending->saved) pending->saved(outcome);
  };
  if (auto known = copy_path_without_dialog(app)) return finish(*known);
  const std::string suffix = i18n::text_of(pending->flow.suffix);
  choose_copy_path(app, source, suffix, [&app, finish = std::move(finish)](CopyPath chosen) mutable {
    // The answer comes on the main loop, which the writing must not hold up. The save's state goes
    // with the job and ends there (a signing's tokens are logged out on the pool's side). The pool
    // stops only once the loop has ended, when no answer comes any more.
    app.pools.workers.submit([finish = std::move(finish), chosen = std::move(chosen)] { finish(chosen); });
  });
}

}  // namespace tarvix::editor
