// The window's own events: size and scale changes lay the web views out again; a close request
// in fullscreen first leaves fullscreen, so the geometry stored on closing is the windowed one.
#pragma once

#include "lib/app_state.h"
#include "platform/window.h"

namespace tarvix::shell {

platform::EventAnswer handle_window_event(AppState& state, platform::Window& window, platform::WindowEvent event);

}  // namespace tarvix::shell
