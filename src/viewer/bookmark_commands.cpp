/*
 * Registers the bar's two bookmark commands. Each tells the reading memory whether the view mode
 * is Reading, and a jump found by go_to_bookmark is handed to go_to_page with retry allowed.
 */
#include "viewer/bookmark_commands.h"

#include "app/view_mode.h"
#include "reading/memory.h"
#include "viewer/go_to_page.h"

namespace tarvix::viewer {

namespace {

bool reading_mode(const App& app) { return current_view_mode(app.state) == ViewMode::Reading; }

}  // namespace

void register_bookmark_commands(CommandRegistry& registry, ViewerBridge& bridge) {
  registry.set(commands::toggle_bookmark, [](CommandContext& context) {
    reading::toggle_bookmark(context.app, reading_mode(context.app));
    context.reply_null();
  });
  registry.set(commands::go_to_bookmark, [&bridge](CommandContext& context) {
    if (auto jump = reading::bookmark_jump(context.app, reading_mode(context.app))) {
      go_to_page(bridge, jump->generation, std::move(jump->devtools_session), jump->page, true);
    }
    context.reply_null();
  });
}

}  // namespace tarvix::viewer
