// Every call a page makes arrives here: the program's commands only from its own pages,
// the framework's window commands only as the capability table grants them.
#pragma once

#include <cstddef>
#include <optional>

#include "config/app_context.h"
#include "lib/dispatch.h"
#include "platform/ipc.h"

namespace tarvix {

void handle_page_call(App& app, const config::AppContext& context, const CommandRegistry& registry,
                      platform::CommandCall call);

// How many body bytes a call may bring, decided before any is read: the two commands that save a
// whole PDF take up to kMaxDocumentBody, the program's other commands and the framework's take an
// argument text of up to kMaxArgumentsBody. Calls from other pages and unknown names are decided
// without their body (nullopt): nothing of it is read.
inline constexpr std::size_t kMaxDocumentBody = std::size_t(1) << 30;
inline constexpr std::size_t kMaxArgumentsBody = 4 * 1024 * 1024;
std::optional<std::size_t> command_body_limit(const App& app, const platform::CommandCall& call);

// The framework's reply when no command has the name.
std::string not_found_text(std::string_view name);

}  // namespace tarvix
