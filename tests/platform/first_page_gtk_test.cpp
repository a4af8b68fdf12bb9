// Where a web view stands while its first page loads. A view whose first page the program serves
// draws outside the window until that page has loaded: drawn earlier, the engine would wait on the
// main thread for a picture the page cannot make before the main thread serves its files. Any other
// first page is in place at once. Needs a display (run under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/gtk_shell.h"
#include "platform/linux/gtk_window.h"
#include "platform/main_loop_turns.h"

namespace tarvix::linux_platform {
namespace {

// A web process starts for the first page: slow on a loaded machine.
bool turn_until(const std::function<bool()>& done) { return turn_loop_until(done, 60); }

platform::PageResponse served(const std::string& type, const std::string& text, int status = 200) {
  platform::PageResponse response;
  response.status = status;
  response.content_type = type;
  response.body.assign(text.begin(), text.end());
  return response;
}

bool finished_loading(WebKitWebView* view) {
  return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view) != nullptr;
}

// Where GTK has the view in the window, in logical pixels.
struct Placement {
  int x;
  int y;
};

Placement placement(WebKitWebView* view, GtkWidget* layout) {
  Placement at{};
  gtk_container_child_get(GTK_CONTAINER(layout), GTK_WIDGET(view), "x", &at.x, "y", &at.y, nullptr);
  return at;
}

class FirstPageOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display: this test runs under Xvfb";
    platform::ProgramValues program;
    program.product_name = "Tarvix";
    shell_ = std::make_unique<GtkShell>(argc_, argv_, "tarvix-first", "app", program);
    // The page's stylesheet is asked for while the page loads: where the view stands then is
    // where it stands for the whole load.
    shell_->set_page_server([this](const std::string& path) {
      if (path == "/page.html") {
        return served("text/html",
                      "<!DOCTYPE html><html><head><link rel=stylesheet href=style.css></head>"
                      "<body>barre</body></html>");
      }
      if (path == "/style.css") {
        if (view_) during_load_ = placement(view_, layout());
        return served("text/css", "body { background: #223; }");
      }
      return served("text/plain", "absent", 404);
    });
    window_ = &shell_->create_window({"main", "Tarvix", 640, 480, 0, 0, true});
    window_->present();
  }

  GtkWidget* layout() const { return gtk_bin_get_child(GTK_BIN(gtk_window_of(*shell_, "main"))); }

  WebKitWebView* add(const std::string& label, const std::string& url, platform::Position at) {
    platform::WebView& added = window_->add_web_view(label, url, at, {400, 300});
    views_.push_back(&added);
    return dynamic_cast<GtkWebViewImpl&>(added).native();
  }

  int argc_ = 0;
  char** argv_ = nullptr;
  std::unique_ptr<GtkShell> shell_;
  platform::Window* window_ = nullptr;
  std::vector<platform::WebView*> views_;
  WebKitWebView* view_ = nullptr;  // the view whose load the page server watches
  std::optional<Placement> during_load_;
};

TEST_F(FirstPageOnX, AServedFirstPageDrawsOutsideTheWindowUntilItHasLoaded) {
  view_ = add("chrome", shell_->own_origin() + "/page.html", {30, 40});
  // Asked for its place, the view gives the one it will have.
  const auto asked = views_.back()->position();
  ASSERT_TRUE(asked.ok());
  EXPECT_EQ(asked.value().x, 30);
  EXPECT_EQ(asked.value().y, 40);
  EXPECT_LT(placement(view_, layout()).x + 400, 0) << "wholly left of the window before the load";

  ASSERT_TRUE(turn_until([&] { return finished_loading(view_); }));
  ASSERT_TRUE(during_load_.has_value()) << "the page asked for its stylesheet";
  EXPECT_LT(during_load_->x + 400, 0) << "still outside the window while the page's files were served";
  EXPECT_EQ(placement(view_, layout()).x, 30);
  EXPECT_EQ(placement(view_, layout()).y, 40);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(view_)));
}

TEST_F(FirstPageOnX, AFirstPageThatFailsStillBringsTheViewIntoTheWindow) {
  WebKitWebView* view = add("chrome", shell_->own_origin() + "/missing.html", {10, 20});
  EXPECT_LT(placement(view, layout()).x, 0);
  ASSERT_TRUE(turn_until([&] { return finished_loading(view); }));
  EXPECT_EQ(placement(view, layout()).x, 10);
  EXPECT_EQ(placement(view, layout()).y, 20);
}

TEST_F(FirstPageOnX, AViewWithoutAServedFirstPageIsInPlaceAtOnceAndStaysThere) {
  struct Case {
    const char* name;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"no page yet", ""},
      {"a page of its own", "data:text/html,<p>document</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebKitWebView* view = add("document", c.url, {50, 60});
    EXPECT_EQ(placement(view, layout()).x, 50);
    EXPECT_EQ(placement(view, layout()).y, 60);
    if (!c.url.empty()) ASSERT_TRUE(turn_until([&] { return finished_loading(view); }));
    // Moved by the program, it goes where it is asked, then and later.
    ASSERT_TRUE(views_.back()->set_position({70, 80}).ok());
    EXPECT_EQ(placement(view, layout()).x, 70);
    EXPECT_EQ(placement(view, layout()).y, 80);
  }
}

TEST_F(FirstPageOnX, AViewMovedWhileItsPageLoadsGoesToTheLastPlaceAsked) {
  view_ = add("chrome", shell_->own_origin() + "/page.html", {0, 0});
  ASSERT_TRUE(views_.back()->set_position({15, 25}).ok());
  ASSERT_TRUE(views_.back()->set_size({300, 200}).ok());
  EXPECT_LT(placement(view_, layout()).x + 300, 0) << "a new size keeps it outside the window";
  ASSERT_TRUE(turn_until([&] { return finished_loading(view_); }));
  EXPECT_EQ(placement(view_, layout()).x, 15);
  EXPECT_EQ(placement(view_, layout()).y, 25);
}

}  // namespace
}  // namespace tarvix::linux_platform
