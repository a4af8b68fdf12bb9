/*
 * Screens each page call by its caller's origin and routes it. Calls from the program's own pages
 * go to the command table first, then to the framework for names starting with "plugin:", and
 * anything else gets the framework's not-found reply. command_body_limit applies the same origin
 * and name checks before the body is read, so the two functions must agree on which names are
 * known.
 */
#include "lib/page_calls.h"

#include "config/capabilities.h"
#include "lib/command_table.h"
#include "lib/dispatch.h"
#include "shell/framework_commands.h"
#include "base/internal_texts.h"

namespace tarvix {

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

namespace {

constexpr std::string_view kFrameworkPrefix = "plugin:";

bool from_own_page(const App& app, const platform::CommandCall& call) {
  return call.caller.origin == app.shell.own_origin();
}

}  // namespace

std::optional<std::size_t> command_body_limit(const App& app, const platform::CommandCall& call) {
  // A foreign caller gets nullopt, so no body is read for a call that handle_page_call refuses
  // anyway.
  if (!from_own_page(app, call)) return std::nullopt;
  if (const CommandEntry* entry = find_command(call.name)) {
    // A raw_body command takes the document bytes as they are, hence the larger limit.
    return entry->raw_body ? kMaxDocumentBody : kMaxArgumentsBody;
  }
  if (call.name.starts_with(kFrameworkPrefix)) return kMaxArgumentsBody;
  return std::nullopt;
}

void handle_page_call(App& app, const config::AppContext& context, const CommandRegistry& registry,
                      platform::CommandCall call) {
  if (!from_own_page(app, call)) {
    // A PDF's content, the built-in viewer or a linked page must never reach the program.
    app.journal.write(texts::command_refused_line(call.name, call.caller.origin));
    call.responder->reply_error(texts::command_not_allowed_text(call.name));
    return;
  }
  // dispatch_command returns true for any known name, even when it has already replied with an
  // error, so only unknown names go further.
  if (dispatch_command(app, registry, call)) return;
  if (call.name.starts_with(kFrameworkPrefix)) {
    shell::run_framework_command(app, context, call);
    return;
  }
  call.responder->reply_error(not_found_text(call.name));
}

}  // namespace tarvix
