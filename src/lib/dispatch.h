// Command dispatch: every call from a page arrives here on the main thread, is checked against
// the caller's origin, matched against the 32 commands, and answered at once or by a task.
#pragma once

#include "app/app.h"
#include "app/commands.h"
#include "platform/ipc.h"

namespace tarvix {

// True when the name is one of the 32 (the call has been answered or its task will answer it).
bool dispatch_command(App& app, const CommandRegistry& registry, platform::CommandCall& call);

}  // namespace tarvix
