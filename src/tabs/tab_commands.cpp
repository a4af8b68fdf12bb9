/*
 * Handles the tab commands select, close and next. While an editing mode is on, selecting a tab,
 * or closing the active one, is not done here; a leave-editor hook is called with a tag such as
 * "onglet:<id>" or "fermer:<id>" instead. Each change reads or edits the tab list inside
 * tab_list.with, and hooks, navigation and UI pushes run only after it returns. Closing the active
 * tab moves to a neighbour or back to the home page.
 */
#include "tabs/tab_commands.h"

#include <optional>

#include "app/view_mode.h"
#include "app/main_window.h"
#include "tabs/tab_list.h"

namespace tarvix::tabs {

namespace {

constexpr std::string_view kHomePage = "index.html";

// After the last tab closes the zone shows the home page again, under the bare product title.
void show_home(App& app) {
  platform::Window* window = app.shell.window("main");
  if (!window) return;
  if (platform::WebView* document = window->web_view("document")) {
    // The home page is loaded from the shell's own origin.
    document->navigate(app.shell.own_origin() + "/" + std::string(kHomePage));
  }
  window->set_title(window_title());
}

// An empty hook is skipped without error.
void call(const std::function<void(App&, const std::string&)>& hook, App& app, const std::string& text) {
  if (hook) hook(app, text);
}

bool in_editing_mode(const App& app) { return is_editing_mode(current_view_mode(app.state)); }

}  // namespace

void request_select_tab(App& app, const TabHooks& hooks, std::uint64_t id) {
  if (in_editing_mode(app)) {
    call(hooks.emit_leave_editor, app, "onglet:" + std::to_string(id));
    return;
  }
  activate_tab(app, hooks, id);
}

void activate_tab(App& app, const TabHooks& hooks, std::uint64_t id) {
  // An id that is no longer in the list only pushes the UI state again.
  const std::optional<std::string> path = app.tabs.tab_list.with([id](TabList& list) -> std::optional<std::string> {
    const auto index = tab_index(list, id);
    if (!index) return std::nullopt;
    return list.tabs[*index].path;
  });
  if (!path) {
    app.push_ui_state();
    return;
  }
  call(hooks.open_document, app, *path);
}

void request_close_tab(App& app, const TabHooks& hooks, std::uint64_t id) {
  const std::optional<std::uint64_t> active = app.tabs.tab_list.with([](TabList& list) { return list.active; });
  // Only closing the active tab is deferred in editing mode; other tabs close at once.
  if (active == id && in_editing_mode(app)) {
    call(hooks.emit_leave_editor, app, "fermer:" + std::to_string(id));
    return;
  }
  close_tab(app, hooks, id);
}

void close_tab(App& app, const TabHooks& hooks, std::uint64_t id) {
  enum class After { Push, Show, Home };
  struct Outcome {
    After after = After::Push;
    std::string path;
  };
  const Outcome outcome = app.tabs.tab_list.with([id](TabList& list) {
    const auto index = tab_index(list, id);
    if (!index) return Outcome{};
    list.tabs.erase(list.tabs.begin() + static_cast<std::ptrdiff_t>(*index));
    // Closing a tab that was not active only needs a UI push.
    if (list.active != id) return Outcome{};
    if (list.tabs.empty()) {
      list.active.reset();
      return Outcome{After::Home, {}};
    }
    // The tab that took the closed one's place, or the new last tab: closing index 2 of [a, b, c]
    // shows b, and closing index 0 shows b as well.
    const std::size_t next = *index < list.tabs.size() ? *index : list.tabs.size() - 1;
    list.active = list.tabs[next].id;
    return Outcome{After::Show, list.tabs[next].path};
  });

  switch (outcome.after) {
    case After::Show:
      // The closed document's position is not recorded again: show, do not open.
      call(hooks.show_document, app, outcome.path);
      return;
    case After::Home:
      // The current document is cleared and the revision bumped before the home page is shown and
      // the state pushed.
      app.state.current_document.set(std::nullopt);
      app.state.bump_revision();
      show_home(app);
      app.push_ui_state();
      return;
    case After::Push:
      app.push_ui_state();
      return;
  }
}

void next_tab(App& app, const TabHooks& hooks, std::int64_t step) {
  const std::optional<std::uint64_t> target = app.tabs.tab_list.with([step](TabList& list) -> std::optional<std::uint64_t> {
    const auto current = list.active ? tab_index(list, *list.active) : std::nullopt;
    const auto next = stepped_tab_index(list, step);
    // Nothing happens without an active tab, without a stepped index, or when the step lands on
    // the current tab, as with a single tab.
    if (!current || !next || *next == *current) return std::nullopt;
    return list.tabs[*next].id;
  });
  // Goes through request_select_tab, so the editing-mode rule also applies to stepping.
  if (target) request_select_tab(app, hooks, *target);
}

void register_tab_commands(CommandRegistry& registry, TabHooks hooks) {
  // Each handler keeps its own copy of hooks and replies null once the request is handled.
  registry.set(commands::select_tab, [hooks](CommandContext& context, const TabIdArgs& args) {
    request_select_tab(context.app, hooks, args.id);
    context.reply_null();
  });
  registry.set(commands::close_tab_request, [hooks](CommandContext& context, const TabIdArgs& args) {
    request_close_tab(context.app, hooks, args.id);
    context.reply_null();
  });
  registry.set(commands::next_tab, [hooks](CommandContext& context, const NextTabArgs& args) {
    next_tab(context.app, hooks, args.step);
    context.reply_null();
  });
}

}  // namespace tarvix::tabs

namespace tarvix {

Result<TabIdArgs, std::string> read_tab_id_args(const Arguments& a) { return record_of<TabIdArgs>(a.unsigned64("id")); }

Result<NextTabArgs, std::string> read_next_tab_args(const Arguments& a) {
  return record_of<NextTabArgs>(a.signed64("step"));
}

}  // namespace tarvix
