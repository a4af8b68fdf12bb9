// The GTK hook of the window-state store on a real window; needs a display (run under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/fake/fake_services.h"
#include "platform/linux/window_state.h"

namespace tarvix::linux_platform {
namespace {

using platform::WindowState;

// Runs the GTK loop until `done` holds or a few seconds have passed.
bool spin_until(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class KeepWindowState : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display: this test runs under Xvfb";
  }
};

TEST_F(KeepWindowState, RestoresTheStoredSizeAndSavesTheWindowedGeometryOnClose) {
  auto store = std::make_shared<fake::FakeWindowStateStore>();
  store->states["main"] = WindowState{{700, 500}, {30, 40}, false};

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 800);
  gtk_widget_show_all(window);
  keep_window_state(window, "main", store);
  int width = 0;
  int height = 0;
  ASSERT_TRUE(spin_until([&] {
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    return width == 700 && height == 500;
  })) << width << "x" << height;

  gtk_window_resize(GTK_WINDOW(window), 820, 610);
  ASSERT_TRUE(spin_until([&] {
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    return width == 820 && height == 610;
  }));
  // Closing asks first (delete-event); that is when the geometry is written.
  gtk_window_close(GTK_WINDOW(window));
  ASSERT_TRUE(spin_until([&] { return !store->saves.empty(); }));
  EXPECT_EQ(store->saves.back().first, "main");
  EXPECT_EQ(store->saves.back().second.size, (platform::Size{820, 610}));
  EXPECT_EQ(store->saves.back().second.position, (platform::Position{30, 40}));
  EXPECT_FALSE(store->saves.back().second.maximized);
}

TEST_F(KeepWindowState, AWindowWithoutStoredStateKeepsItsDefaultSize) {
  auto store = std::make_shared<fake::FakeWindowStateStore>();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  gtk_widget_show_all(window);
  keep_window_state(window, "main", store);
  int width = 0;
  int height = 0;
  ASSERT_TRUE(spin_until([&] {
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    return width == 640 && height == 480;
  }));
  gtk_window_close(GTK_WINDOW(window));
  ASSERT_TRUE(spin_until([&] { return !store->saves.empty(); }));
  EXPECT_EQ(store->saves.back().second.size, (platform::Size{640, 480}));
}

}  // namespace
}  // namespace tarvix::linux_platform
