// The eight commands of the mode switcher and the document zone (switch_mode, leave_editor, open,
// find, print, save-copy request, fullscreen, About), registered with the hooks they lead to.
#pragma once

#include <optional>
#include <string>

#include "app/commands.h"
#include "shell/modes.h"
#include "tabs/tab_commands.h"

namespace tarvix {

// The records its commands' arguments are read into, and its commands.
struct SwitchModeArgs {
  std::string mode;
};
struct LeaveEditorArgs {
  std::optional<std::string> next;  // missing or null: none
};
Result<SwitchModeArgs, std::string> read_switch_mode_args(const Arguments& arguments);
Result<LeaveEditorArgs, std::string> read_leave_editor_args(const Arguments& arguments);

namespace commands {

inline constexpr Command<SwitchModeArgs> switch_mode{"switch_mode", Runs::Main, false, read_switch_mode_args};
inline constexpr Command<LeaveEditorArgs> leave_editor{"leave_editor", Runs::Main, false, read_leave_editor_args};
inline constexpr Command<NoArgs> open_file_dialog{"open_file_dialog", Runs::Main, false, read_no_args};
inline constexpr Command<NoArgs> find_in_document{"find_in_document", Runs::Main, false, read_no_args};
inline constexpr Command<NoArgs> print_document{"print_document", Runs::Main, false, read_no_args};
inline constexpr Command<NoArgs> save_copy_request{"save_copy_request", Runs::Main, false, read_no_args};
inline constexpr Command<NoArgs> toggle_fullscreen{"toggle_fullscreen", Runs::Main, false, read_no_args};
inline constexpr Command<NoArgs> show_about{"show_about", Runs::Main, false, read_no_args};

}  // namespace commands

}  // namespace tarvix

namespace tarvix::shell {

// The hooks of the running program: documents open through the viewer's opening road, printing
// goes to the print dialog, the open dialog waits on a detached thread. Find in the reading mode
// stays unset until its module provides it.
ModeHooks default_mode_hooks(tabs::TabHooks tab_hooks);

void register_mode_commands(CommandRegistry& registry, ModeHooks hooks);

// Start-up: our print operation becomes what documents opened meanwhile wait for, and the web
// views' own print requests take the road of the bar's button (refused outside the reading mode).
void connect_printing(App& app, platform::Printing* printing);

}  // namespace tarvix::shell
