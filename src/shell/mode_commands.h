// The eight commands of the mode switcher and the document zone (switch_mode, leave_editor, open,
// find, print, save-copy request, fullscreen, About), registered with the hooks they lead to.
#pragma once

#include "lib/dispatch.h"
#include "shell/modes.h"
#include "tabs/tab_commands.h"

namespace tarvix::shell {

// The hooks of the running program: documents open through the viewer's opening road, printing
// goes to the print dialog, the open dialog waits on a detached thread. Find in the reading mode
// stays unset until its module provides it.
ModeHooks default_mode_hooks(tabs::TabHooks tab_hooks);

void register_mode_commands(CommandRegistry& registry, ModeHooks hooks);

}  // namespace tarvix::shell
