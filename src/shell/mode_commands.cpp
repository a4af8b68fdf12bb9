/*
 * Binds each mode and document-zone command to its function in modes.cpp. Most handlers reply null
 * once that function returns; leave_editor replies with an error text when it fails, and
 * find_in_document replies only when the find function calls back. The hooks given at registration
 * are moved once into a shared constant copy that every handler needing them captures, so it lives
 * as long as any of those handlers. connect_printing separately ties the platform print service to
 * the app and sends its print requests through print_document.
 */
#include "shell/mode_commands.h"

#include <memory>
#include <utility>

#include "viewer/document_opening.h"
#include "viewer/print_preview.h"

namespace tarvix::shell {

// Sets the tab hooks, document opening and print start; open_reader_find stays unset, so
// find_in_document journals find in reading as unavailable.
ModeHooks default_mode_hooks(tabs::TabHooks tab_hooks) {
  ModeHooks hooks;
  hooks.tabs = std::move(tab_hooks);
  hooks.open_document = [](App& app, const std::filesystem::path& path) { viewer::open_document(app, path); };
  hooks.print_shown_document = [](App& app) { return viewer::show_print_preview(app); };
  return hooks;
}

void register_mode_commands(CommandRegistry& registry, ModeHooks hooks) {
  auto shared = std::make_shared<const ModeHooks>(std::move(hooks));
  registry.set(commands::switch_mode, [](CommandContext& context, const SwitchModeArgs& args) {
    switch_mode(context.app, args.mode);
    context.reply_null();
  });
  registry.set(commands::leave_editor, [shared](CommandContext& context, const LeaveEditorArgs& args) {
    if (auto left = leave_editor(context.app, *shared, args.next); !left.ok()) {
      context.reply_error(error_text(left.error()));
      return;
    }
    context.reply_null();
  });
  registry.set(commands::open_file_dialog, [shared](CommandContext& context) {
    open_file_dialog(context.app, *shared);
    context.reply_null();
  });
  // In reading, the reply waits for the viewer's answer.
  registry.set(commands::find_in_document, [shared](CommandContext& context) {
    // The responder outlives this handler, so the null reply can go out whenever find_in_document
    // calls back, possibly after this returns.
    find_in_document(context.app, *shared, [responder = context.responder()] { responder->reply_json("null"); });
  });
  registry.set(commands::print_document, [shared](CommandContext& context) {
    print_document(context.app, *shared);
    context.reply_null();
  });
  registry.set(commands::save_copy_request, [](CommandContext& context) {
    save_copy_request(context.app);
    context.reply_null();
  });
  registry.set(commands::toggle_fullscreen, [](CommandContext& context) {
    toggle_fullscreen(context.app);
    context.reply_null();
  });
  registry.set(commands::show_about, [](CommandContext& context) {
    show_about(context.app);
    context.reply_null();
  });
}

void connect_printing(App& app, platform::Printing* printing) {
  app.printing = printing;
  if (!printing) return;
  app.print_preview_open = [printing] { return printing->running(); };
  // Only print_shown_document is set because print_document reads no other hook; its reading-mode
  // check and refusal notices still apply to these requests.
  printing->set_print_request_handler([&app] {
    ModeHooks hooks;
    hooks.print_shown_document = [](App& a) { return viewer::show_print_preview(a); };
    print_document(app, hooks);
  });
}

}  // namespace tarvix::shell

namespace tarvix {

Result<SwitchModeArgs, std::string> read_switch_mode_args(const Arguments& a) {
  return record_of<SwitchModeArgs>(a.string("mode"));
}

Result<LeaveEditorArgs, std::string> read_leave_editor_args(const Arguments& a) {
  return record_of<LeaveEditorArgs>(a.optional_string("next"));
}

}  // namespace tarvix
