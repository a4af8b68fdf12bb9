// Native popup menus of a window: check items grouped in submenus, shown at a rectangle of the
// window (a button), answering with the item chosen. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace tarvix::platform {

struct MenuItem {
  std::string id;  // what the menu answers when this item is chosen; unused for a submenu
  std::string text;
  bool checked = false;
  std::vector<MenuItem> items;  // not empty: this entry opens a submenu holding them
  bool operator==(const MenuItem&) const = default;
};

struct MenuPopup {
  std::string window_label;
  std::vector<MenuItem> items;
  Position anchor;  // the rectangle the menu opens under, physical pixels of the window
  Size anchor_size;
  bool right_to_left = false;  // opens under the rectangle's right edge, growing leftwards
};

// Called once, when the menu has closed: the chosen item's id, or nothing when it was dismissed.
using MenuAnswer = std::function<void(std::optional<std::string> chosen)>;

class PopupMenus {
 public:
  virtual ~PopupMenus() = default;
  // False when the window does not exist; `answer` is then never called.
  virtual bool popup(const MenuPopup& menu, MenuAnswer answer) = 0;
};

// Implemented by a desktop shell that draws native menus.
class PopupMenuSource {
 public:
  virtual ~PopupMenuSource() = default;
  virtual PopupMenus* popup_menus() = 0;
};

}  // namespace tarvix::platform
