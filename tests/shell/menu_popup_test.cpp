/*
 * Tests the popup menu command. read_menu_popup turns page JSON into a platform::MenuPopup, or
 * refuses it with an exact reason. handle_page_call routes a "plugin:menu|popup" call through the
 * command registry to the shell's popup menus. MenuShell stands in for the desktop: it records
 * each shown menu and keeps that menu's answer callback, so a reply stays pending until a test
 * calls the callback. Calls that are refused must never reach popup().
 */
#include "shell/menu_popup.h"

#include <gtest/gtest.h>

#include "config/asset_table.h"
#include "lib/page_calls.h"
#include "platform/fake/fake_platform.h"
#include "support/test_app.h"

namespace tarvix::shell {
namespace {

using fake::RecordingResponder;
using Kind = RecordingResponder::Kind;

// A desktop that draws menus: it keeps each one open until the test answers it.
class MenuShell : public fake::FakeShell, public platform::PopupMenuSource, public platform::PopupMenus {
 public:
  // Returning itself lets the command find the popup service on the same object that records the
  // menus.
  platform::PopupMenus* popup_menus() override { return this; }
  // Refuses a menu whose window label the fake shell does not know; otherwise it stores the menu
  // and its answer without calling the answer, which keeps the page's reply open.
  bool popup(const platform::MenuPopup& menu, platform::MenuAnswer answer) override {
    if (!window(menu.window_label)) return false;
    shown.push_back(menu);
    answers.push_back(std::move(answer));
    return true;
  }
  // The two vectors grow together, so answers[i] closes the menu recorded in shown[i].
  std::vector<platform::MenuPopup> shown;
  std::vector<platform::MenuAnswer> answers;
};

// Holds two submenus of check items, one right-to-left label, and an anchor box with a fractional
// x, so the test can see that x become a whole coordinate.
constexpr const char* kSettings = R"({
  "items": [
    {"text": "Thème", "items": [{"id": "theme:bleu", "text": "Bleu", "checked": false},
                                 {"id": "theme:rouge", "text": "Rouge", "checked": true}]},
    {"text": "Langue", "items": [{"id": "langue:ar", "text": "العربية"}]}
  ],
  "at": {"x": 1500.4, "y": 12, "width": 80, "height": 80},
  "rtl": true
})";

TEST(ReadMenuPopup, TakesCheckItemsInSubmenusAndTheButtonsBox) {
  auto menu = read_menu_popup(*parse_json(kSettings));
  ASSERT_TRUE(menu.ok()) << menu.error();
  // Submenu headers come back with an empty id and checked false; only the leaf items keep their
  // id and check state.
  const std::vector<platform::MenuItem> expected{
      {"", "Thème", false, {{"theme:bleu", "Bleu", false, {}}, {"theme:rouge", "Rouge", true, {}}}},
      {"", "Langue", false, {{"langue:ar", "العربية", false, {}}}},
  };
  EXPECT_EQ(menu->items, expected);
  // The x of 1500.4 arrives as 1500, and width and height go to anchor_size rather than to the
  // position.
  EXPECT_EQ(menu->anchor, (platform::Position{1500, 12}));
  EXPECT_EQ(menu->anchor_size, (platform::Size{80, 80}));
  EXPECT_TRUE(menu->right_to_left);
}

