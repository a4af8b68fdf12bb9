#include "shell/mode_commands.h"

#include <memory>
#include <utility>

#include "viewer/document_opening.h"
#include "viewer/print_preview.h"

namespace tarvix::shell {

ModeHooks default_mode_hooks(tabs::TabHooks tab_hooks) {
  ModeHooks hooks;
  hooks.tabs = std::move(tab_hooks);
  hooks.open_document = [](App& app, const std::filesystem::path& path) { viewer::open_document(app, path); };
  hooks.print_shown_document = [](App& app) { return viewer::show_print_preview(app); };
  return hooks;
}

void register_mode_commands(CommandRegistry& registry, ModeHooks hooks) {
  auto shared = std::make_shared<const ModeHooks>(std::move(hooks));
  registry.set("switch_mode", [](CommandContext& context) {
    switch_mode(context.app, context.args.string("mode").value());
    context.reply_null();
  });
  registry.set("leave_editor", [shared](CommandContext& context) {
    const auto next = context.args.optional_string("next").value();
    if (auto left = leave_editor(context.app, *shared, next); !left.ok()) {
      context.reply_error(error_text(left.error()));
      return;
    }
    context.reply_null();
  });
  registry.set("open_file_dialog", [shared](CommandContext& context) {
    open_file_dialog(context.app, *shared);
    context.reply_null();
  });
  registry.set("find_in_document", [shared](CommandContext& context) {
    find_in_document(context.app, *shared);
    context.reply_null();
  });
  registry.set("print_document", [shared](CommandContext& context) {
    print_document(context.app, *shared);
    context.reply_null();
  });
  registry.set("save_copy_request", [](CommandContext& context) {
    save_copy_request(context.app);
    context.reply_null();
  });
  registry.set("toggle_fullscreen", [](CommandContext& context) {
    toggle_fullscreen(context.app);
    context.reply_null();
  });
  registry.set("show_about", [](CommandContext& context) {
    show_about(context.app);
    context.reply_null();
  });
}

}  // namespace tarvix::shell
