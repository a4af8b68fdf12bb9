/*
 * Registers the two bookmark commands. Each handler tells the reading-memory functions whether the
 * shell is in reading view; the jump command then drives the viewer through the bridge when a jump
 * comes back. Both handlers reply null in every case.
 */
#include "reading/bookmark_commands.h"

#include "reading/memory.h"
#include "shell/ui_state.h"
#include "viewer/go_to_page.h"

namespace tarvix::reading {

namespace {

bool reading_mode(const App& app) { return shell::current_view_mode(app.state) == shell::ViewMode::Reading; }

}  // namespace

void register_bookmark_commands(CommandRegistry& registry, viewer::ViewerBridge& bridge) {
  registry.set(commands::toggle_bookmark, [](CommandContext& context) {
    toggle_bookmark(context.app, reading_mode(context.app));
    context.reply_null();
  });
  // `bridge` is captured by reference, so it must outlive the registered handler. The jump's
  // session is moved into `go_to_page`.
  registry.set(commands::go_to_bookmark, [&bridge](CommandContext& context) {
    if (auto jump = bookmark_jump(context.app, reading_mode(context.app))) {
      viewer::go_to_page(bridge, jump->generation, std::move(jump->devtools_session), jump->page, true);
    }
    context.reply_null();
  });
}

}  // namespace tarvix::reading
