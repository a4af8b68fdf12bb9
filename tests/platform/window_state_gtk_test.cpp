// The GTK hook of the window-state store on a real window; needs a display (run under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/fake/fake_services.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/window_state.h"

namespace tarvix::linux_platform {
namespace {

using platform::WindowState;

// Runs the GTK loop until `done` holds or a few seconds have passed. The loop blocks until the
// X server's answer comes; a short timer wakes it now and then, for state no event announces.
bool spin_until(const std::function<bool()>& done) {
  // The deadline uses the monotonic clock, so a change of wall-clock time neither shortens nor
  // stretches the five seconds.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The callback returns G_SOURCE_CONTINUE, so the source repeats every 10 ms. Each firing makes
  // the blocking iteration below return, so `done` and the deadline are checked again even when no
  // event arrives.
  const guint wake = g_timeout_add(10, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
  // Stays true unless the deadline passes. Callers put the result in ASSERT or EXPECT and stream
  // the last size they saw.
  bool held = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) {
      held = false;
      break;
    }
    // TRUE lets the iteration block until an event or the wake timer is ready.
    g_main_context_iteration(nullptr, TRUE);
  }
  // The timer is removed on both exits, so repeated calls leave no sources piling up on the
  // default context.
  g_source_remove(wake);
  return held;
}

class KeepWindowState : public ::testing::Test {
 protected:
  void SetUp() override {
    // gtk_init_check returns false instead of aborting when no display opens. GTEST_SKIP in SetUp
    // marks the test skipped, and its body does not run.
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display: this test runs under Xvfb";
  }
};

TEST_F(KeepWindowState, RestoresTheStoredSizeAndSavesTheWindowedGeometryOnClose) {
  auto store = std::make_shared<fake::FakeWindowStateStore>();
  // The stored 700x500 differs from the 1100x800 default set below, so reaching 700x500 shows that
  // the stored size was applied.
  store->states["main"] = WindowState{{700, 500}, {30, 40}, false};

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 800);
  gtk_widget_show_all(window);
  // The hook is attached after the window is shown, so the stored size reaches the window as a
  // resize.
  keep_window_state(window, "main", store);
  int width = 0;
  int height = 0;
  // The window system applies sizes asynchronously, so the size is polled. On failure the message
  // shows the size that was reached.
  ASSERT_TRUE(spin_until([&] {
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    return width == 700 && height == 500;
  })) << width << "x" << height;

  // This resize to 820x610 stands for a user resizing the window; the save on close must carry it,
  // not the stored 700x500.
  gtk_window_resize(GTK_WINDOW(window), 820, 610);
  ASSERT_TRUE(spin_until([&] {
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    return width == 820 && height == 610;
  }));
  // Closing asks first (delete-event); that is when the geometry is written.
  gtk_window_close(GTK_WINDOW(window));
  // The save arrives through the event loop after the close, so the test waits until at least one
  // is recorded and then checks the latest.
  ASSERT_TRUE(spin_until([&] { return !store->saves.empty(); }));
  EXPECT_EQ(store->saves.back().first, "main");
  EXPECT_EQ(store->saves.back().second.size, (platform::Size{820, 610}));
  // The saved position is the stored {30, 40}; the test never moves the window.
  EXPECT_EQ(store->saves.back().second.position, (platform::Position{30, 40}));
  EXPECT_FALSE(store->saves.back().second.maximized);
}

// With an empty store nothing is restored; the 640x480 default stays and is still what gets saved
// on close.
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

platform::Size work_area_of_first_monitor() {
  GdkRectangle area{};
  // GDK gives the work area of monitor 0 as a rectangle with int fields; they are cast to the
  // unsigned Size the fitting works in.
  gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
  return {static_cast<std::uint32_t>(area.width), static_cast<std::uint32_t>(area.height)};
}

