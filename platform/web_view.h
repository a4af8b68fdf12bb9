// A web view placed inside a window by bounds: the bar page (`chrome`) or the document zone
// (`document`). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/geometry.h"

namespace tarvix::platform {

// A key pressed while the web view has the keyboard focus. Keys are X keysyms: the one the active
// layout gives, then what the same physical key gives in each installed layout (unshifted).
struct KeyPress {
  std::uint32_t keysym = 0;
  std::vector<std::uint32_t> layout_keysyms;
  std::uint32_t hardware_keycode = 0;
  bool control = false;
  bool shift = false;
  bool alt = false;
};

// A navigation of the web view's page, or a page asking for a new window.
struct NavigationRequest {
  std::string url;            // as the engine spells it
  bool user_gesture = false;  // the user clicked or typed for it
};

// Why the process that ran a web view's page ended without being asked to.
enum class ProcessEnd {
  Crashed,
  MemoryLimit,  // it grew past the engine's memory limit and was stopped
  Other,
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual std::string label() const = 0;
  virtual void navigate(const std::string& url) = 0;
  virtual std::string url() const = 0;
  virtual Result<Done, PlatformError> set_position(Position position) = 0;
  virtual Result<Done, PlatformError> set_size(Size size) = 0;
  virtual Result<Position, PlatformError> position() const = 0;
  virtual Result<Size, PlatformError> size() const = 0;
  // Runs a script in the page's main frame; the result is not awaited.
  virtual void evaluate_script(const std::string& script) = 0;
  // Delivers a named event with a JSON payload to the page's listeners.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
  // Gives the web view the keyboard focus of its window.
  virtual Result<Done, PlatformError> focus() = 0;

  // Called on the main thread before the page sees a key; true keeps the key from the page.
  virtual void set_key_handler(std::function<bool(const KeyPress&)> handler) = 0;
  // Called on the main thread before any navigation of the page or its frames starts; false
  // cancels it.
  virtual void set_navigation_handler(std::function<bool(const NavigationRequest&)> handler) = 0;
  // Called on the main thread when a page asks for a new window; no window is ever created.
  virtual void set_new_window_handler(std::function<void(const NavigationRequest&)> handler) = 0;
  // Called on the main thread when the process running the page has ended; the web view stays
  // and shows nothing until it is navigated again.
  virtual void set_process_end_handler(std::function<void(ProcessEnd)> handler) = 0;
};

}  // namespace tarvix::platform
