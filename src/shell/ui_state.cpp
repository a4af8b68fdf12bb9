#include "shell/ui_state.h"

#include <sys/stat.h>

#include <limits>

#include "files/file_path.h"
#include "shell/document_loading.h"

namespace tarvix::shell {

namespace {

constexpr std::string_view kUiStateEvent = "tarvix://ui-state";
constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

std::uint64_t modification_nanos(const struct stat& status) {
  if (status.st_mtim.tv_sec < 0) return 0;
  const auto seconds = static_cast<std::uint64_t>(status.st_mtim.tv_sec);
  const auto nanos = static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
  if (seconds > (std::numeric_limits<std::uint64_t>::max() - nanos) / kNanosPerSecond) return 0;
  return seconds * kNanosPerSecond + nanos;
}

bool compute_unsaved(EditorKind kind, bool editor_unsaved, std::uint64_t zones, bool signature) {
  if (kind == EditorKind::None) return false;
  return editor_unsaved || zones > 0 || signature;
}

ViewMode mode_of(EditorKind kind, bool has_document) {
  switch (kind) {
    case EditorKind::Annotate: return ViewMode::Annotate;
    case EditorKind::Redact: return ViewMode::Redact;
    case EditorKind::EditLines: return ViewMode::EditLines;
    case EditorKind::None: break;
  }
  return has_document ? ViewMode::Reading : ViewMode::Home;
}

template <typename T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

void emit_to_chrome(const App& app, const ShownReadingSource& reading) {
  platform::Window* window = app.shell.window("main");
  platform::WebView* chrome = window ? window->web_view("chrome") : nullptr;
  if (!chrome) return;
  chrome->emit(std::string(kUiStateEvent), serialize_ui_state(ui_state_snapshot(app, reading)));
}

}  // namespace

std::string_view mode_word(ViewMode mode) {
  switch (mode) {
    case ViewMode::Home: return "accueil";
    case ViewMode::Reading: return "lecture";
    case ViewMode::Annotate: return "edition";
    case ViewMode::Redact: return "caviardage";
    case ViewMode::EditLines: return "modification";
  }
  return "accueil";
}

bool is_editing_mode(ViewMode mode) { return static_cast<std::uint8_t>(mode) >= 2; }

ViewMode current_view_mode(const AppState& state) {
  const EditorKind kind = editor_kind_from_byte(state.editor_kind.get());
  if (kind != EditorKind::None) return mode_of(kind, false);
  return mode_of(kind, state.current_document.get().has_value());
}

std::string document_key(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) status = {};
  return document_key(path, status);
}

std::string document_key(const std::filesystem::path& path, const struct stat& status) {
  // The page compares keys and sends them back: escaped, the name stays exact through JSON, where
  // U+FFFD would make two names one.
  return escaped_text(path.native()) + "|" + std::to_string(modification_nanos(status));
}

UiState ui_state_snapshot(const App& app, const ShownReadingSource& reading) {
  AppState& cells = app.state;
  const std::optional<std::filesystem::path> current = cells.current_document.get();
  const EditorKind kind = editor_kind_from_byte(cells.editor_kind.get());

  UiState snapshot;
  snapshot.revision = cells.revision.get();
  snapshot.zones = cells.redaction_zone_count.get();
  snapshot.signature = cells.signature_frame.get().has_value();
  const bool editor_unsaved = cells.editor_unsaved.get();
  snapshot.tabs = cells.tab_list.with([](const tabs::TabList& list) {
    std::vector<UiTab> row;
    row.reserve(list.tabs.size());
    for (const tabs::Tab& tab : list.tabs) {
      row.push_back({tab.id, files::display_file_name(tab.path), list.active == tab.id});
    }
    return row;
  });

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
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void push_ui_state(const App& app, const ShownReadingSource& reading) {
  if (app.shell.on_main_thread()) {
    emit_to_chrome(app, reading);
    return;
  }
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
