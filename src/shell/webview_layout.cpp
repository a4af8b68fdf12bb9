/*
 * Places the window's two web views from its inner size, its fullscreen state and the bar heights,
 * then moves or resizes each view only where it differs from where it already is. Measured bar
 * heights are used once the bar page has reported them. Until then the designed heights are scaled
 * by the window's scale factor, and the tab row is counted when any tab is open.
 */
#include "shell/webview_layout.h"

#include <cmath>
#include <limits>

#include "shell/bar_metrics.h"
#include "tabs/tab_list.h"

namespace tarvix::shell {

std::uint32_t round_to_pixels(double value) {
  if (!(value > 0)) return 0;  // also NaN
  double rounded = std::round(value);  // halves away from zero
  // Values at or above the uint32 limit clamp to it, which keeps the cast defined.
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  return rounded >= kMax ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(rounded);
}

std::optional<WebViewLayout> compute_webview_layout(const App& app, platform::Window& window) {
  auto inner = window.inner_size();
  if (!inner.ok()) return std::nullopt;
  auto fullscreen = window.is_fullscreen();
  const bool is_fullscreen = fullscreen.ok() && fullscreen.value();

  std::uint32_t top = 0;
  std::uint32_t bottom = 0;
  if (auto metrics = app.bar.bar_metrics.get()) {
    top = metrics->top;
    bottom = metrics->bottom;
  } else {
    auto scale = window.scale_factor();
    if (!scale.ok()) return std::nullopt;
    const bool tab_row = app.tabs.tab_list.with([](const tabs::TabList& list) { return !list.tabs.empty(); });
    // Example: at scale 1.5 with a tab open, top is round((52 + 38) * 1.5) = 135 and bottom is
    // round(34 * 1.5) = 51.
    top = round_to_pixels((kDefaultTopBar + (tab_row ? kDefaultTabRow : 0.0)) * scale.value());
    bottom = round_to_pixels(kDefaultBottomBar * scale.value());
  }
  if (is_fullscreen) top = bottom = 0;

  const platform::Size size = inner.value();
  // The sum is taken in 64 bits so two large heights cannot wrap. The y offset is clamped to
  // int32, and bars taller than the window leave the document zero pixels high.
  const std::uint64_t bars = std::uint64_t(top) + bottom;
  WebViewLayout layout;
  layout.bar = size;
  layout.document_position = {0, static_cast<std::int32_t>(std::min<std::uint64_t>(top, std::numeric_limits<std::int32_t>::max()))};
  layout.document_size = {size.width, bars > size.height ? 0u : static_cast<std::uint32_t>(size.height - bars)};
  return layout;
}

void apply_webview_layout(const App& app, platform::Window& window) {
  auto layout = compute_webview_layout(app, window);
  if (!layout) return;
  // Failures are dropped: the next call still runs.
  auto place = [](platform::WebView& view, const platform::Position* position, platform::Size size) {
    if (position) {
      auto now = view.position();
      if (!now.ok() || now.value() != *position) (void)view.set_position(*position);
    }
    auto now = view.size();
    if (!now.ok() || now.value() != size) (void)view.set_size(size);
  };
  if (auto* chrome = window.web_view("chrome")) place(*chrome, nullptr, layout->bar);
  if (auto* document = window.web_view("document")) place(*document, &layout->document_position, layout->document_size);
}

}  // namespace tarvix::shell