TEST_F(KeepWindowState, AStoredSizeIsFittedToTheWorkAreaAndTheMinimum) {
  const platform::Size area = work_area_of_first_monitor();
  // Both checks keep the work area above the 400x300 minimum below; on a smaller area the minimum
  // would win and the expected sizes would contradict each other.
  ASSERT_GT(area.width, 400u);
  ASSERT_GT(area.height, 300u);
  struct Case {
    const char* name;
    platform::Size stored;
    platform::Size expected;
  };
  const platform::Size minimum{400, 300};
  // Expected sizes are traced from the area. For example, {100000, 350} takes the area's width and
  // keeps 350, which lies between the minimum 300 and the area's height, while {120, 90} is raised
  // to 400x300.
  const Case cases[] = {
      {"16000 by 9000", {16000, 9000}, area},
      {"100000 square", {100000, 100000}, area},
      {"wider than the area only", {100000, 350}, {area.width, 350}},
      {"below the minimum", {120, 90}, minimum},
      {"fits as it is", {420, 310}, {420, 310}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_shared<fake::FakeWindowStateStore>();
    store->states["main"] = WindowState{c.stored, {0, 0}, false};
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 500, 400);
    gtk_widget_show_all(window);
    // The fourth argument passes the minimum used when fitting the stored size.
    keep_window_state(window, "main", store, minimum);
    int width = 0;
    int height = 0;
    // EXPECT rather than ASSERT, so a failing case still reaches the destroy below and the
    // remaining cases still run.
    EXPECT_TRUE(spin_until([&] {
      gtk_window_get_size(GTK_WINDOW(window), &width, &height);
      return platform::Size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)} == c.expected;
    })) << width << "x" << height << " in a work area of " << area.width << "x" << area.height;
    // Each case destroys its window, so toplevels do not accumulate across cases.
    gtk_widget_destroy(window);
  }
}

// GLib's warnings and criticals in the domains a window's teardown can reach, kept while alive.
class GlibWarnings {
 public:
  GlibWarnings() {
    // One handler per domain, for warnings and criticals only. `this` is the user data, so the
    // messages land in this object, which must outlive the handlers.
    for (const char* domain : kDomains) {
      ids_.push_back(g_log_set_handler(domain,
                                       static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
                                       &GlibWarnings::keep, this));
    }
  }
  ~GlibWarnings() {
    // ids_ was filled in kDomains order, so the same index pairs each id with the domain it was
    // set on.
    for (std::size_t index = 0; index < ids_.size(); ++index) g_log_remove_handler(kDomains[index], ids_[index]);
  }
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  static constexpr const char* kDomains[] = {"GLib-GObject", "GLib", "Gtk", "Gdk"};
  static void keep(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
    // The domain can be null, and then an empty name is used.
    static_cast<GlibWarnings*>(self)->messages_.push_back(std::string(domain ? domain : "") + ": " + message);
  }
  std::vector<guint> ids_;
  std::vector<std::string> messages_;
};

TEST_F(KeepWindowState, ClosingTheProgramWindowWarnsOfNothing) {
  int argc = 0;
  char** argv = nullptr;
  // Created before the shell's scope opens, so the handlers are in place while the shell is built,
  // used and destroyed at the closing brace.
  GlibWarnings warnings;
  {
    GtkShell shell(argc, argv, "tarvix-test", "app");
    platform::WindowOptions options;
    options.label = "main";
    options.title = "Tarvix teardown";
    options.width = 640;
    options.height = 480;
    options.min_width = 320;
    options.min_height = 240;
    shell.create_window(options);
    GtkWidget* native = nullptr;
    // The native window is found by its title among GTK's toplevels. g_list_free frees only the
    // list cells, not the windows.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
      if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), "Tarvix teardown") == 0) native = GTK_WIDGET(item->data);
    }
    g_list_free(toplevels);
    ASSERT_NE(native, nullptr);
    // Waiting until the window is mapped puts it in the state a user's close would find it in.
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(native); }));
    // What a click on the close button ends in once nothing cancels the close.
    gtk_widget_destroy(native);
    // FALSE makes each iteration return at once. The loop ends at the first iteration that
    // dispatched nothing, so all pending teardown work runs before the shell is destroyed.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  // Compared after the shell's scope has closed, so warnings logged during its destruction are
  // counted too.
  EXPECT_EQ(warnings.messages(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarvix::linux_platform
