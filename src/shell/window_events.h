// The window's own events: size and scale changes lay the web views out again; a close request
// first lets an editing page settle its unsaved work, and in fullscreen first leaves fullscreen,
// so the geometry stored on closing is the windowed one.
#pragma once

#include "app/app.h"
#include "platform/window.h"

namespace tarvix::shell {

platform::EventAnswer handle_window_event(App& app, platform::Window& window, platform::WindowEvent event);

}  // namespace tarvix::shell
