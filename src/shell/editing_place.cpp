#include "shell/editing_place.h"

#include "files/file_path.h"
#include "reading/memory.h"

namespace tarvix::shell {

namespace {

std::optional<std::uint32_t> known(std::uint32_t page) {
  return page == 0 ? std::nullopt : std::optional<std::uint32_t>(page);
}

void remember_page(App& app, const std::filesystem::path& path, std::uint32_t page) {
  reading::EntryChange change;
  change.page = page;
  if (app.memory) app.memory->update(path.string(), change);
}

}  // namespace

std::optional<std::uint32_t> reading_page(const App& app) {
  const auto current = app.state.current_document.get();
  if (!current || !app.memory) return std::nullopt;
  const reading::ViewerSession session = app.memory->session();
  if (!session.shown_path || !files::same_path(*session.shown_path, current->string())) return std::nullopt;
  if (session.last_page) return session.last_page;
  // No report believed yet: the page the reader was sent to when the document opened.
  return known(session.page_target);
}

void start_editor_place(App& app, std::optional<std::uint32_t> page) {
  app.state.editor_place.set(EditorPlace{.shown = page, .worked = std::nullopt});
}

void record_editor_place(App& app, std::uint32_t shown, std::uint32_t worked) {
  app.state.editor_place.with([&](EditorPlace& place) {
    if (auto page = known(shown)) place.shown = page;
    if (auto page = known(worked)) place.worked = page;
  });
}

std::optional<std::uint32_t> editor_shown_page(const App& app) { return app.state.editor_place.get().shown; }

void remember_copy_place(App& app, const std::filesystem::path& copy) {
  const auto page = app.state.editor_place.with([](EditorPlace& place) {
    if (place.worked) place.shown = place.worked;
    return place.shown;
  });
  // A copy overwriting an older one of the same name is a new document: its pages are not the
  // ones the old entry remembered.
  remember_page(app, copy, page.value_or(1));
}

void remember_reading_place(App& app, const std::filesystem::path& path) {
  if (auto page = editor_shown_page(app)) remember_page(app, path, *page);
}

}  // namespace tarvix::shell
