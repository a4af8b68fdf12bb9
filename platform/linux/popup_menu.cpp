#include "platform/linux/popup_menu.h"

#include <gtk/gtk.h>

#include <cmath>
#include <memory>

#include "platform/linux/gtk_window.h"

namespace tarvix::linux_platform {

namespace {

// One showing of a menu: the answer waits for the choice, which GTK reports after the menu has
// already been deactivated.
struct Showing {
  platform::MenuAnswer answer;
  std::optional<std::string> chosen;
  GtkWidget* menu = nullptr;
};

void on_item_activated(GtkMenuItem* item, gpointer data) {
  auto* showing = static_cast<Showing*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tarvix-menu-id"));
  if (id) showing->chosen = std::string(id);
}

gboolean answer_when_idle(gpointer data) {
  std::unique_ptr<Showing> showing(static_cast<Showing*>(data));
  gtk_widget_destroy(showing->menu);
  if (showing->answer) showing->answer(std::move(showing->chosen));
  return G_SOURCE_REMOVE;
}

void on_deactivated(GtkMenuShell*, gpointer data) {
  g_idle_add(answer_when_idle, data);
}

GtkWidget* build_menu(const std::vector<platform::MenuItem>& items, Showing* showing, GtkTextDirection direction) {
  GtkWidget* menu = gtk_menu_new();
  gtk_widget_set_direction(menu, direction);
  for (const auto& entry : items) {
    GtkWidget* item = nullptr;
    if (!entry.items.empty()) {
      item = gtk_menu_item_new_with_label(entry.text.c_str());
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(entry.items, showing, direction));
    } else {
      item = gtk_check_menu_item_new_with_label(entry.text.c_str());
      gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), TRUE);
      // Setting the mark activates the item in GTK 3: the choice is listened to only afterwards.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
      g_object_set_data_full(G_OBJECT(item), "tarvix-menu-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(on_item_activated), showing);
    }
    gtk_widget_set_direction(item, direction);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  return menu;
}

}  // namespace

bool GtkPopupMenus::popup(const platform::MenuPopup& request, platform::MenuAnswer answer) {
  auto* window = dynamic_cast<GtkWindowImpl*>(shell_.window(request.window_label));
  if (!window) return false;
  GtkWidget* toplevel = window->native();
  GdkWindow* surface = gtk_widget_get_window(toplevel);
  if (!surface) return false;

  auto* showing = new Showing{std::move(answer), std::nullopt, nullptr};
  const GtkTextDirection direction = request.right_to_left ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR;
  showing->menu = build_menu(request.items, showing, direction);
  gtk_menu_attach_to_widget(GTK_MENU(showing->menu), toplevel, nullptr);
  g_signal_connect(showing->menu, "deactivate", G_CALLBACK(on_deactivated), showing);

  // The page speaks physical pixels; GDK places in the window's logical units.
  const double scale = std::max(1, gtk_widget_get_scale_factor(toplevel));
  GdkRectangle rectangle{static_cast<int>(std::lround(request.anchor.x / scale)),
                         static_cast<int>(std::lround(request.anchor.y / scale)),
                         std::max(1, static_cast<int>(std::lround(request.anchor_size.width / scale))),
                         std::max(1, static_cast<int>(std::lround(request.anchor_size.height / scale)))};
  const GdkGravity corner = request.right_to_left ? GDK_GRAVITY_SOUTH_EAST : GDK_GRAVITY_SOUTH_WEST;
  const GdkGravity menu_corner = request.right_to_left ? GDK_GRAVITY_NORTH_EAST : GDK_GRAVITY_NORTH_WEST;
  // The click reached the page, not GTK: without an event of its own, GTK would warn and guess
  // the device. The menu is opened as for a click of the pointer, now.
  GdkEvent* trigger = gtk_get_current_event();
  if (!trigger) {
    trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(surface));
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = 1;
    gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface))));
  }
  gtk_menu_popup_at_rect(GTK_MENU(showing->menu), surface, &rectangle, corner, menu_corner, trigger);
  gdk_event_free(trigger);
  if (!gtk_widget_get_visible(showing->menu)) {
    // GTK could not take the pointer: the menu never opened and will never be deactivated.
    g_idle_add(answer_when_idle, showing);
  }
  return true;
}

}  // namespace tarvix::linux_platform
