// The framework's own commands ("plugin:window|close", ...) that the bar page may call for its
// title bar: refused unless the capability table grants them to the calling page.
#pragma once

#include "config/app_context.h"
#include "app/app.h"
#include "platform/ipc.h"

namespace tarvix::shell {

void run_framework_command(App& app, const config::AppContext& context, platform::CommandCall& call);

}  // namespace tarvix::shell
