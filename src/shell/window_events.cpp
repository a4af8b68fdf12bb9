#include "shell/window_events.h"

#include "shell/modes.h"
#include "shell/webview_layout.h"

namespace tarvix::shell {

platform::EventAnswer handle_window_event(App& app, platform::Window& window, platform::WindowEvent event) {
  switch (event) {
    case platform::WindowEvent::Resized:
    case platform::WindowEvent::ScaleChanged:
      apply_webview_layout(app, window);
      return platform::EventAnswer::Proceed;
    case platform::WindowEvent::CloseRequested: {
      // Asked before fullscreen is left: a "no" keeps the window exactly as it was.
      if (!window_close_may_proceed(app)) return platform::EventAnswer::CancelClose;
      auto fullscreen = window.is_fullscreen();
      if (!fullscreen.ok() || !fullscreen.value()) return platform::EventAnswer::Proceed;
      if (!window.set_fullscreen(false).ok()) return platform::EventAnswer::Proceed;
      // Asked again once the window is windowed; this request is cancelled.
      window.close();
      return platform::EventAnswer::CancelClose;
    }
  }
  return platform::EventAnswer::Proceed;
}

}  // namespace tarvix::shell
