/*
 * Checks how the window's client area is shared between the full-size bar view and the document
 * view inset between the bars. The tests cover bar heights measured by the bar, or designed
 * heights scaled by the window and raised by a tab row once a tab is open. They check the rounding
 * of scaled heights, the cases where no layout can be computed, and that applying a layout calls
 * the views only for bounds that actually change.
 */
#include "shell/webview_layout.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "support/test_app.h"

namespace tarvix::shell {
namespace {

// An App on cells of its own, for the layout that reads the bar heights and the tab row.
struct LayoutApp {
  AppState state{Clock::now()};
  fake::FakeShell shell;
  TaskPools pools;
  Journal journal{""};
  testing::StateSlices slices;
  // Declared last, so every member it is built from already exists when it is constructed.
  App app = testing::test_app(state, shell, pools, journal, slices);
};

struct Case {
  const char* name;
  platform::Size client;
  double scale;
  // nullopt means the bar has reported no heights, so the designed heights times the window scale
  // are used.
  std::optional<BarMetrics> metrics;
  bool fullscreen;
  platform::Position document_position;
  platform::Size document_size;
  // Tabs opened before the layout; any count above zero raises the designed top height from 52 to
  // 90 at 100 %.
  int open_tabs = 0;
};

TEST(WebViewLayout, PlacesTheDocumentBetweenTheBars) {
  // At 100 % the designed bars are 52 above and 34 below, so 800 − 52 − 34 = 714; at 125 % they
  // become 65 and 42.5 rounded to 43, leaving 692. A client shorter than the bars gets a height of
  // 0 rather than a negative one, and the top stays at 90.
  const Case cases[] = {
      {"designed heights at 125 %", {1100, 800}, 1.25, std::nullopt, false, {0, 65}, {1100, 692}},
      {"designed heights at 100 %", {1100, 800}, 1.0, std::nullopt, false, {0, 52}, {1100, 714}},
      {"measured bars", {1100, 800}, 2.0, BarMetrics{117, 43}, false, {0, 117}, {1100, 640}},
      {"fullscreen ignores the bars", {1920, 1080}, 1.0, BarMetrics{117, 43}, true, {0, 0}, {1920, 1080}},
      {"client shorter than the bars", {300, 100}, 1.0, BarMetrics{90, 40}, false, {0, 90}, {300, 0}},
      {"bars exactly the client", {300, 130}, 1.0, BarMetrics{90, 40}, false, {0, 90}, {300, 0}},
      {"designed heights with the tab row", {1100, 800}, 1.0, std::nullopt, false, {0, 90}, {1100, 676}, 1},
      {"designed heights with the tab row at 150 %", {1650, 1200}, 1.5, std::nullopt, false, {0, 135}, {1650, 1014}, 3},
      {"measured bars win over the tab row", {1100, 800}, 1.0, BarMetrics{52, 34}, false, {0, 52}, {1100, 714}, 2},
      {"fullscreen with tabs", {1920, 1080}, 1.0, std::nullopt, true, {0, 0}, {1920, 1080}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh app for each case, so tabs and metrics from one case do not carry into the next.
    LayoutApp layout_app;
    App& app = layout_app.app;
    app.bar.bar_metrics.set(c.metrics);
    app.tabs.tab_list.with([&](tabs::TabList& list) {
      for (int i = 0; i < c.open_tabs; ++i) tabs::activate_tab_for_path(list, "/docs/" + std::to_string(i) + ".pdf");
    });
    fake::FakeWindow window({"main"});
    window.client_size = c.client;
    window.scale = c.scale;
    window.fullscreen = c.fullscreen;
    auto layout = compute_webview_layout(app, window);
    ASSERT_TRUE(layout.has_value());
    // The bar view always spans the whole client area, even in fullscreen.
    EXPECT_EQ(layout->bar, c.client);
    EXPECT_EQ(layout->document_position, c.document_position);
    EXPECT_EQ(layout->document_size, c.document_size);
  }
}

TEST(WebViewLayout, NoLayoutWithoutASizeOrWithoutAScaleForTheDesignedHeights) {
  LayoutApp layout_app;
  App& app = layout_app.app;
  fake::FakeWindow window({"main"});
  // Without a client size nothing can be placed; without a scale only the designed heights fail,
  // so measured metrics still give a layout.
  window.size_unreadable = true;
  EXPECT_FALSE(compute_webview_layout(app, window).has_value());

  window.size_unreadable = false;
  window.scale_unreadable = true;
  EXPECT_FALSE(compute_webview_layout(app, window).has_value());
  app.bar.bar_metrics.set(BarMetrics{60, 30});
  EXPECT_TRUE(compute_webview_layout(app, window).has_value());
}

TEST(WebViewLayout, ApplyMovesBothWebViewsAndSurvivesAFailedCall) {
  LayoutApp layout_app;
  App& app = layout_app.app;
  app.bar.bar_metrics.set(BarMetrics{90, 34});
  fake::FakeWindow window({"main"});
  window.client_size = {1000, 700};
  auto& chrome = static_cast<fake::FakeWebView&>(window.add_web_view("chrome", "", {0, 0}, {10, 10}));
  auto& document = static_cast<fake::FakeWebView&>(window.add_web_view("document", "", {0, 0}, {10, 10}));
  // The bar's failed move must not stop the document's move: 700 − 90 − 34 = 576.
  chrome.fail_bounds = true;

  apply_webview_layout(app, window);

  EXPECT_EQ(document.position().value(), (platform::Position{0, 90}));
  EXPECT_EQ(document.size().value(), (platform::Size{1000, 576}));
}

// Each move of a web view has the engine lay its page out again: a report of the heights the
// views already have, or a resize event of an unchanged window, must leave them alone.
TEST(WebViewLayout, ApplyLeavesViewsAlreadyInPlace) {
  LayoutApp layout_app;
  App& app = layout_app.app;
  app.tabs.tab_list.with([](tabs::TabList& list) { tabs::activate_tab_for_path(list, "/docs/a.pdf"); });
  fake::FakeWindow window({"main"});
  window.client_size = {1100, 800};
  auto layout = compute_webview_layout(app, window);
  ASSERT_TRUE(layout.has_value());
  auto& chrome = static_cast<fake::FakeWebView&>(window.add_web_view("chrome", "", {0, 0}, layout->bar));
  auto& document = static_cast<fake::FakeWebView&>(
      window.add_web_view("document", "", layout->document_position, layout->document_size));

  app.bar.bar_metrics.set(BarMetrics{90, 34});  // what the bar measures with its tab row shown
  apply_webview_layout(app, window);
  // One tab at 100 % gives the designed 90 and 34, which equal these metrics, so neither view is
  // called.
  EXPECT_EQ(chrome.bounds_calls, 0);
  EXPECT_EQ(document.bounds_calls, 0);

  app.bar.bar_metrics.set(BarMetrics{52, 34});  // the last tab closed: the document moves up
  apply_webview_layout(app, window);
  EXPECT_EQ(chrome.bounds_calls, 0);
  EXPECT_EQ(document.position().value(), (platform::Position{0, 52}));
  EXPECT_EQ(document.size().value(), (platform::Size{1100, 714}));
  // Both position and size changed, and the fake counted two calls.
  EXPECT_EQ(document.bounds_calls, 2);

  window.client_size = {1200, 800};  // wider only: the document keeps its place, not its size
  apply_webview_layout(app, window);
  EXPECT_EQ(chrome.size().value(), (platform::Size{1200, 800}));
  EXPECT_EQ(chrome.bounds_calls, 1);
  EXPECT_EQ(document.size().value(), (platform::Size{1200, 714}));
  // Only the width changed: each view gets one more call, and the document stays at 52.
  EXPECT_EQ(document.bounds_calls, 3);
}

TEST(WebViewLayout, RoundsHalvesAwayFromZeroWithinRange) {
  struct Round {
    double value;
    std::uint32_t expected;
  };
  // Halves round up, negative values and negative zero become 0, and values past the 32-bit range
  // saturate at its maximum.
  const Round cases[] = {{42.5, 43}, {52.4, 52}, {-0.0, 0}, {-3.0, 0}, {1e12, 4294967295u}, {0.5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(round_to_pixels(c.value), c.expected);
  }
}

}  // namespace
}  // namespace tarvix::shell