TEST(ReadMenuPopup, RefusesWhatIsNoMenu) {
  struct Case {
    const char* name;
    Json args;
    std::string reason;
  };
  const Json at = {{"x", 0}, {"y", 0}, {"width", 40}, {"height", 40}};
  const Json item = {{"id", "a"}, {"text", "A"}};
  Json too_many = Json::array();
  // Builds 65 valid leaves, a count the reader refuses as too many.
  for (int i = 0; i < 65; ++i) too_many.push_back(item);
  // Puts a submenu inside a submenu; kSettings shows that one level of nesting is accepted, and
  // this second level is not.
  const Json three_levels = Json::array({{{"text", "1"}, {"items", {{{"text", "2"}, {"items", {item}}}}}}});
  // Each case breaks one rule and is otherwise valid, so the expected reason names that rule; a
  // leaf that has text but no id fails on `id`.
  const Case cases[] = {
      {"not an object", Json::array(), "arguments must be an object"},
      {"no items", {{"at", at}}, "`items` is missing"},
      {"empty menu", {{"items", Json::array()}, {"at", at}}, "`items` must be a non-empty array"},
      {"item without text", {{"items", {{{"id", "a"}}}}, {"at", at}}, "`text` must be a string"},
      {"check item without id", {{"items", {{{"text", "A"}}}}, {"at", at}}, "`id` must be a string"},
      {"checked is text", {{"items", {{{"id", "a"}, {"text", "A"}, {"checked", "yes"}}}}, {"at", at}},
       "`checked` must be a boolean"},
      {"text not UTF-8", {{"items", {{{"id", "a"}, {"text", "\xC3("}}}}, {"at", at}}, "`text` is not UTF-8"},
      {"text too long", {{"items", {{{"id", "a"}, {"text", std::string(300, 'x')}}}}, {"at", at}},
       "`text` is too long"},
      {"too many items", {{"items", too_many}, {"at", at}}, "too many menu items"},
      {"submenus in submenus", {{"items", three_levels}, {"at", at}}, "menus nest too deep"},
      {"no box", {{"items", {item}}}, "`at` must be an object"},
      {"box far away", {{"items", {item}}, {"at", {{"x", 1e300}, {"y", 0}, {"width", 1}, {"height", 1}}}},
       "`at.x` is out of range"},
      {"negative width", {{"items", {item}}, {"at", {{"x", 0}, {"y", 0}, {"width", -1}, {"height", 1}}}},
       "`at.width` is out of range"},
      {"coordinate as text", {{"items", {item}}, {"at", {{"x", "0"}, {"y", 0}, {"width", 1}, {"height", 1}}}},
       "`at.x` must be a number"},
      {"direction as text", {{"items", {item}}, {"at", at}, {"rtl", "rtl"}}, "`rtl` must be a boolean"},
  };
  // Reasons are compared whole, so any change of wording in read_menu_popup must be mirrored in
  // these cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto menu = read_menu_popup(c.args);
    ASSERT_FALSE(menu.ok());
    EXPECT_EQ(menu.error(), c.reason);
  }
}

class MenuPopupCall : public ::testing::Test {
 protected:
  // The context is built from the embedded assets, so which origins may call the command follows
  // the shipped configuration; the "main" window gives popup() a window it accepts.
  MenuPopupCall() : context_(*config::build_app_context(config::embedded_assets())) {
    shell_.create_window({"main", "Tarvix", 1100, 800, 640, 480, false});
  }

  // Every call goes through handle_page_call as a page would send it, with the app's own origin by
  // default; the returned responder is read after the call, or after the menu is answered.
  std::shared_ptr<RecordingResponder> send(const std::string& args, const std::string& origin = "tarvix-app://localhost") {
    auto responder = std::make_shared<RecordingResponder>();
    handle_page_call(app_, context_, registry_, fake::make_call("plugin:menu|popup", args, responder, origin));
    return responder;
  }

  MenuShell shell_;
  AppState state_{Clock::now()};
  TaskPools pools_;
  Journal journal_{""};
  testing::StateSlices slices_;
  // Built from members declared above it, so those members must stay declared first to be
  // initialised in time.
  App app_ = testing::test_app(state_, shell_, pools_, journal_, slices_);
  config::AppContext context_;
  CommandRegistry registry_;
};

TEST_F(MenuPopupCall, AnswersWithTheChosenItemOnceTheMenuCloses) {
  struct Case {
    const char* name;
    std::optional<std::string> chosen;
    std::string reply;
  };
  const Case cases[] = {
      {"an item chosen", "langue:ar", R"("langue:ar")"},
      {"dismissed", std::nullopt, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = send(kSettings);
    ASSERT_FALSE(shell_.shown.empty());
    EXPECT_EQ(shell_.shown.back().window_label, "main");
    EXPECT_EQ(reply->kind(), Kind::None);  // the menu is still open
    // Answering the last shown menu is what completes the reply: a chosen id becomes a JSON
    // string, and nullopt becomes null.
    shell_.answers.back()(c.chosen);
    ASSERT_TRUE(reply->wait());
    EXPECT_EQ(reply->kind(), Kind::Json);
    EXPECT_EQ(reply->text(), c.reply);
  }
}

TEST_F(MenuPopupCall, ABadMenuOrAForeignPageShowsNothing) {
  struct Case {
    const char* name;
    std::string args;
    std::string origin;
    std::string reply_start;
  };
  // Neither a malformed menu nor a call from an outside origin may reach popup(); the first is
  // refused while the arguments are read, the second by the permission check.
  const Case cases[] = {
      {"arguments that are not a menu", R"({"items": []})", "tarvix-app://localhost",
       "invalid args for command plugin:menu|popup: "},
      {"a linked page", kSettings, "https://example.com", "command plugin:menu|popup is not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = send(c.args, c.origin);
    ASSERT_TRUE(reply->wait());
    EXPECT_EQ(reply->kind(), Kind::Error);
    EXPECT_TRUE(reply->text().starts_with(c.reply_start)) << reply->text();
  }
  // Checked after both cases, so it proves that neither of them showed a menu.
  EXPECT_TRUE(shell_.shown.empty());
}

}  // namespace
}  // namespace tarvix::shell
