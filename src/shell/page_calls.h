// Every call a page makes arrives here: the program's commands only from its own pages,
// the framework's window commands only as the capability table grants them.
#pragma once

#include "config/app_context.h"
#include "lib/dispatch.h"
#include "platform/ipc.h"

namespace tarvix::shell {

void handle_page_call(App& app, const config::AppContext& context, const CommandRegistry& registry,
                      platform::CommandCall call);

// The framework's reply when no command has the name.
std::string not_found_text(std::string_view name);

}  // namespace tarvix::shell
