/*
 * Tests how page calls reach the program's commands through handle_page_call, using a fixture that
 * holds the app context, a registry with the bar commands and a fake main window. Calls are built
 * with a recording responder, and each test waits for the reply before checking it. The tests
 * cover which body limit applies to each call before the body is read, the text given for unknown
 * names, and refusal of every origin but the program's own exact one. They also check that
 * framework commands are carried out only when granted.
 */
#include "lib/page_calls.h"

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
  // The context is built from the embedded assets and dereferenced without a check. The bar
  // commands are registered before the main window is made, so each test starts with both in
  // place.
  PageCalls() : context_(*config::build_app_context(config::embedded_assets())) {
    register_bar_commands(registry_);
    window_ = &make_main_window();
  }

  // Waits for the reply and records a timeout with EXPECT, still returning the responder. By
  // default the call comes from the program's own origin in the "chrome" web view.
  std::shared_ptr<RecordingResponder> send(const std::string& name, const std::string& args,
                                           const std::string& origin = "tarvix-app://localhost",
                                           const std::string& web_view = "chrome") {
    auto responder = std::make_shared<RecordingResponder>();
    handle_page_call(app_, context_, registry_, fake::make_call(name, args, responder, origin, web_view));
    EXPECT_TRUE(responder->wait());
    return responder;
  }

  config::AppContext context_;
  CommandRegistry registry_;
  fake::FakeWindow* window_ = nullptr;
};

TEST_F(PageCalls, ABodyIsBoundedByItsCommandBeforeAnyOfItIsRead) {
  struct Case {
    const char* name;
    const char* command;
    const char* origin;
    std::optional<std::size_t> limit;
  };
  // The two annotated-copy commands get the document bound from the own origin, and other known
  // commands get the arguments bound. A foreign origin or an unknown name gets no limit at all.
  const Case cases[] = {
      {"a saved PDF from the editing page", "save_annotated_copy", "tarvix-app://localhost", kMaxDocumentBody},
      {"a signed PDF from the editing page", "sign_annotated_copy", "tarvix-app://localhost", kMaxDocumentBody},
      {"arguments of a program command", "chrome_metrics", "tarvix-app://localhost", kMaxArgumentsBody},
      {"arguments of a framework command", "plugin:window|close", "tarvix-app://localhost", kMaxArgumentsBody},
      {"a PDF's content", "save_annotated_copy", "null", std::nullopt},
      {"a linked page", "chrome_metrics", "https://example.org", std::nullopt},
      {"the built-in viewer", "save_annotated_copy", "webkit-pdfjs-viewer://pdfjs", std::nullopt},
      {"an unknown name", "delete_everything", "tarvix-app://localhost", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto responder = std::make_shared<RecordingResponder>();
    // The body is empty because the limit is chosen from the name and origin alone.
    const auto call = fake::make_call(c.command, "", responder, c.origin, "chrome");
    EXPECT_EQ(command_body_limit(app_, call), c.limit);
  }
  // Far below the gigabyte any call could bring before.
  EXPECT_LE(kMaxArgumentsBody, std::size_t(4) << 20);
}

TEST_F(PageCalls, UnknownNamesGetTheNotFoundText) {
  // Names that differ from a known one only by case or a trailing space are expected to be
  // unknown.
  for (const char* name : {"Ui_state", "ui_state ", "delete_everything"}) {
    SCOPED_TRACE(name);
    auto reply = send(name, "{}");
    EXPECT_EQ(reply->kind(), Kind::Error);
    // For example, "Ui_state" gets "Command Ui_state not found".
    EXPECT_EQ(reply->text(), std::string("Command ") + name + " not found");
  }
}

TEST_F(PageCalls, OnlyTheProgramsOwnPagesReachItsCommands) {
  // The list includes a host that only starts with the own host, an upper-case host and an empty
  // origin, all of which must be refused.
  const char* foreign[] = {"null", "file://", "webkit-pdfjs-viewer://pdfjs", "https://example.com",
                           "tarvix-app://localhost.evil", "tarvix-app://LOCALHOST", ""};
  for (const char* origin : foreign) {
    SCOPED_TRACE(origin);
    auto reply = send("redaction_zones", R"({"count": 9})", origin, "document");
    EXPECT_EQ(reply->kind(), Kind::Error);
    // A refused call must leave the zone count untouched.
    EXPECT_EQ(state_.redaction_zone_count.get(), 0u);
    // Framework commands are refused as well, even granted ones.
    auto close = send("plugin:window|close", "{}", origin, "document");
    EXPECT_EQ(close->kind(), Kind::Error);
    EXPECT_FALSE(window_->closed);
  }
  // The fixture's push counter stays zero through every refused call.
  EXPECT_EQ(pushes_, 0);
  // The same call from the own origin succeeds, setting the count to 9, which shows the refusals
  // above came from the origin.
  auto own = send("redaction_zones", R"({"count": 9})");
  EXPECT_EQ(own->kind(), Kind::Json);
  EXPECT_EQ(state_.redaction_zone_count.get(), 9u);
}

TEST_F(PageCalls, FrameworkCommandsOnlyAsGranted) {
  struct Case {
    const char* command;
    bool allowed;
  };
  // Only the listed window commands are granted. Resizing, fullscreen, dialogs, opening URLs and
  // printing are refused even from the own origin.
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
    // The reply text is printed when the outcome differs, to show why.
    EXPECT_EQ(reply->kind() == Kind::Json, c.allowed) << reply->text();
  }
  // Each granted command runs exactly once, so minimize and drag each count 1.
  EXPECT_EQ(window_->minimized, 1);
  EXPECT_EQ(window_->drags, 1);
  EXPECT_FALSE(window_->maximized);  // toggled twice
  // The close refused from foreign origins above succeeds from the own origin in the "document"
  // web view.
  auto close = send("plugin:window|close", "{}", "tarvix-app://localhost", "document");
  EXPECT_EQ(close->kind(), Kind::Json);
  EXPECT_TRUE(window_->closed);
}

TEST_F(PageCalls, AGrantedCommandThisPlatformDoesNotCarryOutIsAnErrorNotASuccess) {
  // The command is granted, but the platform does not carry it out, so it must reply with an
  // error.
  auto reply = send("plugin:tray|set_tooltip", "{}");
  EXPECT_EQ(reply->kind(), Kind::Error);
}

}  // namespace
}  // namespace tarvix::shell
