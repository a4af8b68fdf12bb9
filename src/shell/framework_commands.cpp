/*
 * Runs framework window commands that pages call. A call goes first through the grants, checked
 * against the calling window, web view and whether its origin is the app's own; then the menu
 * popup is handed to its own handler; other names are looked up in a fixed table of window actions
 * run on the caller's window. Every outcome, success or refusal, is answered through the call's
 * responder, and refusals are also journaled.
 */
#include "shell/framework_commands.h"

#include <functional>
#include <map>

#include "config/capabilities.h"
#include "base/json.h"
#include "shell/menu_popup.h"
#include "base/internal_texts.h"

namespace tarvix::shell {

namespace {

using platform::Window;

// The granted commands this platform carries out; every other granted one is answered as
// unsupported rather than pretending to succeed.
using WindowCommand = std::function<Json(Window&)>;

// A failed platform query is answered with JSON null instead of an error.
template <typename T>
Json value_or_null(const Result<T, platform::PlatformError>& result) {
  return result.ok() ? Json(result.value()) : Json();
}

const std::map<std::string, WindowCommand, std::less<>>& window_commands() {
  // Built once on first use; the internal toggle name maps to the same action as the public one.
  static const std::map<std::string, WindowCommand, std::less<>> commands{
      {"plugin:window|minimize", [](Window& w) { w.minimize(); return Json(); }},
      {"plugin:window|toggle_maximize", [](Window& w) { w.toggle_maximize(); return Json(); }},
      {"plugin:window|internal_toggle_maximize", [](Window& w) { w.toggle_maximize(); return Json(); }},
      {"plugin:window|close", [](Window& w) { w.close(); return Json(); }},
      {"plugin:window|start_dragging", [](Window& w) { w.start_dragging(); return Json(); }},
      {"plugin:window|is_maximized", [](Window& w) { return value_or_null(w.is_maximized()); }},
      {"plugin:window|is_fullscreen", [](Window& w) { return value_or_null(w.is_fullscreen()); }},
      {"plugin:window|scale_factor", [](Window& w) { return value_or_null(w.scale_factor()); }},
      {"plugin:window|inner_size",
       [](Window& w) {
         auto size = w.inner_size();
         // Yields an object with width and height, or null when the size cannot be read.
         return size.ok() ? Json{{"width", size->width}, {"height", size->height}} : Json();
       }},
  };
  return commands;
}

}  // namespace

void run_framework_command(App& app, const config::AppContext& context, platform::CommandCall& call) {
  const config::Caller caller{call.caller.window_label, call.caller.web_view_label,
                              call.caller.origin == app.shell.own_origin()};
  // Without a grants table every call is refused.
  if (!context.grants || !context.grants->allows(call.name, caller)) {
    app.journal.write(texts::framework_command_refused_line(call.name));
    call.responder->reply_error(
        texts::framework_command_not_allowed_text(call.name, call.caller.window_label, call.caller.web_view_label));
    return;
  }
  if (call.name == kMenuPopupCommand) {
    run_menu_popup(app, call);
    return;
  }
  auto command = window_commands().find(call.name);
  if (command == window_commands().end()) {
    call.responder->reply_error(call.name + " is not supported on this platform");
    return;
  }
  // The action targets the caller's window by label, not always the main one.
  Window* window = app.shell.window(call.caller.window_label);
  if (!window) {
    call.responder->reply_error("window not found: " + call.caller.window_label);
    return;
  }
  call.responder->reply_json(to_json_text(command->second(*window)));
}

}  // namespace tarvix::shell
