/*
 * Drives handle_page_call with a real app context built from the embedded assets and with the
 * bar's commands registered. The tests check which callers and command names reach a command. send
 * builds a call around a RecordingResponder, waits for the reply and returns it. By default it
 * uses the program's own origin and the chrome view. Tests then look at the reply kind and at side
 * effects on the app state and on the fake main window.
 */
#include "shell/page_calls.h"

#include <gtest/gtest.h>

#include "config/asset_table.h"
#include "shell/bar_commands.h"
#include "support/app_fixture.h"

namespace tarvix::shell {
namespace {

using fake::RecordingResponder;
using Kind = RecordingResponder::Kind;

class PageCalls : public testing::AppFixture {
 protected:
  PageCalls() : context_(*config::build_app_context(config::embedded_assets())) {
    register_bar_commands(registry_);
    window_ = &make_main_window();
  }

  std::shared_ptr<RecordingResponder> send(const std::string& name, const std::string& args,
                                           const std::string& origin = "tarvix-app://localhost",
                                           const std::string& web_view = "chrome") {
    auto responder = std::make_shared<RecordingResponder>();
    handle_page_call(app_, context_, registry_, fake::make_call(name, args, responder, origin, web_view));
    // If wait returns false, no reply arrived; the test fails here instead of on an empty
    // responder later.
    EXPECT_TRUE(responder->wait());
    return responder;
  }

  config::AppContext context_;
  CommandRegistry registry_;
  fake::FakeWindow* window_ = nullptr;
};

TEST_F(PageCalls, UnknownNamesGetTheNotFoundText) {
  // Names are matched exactly: a case change or a trailing space makes an unknown name. The error
  // text echoes the name as it was sent.
  for (const char* name : {"Ui_state", "ui_state ", "delete_everything"}) {
    SCOPED_TRACE(name);
    auto reply = send(name, "{}");
    EXPECT_EQ(reply->kind(), Kind::Error);
    EXPECT_EQ(reply->text(), std::string("Command ") + name + " not found");
  }
}

TEST_F(PageCalls, OnlyTheProgramsOwnPagesReachItsCommands) {
  // Origins that only resemble the program's own, such as a longer host or an upper-case host, are
  // refused like any foreign origin, and so is an empty origin.
  const char* foreign[] = {"null", "file://", "webkit-pdfjs-viewer://pdfjs", "https://example.com",
                           "tarvix-app://localhost.evil", "tarvix-app://LOCALHOST", ""};
  for (const char* origin : foreign) {
    SCOPED_TRACE(origin);
    auto reply = send("redaction_zones", R"({"count": 9})", origin, "document");
    EXPECT_EQ(reply->kind(), Kind::Error);
    EXPECT_EQ(state_.redaction_zone_count.get(), 0u);
    // Framework commands are refused as well, even granted ones.
    auto close = send("plugin:window|close", "{}", origin, "document");
    EXPECT_EQ(close->kind(), Kind::Error);
    EXPECT_FALSE(window_->closed);
  }
  // Refused calls must not trigger a ui-state push either.
  EXPECT_EQ(pushes_, 0);
  auto own = send("redaction_zones", R"({"count": 9})");
  EXPECT_EQ(own->kind(), Kind::Json);
  EXPECT_EQ(state_.redaction_zone_count.get(), 9u);
}

TEST_F(PageCalls, FrameworkCommandsOnlyAsGranted) {
  struct Case {
    const char* command;
    bool allowed;
  };
  // The granted window commands succeed. Other window commands, and the dialog, opener and webview
  // commands, are refused even from the program's own origin.
  const Case cases[] = {
      {"plugin:window|minimize", true},      {"plugin:window|toggle_maximize", true},
      {"plugin:window|start_dragging", true}, {"plugin:window|internal_toggle_maximize", true},
      {"plugin:window|set_size", false},     {"plugin:window|set_fullscreen", false},
      {"plugin:dialog|open", false},         {"plugin:opener|open_url", false},
      {"plugin:webview|print", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto reply = send(c.command, "{}");
    EXPECT_EQ(reply->kind() == Kind::Json, c.allowed) << reply->text();
  }
  EXPECT_EQ(window_->minimized, 1);
  EXPECT_EQ(window_->drags, 1);
  EXPECT_FALSE(window_->maximized);  // toggled twice
  // close goes through from the document view with the program's own origin, while the same call
  // from each foreign origin above was refused.
  auto close = send("plugin:window|close", "{}", "tarvix-app://localhost", "document");
  EXPECT_EQ(close->kind(), Kind::Json);
  EXPECT_TRUE(window_->closed);
}

TEST_F(PageCalls, AGrantedCommandThisPlatformDoesNotCarryOutIsAnErrorNotASuccess) {
  // This name passes the grant check but has no handler on this platform. The reply must be Error
  // so the page cannot take the call as done.
  auto reply = send("plugin:tray|set_tooltip", "{}");
  EXPECT_EQ(reply->kind(), Kind::Error);
}

}  // namespace
}  // namespace tarvix::shell
