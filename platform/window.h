// A top-level window holding web views, with the window commands the bar page uses for its own
// title bar. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/geometry.h"
#include "platform/web_view.h"

namespace tarvix::platform {

struct WindowOptions {
  std::string label;
  std::string title;
  std::uint32_t width = 0;   // device-independent pixels
  std::uint32_t height = 0;
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
  bool decorations = true;
};

enum class WindowEvent { Resized, ScaleChanged, CloseRequested };

// What a handler answers to an event; only a close request can be cancelled.
enum class EventAnswer { Proceed, CancelClose };

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;

  // Adds a child web view at the given physical bounds, showing `url`.
  virtual WebView& add_web_view(const std::string& label, const std::string& url, Position position,
                                Size size) = 0;
  // nullptr when the window has no web view with that label.
  virtual WebView* web_view(const std::string& label) = 0;

  virtual Result<Size, PlatformError> inner_size() const = 0;  // physical pixels
  virtual Result<double, PlatformError> scale_factor() const = 0;
  virtual Result<bool, PlatformError> is_fullscreen() const = 0;
  virtual Result<bool, PlatformError> is_maximized() const = 0;
  virtual Result<Done, PlatformError> set_fullscreen(bool fullscreen) = 0;
  virtual void set_title(const std::string& title) = 0;
  // The icon's images as PNG files; the desktop picks the size it shows.
  virtual void set_icon(const std::vector<std::vector<std::uint8_t>>& png_images) = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void close() = 0;
  // Receives the window's events on the main thread.
  virtual void set_event_handler(std::function<EventAnswer(WindowEvent)> handler) = 0;
  // Receives the paths of files dropped on any web view of the window, on the main thread.
  virtual void set_file_drop_handler(std::function<void(std::vector<std::string> paths)> handler) = 0;
  // Brings the window back from minimised, shows it and gives it the keyboard focus.
  virtual void present() = 0;
  // Starts moving the window with the pointer, as a title bar does.
  virtual void start_dragging() = 0;
};

}  // namespace tarvix::platform
