/*
 * Stores each window's geometry as a member of one JSON object file keyed by label, and hooks a
 * GTK window so its geometry is restored at once and saved when it closes. restore accepts an
 * entry only when all five fields are present, integral and in range; save writes the entry whole.
 * keep_window_state attaches a heap WindowStateKeeper to the window: configure events record the
 * windowed geometry while the window is neither maximized, fullscreen nor tiled, state events
 * track maximized, and the delete event writes both through the store. The keeper is freed with
 * the window object.
 */
#include "platform/linux/window_state.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace tarvix::linux_platform {

using platform::StoreError;
using platform::WindowState;

namespace {

// Bounds are inclusive; a missing member, a non-integer such as 800.5, or a value outside [low,
// high] gives nullopt.
std::optional<std::int64_t> integer_member(const nlohmann::json& entry, const char* name, std::int64_t low,
                                           std::int64_t high) {
  const auto found = entry.find(name);
  if (found == entry.end() || !found->is_number_integer()) return std::nullopt;
  const auto value = found->get<std::int64_t>();
  if (value < low || value > high) return std::nullopt;
  return value;
}

// One bad member discards the whole entry. Width and height start at 1 and every value stays
// within kMaxExtent, so the casts to uint32 and int32 never wrap.
std::optional<WindowState> entry_state(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto width = integer_member(entry, "width", 1, FileWindowStateStore::kMaxExtent);
  const auto height = integer_member(entry, "height", 1, FileWindowStateStore::kMaxExtent);
  const auto x = integer_member(entry, "x", -FileWindowStateStore::kMaxExtent, FileWindowStateStore::kMaxExtent);
  const auto y = integer_member(entry, "y", -FileWindowStateStore::kMaxExtent, FileWindowStateStore::kMaxExtent);
  const auto maximized = entry.find("maximized");
  if (!width || !height || !x || !y || maximized == entry.end() || !maximized->is_boolean()) return std::nullopt;
  WindowState state;
  state.size = {static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
  state.position = {static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
  state.maximized = maximized->get<bool>();
  return state;
}

}  // namespace

FileWindowStateStore::FileWindowStateStore(std::string folder) : file_(folder + "/" + std::string(kFileName)) {}

// A label with no member, or a member entry_state rejects, gives nullopt.
std::optional<WindowState> FileWindowStateStore::restore(std::string_view label) const {
  const nlohmann::json object = file_.read();
  const auto found = object.find(std::string(label));
  if (found == object.end()) return std::nullopt;
  return entry_state(*found);
}

// Writes the same five members entry_state reads back.
Result<Done, StoreError> FileWindowStateStore::save(std::string_view label, const WindowState& state) {
  nlohmann::json entry = {{"width", state.size.width},
                          {"height", state.size.height},
                          {"x", state.position.x},
                          {"y", state.position.y},
                          {"maximized", state.maximized}};
  // The predicate is true for an existing entry that entry_state accepts.
  return file_.replace_member(std::string(label), std::move(entry),
                              [](const nlohmann::json& old) { return entry_state(old).has_value(); });
}

namespace {

// maximized is kept apart from windowed, so the saved entry holds the size to return to when the
// window is unmaximized.
struct WindowStateKeeper {
  std::string label;
  std::shared_ptr<platform::WindowStateStore> store;
  WindowState windowed;  // the last geometry seen while neither maximized nor fullscreen
  bool maximized = false;

  void save() const {
    WindowState state = windowed;
    state.maximized = maximized;
    // A failed save costs only the geometry of the next start; there is nobody to tell at exit.
    (void)store->save(label, state);
  }
};

// Tiled counts as fixed too: its size is one the desktop chose, not one to restore.
bool is_fixed_state(GdkWindowState state) {
  return (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED)) != 0;
}

// A non-positive size is not recorded, so the previous geometry stays.
void record_windowed(GtkWidget* widget, WindowStateKeeper& keeper) {
  GtkWindow* window = GTK_WINDOW(widget);
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  gtk_window_get_size(window, &width, &height);
  gtk_window_get_position(window, &x, &y);
  if (width <= 0 || height <= 0) return;
  keeper.windowed.size = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  keeper.windowed.position = {x, y};
}

// The monitor the stored window mostly lay on; without one, the primary monitor (or the first).
GdkMonitor* monitor_for(GtkWidget* widget, const WindowState& state) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  // Centre of the stored rectangle: x 100 and width 800 give 500. Monitor right and bottom edges
  // are exclusive.
  const int centre_x = state.position.x + static_cast<int>(state.size.width / 2);
  const int centre_y = state.position.y + static_cast<int>(state.size.height / 2);
  for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, index);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    if (centre_x >= area.x && centre_x < area.x + area.width && centre_y >= area.y && centre_y < area.y + area.height) {
      return monitor;
    }
  }
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

