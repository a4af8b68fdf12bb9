// When the process running a page of the main window ends on its own (a crash, or the engine
// stopping it past its memory limit): the bar page is loaded again; the document zone goes back to
// the home page and the user is told that the document could not be shown. The program goes on.
#pragma once

#include <string_view>

#include "app/app.h"
#include "platform/web_view.h"

namespace tarvix::shell {

inline constexpr std::string_view kBarPage = "nocturne.html";

// The journal word of a process end (internal_texts.h).
std::string_view process_end_word(platform::ProcessEnd end);

// Main thread. `web_view_label` is "chrome" or "document"; other views are left as they are.
void handle_process_end(App& app, std::string_view web_view_label, platform::ProcessEnd end);

// Connects the handler to both web views of the main window.
void install_process_end_handlers(App& app);

}  // namespace tarvix::shell
