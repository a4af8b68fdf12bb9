// The framework's popup menu command for the pages: the page describes the menu (texts already in
// the page's language, check marks), the desktop draws it natively over every web view, and the
// page gets back the id of the chosen item and runs that item's command itself.
#pragma once

#include <string>
#include <string_view>

#include "app/app.h"
#include "base/json.h"
#include "base/result.h"
#include "platform/ipc.h"
#include "platform/popup_menu.h"

namespace tarvix::shell {

inline constexpr std::string_view kMenuPopupCommand = "plugin:menu|popup";
// A settings menu has two submenus and fifteen languages; these bounds leave room and keep a
// hostile page from building a huge native menu.
inline constexpr std::size_t kMaxMenuItems = 64;
inline constexpr std::size_t kMaxMenuDepth = 2;
inline constexpr std::size_t kMaxMenuText = 256;

// Reads {"items": [...], "at": {"x","y","width","height"}, "rtl": bool} (physical pixels); an item
// is {"id", "text", "checked"} or {"text", "items": [...]}. Texts that are not UTF-8 are refused.
Result<platform::MenuPopup, std::string> read_menu_popup(const Json& args);

// Shows the menu for the calling window and replies with the chosen id or null.
void run_menu_popup(App& app, platform::CommandCall& call);

}  // namespace tarvix::shell