// The work area leaves out panels; with no monitor the result is 0 by 0, which fit_window_size
// treats as no limit.
platform::Size work_area_size(GtkWidget* widget, const WindowState& state) {
  GdkMonitor* monitor = monitor_for(widget, state);
  if (monitor == nullptr) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {static_cast<std::uint32_t>(std::max(area.width, 0)), static_cast<std::uint32_t>(std::max(area.height, 0))};
}

// A window stored on a monitor that is gone would open out of sight: let the desktop place it.
bool on_some_monitor(GtkWidget* widget, const WindowState& state) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  const GdkRectangle wanted{state.position.x, state.position.y, static_cast<int>(state.size.width),
                            static_cast<int>(state.size.height)};
  for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, index), &area);
    // Any overlap, even one pixel, counts as visible.
    if (gdk_rectangle_intersect(&wanted, &area, nullptr)) return true;
  }
  return false;
}

// Returning FALSE lets GTK's own handlers still run.
gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto& keeper = *static_cast<WindowStateKeeper*>(data);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window != nullptr && !is_fixed_state(gdk_window_get_state(gdk_window))) record_windowed(widget, keeper);
  return FALSE;
}

// Only maximized is tracked; fullscreen is never saved as such.
gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& keeper = *static_cast<WindowStateKeeper*>(data);
  keeper.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  return FALSE;
}

// Saves when the window is asked to close; FALSE lets the close go on.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowStateKeeper*>(data)->save();
  return FALSE;
}

}  // namespace

// Example: wanted 3000 by 900 in an area 1920 by 1040 with minimum 800 by 600 gives 1920 by 900. A
// zero area imposes no cap, and minimum beats a smaller area: area width 640 with minimum 800
// gives 800.
platform::Size fit_window_size(platform::Size wanted, platform::Size area, platform::Size minimum) {
  const auto fit = [](std::uint32_t value, std::uint32_t limit, std::uint32_t least) {
    if (limit > 0) value = std::min(value, limit);
    return std::max(value, least);
  };
  return {fit(wanted.width, area.width, minimum.width), fit(wanted.height, area.height, minimum.height)};
}

void keep_window_state(GtkWidget* window, std::string label, std::shared_ptr<platform::WindowStateStore> store,
                       platform::Size minimum) {
  // On the heap so it outlives this call; the window object takes ownership below.
  auto* keeper = new WindowStateKeeper{std::move(label), std::move(store), {}, false};
  GtkWindow* gtk_window = GTK_WINDOW(window);
  if (auto stored = keeper->store->restore(keeper->label)) {
    stored->size = fit_window_size(stored->size, work_area_size(window, *stored), minimum);
    gtk_window_resize(gtk_window, static_cast<int>(stored->size.width), static_cast<int>(stored->size.height));
    // Position is applied only when the stored rectangle overlaps a monitor; otherwise the desktop
    // places the window.
    if (on_some_monitor(window, *stored)) gtk_window_move(gtk_window, stored->position.x, stored->position.y);
    keeper->windowed = *stored;
    // windowed keeps only geometry; keeper->maximized starts false and turns true only through the
    // window-state-event after gtk_window_maximize.
    keeper->windowed.maximized = false;
    if (stored->maximized) gtk_window_maximize(gtk_window);
  } else {
    // With nothing stored, the current size and position become what is saved if no configure
    // event comes first.
    record_windowed(window, *keeper);
  }
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), keeper);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), keeper);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), keeper);
  // The keeper lives as long as the window object.
  g_object_set_data_full(G_OBJECT(window), "tarvix-window-state", keeper,
                         [](gpointer data) { delete static_cast<WindowStateKeeper*>(data); });
}

}  // namespace tarvix::linux_platform
