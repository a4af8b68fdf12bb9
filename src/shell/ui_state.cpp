/*
 * Builds the bar's snapshot from the state cells, the signature frame, the tab list and an
 * optional reading source, then writes it as JSON with the keys in a fixed order. The snapshot
 * goes out in two ways: as the reply to the ui_state command, or as an event on the main window's
 * chrome view. A push from another thread is posted to the main loop, so the snapshot is taken
 * there when it is sent.
 */
#include "shell/ui_state.h"

#include "app/document_loading.h"
#include "files/file_path.h"
#include "signing/placement.h"
#include "tabs/tab_list.h"

namespace tarvix::shell {

namespace {

constexpr std::string_view kUiStateEvent = "tarvix://ui-state";

// Nothing counts as unsaved outside an editing page. On an editing page, an unsaved editor, any
// redaction zone or a placed signature frame each make it unsaved. Example: kind None with 3 zones
// gives false.
bool compute_unsaved(EditorKind kind, bool editor_unsaved, std::uint64_t zones, bool signature) {
  if (kind == EditorKind::None) return false;
  return editor_unsaved || zones > 0 || signature;
}

// An empty optional becomes JSON null, so the key is still written.
template <typename T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// A missing main window or chrome view drops this emit without a trace.
void emit_to_chrome(const App& app, const ShownReadingSource& reading) {
  platform::Window* window = app.shell.window("main");
  platform::WebView* chrome = window ? window->web_view("chrome") : nullptr;
  if (!chrome) return;
  chrome->emit(std::string(kUiStateEvent), serialize_ui_state(ui_state_snapshot(app, reading)));
}

}  // namespace

UiState ui_state_snapshot(const App& app, const ShownReadingSource& reading) {
  AppState& cells = app.state;
  // The current document is read once, so the key, the name and the mode all come from the same
  // value.
  const std::optional<std::filesystem::path> current = cells.current_document.get();
  const EditorKind kind = editor_kind_from_byte(cells.editor_kind.get());

  UiState snapshot;
  snapshot.revision = cells.revision.get();
  snapshot.zones = cells.redaction_zone_count.get();
  snapshot.signature = app.signing.signature_frame.get().has_value();
  const bool editor_unsaved = cells.editor_unsaved.get();
  // The rows are built inside the list's with accessor. A tab is active when its id equals the
  // list's active id.
  snapshot.tabs = app.tabs.tab_list.with([](const tabs::TabList& list) {
    std::vector<UiTab> row;
    row.reserve(list.tabs.size());
    for (const tabs::Tab& tab : list.tabs) {
      row.push_back({tab.id, files::display_file_name(tab.path), list.active == tab.id});
    }
    return row;
  });

  // An empty reading source leaves page and bookmark null.
  if (reading) {
    const ShownReading shown = reading();
    snapshot.page = shown.page;
    snapshot.bookmark = shown.bookmark;
  }
  if (current) {
    snapshot.key = document_key(*current);
    snapshot.document = files::display_file_name(*current);
  }
  snapshot.mode = mode_of(kind, current.has_value());
  snapshot.unsaved = compute_unsaved(kind, editor_unsaved, snapshot.zones, snapshot.signature);
  return snapshot;
}

std::string serialize_ui_state(const UiState& state) {
  nlohmann::ordered_json tabs = nlohmann::ordered_json::array();
  for (const UiTab& tab : state.tabs) {
    nlohmann::ordered_json entry;
    entry["id"] = tab.id;
    entry["name"] = tab.name;
    entry["active"] = tab.active;
    tabs.push_back(std::move(entry));
  }
  nlohmann::ordered_json object;
  object["mode"] = mode_word(state.mode);
  object["document"] = optional_json(state.document);
  object["revision"] = state.revision;
  object["zones"] = state.zones;
  object["signature"] = state.signature;
  object["page"] = optional_json(state.page);
  object["bookmark"] = optional_json(state.bookmark);
  object["tabs"] = std::move(tabs);
  object["unsaved"] = state.unsaved;
  object["key"] = optional_json(state.key);
  // Indent -1 gives compact output, and the replace handler stops a string with bad UTF-8 from
  // throwing.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void push_ui_state(const App& app, const ShownReadingSource& reading) {
  if (app.shell.on_main_thread()) {
    emit_to_chrome(app, reading);
    return;
  }
  // The app is captured by reference, so it must outlive the posted task; the reading source is
  // copied into it.
  app.post_to_main_loop([&app, reading] { emit_to_chrome(app, reading); });
}

void register_ui_state_command(CommandRegistry& registry, ShownReadingSource reading) {
  registry.set(commands::ui_state, [reading = std::move(reading)](CommandContext& context) {
    // Before the reply: the bar that asks on its load then waits for the document view to load.
    tell_bar_if_document_loading(context.app);
    // The snapshot's own text: the reply and the event carry the keys in the same order.
    context.reply_json_text(serialize_ui_state(ui_state_snapshot(context.app, reading)));
  });
}

}  // namespace tarvix::shell
