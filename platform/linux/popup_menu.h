// Native popup menus on GTK: a GtkMenu of check items in submenus, opened at a rectangle of a
// window's client area, over every web view of it.
#pragma once

#include "platform/popup_menu.h"
#include "platform/shell.h"

namespace tarvix::linux_platform {

class GtkPopupMenus : public platform::PopupMenus {
 public:
  explicit GtkPopupMenus(platform::Shell& shell) : shell_(shell) {}
  bool popup(const platform::MenuPopup& menu, platform::MenuAnswer answer) override;

 private:
  platform::Shell& shell_;
};

}  // namespace tarvix::linux_platform
