// Places the two web views of a window: `chrome` over the whole client area, `document` between
// the bars the bar page measured (or their designed heights until it has), all of it in fullscreen.
#pragma once

#include <optional>

#include "app/app.h"
#include "platform/geometry.h"
#include "platform/window.h"

namespace tarvix::shell {

struct WebViewLayout {
  platform::Size bar;
  platform::Position document_position;
  platform::Size document_size;
  bool operator==(const WebViewLayout&) const = default;
};

// The bar page's designed heights, in device-independent pixels. The tab row shows under the
// title bar whenever a tab is open: counting it before the bar has measured itself places the
// document right the first time, so its viewer never lays its pages out twice at start.
inline constexpr double kDefaultTopBar = 52.0;
inline constexpr double kDefaultTabRow = 38.0;
inline constexpr double kDefaultBottomBar = 34.0;

// Nothing when the window's size (or, without measured bars, its scale) cannot be read.
std::optional<WebViewLayout> compute_webview_layout(const App& app, platform::Window& window);
// Moves or resizes a view only where it is not already so placed: each move makes the engine lay
// the page out again.
void apply_webview_layout(const App& app, platform::Window& window);

// Halves away from zero, limited to 0..4294967295.
std::uint32_t round_to_pixels(double value);

}  // namespace tarvix::shell
